/* Dumps of tag definition tables and tag entry lists. */
#include <gtest/gtest.h>

#include "tag_fixtures.h"

namespace {

using TagPrint = SampleTags;

// The rule above each definition block; the entry dumps use the shorter one.
const char dashes49[] = "-------------------------------------------------\n";
const char dashes46[] = "----------------------------------------------\n";

/* The dump of the given slots of the loaded table, as their own table. */
std::string dump_slots(std::initializer_list<int> slots)
{
    std::vector<tag_definition> table;
    for (int i : slots)
        table.push_back(tags_table_array[i]);
    // print_tags stops at the first definition with an empty name, so the copied table needs one
    // at its end; otherwise it could run past the vector.
    table.push_back({});
    return capture_fd(1, [&] { print_tags(table.data()); });
}

TEST_F(TagPrint, DefinitionBlocks)
{
    std::string head = std::string(dashes49) + "Tag Name\t\t: ";
    // In the sample table the slot and the tag index are the same number for the tags dumped here.
    EXPECT_EQ(dump_slots({1}), head +
                                   "printer_name\nTag Description\t\t: name of the printer\nCommand\t\t\t: 4\n"
                                   "Sub Command\t\t: 242\nTag index\t\t: 1\nAccess\t\t\t: read-write\n"
                                   "Tag type \t\t: String.\n\tmin_size\t: 2\n\tmax_size\t: 4\n");
    // 4000000000 does not fit a signed 32-bit number, so the limit must be printed as unsigned.
    EXPECT_EQ(dump_slots({5}), head +
                                   "counter\nTag Description\t\t: page counter\nCommand\t\t\t: 4\n"
                                   "Sub Command\t\t: 242\nTag index\t\t: 5\nAccess\t\t\t: read-write/Warn/Reset\n"
                                   "Tag type \t\t: Positive Long.\n\tmin_size\t: 0l\n\tmax_size\t: 4000000000l\n");
    // The values of a long enumeration carry the same l suffix as the long limits.
    EXPECT_EQ(dump_slots({10}), head +
                                    "speed\nTag Description\t\t: line speed\nCommand\t\t\t: 4\n"
                                    "Sub Command\t\t: 242\nTag index\t\t: 10\nAccess\t\t\t: read-write\n"
                                    "Tag type \t\t: enum_long.\n\tENUM\tDescription\n\t----\t-----------\n"
                                    "\t10l\tslow\n\t100000l\tfast\n");
    EXPECT_EQ(dump_slots({14}), head +
                                    "alerts\nTag Description\t\t: alert bits\nCommand\t\t\t: 4\n"
                                    "Sub Command\t\t: 242\nTag index\t\t: 14\nAccess\t\t\t: read-only\n"
                                    "Tag type \t\t: mask_word.\n\tMASK\tDescription\n\t----\t-----------\n"
                                    "\t1\tjam\n\t2\tpaper\n");
    // A type with a parameter also prints the tag it refers to, here tag 1.
    EXPECT_EQ(dump_slots({17}), head +
                                    "param_info\nTag Description\t\t: information about a tag\nCommand\t\t\t: 4\n"
                                    "Sub Command\t\t: 242\nTag index\t\t: 17\nAccess\t\t\t: read-only\n"
                                    "Tag type \t\t: Information with parameter\n\tinformation area: 5\n"
                                    "\ttag_index\t:  1\n");
    /* The byte type lists no items; an unknown type prints nothing after its label. */
    std::string byte_and_odd = dump_slots({8, 18});
    // The next rule directly after the label shows that no sizes or items are printed for a byte.
    EXPECT_NE(byte_and_odd.find("Tag type \t\t: Byte.\n" + std::string(dashes49)), std::string::npos);
    std::string label = "Access\t\t\t: read-only\nTag type \t\t: ";
    // Compares only the end of the output: slot 18 comes last, and after its label there is not
    // even a line end.
    EXPECT_EQ(byte_and_odd.substr(byte_and_odd.size() - label.size()), label);
}

TEST(TagPrintAbc, TwentyByteDefinitionDump)
{
    // One definition written out by hand: after the count come command 4, sub command F0 or 240,
    // index 7, the name and the description with their lengths and closing zeros, then access and
    // type. Near the end, 01 and 20 hex are the sizes 1 and 32.
    ASSERT_EQ(load_tags(tag_hex("00 01 00 04 00 F0 00 07 03 61 62 63 00 01 78 00 03 02 02 01 20 00")), 0);
    EXPECT_EQ(capture_fd(1, [] { print_tags(tags_table_array); }),
              std::string(dashes49) +
                  "Tag Name\t\t: abc\nTag Description\t\t: x\nCommand\t\t\t: 4\nSub Command\t\t: 240\n"
                  "Tag index\t\t: 7\nAccess\t\t\t: read-write\nTag type \t\t: String.\n\tmin_size\t: 1\n"
                  "\tmax_size\t: 32\n");
    unload_tags();
}

TEST_F(TagPrint, TableEndsAtTheFirstEmptyNameOrTheLoadedCount)
{
    // The real definition behind the empty one must not be reached.
    tag_definition empty[2] = {{}, tags_table_array[0]};
    EXPECT_EQ(capture_fd(1, [&] { print_tags(empty); }), "");
    /* A smaller load after a larger one dumps only its own slots. */
    unload_tags();
    // The table held all sample tags before. Only "ratio" may appear now, so slots filled by the
    // earlier load must not show up after the first.
    ASSERT_EQ(load_tags(tag_definition_stream({sample_tag_defs()[7]})), 0);
    EXPECT_EQ(capture_fd(1, [] { print_tags(tags_table_array); }),
              std::string(dashes49) +
                  "Tag Name\t\t: ratio\nTag Description\t\t: scale ratio\nCommand\t\t\t: 4\nSub Command\t\t: 242\n"
                  "Tag index\t\t: 7\nAccess\t\t\t: read-only\nTag type \t\t: Float.\n");
}

/* The entry dump of a value stream decoded with the sample table. */
std::string dump_entries(const char *hex, int mask = 0)
{
    // Must stay alive during decoding, which reads from its buffer.
    std::string s = tag_hex(hex);
    tag_entry *list = nullptr;
    EXPECT_EQ(get_tag_vars(&list, bytes_of(s), s.size()), 0) << hex;
    std::string out;
    // Standard output is captured inside the capture of the debug stream, because the dump goes to
    // the one and the count line to the other. The trace is put last in the result.
    std::string trace = capture_debug([&] { out = capture_fd(1, [&] { print_tag_entries(list); }); }, mask);
    free_tag_entries(list);
    return out + trace;
}

TEST_F(TagPrint, EntryBlocks)
{
    // Each stream is a count of 1, a 16-bit tag number and the value. Mask 05 has bits 0 and 2, so
    // a and c are listed but not the item between them. FF FE is -2 as a signed word, and EE 6B 28
    // 00 is 4000000000 unsigned. An enumeration value without a match prints no data line at all,
    // and the end array has no name line.
    struct {
        const char *name;
        const char *hex;
        std::string out;
    } cases[] = {
        {"mask_byte 05", "00 01 00 0C 05",
         "mask_byte.\n\tName: options\n\tDesc: installed options\n\tdata: (05)\n\n\t\ta |c |\n"},
        {"mask_word", "00 01 00 0E 00 03", "mask_word.\n\tName: alerts\n\tDesc: alert bits\n\tdata: (03)\n\n\t\tjam\n paper\n \n"},
        {"mask_long top bit", "00 01 00 0D 80 00 00 00",
         "mask_long.\n\tName: features\n\tDesc: feature bits\n\tdata: (80000000)\n\n\t\ttop |\n"},
        {"enum match", "00 01 00 09 02", "enum_byte.\n\tName: duplex\n\tDesc: duplex mode\n\tdata: long\n"},
        {"enum without match", "00 01 00 0A 00 00 00 07", "enum_long.\n\tName: speed\n\tDesc: line speed\n"},
        {"ip", "00 01 00 06 C0 A8 01 14", "IP address.\n\tName: gateway\n\tDesc: default gateway\n\tdata: 192.168.1.20\n"},
        {"integer", "00 01 00 03 FF FE", "Integer.\n\tName: offset\n\tDesc: margin offset\n\tdata: -2\n"},
        {"p_long", "00 01 00 05 EE 6B 28 00", "Positive Long.\n\tName: counter\n\tDesc: page counter\n\tdata: 4000000000l\n"},
        {"string", "00 01 00 01 02 61 62 00", "String.\n\tName: printer_name\n\tDesc: name of the printer\n\tdata: ab\n"},
        {"info", "00 01 00 00 00 00", "Information\n\tName: sys_info\n\tDesc: system information\n   info_area: 3\n"},
        {"info param", "00 01 00 11 00 00",
         "Information with parameter\n\tName: param_info\n\tDesc: information about a tag\n   Info area: 5\n"
         "   Tag Index: 1\n    Tag Name: printer_name\n"},
        {"end array", "00 01 00 10 00 00", "End array.\n\tDesc: end of the table\n"},
        {"unknown type", "00 01 00 12", ""},
    };
    // The rule is printed for every entry, even for tag 18 (0x12), whose unknown type adds nothing
    // to it.
    for (auto &c : cases)
        EXPECT_EQ(dump_entries(c.hex), dashes46 + c.out) << c.name;
}

TEST_F(TagPrint, CountLineAndErrorEntries)
{
    EXPECT_EQ(capture_fd(1, [] { print_tag_entries(nullptr); }), "");
    // An empty list does not even give a count line of zero.
    EXPECT_EQ(capture_debug([] { print_tag_entries(nullptr); }, TAG_DEBUG), "");
    std::string two = dump_entries("00 02 00 12 00 07", TAG_DEBUG);
    // 27 is the length of the count line with its line end. Tag 18 is counted although its type is
    // unknown.
    EXPECT_EQ(two.substr(two.size() - 27), "Number of tags printed = 2\n");

    /* An error entry is not dumped as tag 0. */
    tag_entry *bad = make_tag_entry(0, nullptr);
    EXPECT_EQ(capture_fd(1, [&] { print_tag_entries(bad); }), "");
    free_tag_entries(bad);
}

} // namespace
