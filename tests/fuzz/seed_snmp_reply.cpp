/* Seed inputs for fuzz_snmp_reply: the replies of the probe tests' adapters. */
#include <string>
#include <vector>

#include "builders/seed_write.h"

namespace {

/* Indexes of the target's tables: callbacks, asked names and value types. */
enum { CLASSIFY, MODEL_NAME, DELL, SYSDESCR, HP };
// These values go into the seeds as bytes, so their order matters. SYS_DESCR is set to 10
// explicitly, which leaves 6 to 9 unnamed; the dell seed reaches 6 as DELL_MODEL + 1.
enum { NUM_PORTS, OPTION, MODEL_NUMBER, CARD, PRINTER_NAME, DELL_MODEL, SYS_DESCR = 10 };
enum { T_INTEGER = 0, T_OCTET_STR = 1, T_NULL = 2 };

// An integer variable has a zero in the place where text() puts its length, then the value itself.
// With an 8-byte long, integer(NUM_PORTS, 3) gives 0, 0, 0, 3 and seven zeros.
std::string integer(int name, long v)
{
    std::string s = {static_cast<char>(name), T_INTEGER, 0};
    // Lowest byte first, and as many bytes as this build's long has, so the seed's size follows
    // the platform it is made on.
    for (size_t i = 0; i < sizeof v; i++)
        s += static_cast<char>(v >> (8 * i) & 0xFF);
    return s;
}

// The length is a single byte, so a value must stay within 255 bytes or the count no longer
// matches the text. text(CARD, "none") gives 3, 1, 4 and the four letters.
std::string text(int name, const std::string &value)
{
    return std::string{static_cast<char>(name), T_OCTET_STR, static_cast<char>(value.size())} + value;
}

/* One reply: the callback, its row, a good status from the first peer, the variables. */
std::string reply(int callback, int row, const std::vector<std::string> &vars)
{
    // The last header byte is the number of variables that follow; taking it from the vector keeps
    // the two in step.
    std::string s = {static_cast<char>(callback), static_cast<char>(row), 0, static_cast<char>(vars.size())};
    for (const std::string &v : vars)
        s += v;
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 1;
    std::string dir = argv[1];
    // Each character is followed by a zero byte, ten bytes in all. The literals are kept apart
    // because "\0" directly before 1 or 3 would be read as one octal escape.
    std::string m9130 = seed_bytes("M\0" "9\0" "1\0" "3\0" "0\0", 10);
    seed_write(dir, "option-set", std::string(1, '\0') +
                                      reply(CLASSIFY, 0, {integer(NUM_PORTS, 1), text(OPTION, seed_bytes("\x00\x04", 2)),
                                                          text(MODEL_NUMBER, m9130), text(CARD, "none")}));
    // Two replies in one seed: the classification at row 0, then a model name at row 1. The option
    // bytes are 00 08 here, against 00 04 in the seed above.
    seed_write(dir, "card", std::string(1, '\x01') +
                                reply(CLASSIFY, 0, {integer(NUM_PORTS, 1), text(OPTION, seed_bytes("\x00\x08", 2)),
                                                    text(MODEL_NUMBER, "ABC"), text(CARD, "774102C")}) +
                                reply(MODEL_NAME, 1, {text(PRINTER_NAME, "LaserPro 16")}));
    seed_write(dir, "npa", std::string(1, '\0') +
                               reply(CLASSIFY, 0, {integer(NUM_PORTS, 3), text(OPTION, seed_bytes("\x00\x08", 2)),
                                                   text(MODEL_NUMBER, "ABC"), text(CARD, "none")}));
    /* Handed on to NPA, whose answer names port 10 (':'), in the colon form. */
    seed_write(dir, "npa-port", std::string(1, '\x04') +
                                    reply(CLASSIFY, 0, {integer(NUM_PORTS, 1), text(OPTION, seed_bytes("\x00\x08", 2)),
                                                        text(MODEL_NUMBER, "ABC"), text(CARD, "none")}) +
                                    std::string{10, 4} + "Tenx");
    // A model name reply at row 21 with no classification reply before it.
    seed_write(dir, "internal", std::string(1, '\x04') + reply(MODEL_NAME, 21, {text(PRINTER_NAME, "T620")}));
    seed_write(dir, "dell", std::string(1, '\0') +
                                reply(DELL, 0, {text(DELL_MODEL, "Dell 5110cn"), text(DELL_MODEL + 1, "a")}));
    // The fourth reply goes to the HP callback but carries its text under the same name index as
    // the three SYSDESCR replies.
    seed_write(dir, "descriptions", std::string(1, '\0') +
                                        reply(SYSDESCR, 0, {text(SYS_DESCR, "Xerox DocuPrint N17")}) +
                                        reply(SYSDESCR, 0, {text(SYS_DESCR, "Tektronix Phaser 740, rev 2, x")}) +
                                        reply(SYSDESCR, 0, {text(SYS_DESCR, "HP JETDIRECT EX")}) +
                                        reply(HP, 0, {text(SYS_DESCR, "ID:1;MODEL:HP LaserJet 4000;CLS:PRINTER")}));
    // Each variable has a type other than the one used for it in the seeds above: text for the
    // port count, an integer for the option and the printer name, and a null of length 0 for the
    // model number.
    seed_write(dir, "wrong-types", std::string(1, '\0') +
                                       reply(CLASSIFY, 0, {text(NUM_PORTS, "\x01"), integer(OPTION, 2),
                                                           std::string{MODEL_NUMBER, T_NULL, 0}}) +
                                       reply(MODEL_NAME, 1, {integer(PRINTER_NAME, 2)}));
    return 0;
}
