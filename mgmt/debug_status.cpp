/* Printer status replies turned into text on the debug stream. */
#include "mgmt/ks_status.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/common.h"

// Decodes a printer's status reply into the shared status record and builds one text for the debug
// stream. debug_status reads and frees the record; in between, display_status picks a converter by
// the status type, and the converter fills the shared line buffer, which is then printed once.
// Extended and informational blocks get most of their texts from tables keyed by area and
// location, then by id and alert code, while SNMP rows, codes and bits have tables of their own.
// The converters read the global record, so it must be filled first, and one reply is handled at a
// time.
ks_status status;
// Holds up to 1023 characters and a terminator. Each converter starts it anew with line_set and
// then only appends.
char debug_status_line[1024];

namespace {

/* Every block or row text starts on a line of its own, indented. */
const char prefix[] = "\n|        ";

/* Append to the line, cutting what does not fit. */
void line_append(const char *text)
{
    // The length is measured up to 1023, which keeps one byte for the terminator. With 1000
    // characters used, 23 remain, so a text of 40 loses its last 17 and the terminator lands at
    // index 1023.
    size_t used = strnlen(debug_status_line, sizeof debug_status_line - 1);
    size_t room = sizeof debug_status_line - 1 - used;
    size_t n = strlen(text);
    if (n > room)
        n = room;
    memcpy(debug_status_line + used, text, n);
    debug_status_line[used + n] = '\0';
}

void line_set(const char *text)
{
    debug_status_line[0] = '\0';
    line_append(text);
}

// True at 1023 characters, when an append could add nothing more; the loops over blocks and rows
// use it to stop early.
bool line_full()
{
    return strnlen(debug_status_line, sizeof debug_status_line) >= sizeof debug_status_line - 1;
}

/* The text of one block or row, as long as the scratch text of 1023 characters. */
void scratch_append(const std::string &scratch)
{
    line_append(scratch.substr(0, 1023).c_str());
}

// Differs from display_unknown_status in leaving out the value and in returning a string of its
// own instead of a static buffer.
std::string catch_all(const ExtStatusBlock *b)
{
    char buf[128];
    snprintf(buf, sizeof buf, "\n|        UNKNOWN (area:%d, location:%d, Id:%d, Alert Code:%d)", b->area,
             b->location, b->id, b->alert_code);
    return buf;
}

/* Conditions on a block's id and alert code. */
enum : short { ANY = -1, BELOW_255 = -2, FROM_1_TO_254 = -3 };

struct npa_row {
    // Ids and codes are bytes, 0 to 255, so the negative conditions cannot collide with a literal
    // value; short holds both.
    short id;
    short code;
    const char *text;
    // Must agree with the conversion in text: 'd' needs one %d, 's' needs one %s.
    char arg; /* 'd' the block's id, 's' the colour of the id, 0 none */
};

struct npa_location {
    uint8_t area;
    uint8_t location;
    const npa_row *rows;
    size_t count;
};

// BELOW_255 takes 0 to 254 and FROM_1_TO_254 leaves out 0 as well, so an id of 0 passes the first
// and fails the second. A want that is none of the conditions is compared as a literal value.
bool holds(short want, uint8_t have)
{
    switch (want) {
    case ANY:
        return true;
    case BELOW_255:
        return have < 255;
    case FROM_1_TO_254:
        return have >= 1 && have <= 254;
    default:
        return want == have;
    }
}

/* A row text with its argument filled in; the texts are all our own formats. */
std::string row_text(const char *text, char arg, const ExtStatusBlock *b)
{
    char buf[256];
    // Texts with arg 0 are returned as they stand, so a percent sign in them needs no doubling,
    // while one in a formatted text does.
    if (arg == 'd')
        snprintf(buf, sizeof buf, text, b->id);
    else if (arg == 's')
        snprintf(buf, sizeof buf, text, resolve_color(b->id));
    else
        return text;
    return buf;
}

// Gives the pointer and the element count together, filling the last two members of an
// npa_location. It works on arrays only, as sizeof of a pointer would give a wrong count.
#define ROWS(a) a, sizeof a / sizeof a[0]

// In the row tables the first number is matched against the block's id, the second against its
// alert code. Here id 3 with code 1 gives "Input Jam (ID: 3) ", while id 255 needs code 255 or 2.
const npa_row jam_input[] = {
    {BELOW_255, 1, "Input Jam (ID: %d) ", 'd'}, {255, 255, "Input Jam", 0}, {255, 2, "Input Jam", 0}};
const npa_row jam_output[] = {{BELOW_255, 1, "Output Jam (ID: %d) ", 'd'}, {255, 255, "Output Jam", 0}};
const npa_row jam_internal[] = {{1, 255, "Internal Jam", 0},
                                {255, 255, "Internal Jam", 0},
                                {1, 1, "Leading Edge Paper Jam", 0},
                                {1, 2, "Internal Jam", 0}};
const npa_row jam_duplex[] = {{255, 255, "Duplex Jam", 0}};
// ANY in both places gives the location a single text: each block of area 5, location 5 gets it.
const npa_row jam_external[] = {{ANY, ANY, "External Jam", 0}};
const npa_row jam_stacker[] = {{ANY, ANY, "Stacker Jam", 0}};
// The rows name ids 2 and 255 only; another id at this location matches no row and ends as the
// fallback text.
const npa_row jam_finisher[] = {{2, 1, "Finisher Jam, Input sensor", 0},
                                {2, 2, "Finisher Jam, Invertor sensor", 0},
                                {2, 3, "Finisher Jam, Output sensor", 0},
                                {2, 4, "Finisher Jam, Accumulator tray", 0},
                                {2, 5, "Finisher Jam, before input sensor", 0},
                                {2, 6, "Finisher Jam, between input and output sensors", 0},
                                {255, 255, "Finisher Jam, unknown", 0}};
const npa_row jam_marker[] = {{1, 1, "Marker Jam, Tranfer Grip Paper Jam", 0},
                              {1, 2, "Marker Jam, Transfer Drum paper jam", 0},
                              {1, 3, "Marker Jam:Fuser", 0}};
const npa_row jam_logical[] = {{ANY, ANY, "Logical Unit Jam", 0}};
const npa_row jam_other[] = {{ANY, ANY, "Other Jam", 0}};
const npa_row jam_unknown[] = {{255, 255, "Jam Location unknown", 0}};

// The last matching row wins, so order carries meaning. Code 8 matches two rows here and the one
// at the end supplies the text; code 253 likewise takes the later of its two.
const npa_row ir_input[] = {
    {255, 10, "Input Configuration Error", 0},
    {ANY, 1, "Tray (ID: %d) Door Open", 'd'},
    {ANY, 253, "Tray sensing error (ID: %d)", 'd'},
    {ANY, 8, "Tray (ID: %d) is missing and preventing printing from a lower tray", 'd'},
    {ANY, 18, "Tray (ID: %d) is not locked into position", 'd'},
    {ANY, 19, "Tray (ID: %d) - Unsupported input option", 'd'},
    {ANY, 253, "Tray (ID: %d) - Tray Sensing Error", 'd'},
    {ANY, 25, "Tray (ID: %d) - Input Device unattached", 'd'},
    {1, 255, "24 Short Paper", 0},
    {2, 255, "25 Incorrect Manual Feed", 0},
    {3, 255, "26 Duplex Tray Missing", 0},
    {4, 255, "27 Change Envelope", 0},
    {5, 255, "27 Change Paper", 0},
    {6, 255, "No Tray or Paper at POR", 0},
    {7, 255, "Incorrect Paper size", 0},
    {8, 255, "Tray 3 not connected", 0},
    {ANY, 8, "Tray is missing and preventing printing from a lower tray (ID: %d)", 'd'},
};
const npa_row ir_output[] = {
    {255, 10, "Output Configuration Error", 0},
    {ANY, 1, "Door Open for Output Tray (ID: %d)", 'd'},
    {ANY, 19, "Unsupported output option Tray (ID: %d)", 'd'},
    {ANY, 25, "Output Device Unattached (ID: %d)", 'd'},
    {ANY, 11, "Output Full IR condition (ID: %d)", 'd'},
};
// An id from 1 to 254 matches the FROM_1_TO_254 row with any code, and a matching row further down
// overrides it. Id 4 with code 255 first matches "Head Id (%d)", then "Defective font card", which
// is shown. Moving a row across the broad ones changes what is printed.
const npa_row ir_engine[] = {
    {1, 1, "Main Cover Open", 0},
    {255, 1, "Top Cover Open or Print Cartridge Missing", 0},
    {1, 255, "38 Memory Full", 0},
    {1, 7, "Rear Cover Open", 0},
    {1, 10, "Disk in Wrong Slot", 0},
    {2, 255, "39 Complex Page", 0},
    {2, 1, "Side Cover Open", 0},
    {2, 10, "Too Many Disks Installed", 0},
    {3, 255, "Font Card not supported", 0},
    {ANY, 17, "Port Disabled Port (ID: %d)", 'd'},
    {ANY, 20, "Head id located in Left Cartridge Position (ID: %d)", 'd'},
    {0, ANY, "Unknown Head ID", 0},
    {255, ANY, "No Head Installed", 0},
    {FROM_1_TO_254, ANY, "Head Id (%d)", 'd'},
    {4, 255, "Defective font card", 0},
    {5, 255, "Font card removed", 0},
    {6, 255, "51 Defective Flash card", 0},
    {7, 255, "52 Flash Full", 0},
    {8, 255, "53 Unformatted Flash", 0},
    {9, 255, "54 Serial Error", 0},
    {10, 255, "62 Disk full", 0},
    {11, 255, "63 Unformatted Disk", 0},
    {12, 255, "64 Defective Disk", 0},
    {13, 255, "7X (any INA IRM)", 0},
    {14, 255, "80 Scheduled Maintenance", 0},
    {15, 255, "Insufficent Memory", 0},
    {16, 255, "Insufficent Collation Memory", 0},
    {17, 255, "Serial Disabled(and received data)", 0},
    {18, 255, "Parallel Disabled(and received data)", 0},
    {19, 255, "Locak Talk Disabled(and received data)", 0},
    {20, 255, "Paper Feed Mechanism Missing", 0},
    {21, 255, "Print Jobs on Disk at (POR)", 0},
    {22, 255, "80 Scheduled Maintenance", 0},
    {23, 255, "SIMM Checksum Error", 0},
    {24, 255, "No Fuser or Coating Roll", 0},
    {25, 255, "81 Scheduled Maintenance", 0},
    {26, 255, "Resource Save Disabled", 0},
    {27, 255, "Port Disabled (ID: %d)", 'd'},
    {28, 255, "Insufficient Defrag Memory", 0},
    {29, 255, "Disk Lost", 0},
    {30, 255, "Engine CRC failure", 0},
    {31, 255, "Printer went Offline due to a Warning Condition", 0},
    {32, 255, "Fan Stall", 0},
    {33, 255, "Insufficient Fax Memory", 0},
    {34, 255, "Held Job Lost", 0},
};
const npa_row ir_duplex[] = {{255, 1, "Duplex Cover Open", 0},
                             {255, 7, "Rear Duplex Cover Open", 0},
                             {1, 255, "57 Check Duplex Connection", 0},
                             {2, 255, "58 Duplex Not Attached", 0}};
const npa_row ir_port[] = {{1, 255, "ENA Intervention", 0},
                           {ANY, 32, "Connection Lost Port (ID: %d)", 'd'}};
const npa_row ir_stacker[] = {{1, 1, "Stacker 1 Door Open", 0},
                              {2, 1, "Stacker 2 Door Open", 0},
                              {3, 1, "Stacker 3 Door Open", 0}};
const npa_row ir_finisher[] = {{1, 1, "Finisher Paper Wall Open", 0},
                               {1, 255, "Check Finisher/Mailbox Alignment", 0},
                               {2, 255, "Check Power to Finisher", 0},
                               {2, 1, "Finisher Top Cover Open", 0},
                               {3, 1, "Finisher Paper Wall Open", 0},
                               {3, 255, "Check Power to Finisher", 0},
                               {4, 1, "Staple Cover Open (Cover L)", 0},
                               {5, 1, "Finisher Cover Open (Cover M)", 0},
                               {6, 1, "Finisher Bin Cover Open (Cover N)", 0}};
const npa_row ir_marker[] = {{1, 1, "Toner Cover Open", 0},
                             {1, 255, "Wrong Toner Cartridge Installed", 0},
                             {2, 255, "Defective Toner Cartridge Installed", 0},
                             {3, 255, "Toner Cartridge Eject Handle Pulled", 0},
                             {4, 255, "Photo Drum Life Warning", 0},
                             {5, 255, "Photo Drum Life Exhausted", 0},
                             {6, 255, "Fuser Life Exhausted", 0},
                             {7, 255, "Toner Cart Not Installed Correctly", 0}};
const npa_row ir_interpreter[] = {{1, 255, "Data Transmission Error", 0},
                                  {2, 255, "Resolution Detection", 0},
                                  {3, 255, "PS Memory Shortage", 0},
                                  {4, 255, "PS Job Timeout", 0},
                                  {5, 255, "PS Manual Timeout", 0}};

const npa_row warn_input[] = {{ANY, 3, "Paper Input Low (ID: %d) ", 'd'},
                              {ANY, 11, "Paper Input Empty - NON OIR (ID: %d) ", 'd'}};
const npa_row warn_output[] = {{ANY, 4, "Output Bin Nearly Full (ID: %d) ", 'd'},
                               {ANY, 8, "Output Bin Nearly Full (ID: %d) (Non-OIR)", 'd'}};
const npa_row warn_engine[] = {{1, 7, "Resolution Reduced ", 0},
                               {22, 255, "Output Bin Nearly Full (ID: %d) ", 'd'}};
const npa_row warn_finisher[] = {{ANY, 7, "Staple Supply Low (ID: %d) ", 'd'},
                                 {ANY, 12, "Staple Supply Empty (%d) ", 'd'},
                                 {ANY, 255, "Other ", 0}};
// The first two rows split code 1 by id: 0 to 254 print the id, 255 prints the plain "Toner Low ".
// They cannot both match, so their order is free.
const npa_row warn_marker[] = {
    {BELOW_255, 1, "Toner Supply Low (%d) ", 'd'},
    {255, 1, "Toner Low ", 0},
    {ANY, 2, "Ink Supply Low (%d)", 'd'},
    {ANY, 8, "Supply is full/Hole Punch Box (ID:%d)", 'd'},
    {ANY, 13, "Photo Drum/Transfer/Fuser Warning (ID:%d)", 'd'},
    {ANY, 14, "Photo Drum/Transfer/Fuser Exhausted (Empty) (ID:%d)", 'd'},
    {5, 6, "Oil Low (supply ID 5) ", 0},
    {6, 6, "Photo Drum Exhausted Warning ", 0},
    {1, 255, "Maintenance Request", 0},
};

const npa_row hard_engine[] = {{255, 1, "Hard Error, 9XX ERROR", 0}};

const npa_row config_input[] = {{255, 9, "Option removed. Input source removed", 0},
                                {255, 10, "Option added. Input source installed", 0},
                                {ANY, 10, "Input Attached, source id:%d ", 'd'},
                                {ANY, 9, "Input Unattached, source id:%d ", 'd'},
                                {ANY, 4, "Paper Size Changed, source id:%d ", 'd'}};
const npa_row config_output[] = {
    {ANY, 255, "Non-remarkable Output Level Change, source id:%d ", 'd'}};
const npa_row config_font[] = {{255, 5, "Font card/cartridge removed", 0},
                               {255, 6, "Font card/cartridge inserted", 0}};
const npa_row config_duplex[] = {{255, 9, "Duplex Option Uninstalled", 0},
                                 {255, 10, "Option added. Duplex option installed", 0}};
const npa_row config_stacker[] = {{1, 10, "Stacker 1 Attached", 0}, {255, 9, "Stacker 1 UnAttached", 0}};

const npa_row supply_finisher[] = {{ANY, 255, "Staple Jam (ID: %d) ", 'd'},
                                   {ANY, 5, "Staple Empty (ID: %d) ", 'd'}};
// Arg 's' turns the id into a colour name: id 3 with code 1 gives "Out of toner: Magenta ", and id
// 5, which has no colour, gives "Out of toner: Unknown ".
const npa_row supply_marker[] = {{BELOW_255, 1, "Out of toner: %s ", 's'},
                                 {255, 1, "Toner Low", 0},
                                 {ANY, 2, "Out of ink: %s ", 's'},
                                 {ANY, 4, "Supply missing: %s ", 's'},
                                 {ANY, 255, "Ink Cartridge removed: %s ", 's'},
                                 {ANY, 5, "Supply empty: %s ", 's'},
                                 {ANY, 6, "Supply full: %s ", 's'}};

// Each area and location pair stands once, since by_location stops at the first pair that matches;
// a second entry for the same pair would never be reached.
const npa_location ext_locations[] = {
    {5, 1, ROWS(jam_input)},      {5, 2, ROWS(jam_output)},     {5, 3, ROWS(jam_internal)},
    {5, 4, ROWS(jam_duplex)},     {5, 5, ROWS(jam_external)},   {5, 6, ROWS(jam_stacker)},
    {5, 7, ROWS(jam_finisher)},   {5, 8, ROWS(jam_marker)},     {5, 9, ROWS(jam_logical)},
    {5, 254, ROWS(jam_other)},    {5, 255, ROWS(jam_unknown)},  {6, 1, ROWS(ir_input)},
    {6, 2, ROWS(ir_output)},      {6, 3, ROWS(ir_engine)},      {6, 4, ROWS(ir_duplex)},
    {6, 5, ROWS(ir_port)},        {6, 6, ROWS(ir_stacker)},     {6, 7, ROWS(ir_finisher)},
    {6, 8, ROWS(ir_marker)},      {6, 9, ROWS(ir_interpreter)}, {7, 1, ROWS(warn_input)},
    {7, 2, ROWS(warn_output)},    {7, 3, ROWS(warn_engine)},    {7, 7, ROWS(warn_finisher)},
    {7, 8, ROWS(warn_marker)},    {8, 3, ROWS(hard_engine)},    {9, 1, ROWS(config_input)},
    {9, 2, ROWS(config_output)},  {9, 3, ROWS(config_font)},    {9, 4, ROWS(config_duplex)},
    {9, 6, ROWS(config_stacker)}, {10, 7, ROWS(supply_finisher)}, {10, 8, ROWS(supply_marker)},
};

const npa_row info_input[] = {{ANY, 3, "Paper Input Low (ID: %d) ", 'd'},
                              {ANY, 11, "Paper Input Empty - NON OIR (ID: %d) ", 'd'}};
const npa_row info_output[] = {{ANY, 4, "Output Bin Nearly Full (ID: %d) ", 'd'}};
const npa_row info_engine[] = {{22, 255, "Output Bin Nearly Full (ID: %d) ", 'd'}};
const npa_row info_finisher[] = {{ANY, 255, "Staple Supply Low (ID: %d) ", 'd'}, {ANY, 7, "Other ", 0}};
const npa_row info_marker[] = {{ANY, 1, "Toner Supply Low (%d) ", 'd'},
                               {ANY, 2, "Ink Supply Low ", 0},
                               {5, 6, "Oil Low (supply ID 5) ", 0},
                               {6, 6, "Photo Drum Exhausted Warning ", 0},
                               {1, 255, "Maintenance Request", 0}};

// Informational blocks have rows of their own, for area 7 only, so the same block can read
// differently from an extended status. At location 8, id 255 with code 1 gives "Toner Supply Low
// (255) " here and "Toner Low " there.
const npa_location info_locations[] = {
    {7, 1, ROWS(info_input)},    {7, 2, ROWS(info_output)}, {7, 3, ROWS(info_engine)},
    {7, 7, ROWS(info_finisher)}, {7, 8, ROWS(info_marker)},
};

#undef ROWS

/* What a block gets when its location has no rows. */
enum class elsewhere { fallback, catch_all, nothing };

/*
 * The text of a block by its location's rows: the last row that holds
 * wins; when none holds, the fallback text.
 */
template <size_t N>
std::string by_location(const npa_location (&table)[N], const ExtStatusBlock *b, elsewhere other)
{
    for (const npa_location &loc : table) {
        if (loc.area != b->area || loc.location != b->location)
            continue;
        // Each later match overwrites won instead of the first one being returned, which lets a
        // specific row placed after a broad one replace it.
        const npa_row *won = nullptr;
        for (size_t i = 0; i < loc.count; i++)
            if (holds(loc.rows[i].id, b->id) && holds(loc.rows[i].code, b->alert_code))
                won = &loc.rows[i];
        // The caller's choice in other concerns unlisted locations alone. Once the location is
        // found, a block without a matching row gets the fallback text: area 10, location 7, code
        // 9 prints UNKNOWN, while area 10, location 1 prints nothing.
        if (!won)
            return display_unknown_status(b);
        return prefix + row_text(won->text, won->arg, b);
    }
    switch (other) {
    case elsewhere::fallback:
        return display_unknown_status(b);
    case elsewhere::catch_all:
        return catch_all(b);
    default:
        return "";
    }
}

// The format must hold exactly one %d, and a literal percent sign in it is written twice.
std::string with_id(const char *format, const ExtStatusBlock *b)
{
    return prefix + row_text(format, 'd', b);
}

/* One block of an extended status. */
std::string ext_block(const ExtStatusBlock *b)
{
    switch (b->area) {
    case 0:
        return std::string(prefix) + "Ready";
    case 1:
    case 3:
        // The word is read only after the type has been checked, and only bit 0x8000 counts:
        // 0x8003 with id 2 gives "Inp src 2 is Missing", 0x0003 adds no text.
        if (b->value_type == KS_VALUE_WORD && (b->value.word & 0x8000))
            return with_id("Inp src %d is Missing", b);
        return "";
    case 2:
    case 4:
        // Only the low four bits count: 0x0017 and 0x0007 both report the bin as 100%, 0x0005 adds
        // nothing.
        if (b->value_type == KS_VALUE_WORD)
            return (b->value.word & 0xF) == 7 ? with_id("Output BIN # %d is 100%%", b) : "";
        // This relies on the numeric order of the value types: those below a string add nothing, a
        // string or a higher type is shown as unknown.
        return b->value_type >= KS_VALUE_STRING ? catch_all(b) : "";
    case 5:
        // The by_location calls here differ in what an unlisted location prints: the fallback
        // text, with the value if it is a word, for area 5, the catch_all text for 6 to 9, and
        // nothing for 10.
        return by_location(ext_locations, b, elsewhere::fallback);
    case 6:
    case 7:
    case 8:
    case 9:
        return by_location(ext_locations, b, elsewhere::catch_all);
    case 10:
        return by_location(ext_locations, b, elsewhere::nothing);
    case 64:
        return std::string(prefix) + "Offline";
    default:
        return catch_all(b);
    }
}

/* One block of an informational status. */
std::string info_block(const ExtStatusBlock *b)
{
    switch (b->area) {
    case 1:
    case 3:
        if (b->value_type <= KS_VALUE_BYTE)
            return "";
        if (b->value_type == KS_VALUE_WORD) {
            // The low four bits select a step, not the percentage itself: 0x0025 masks to 5 and
            // gives 70%. The steps 3, 4, 6 and 8 to 15 have no text and fall through to catch_all.
            switch (b->value.word & 0xF) {
            case 0:
                return with_id("Input ID %d is 0%%", b);
            case 1:
                return with_id("Input ID %d is 10%% ", b);
            case 2:
                return with_id("Input ID %d is 30%% ", b);
            case 5:
                return with_id("Input ID %d is 70%% ", b);
            case 7:
                return with_id("Input ID %d is 100%%", b);
            default:
                break;
            }
        }
        return catch_all(b);
    case 2:
    case 4:
        if (b->value_type <= KS_VALUE_BYTE)
            return "";
        // A step other than 7, on which the extended status stays silent, is printed here as
        // unknown together with its whole word.
        if (b->value_type == KS_VALUE_WORD)
            return (b->value.word & 0xF) == 7 ? with_id("Output BIN # %d is full", b)
                                              : display_unknown_status(b);
        return catch_all(b);
    case 7:
        return by_location(info_locations, b, elsewhere::catch_all);
    case 224:
        if (b->value_type == KS_VALUE_STRING) {
            /* The block's string comes from the wire: only ever an argument. */
            char buf[600];
            // A missing string prints as empty, because a null must not reach %s. The text is cut
            // at 599 characters, so a long string cannot run past buf.
            snprintf(buf, sizeof buf, "Toner: %s (%s)", b->value.text ? b->value.text : "",
                     resolve_color(b->id));
            return prefix + std::string(buf);
        }
        return display_unknown_status(b);
    default:
        return catch_all(b);
    }
}

// The position in this array is the status code, so entries must keep their places: 0 is Ready, 39
// the paper jam and 47, the last, Offline. convert_cvn_status takes its bound from the array size.
const char *const cvn_texts[] = {
    "|        Ready",
    "|        Unknown printer error ",
    "|        Service software ",
    "|        Engine software error ",
    "|        Service fontcard ",
    "|        Service transfer roller ",
    "|        Service fuser ",
    "|        Fan Has stalled ",
    "|        Service printhead ",
    "|        Service base memory ",
    "|        Service optionaL memory ",
    "|        Service duplexer ",
    "|        Service duplex card ",
    "|        Service duplex motor ",
    "|        Service duplex commo ",
    "|        Short paper",
    "|        Feed failure",
    "|        Change paper",
    "|        Outout bin full ",
    "|        Memory overrun ",
    "|        Print overrun ",
    "|        Nvram error ",
    "|        Font missing 41 ",
    "|        Font missing 42 ",
    "|        Rom defective ",
    "|        Card defective ",
    "|        Invalid dfid ",
    "|        Invalid chdr ",
    "|        Flash full ",
    "|        Flash defective ",
    "|        Serial error ",
    "|        Invalid outline ",
    "|        Maintenance error ",
    "|        Disk write failure ",
    "|        Disk full ",
    "|        Disk defective ",
    "|        Disk unformatted ",
    "|        Insuffichient memory ",
    "|        Duplex unattached",
    "|        Paper jam ",
    "|        Input paper jam ",
    "|        Exit paper jam ",
    "|        Duplex paper jam ",
    "|        Load paper ",
    "|        Toner low ",
    "|        Input ",
    "|        Cover open ",
    "|        Offline ",
};

// Table order is print order, not bit order: 0x4008 prints "Cover Open" before "Paper Jam". Each
// text ends its own line, since several can follow one another.
const struct {
    uint16_t bit;
    const char *text;
} hp_bits[] = {
    {0x0100, "|        Service Request\n"},
    {0x0200, "|        Operator Intervention Required\n"},
    {0x4000, "|        Cover Open\n"},
    {0x0008, "|        Paper Jam\n"},
    {0x0010, "|        Output Error\n"},
    {0x0020, "|        Input Error\n"},
    {0x2000, "|        Ink Low\n"},
    {0x0001, "|        Offline\n"},
    {0x0002, "|        Busy\n"},
    {0x0080, "|        Warning\n"},
    {0x0004, "|        Printer Supplies\n"},
};

// The codes have wide gaps, so they are searched by value and not used as an index.
const struct {
    int code;
    const char *text;
} alert_texts[] = {
    {0, "Ready"},
    {1, "Other"},
    {2, "unknown"},
    {3, "coverOpen"},
    {4, "coverClosed"},
    {5, "interlockOpen"},
    {6, "interlockClosed"},
    {7, "configurationChange"},
    {8, "jam"},
    {501, "doorOpen"},
    {502, "doorClosed"},
    {503, "powerUp"},
    {504, "powerDown"},
    {801, "inputMediaTrayMissing"},
    {802, "inputMediaSizeChange"},
    {803, "inputMediaWeightChange"},
    {804, "inputMediaTypeChange"},
    {805, "inputMediaColorChange"},
    {806, "inputMediaFormPartsChange"},
    {807, "inputMediaSupplyLow"},
    {808, "inputMediaSupplyEmpty"},
    {901, "outputMediaTrayMissing"},
    {902, "outputMediaTrayAlmostFull"},
    {903, "outputMediaTrayFull"},
    {1001, "markerFuserUnderTemperature"},
    {1002, "markerFuserOverTemperature"},
    {1003, "markerTonerEmpty"},
    {1004, "markerInkEmpty"},
};

// Each format takes the row's group index; a group missing here, such as 7, adds nothing to the
// text.
const struct {
    uint32_t group;
    const char *format;
} group_texts[] = {
    {1, " :other %d"},          {5, " :General Printer %d"},  {6, " :Cover #%d"},
    {8, " :Input #%d"},         {9, " :Output #%d"},          {10, " :Marker Supplies #%d"},
    {12, " :Marker Colorant #%d"}, {13, " :Media Path #%d"},  {14, " :Channel #%d"},
    {15, " :Interpreter #%d"},
};

/* One row of the alert table: alert text, then group text. */
std::string escape_row(const EscapeStatusRow *row)
{
    // Alert code 801 in group 8 with index 2 becomes "inputMediaTrayMissing :Input #2". A code
    // without a name, such as 1005, is shown as "(1005)".
    std::string text = prefix;
    int code = static_cast<int>(row->column[ESCAPE_ALERT_CODE]);
    const char *alert = nullptr;
    for (const auto &a : alert_texts)
        if (a.code == code)
            alert = a.text;
    // The longest group text has 19 characters before a number of at most 11, so 64 bytes hold it.
    char buf[64];
    if (alert) {
        text += alert;
    } else {
        snprintf(buf, sizeof buf, "(%d)", code);
        text += buf;
    }
    for (const auto &g : group_texts)
        if (g.group == row->column[ESCAPE_ALERT_GROUP]) {
            snprintf(buf, sizeof buf, g.format, static_cast<int>(row->column[ESCAPE_GROUP_INDEX]));
            text += buf;
        }
    return text;
}

} // namespace

// The results are string literals, so callers may keep the pointer. Ids outside 1 to 4, with 0 and
// 255 among them, give "Unknown".
const char *resolve_color(uint8_t color)
{
    switch (color) {
    case 1:
        return "Black";
    case 2:
        return "Cyan";
    case 3:
        return "Magenta";
    case 4:
        return "Yellow";
    default:
        return "Unknown";
    }
}

/* The fallback text of a block, in a buffer the next call overwrites. */
char *display_unknown_status(const ExtStatusBlock *b)
{
    // Being static, the buffer outlives the call; by_location and info_block copy it into a string
    // as they return, before another call can overwrite it.
    static char text[255];
    memset(text, 0, sizeof text);
    if (b->value_type == KS_VALUE_WORD)
        snprintf(text, sizeof text,
                 "\n|        UNKNOWN (area:%d, location:%d, Id:%d, alert code:%d, value: %d )", b->area,
                 b->location, b->id, b->alert_code, b->value.word);
    else
        snprintf(text, sizeof text, "\n|        UNKNOWN (area:%d, location:%d, Id:%d, alert code:%d)",
                 b->area, b->location, b->id, b->alert_code);
    return text;
}

void convert_ext_status()
{
    // The heading replaces the text of the last status. A status without blocks prints the heading
    // alone, and blocks past a full line are not converted.
    line_set("| NPA Extended Status: \n|         ");
    for (const ExtStatusBlock *b = status.blocks; b && !line_full(); b = b->next)
        scratch_append(ext_block(b));
}

void convert_info_status()
{
    line_set("|   NPA Informational Status: \n|         ");
    // info_block knows fewer areas than ext_block: areas 0, 5 and 6, which have texts in the
    // extended status, come out as UNKNOWN here.
    for (const ExtStatusBlock *b = status.blocks; b && !line_full(); b = b->next)
        scratch_append(info_block(b));
}

void convert_escape_status()
{
    line_set("| SNMP (ESCAPE) Status: \n|         ");
    for (const EscapeStatusRow *row = status.rows; row && !line_full(); row = row->next)
        scratch_append(escape_row(row));
}

void convert_cvn_status()
{
    line_set("| SNMP Status:\n");
    uint16_t code = status.code;
    // The array covers codes 0 to 47. Codes 64 and 112 lie past its end and are picked out singly;
    // the others beyond it, such as 48, give "Unknown status ".
    if (code < sizeof cvn_texts / sizeof cvn_texts[0])
        line_append(cvn_texts[code]);
    else if (code == 64)
        line_append("|        Unknown adapter error ");
    else if (code == 112)
        line_append("|        Programming flash ");
    else
        line_append("|        Unknown status ");
}

void convert_hp_status()
{
    line_set("| SNMP Status:\n");
    // Ready stands for no bits at all, and the loop then matches nothing. A code with only
    // unlisted bits, such as 0x0040, leaves just the heading.
    if (status.code == 0)
        line_append("|        Ready\n");
    for (const auto &h : hp_bits)
        if (status.code & h.bit)
            line_append(h.text);
}

/*
 * The status text on the debug stream.  A type without a converter writes
 * nothing, so no earlier status's text is shown again.
 */
void display_status()
{
    // Checked before converting, so no text is built when there is no stream to take it.
    if (!debug_file)
        return;
    // The flags outrank the type: a printer that is down or changed gets one fixed line, and its
    // blocks are not looked at. They are compared as whole values, not tested as bits.
    if (status.flags == KS_STATUS_DOWN) {
        fputs("| Printer Down\n", debug_file);
        return;
    }
    if (status.flags == KS_STATUS_CHANGED) {
        fputs("| Printer Changed\n", debug_file);
        return;
    }
    switch (status.type) {
    case KS_STATUS_NPA_EXT:
        convert_ext_status();
        break;
    case KS_STATUS_NPA_INFO:
        convert_info_status();
        break;
    case KS_STATUS_ESCAPE:
        convert_escape_status();
        break;
    case KS_STATUS_CVN:
        convert_cvn_status();
        break;
    case KS_STATUS_HP:
        convert_hp_status();
        break;
    default:
        debug_status_line[0] = '\0';
        return;
    }
    // The text goes through %s because it can contain percent signs, as in "is 100%", which must
    // not be read as conversions.
    fprintf(debug_file, "%s\n", debug_status_line);
}

/*
 * Decode a status reply of `len` bytes and write its text.  A reply that
 * ends early, or memory that runs out, writes nothing.
 */
void debug_status(const void *data, size_t len, int flag)
{
    (void)flag;
    ks_reader r;
    ks_reader_init(&r, data, len);
    if (ks_read_status(&r, &status) < 0)
        return;
    // The text has to be built while the block and row lists are alive; after ks_free_status the
    // converters must not run until another reply has been read.
    display_status();
    ks_free_status(&status);
}
