/*
 * Pins down the text that the debug printers produce for packet headers, commands, printer models,
 * adapters and features. The tests build a header or pass a code, capture what is printed and
 * compare it exactly, including spaces, newlines and spelling. Most printers write to the debug
 * stream; the one-line header form goes to standard output and is captured from descriptor 1. The
 * tables pair known codes with neighbouring unknown ones, so each kind of fallback text is covered
 * as well.
 */
#include <gtest/gtest.h>

#include <string>

#include "mgmt/mgmt.h"
#include "support/capture.h"

namespace {

ks_header header(uint16_t length, uint16_t flags, uint8_t command, uint8_t sub)
{
    // Zeroing leaves srv_ident and sequence at 0, which the expected field lines rely on.
    ks_header h{};
    h.magic = KS_MAGIC;
    h.length = length;
    h.flags = flags;
    h.cli_ident = 5;
    h.command = command;
    h.subcommand = sub;
    return h;
}

/* The header dump without its first line, the time stamp. */
std::string dump(const ks_header &h)
{
    std::string out = capture_debug([&] { print_ks_header(&h); });
    // The time stamp changes from run to run, so only its leading "| " is checked before the line
    // is cut off.
    size_t nl = out.find('\n');
    EXPECT_EQ(out.compare(0, 2, "| "), 0);
    return nl == std::string::npos ? out : out.substr(nl + 1);
}

} // namespace

TEST(KsHeaderDump, ShowsFieldsFlagsAndCommand)
{
    // Numbers are printed in hex with at least two digits: 0xbc3 gives bc3 and 5 gives 05.
    const std::string fields = "| KS Header:\tlen(bc3) cli_ident(05) srv_ident(00) seq(00)\n"
                               "|\t\tcommand(01) subcommand(03)\n|\n";
    EXPECT_EQ(dump(header(0xbc3, KS_FLAG_CONTINUE, 1, 3)),
              fields + "| \tCONTINUE\n|\tPrinter list, Add printer\n\n");

    struct {
        uint16_t flags;
        uint8_t command, sub;
        const char *tail;
    } cases[] = {
        {0x0011, 5, 1, "| \tACK\tERROR\n|\tAdapter, Reset adapter\n\n"},
        {0xFF80, 6, 8, "| \n|\tServer info, Ping client\n\n"},
        {0x007F, 4, 5,
         "| \tACK\tFIN\tDONE\tRETRANSMIT\tCONTINUE\tERROR\tUNSOLICITED\n|\tPrinter, \n"},
        {0, 9, 1, "| \n|\tUKNOWN command, \n"},
    };
    for (const auto &c : cases) {
        ks_header h = header(11, c.flags, c.command, c.sub);
        std::string out = dump(h);
        // The first "|\n" closes the fixed field block, so the comparison starts at the flag line.
        EXPECT_EQ(out.substr(out.find("|\n") + 2), c.tail) << int(c.command);
    }
}

TEST(KsHeaderDump, CommandTextsAndTheOneLineForm)
{
    struct {
        uint8_t command, sub;
        const char *text;
    } cases[] = {
        {1, 9, "Printer list, List of printers"}, {6, 6, "Server info, "},
        {5, 1, "Adapter, Reset adapter"},         {6, 8, "Server info, Ping client"},
        {4, 5, "Printer, "},                      {3, 1, "Printer status, OLD - Current status"},
        {2, 7, "Op panel, Current panel"},        {4, 242, "Printer, Tag vars"},
        {9, 1, "UNKNOWN command"},                {0, 0, "UNKNOWN command"},
    };
    // An unknown subcommand keeps the command's name and the comma, whereas an unknown command
    // gives a text without either.
    for (const auto &c : cases)
        EXPECT_STREQ(ks_command_to_string(c.command, c.sub), c.text);

    // The ping flag is set here but adds no word to the one-line form.
    ks_header h = header(0x1f, KS_FLAG_ACK | KS_FLAG_DONE | KS_FLAG_PING, 6, 3);
    h.srv_ident = 0x1234;
    h.sequence = 2;
    EXPECT_EQ(capture_fd(1, [&] { print_ks_header_stdout(&h); }),
              "KS Header: len(1f) cli_ident(05) srv_ident(1234) seq(02) com(06) sub(03) FLAGS: ACK "
              "DONE Server info, Server version\n");
}

TEST(Names, PrinterModels)
{
    struct {
        uint16_t code;
        const char *text;
    } cases[] = {
        {0, "Unknown printer\n"},
        {1, "Corvane Model 3120 Plus Printer\n"},
        {8, "Corvane Varda V laser printer \n"},
        {11, "Unknown printer\n"},
        {21, "Corvane P540 printer\n"},
        {22, "Unknown printer\n"},
        {1001, "Qel Desk Printer 5\n"},
        {1002, "Unknown printer\n"},
        {2000, "Qel Unknown\n"},
        {2006, "HP LaserJet 5Si\n"},
        {2007, "Unknown printer\n"},
        {3000, "HP Uknown\n"},
        {3003, "Tektronix Phaser 560\n"},
        {4000, "Tektronix Unknown\n"},
        {4001, "KYOCERA FS-1700\n"},
        {5000, "KYOCERA Unknown\n"},
        {5003, "Xerox DocuPrint N24/N32\n"},
        {6000, "Xeronx Unknown\n"},
        {6001, "Unknown printer\n"},
    };
    for (const auto &c : cases) {
        int result = 0;
        EXPECT_EQ(capture_debug([&] { result = print_printer_name(c.code); }), c.text) << c.code;
        // The result is the number of characters printed, the newline included.
        EXPECT_EQ(result, static_cast<int>(strlen(c.text)));
    }
}

TEST(Names, AdaptersAndFeatures)
{
    struct {
        uint16_t code;
        const char *text;
    } adapters[] = {
        {0, "Unknown adapter\n"},  {5, "HP JETDIRECT adapter\n"},
        {6, ""},                   {10, "Talvern Q Vega 2 Par Port 1 Ser\n"},
        {14, ""},                  {16, "Talvern M360Gx (Cobble)\n"},
        {17, ""},
    };
    for (const auto &c : adapters)
        EXPECT_EQ(capture_debug([&] { print_adapter_name(c.code); }), c.text) << c.code;

    struct {
        uint16_t bits;
        const char *text;
    } features[] = {
        {0, "\n"},
        {0x0140, " LOCK_PANEL GET_STATUS\n"},
        {0xE000, "\n"},
        {0x1FFF, " READ_OPPANEL PRESS_BUTTONS RESET_PRINTER RESET_ADAPTER PRINTER_OEM_VARS "
                 "REG_OPPANEL LOCK_PANEL GET_STATUS REG_STATUS VENDOR_READ_OPPANEL VENDOR_STATUS "
                 "EXTENDED_PRINTER_INFO ADAPTER_NEEDS_FLASHING\n"},
    };
    for (const auto &c : features) {
        int result = 0;
        EXPECT_EQ(capture_debug([&] { result = print_features(c.bits); }), c.text) << c.bits;
        // Unlike print_printer_name, the result is 1 here whatever the length of the text.
        EXPECT_EQ(result, 1);
    }
}
