/*
 * Checks how a printer status reply is decoded into a ks_status and how debug_status turns the
 * same bytes into text. Replies are put together with the ks_wire builder: a type and flags from
 * head, then the body that belongs to the type. The StatusWire tests decode with ks_read_status,
 * look at the lists it builds and release them with ks_free_status. The StatusText tests pass the
 * bytes to text_of and compare the captured output character by character, so spelling, spaces and
 * line ends all count. Types 2 and 3 carry blocks, type 4 a table of alerts, and types 1, 5, 6 and
 * 255 a single code.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "builders/ks_wire.h"
#include "mgmt/mgmt.h"
#include "support/capture.h"

namespace {

using wire = ks_wire;

// Starts a reply with one type byte and a two-byte flags word; the caller appends the body.
wire head(unsigned type, unsigned flags = 0)
{
    return wire().status(type, flags);
}

/* What debug_status writes for a status, with the status trace bit set. */
std::string text_of(const std::string &bytes)
{
    /* An exact-size copy, so that ASan sees any read past the reply. */
    std::vector<unsigned char> exact(bytes.begin(), bytes.end());
    return capture_debug([&] { debug_status(exact.data(), exact.size(), 1); }, KS_STATUS_TRACE);
}

// Each block or row text brings its own line break and indent. The headings already end in an
// indent, so the first text starts on a fresh line below it.
const std::string pre = "\n|        ";
const std::string ext_heading = "| NPA Extended Status: \n|         ";
const std::string info_heading = "|   NPA Informational Status: \n|         ";

std::string unknown(int area, int loc, int id, int code)
{
    char buf[128];
    snprintf(buf, sizeof buf, "\n|        UNKNOWN (area:%d, location:%d, Id:%d, alert code:%d)", area, loc,
             id, code);
    return buf;
}

// Differs from unknown() only in the capitals of "Alert Code". Both wordings occur, depending on
// area and location, and the comparisons are exact, so the two must not be merged.
std::string catch_all(int area, int loc, int id, int code)
{
    char buf[128];
    snprintf(buf, sizeof buf, "\n|        UNKNOWN (area:%d, location:%d, Id:%d, Alert Code:%d)", area, loc,
             id, code);
    return buf;
}

} // namespace

TEST(StatusWire, BlocksGoInFrontAndCarryTheirValues)
{
    wire w = head(2);
    // The word is the number of blocks. A block is five bytes (area, location, id, alert code,
    // value type) followed by its value: type 1 is a byte, 2 a word, 3 four bytes and 4 a string.
    // Type 9 is unknown and carries no value, so the next block follows at once.
    w.u16(4).blk(1, 1, 1, 1, 1).u8(0x42).blk(2, 2, 2, 2, 9).blk(3, 3, 3, 3, 2).u16(0x1234);
    w.blk(4, 4, 4, 4, 4).str("cyan ink");
    w.blk(0, 0, 0, 0, 3).u32(0xDEADBEEF); /* a fifth block, past the count */
    ks_reader r;
    ks_reader_init(&r, w.b.data(), w.b.size());
    ks_status s{};
    unsigned count;
    ASSERT_EQ(ks_read_status(&r, &s, &count), 0);
    EXPECT_EQ(count, 4u);
    // Reading stops at the count. The 9 bytes left are the fifth block, five bytes of head and
    // four of value.
    EXPECT_EQ(r.pos, w.b.size() - 9);
    // The list runs backwards: the block read last, area 4, is at its head and the first one read
    // is at its end.
    const ExtStatusBlock *b = s.blocks;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->area, 4);
    EXPECT_STREQ(b->value.text, "cyan ink");
    b = b->next;
    EXPECT_EQ(b->value.word, 0x1234);
    b = b->next;
    EXPECT_EQ(b->area, 2);
    EXPECT_EQ(b->value_type, 9);
    b = b->next;
    EXPECT_EQ(b->value.byte, 0x42);
    EXPECT_EQ(b->next, nullptr);
    // Frees the blocks together with their texts and resets the pointer, so no stale list is left
    // in s.
    ks_free_status(&s);
    EXPECT_EQ(s.blocks, nullptr);
}

TEST(StatusWire, AlertRowsAreFilledByColumnGroups)
{
    wire w = head(4);
    // Five column groups for two rows. Each group is a column number, a count and that many
    // values, the first for row one and the second for row two.
    w.u16(5).u16(2);
    w.u16(6).u16(2).u32(3).u32(8);
    w.u16(3).u16(3).u32(8).u32(8).u32(77); /* a third value for a row that does not exist */
    w.u16(12).u16(2);                      /* an unknown column carries nothing more */
    w.u16(8).u16(2).str("first").str("");
    // A group may have fewer values than there are rows; here only the first row gets its group
    // index.
    w.u16(4).u16(1).u32(0xFFFFFFFF);
    ks_reader r;
    ks_reader_init(&r, w.b.data(), w.b.size());
    ks_status s{};
    ASSERT_EQ(ks_read_status(&r, &s), 0);
    // Nothing is left, which shows that the surplus value 77 was read and dropped, and that the
    // unknown column 12 was passed over by its number and count alone.
    EXPECT_EQ(ks_reader_left(&r), 0u);
    // Unlike blocks, rows keep the order of the wire.
    const EscapeStatusRow *row = s.rows;
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->column[ESCAPE_ALERT_CODE], 3u);
    EXPECT_EQ(row->column[ESCAPE_ALERT_GROUP], 8u);
    EXPECT_EQ(row->column[ESCAPE_GROUP_INDEX], 0xFFFFFFFFu);
    EXPECT_STREQ(row->text, "first");
    row = row->next;
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->column[ESCAPE_ALERT_CODE], 8u);
    EXPECT_EQ(row->column[ESCAPE_ALERT_GROUP], 8u);
    EXPECT_STREQ(row->text, "");
    EXPECT_EQ(row->next, nullptr);
    ks_free_status(&s);
}

TEST(StatusWire, OtherTypesEndAfterTheirFlagsOrCode)
{
    struct {
        unsigned type;
        size_t consumed;
    } cases[] = {{0, 3}, {7, 3}, {254, 3}, {1, 5}, {5, 5}, {6, 5}, {255, 5}};
    for (const auto &c : cases) {
        wire w = head(c.type, 0x0800);
        // Two words follow for each type, so a reader that takes too much is noticed. The types
        // that end after 3 bytes leave both alone; the others take the first one as their code.
        w.u16(0x0102).u16(0x0304);
        ks_reader r;
        ks_reader_init(&r, w.b.data(), w.b.size());
        ks_status s{};
        ASSERT_EQ(ks_read_status(&r, &s), 0) << c.type;
        EXPECT_EQ(r.pos, c.consumed) << c.type;
        EXPECT_EQ(s.flags, 0x0800);
        if (c.consumed == 5) {
            EXPECT_EQ(s.code, 0x0102);
        }
    }
}

TEST(StatusWire, EveryCutOfAStatusFailsWithNothingLeft)
{
    wire ext = head(3);
    ext.u16(2).blk(224, 0, 2, 0, 4).str("toner").blk(1, 0, 0, 0, 3).u32(5);
    wire esc = head(4);
    esc.u16(2).u16(1).u16(6).u16(1).u32(3).u16(8).u16(1).str("x");
    wire code = head(5);
    code.u16(48);
    for (const std::string &full : {ext.b, esc.b, code.b}) {
        // Each shorter prefix is tried, down to no bytes at all, so the input breaks off inside
        // every field once. The result must be -1, and a list that was partly built must be gone,
        // since the caller has nothing to free.
        for (size_t n = 0; n < full.size(); n++) {
            std::vector<unsigned char> cut(full.begin(), full.begin() + static_cast<long>(n));
            ks_reader r;
            ks_reader_init(&r, cut.data(), cut.size());
            ks_status s{};
            EXPECT_EQ(ks_read_status(&r, &s), -1) << n;
            if (s.type == 2 || s.type == 3) {
                EXPECT_EQ(s.blocks, nullptr);
            } else if (s.type == 4) {
                EXPECT_EQ(s.rows, nullptr);
            }
        }
        EXPECT_NE(text_of(full), "");
        // One missing byte at the end is enough to suppress the whole text, including the parts
        // that could be read.
        EXPECT_EQ(text_of(full.substr(0, full.size() - 1)), "");
    }
}

TEST(StatusText, FlagsDownOrChangedStopTheText)
{
    wire w = head(5, 0x1000);
    w.u16(0);
    EXPECT_EQ(text_of(w.b), "| Printer Down\n");
    w = head(2, 0x0800);
    w.u16(1).blk(0, 0, 0, 0);
    EXPECT_EQ(text_of(w.b), "| Printer Changed\n");
    // Either flag alone replaces the text by its own line. With both set, 0x1000 | 0x0800 =
    // 0x1800, the status is shown as usual.
    w = head(5, 0x1800);
    w.u16(0);
    EXPECT_EQ(text_of(w.b), "| SNMP Status:\n|        Ready\n");
}

TEST(StatusText, MakersCodesAndHpBits)
{
    // For type 5 the code selects one text, and numbers without a text of their own get an
    // "Unknown" line. For type 6 the code is a set of bits with a line for each one that has a
    // text: 0x0109 has three bits set and gives three lines. All 16 bits give 11 lines, and 0x8040
    // consists of two of the silent ones. The type 6 lines end in a line break of their own, so
    // the output closes with an empty line.
    struct {
        unsigned type, code;
        const char *text;
    } cases[] = {
        {5, 0, "|        Ready"},
        {5, 18, "|        Outout bin full "},
        {5, 37, "|        Insuffichient memory "},
        {5, 47, "|        Offline "},
        {5, 48, "|        Unknown status "},
        {5, 64, "|        Unknown adapter error "},
        {5, 112, "|        Programming flash "},
        {5, 0xFFFF, "|        Unknown status "},
        {6, 0, "|        Ready\n"},
        {6, 0x0109, "|        Service Request\n|        Paper Jam\n|        Offline\n"},
        {6, 0xFFFF,
         "|        Service Request\n|        Operator Intervention Required\n|        Cover Open\n"
         "|        Paper Jam\n|        Output Error\n|        Input Error\n|        Ink Low\n"
         "|        Offline\n|        Busy\n|        Warning\n|        Printer Supplies\n"},
        {6, 0x8040, ""},
    };
    for (const auto &c : cases) {
        wire w = head(c.type);
        w.u16(c.code);
        EXPECT_EQ(text_of(w.b), std::string("| SNMP Status:\n") + c.text + "\n") << c.type << " " << c.code;
    }
}

TEST(StatusText, TypesWithoutTextShowNothingNotThePreviousLine)
{
    // A status with text comes first, so that text kept from an earlier call would show up in the
    // checks below.
    wire w = head(5);
    w.u16(3);
    EXPECT_NE(text_of(w.b), "");
    for (unsigned type : {0u, 1u, 7u, 255u}) {
        wire o = head(type);
        o.u16(3);
        EXPECT_EQ(text_of(o.b), "") << type;
    }
}

TEST(StatusText, AlertTableRows)
{
    // A row shows the name of the alert code, or the number in brackets if it has none, and then
    // the part concerned. The number is printed as signed, so 0xFFFFFFFF appears as -1. Group 6
    // with index 2 adds ":Cover #2", while groups 2 and 0 add nothing.
    struct {
        uint32_t code, group, index;
        std::string text;
    } cases[] = {
        {3, 6, 2, "coverOpen :Cover #2"},
        {3, 2, 2, "coverOpen"},
        {700, 6, 1, "(700) :Cover #1"},
        {0xFFFFFFFF, 0, 0, "(-1)"},
        {1004, 12, 3, "markerInkEmpty :Marker Colorant #3"},
        {808, 8, 1, "inputMediaSupplyEmpty :Input #1"},
        {0, 1, 0, "Ready :other 0"},
    };
    for (const auto &c : cases) {
        wire w = head(4);
        // Three column groups for one row, each with a single value: column 6 is the code, 3 the
        // group and 4 the index.
        w.u16(3).u16(1).u16(6).u16(1).u32(c.code).u16(3).u16(1).u32(c.group).u16(4).u16(1).u32(c.index);
        EXPECT_EQ(text_of(w.b), "| SNMP (ESCAPE) Status: \n|         " + pre + c.text + "\n") << c.code;
    }
    wire none = head(4);
    none.u16(0).u16(0);
    EXPECT_EQ(text_of(none.b), "| SNMP (ESCAPE) Status: \n|         \n");
}

TEST(StatusText, ExtendedBlocks)
{
    // Area and location choose the family of texts, id and code the text within it. An id of 255
    // has special cases: area 7 drops it from the text, area 8 location 3 needs it for "Hard
    // Error", and area 9 prints it like any other number. In area 10 the id is a colour, so 2
    // gives Cyan, and 0 or 9 Unknown. An empty text means that the heading appears alone.
    struct {
        unsigned area, loc, id, code;
        std::string text;
    } cases[] = {
        {0, 9, 9, 9, pre + "Ready"},
        {5, 7, 2, 9, unknown(5, 7, 2, 9)},
        {5, 1, 3, 1, pre + "Input Jam (ID: 3) "},
        {5, 3, 1, 1, pre + "Leading Edge Paper Jam"},
        {5, 5, 0, 0, pre + "External Jam"},
        {5, 254, 1, 1, pre + "Other Jam"},
        {5, 255, 1, 1, unknown(5, 255, 1, 1)},
        {5, 100, 1, 1, unknown(5, 100, 1, 1)},
        {6, 3, 1, 1, pre + "Head Id (1)"},
        {6, 3, 0, 7, pre + "Unknown Head ID"},
        {6, 3, 255, 1, pre + "No Head Installed"},
        {6, 3, 4, 255, pre + "Defective font card"},
        {6, 3, 27, 255, pre + "Port Disabled (ID: 27)"},
        {6, 1, 9, 8, pre + "Tray is missing and preventing printing from a lower tray (ID: 9)"},
        {6, 1, 2, 253, pre + "Tray (ID: 2) - Tray Sensing Error"},
        {6, 9, 9, 9, unknown(6, 9, 9, 9)},
        {6, 12, 1, 1, catch_all(6, 12, 1, 1)},
        {6, 0, 1, 1, catch_all(6, 0, 1, 1)},
        {7, 8, 3, 1, pre + "Toner Supply Low (3) "},
        {7, 8, 255, 1, pre + "Toner Low "},
        {7, 4, 1, 1, catch_all(7, 4, 1, 1)},
        {8, 3, 255, 1, pre + "Hard Error, 9XX ERROR"},
        {8, 3, 1, 1, unknown(8, 3, 1, 1)},
        {8, 2, 255, 1, catch_all(8, 2, 255, 1)},
        {9, 1, 3, 10, pre + "Input Attached, source id:3 "},
        {9, 1, 255, 10, pre + "Input Attached, source id:255 "},
        {9, 5, 1, 1, catch_all(9, 5, 1, 1)},
        {10, 8, 2, 1, pre + "Out of toner: Cyan "},
        {10, 8, 0, 5, pre + "Supply empty: Unknown "},
        {10, 8, 9, 255, pre + "Ink Cartridge removed: Unknown "},
        {10, 2, 1, 1, ""},
        {64, 0, 0, 0, pre + "Offline"},
        {12, 1, 1, 1, catch_all(12, 1, 1, 1)},
        {1, 1, 1, 1, ""},
    };
    for (const auto &c : cases) {
        wire w = head(2);
        w.u16(1).blk(c.area, c.loc, c.id, c.code);
        EXPECT_EQ(text_of(w.b), ext_heading + c.text + "\n")
            << c.area << "/" << c.loc << "/" << c.id << "/" << c.code;
    }
}

TEST(StatusText, BlockValues)
{
    // Here the value decides, and the same block can read differently by type: 5/1/3/1 falls back
    // in type 3 but is an input jam in type 2. Areas 1 and 3 are inputs, 2 and 4 outputs. For type
    // 2 an output word of 0x0017 gives 100% and 0x0016 gives no line. The "%s%n toner" case
    // requires text from the printer to be printed as it stands and not used as a format.
    struct {
        unsigned type;
        wire block;
        std::string text;
    } cases[] = {
        {2, wire().blk(1, 0, 4, 0, 2).u16(0x8000), pre + "Inp src 4 is Missing"},
        {2, wire().blk(3, 0, 4, 0, 2).u16(0x7FFF), ""},
        {2, wire().blk(2, 0, 5, 0, 2).u16(0x0017), pre + "Output BIN # 5 is 100%"},
        {2, wire().blk(4, 0, 5, 0, 2).u16(0x0016), ""},
        {2, wire().blk(2, 1, 5, 6, 4).str("x"), catch_all(2, 1, 5, 6)},
        {2, wire().blk(2, 1, 5, 6, 3).u32(7), ""},
        {2, wire().blk(5, 0, 1, 2, 2).u16(300),
         "\n|        UNKNOWN (area:5, location:0, Id:1, alert code:2, value: 300 )"},
        {3, wire().blk(1, 0, 6, 0, 2).u16(0x0025), pre + "Input ID 6 is 70% "},
        {3, wire().blk(3, 0, 6, 0, 2).u16(0x0020), pre + "Input ID 6 is 0%"},
        {3, wire().blk(1, 0, 6, 0, 2).u16(0x0003), catch_all(1, 0, 6, 0)},
        {3, wire().blk(1, 0, 6, 0, 1).u8(7), ""},
        {3, wire().blk(1, 0, 6, 0, 3).u32(7), catch_all(1, 0, 6, 0)},
        {3, wire().blk(2, 0, 6, 0, 2).u16(0x0007), pre + "Output BIN # 6 is full"},
        {3, wire().blk(4, 0, 6, 0, 2).u16(0x0001),
         "\n|        UNKNOWN (area:4, location:0, Id:6, alert code:0, value: 1 )"},
        {3, wire().blk(224, 0, 2, 0, 4).str("%s%n toner"), pre + "Toner: %s%n toner (Cyan)"},
        {3, wire().blk(224, 0, 2, 0, 0), unknown(224, 0, 2, 0)},
        {3, wire().blk(7, 8, 6, 6), pre + "Photo Drum Exhausted Warning "},
        {3, wire().blk(7, 7, 6, 7), pre + "Other "},
        {3, wire().blk(7, 5, 6, 7), catch_all(7, 5, 6, 7)},
        {3, wire().blk(0, 0, 0, 0), catch_all(0, 0, 0, 0)},
        {3, wire().blk(5, 1, 3, 1), catch_all(5, 1, 3, 1)},
    };
    for (const auto &c : cases) {
        wire w = head(c.type);
        w.u16(1);
        // The finished block bytes are appended straight after the count of 1.
        w.b += c.block.b;
        EXPECT_EQ(text_of(w.b), (c.type == 2 ? ext_heading : info_heading) + c.text + "\n") << c.text;
    }
}

TEST(StatusText, BlocksAreShownLastFirstAndTheLineIsBounded)
{
    wire w = head(2);
    // Sent as Ready, Offline, External Jam and shown in reverse, because the decoder puts each new
    // block in front of the list.
    w.u16(3).blk(0, 0, 0, 0).blk(64, 0, 0, 0).blk(5, 5, 0, 0);
    EXPECT_EQ(text_of(w.b), ext_heading + pre + "External Jam" + pre + "Offline" + pre + "Ready\n");
    wire empty = head(2);
    empty.u16(0);
    EXPECT_EQ(text_of(empty.b), ext_heading + "\n");

    /* Many blocks fill the 1024-byte line and no more. */
    wire many = head(2);
    many.u16(400);
    for (int i = 0; i < 400; i++)
        many.blk(12, 1, 1, 1);
    std::string out = text_of(many.b);
    // One block adds 59 characters, so 400 of them would need 23600. The line stops at 1023
    // characters plus its NUL, and the line break that ends the output is the extra one.
    EXPECT_EQ(out.size(), 1023u + 1);
    EXPECT_EQ(out.compare(0, ext_heading.size(), ext_heading), 0);
}

TEST(StatusText, ColoursAndFallbackText)
{
    // The names belong to 1 to 4. Zero and numbers past the end of the list give "Unknown" and not
    // a read beyond it, which 255 checks at the far end.
    const char *colours[] = {"Unknown", "Black", "Cyan", "Magenta", "Yellow", "Unknown"};
    for (unsigned i = 0; i < 6; i++)
        EXPECT_STREQ(resolve_color(static_cast<uint8_t>(i)), colours[i]);
    EXPECT_STREQ(resolve_color(255), "Unknown");
    ExtStatusBlock b{};
    // The largest values of the byte fields and of a word, which give the longest text for a block
    // with a word value.
    b.area = 255;
    b.location = 255;
    b.id = 255;
    b.alert_code = 255;
    b.value_type = KS_VALUE_WORD;
    b.value.word = 65535;
    EXPECT_STREQ(display_unknown_status(&b),
                 "\n|        UNKNOWN (area:255, location:255, Id:255, alert code:255, value: 65535 )");
}
