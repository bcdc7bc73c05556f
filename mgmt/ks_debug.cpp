/* Header dumps and the command, model, adapter and feature texts. */
#include "mgmt/ks_debug.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/common.h"

namespace {

// Turns the numbers in packet headers and printer records into text by way of constant tables. A
// command number picks its table entry by position, and the subcommand is then searched for in
// that entry's own list; model and adapter codes are searched for by value, and feature bits are
// tested as masks. The functions that write to debug_file print nothing while it is null, whereas
// the one-line header dump goes to ks_messages(). Command text is built in one static buffer
// shared by its callers, so it must be used before the next call and not from two threads at once.
struct sub_text {
    uint8_t sub;
    const char *text;
};

// The text ends in a comma and a space so that a subcommand text can follow it directly; nsubs is
// the element count of the array subs points to.
struct command_text {
    const char *text;
    const sub_text *subs;
    size_t nsubs;
};

const sub_text printer_list_subs[] = {
    {1, "Get printer list"}, {2, "Get printer entry"}, {3, "Add printer"},
    {4, "Remove printer"},   {5, "Change printer"},    {6, "Register printer"},
    {7, "Unregister printer"}, {8, "Printer entry"},   {9, "List of printers"},
    {10, "Refresh printer"},
};
const sub_text panel_subs[] = {
    {1, "Get panel"},       {2, "Lock panel"},   {3, "Unlock panel"}, {4, "Register panel"},
    {5, "Unregister panel"}, {6, "Press button"}, {7, "Current panel"},
};
const sub_text status_subs[] = {
    {1, "OLD - Current status"}, {2, "OLD - Register status"}, {3, "OLD - Unregister status"},
    {4, "Current status"},       {5, "Register status"},       {6, "Unregister status"},
};
// The numbers jump from 4 to 240, which is why subcommands carry their number and are searched for
// instead of being used as an index.
const sub_text printer_subs[] = {
    {4, "Reset printer"}, {240, "Get tag vars"}, {241, "Set tag vars"}, {242, "Tag vars"},
};
const sub_text adapter_subs[] = {
    {1, "Reset adapter"}, {240, "Get tag vars"}, {241, "Set tag vars"}, {242, "Tag vars"},
};
const sub_text server_subs[] = {
    {1, "Register client"}, {2, "Unregister client"},        {3, "Server version"},
    {4, "Get printers and adapters"}, {5, "Printers and adapters"}, {7, "Tag definitions"},
    {8, "Ping client"},
};

// Gives the pointer and the count as two initialisers. It needs a real array: with a pointer,
// sizeof would yield a wrong count.
#define SUBS(a) a, sizeof a / sizeof a[0]
// The position is the key: command n is entry n - 1. Reordering the rows would relabel commands,
// and a new row also needs the upper bound in find_command raised.
const command_text commands[] = {
    {"Printer list, ", SUBS(printer_list_subs)}, {"Op panel, ", SUBS(panel_subs)},
    {"Printer status, ", SUBS(status_subs)},     {"Printer, ", SUBS(printer_subs)},
    {"Adapter, ", SUBS(adapter_subs)},           {"Server info, ", SUBS(server_subs)},
};
#undef SUBS

/* The texts of commands 1 to 6; null for any other command. */
const command_text *find_command(uint8_t command)
{
    // The range test comes before the subtraction, so command 0 never becomes index -1; command 6
    // gives the last entry, commands[5].
    return command >= 1 && command <= 6 ? &commands[command - 1] : nullptr;
}

// Null means the group has no text for this number, for example 6 under "Server info, ", so
// callers must test the result before printing it.
const char *find_sub(const command_text *c, uint8_t sub)
{
    for (size_t i = 0; i < c->nsubs; i++)
        if (c->subs[i].sub == sub)
            return c->subs[i].text;
    return nullptr;
}

/* Flag names in the order the dumps show them (the PING bit is not shown). */
const struct {
    // Eight bits are enough because the listed flags go no higher than 0x40; a flag in the high
    // byte of the header field would need a wider type here.
    uint8_t bit;
    const char *name;
} flag_names[] = {
    {KS_FLAG_ACK, "ACK"},           {KS_FLAG_FIN, "FIN"},
    {KS_FLAG_DONE, "DONE"},         {KS_FLAG_RETRANSMIT, "RETRANSMIT"},
    {KS_FLAG_CONTINUE, "CONTINUE"}, {KS_FLAG_ERROR, "ERROR"},
    {KS_FLAG_UNSOLICITED, "UNSOLICITED"},
};

// The longest text the tables can give is "Printer status, OLD - Unregister status", 39 characters
// and a NUL, so 64 bytes leave room; longer table texts would be cut.
char command_buffer[64];

} // namespace

void print_ks_header(const ks_header *h)
{
    FILE *out = debug_file;
    if (!out)
        return;
    fprintf(out, "| %s\n", curtime());
    // The width 02 is a minimum, not a limit: sequence 5 prints as 05 and length 1485 as 5cd.
    fprintf(out,
            "| KS Header:\tlen(%02x) cli_ident(%02x) srv_ident(%02x) seq(%02x)\n"
            "|\t\tcommand(%02x) subcommand(%02x)\n|\n",
            h->length, h->cli_ident, h->srv_ident, h->sequence, h->command, h->subcommand);
    fputs("| ", out);
    for (const auto &f : flag_names)
        if (h->flags & f.bit)
            fprintf(out, "\t%s", f.name);
    fputs("\n", out);
    if (const command_text *c = find_command(h->command)) {
        fprintf(out, "|\t%s", c->text);
        // A listed subcommand ends its own line, so the newline at the end of the dump leaves an
        // empty line; without one, that newline ends the group's line.
        if (const char *sub = find_sub(c, h->subcommand))
            fprintf(out, "%s\n", sub);
    } else {
        fputs("|\tUKNOWN command, ", out);
    }
    fputs("\n", out);
}

// The result is never null. Command 3 with subcommand 5 gives "Printer status, Register status";
// with the unlisted subcommand 9 only "Printer status, " remains.
char *ks_command_to_string(uint8_t command, uint8_t subcommand)
{
    command_buffer[0] = '\0';
    if (const command_text *c = find_command(command)) {
        const char *sub = find_sub(c, subcommand);
        snprintf(command_buffer, sizeof command_buffer, "%s%s", c->text, sub ? sub : "");
    } else {
        snprintf(command_buffer, sizeof command_buffer, "UNKNOWN command");
    }
    return command_buffer;
}

void print_ks_header_stdout(const ks_header *h)
{
    FILE *out = ks_messages();
    fprintf(out,
            "KS Header: len(%02x) cli_ident(%02x) srv_ident(%02x) seq(%02x) com(%02x) sub(%02x) "
            "FLAGS:",
            h->length, h->cli_ident, h->srv_ident, h->sequence, h->command, h->subcommand);
    for (const auto &f : flag_names)
        if (h->flags & f.bit)
            fprintf(out, " %s", f.name);
    // The shared buffer is printed at once, before another call can overwrite it.
    fprintf(out, " %s\n", ks_command_to_string(h->command, h->subcommand));
}

namespace {

struct code_text {
    uint16_t code;
    const char *text;
};

// Each text brings its own newline, so printing code must not add one. Codes have gaps, such as
// 11, and are matched by value.
const code_text printer_names[] = {
    {1, "Corvane Model 3120 Plus Printer\n"},
    {2, "Corvane Varda Model (3130)\n"},
    {3, "Some kind of HP\n"},
    {4, "Corvane Color Inkline 3150 Plus\n"},
    {5, "Corvane Varda P color laser printer\n"},
    {6, "Corvane Varda H laser printer\n"},
    {7, "Corvane Varda R laser printer\n"},
    {8, "Corvane Varda V laser printer \n"},
    {9, "Corvane Varda VP laser printer\n"},
    {10, "Corvane Varda G 930 laser printer\n"},
    {12, "Corvane Larkspur\n"},
    {13, "Corvane Varda Color 20 printer\n"},
    {14, "Corvane Varda Color 25 printer\n"},
    {15, "Corvane Varda Color 900 printer\n"},
    {16, "Corvane Varda H130 printer\n"},
    {17, "Corvane Varda L230 printer\n"},
    {18, "Corvane Varda Z630 printer\n"},
    {19, "Corvane Varda P530 printer\n"},
    {20, "Corvane Varda D printer\n"},
    {21, "Corvane P540 printer\n"},
    {1001, "Qel Desk Printer 5\n"},
    {2000, "Qel Unknown\n"},
    {2001, "HP JetDirect External\n"},
    {2002, "HP LaserJet 5\n"},
    {2003, "HP LaserJet 5M\n"},
    {2004, "HP LaserJet 4000\n"},
    {2005, "HP LaserJet 5000\n"},
    {2006, "HP LaserJet 5Si\n"},
    {3000, "HP Uknown\n"},
    {3001, "Tektronix Phaser 350\n"},
    {3002, "Tektronix Phaser 550\n"},
    {3003, "Tektronix Phaser 560\n"},
    {4000, "Tektronix Unknown\n"},
    {4001, "KYOCERA FS-1700\n"},
    {5000, "KYOCERA Unknown\n"},
    {5001, "Xerox DocuPrint 4512\n"},
    {5002, "Xerox DocuPrint C55/C55mp\n"},
    {5003, "Xerox DocuPrint N24/N32\n"},
    {6000, "Xeronx Unknown\n"},
};

const code_text adapter_names[] = {
    {0, "Unknown adapter\n"},
    {1, "INA small card\n"},
    {2, "INA large card\n"},
    {3, "ENA 2 parallel\n"},
    {4, "ENA 2 parallel, 1 serial\n"},
    {5, "HP JETDIRECT adapter\n"},
    {7, "Talvern Q\n"},
    {8, "Talvern Q Vega\n"},
    {9, "Talvern Q Vega 2 Port\n"},
    {10, "Talvern Q Vega 2 Par Port 1 Ser\n"},
    {11, "Qel adapter\n"},
    {12, "Tektronix adapter\n"},
    {13, "Xerox adapter\n"},
    {15, "Talvern M310Gx (Thornback)\n"},
    {16, "Talvern M360Gx (Cobble)\n"},
};

/* Feature bits in the order they are written, which is not bit order. */
const code_text feature_names[] = {
    {0x0001, " READ_OPPANEL"},    {0x0002, " PRESS_BUTTONS"},
    {0x0004, " RESET_PRINTER"},   {0x0008, " RESET_ADAPTER"},
    {0x0010, " PRINTER_OEM_VARS"}, {0x0020, " REG_OPPANEL"},
    {0x0100, " LOCK_PANEL"},      {0x0040, " GET_STATUS"},
    {0x0080, " REG_STATUS"},      {0x0800, " VENDOR_READ_OPPANEL"},
    {0x1000, " VENDOR_STATUS"},   {0x0200, " EXTENDED_PRINTER_INFO"},
    {0x0400, " ADAPTER_NEEDS_FLASHING"},
};

// N is deduced from the array, so the loop covers the whole table without a separate count. The
// first match wins, and null means the code is not listed.
template <size_t N>
const char *lookup(const code_text (&table)[N], uint16_t code)
{
    for (const auto &e : table)
        if (e.code == code)
            return e.text;
    return nullptr;
}

} // namespace

int print_printer_name(uint16_t code)
{
    // The -1 tells a missing debug stream from the character count that a successful print
    // returns.
    if (!debug_file)
        return -1;
    const char *text = lookup(printer_names, code);
    return fprintf(debug_file, "%s", text ? text : "Unknown printer\n");
}

/* Codes without a text write nothing at all. */
void print_adapter_name(uint16_t code)
{
    const char *text = lookup(adapter_names, code);
    if (text && debug_file)
        fputs(text, debug_file);
}

int print_features(uint16_t bits)
{
    if (!debug_file)
        return -1;
    // Several bits may be set at once, so the loop runs to the end of the table: 0x0041 writes "
    // READ_OPPANEL GET_STATUS". Bits without an entry are passed over in silence.
    for (const auto &f : feature_names)
        if (bits & f.code)
            fputs(f.text, debug_file);
    // The result covers the newline alone, so it is 1 on success however many names were written.
    return fprintf(debug_file, "\n");
}
