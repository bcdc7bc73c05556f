/* Tag lookup, value checks, releases and the small table operations. */
#include <gtest/gtest.h>

#include "tag_fixtures.h"

namespace {

using TagUtils = SampleTags;

TEST(TagLookup, NothingLoadedFindsNothing)
{
    // Lookup depends on this global count, and clearing it makes the test independent of tables
    // that earlier tests loaded.
    no_of_tags = 0;
    EXPECT_EQ(get_tag_byname("sys_info"), -1);
    EXPECT_EQ(get_tag_byname(""), -1);
}

// The result is a slot index, so 0 is a real hit for "a" and callers have to compare with -1.
// Letter case matters, and the search stops at the first match.
TEST(TagLookup, FirstOfTwoEqualNamesWins)
{
    ASSERT_EQ(load_tags(tag_definition_stream({
                  {4, 242, 0, "a", "", 10, 1, ""},
                  {4, 242, 1, "twin", "", 10, 1, ""},
                  {4, 242, 2, "twin", "", 10, 1, ""},
              })),
              0);
    EXPECT_EQ(get_tag_byname("twin"), 1);
    EXPECT_EQ(get_tag_byname("Twin"), -1);
    EXPECT_EQ(get_tag_byname("a"), 0);
    unload_tags();
}

/* A name found in a slot whose tag index lies past the loaded slots has no definition. */
TEST(TagLookup, FoundTagWithoutDefinitionIsNoValidValue)
{
    ASSERT_EQ(load_tags(tag_definition_stream({
                  {4, 242, 0, "a", "", 10, 1, ""},
                  {4, 242, 40, "far", "", 3, 2, tag_hex("02 00 0A 00")},
              })),
              0);
    // Two definitions are loaded, and the index 40 places the second one far beyond slot 1. The
    // name lookup still reaches it, while the value check finds no usable definition.
    EXPECT_EQ(get_tag_byname("far"), 40);
    int got = 0;
    std::string trace;
    std::string err = capture_fd(2, [&] {
        trace = capture_debug([&] { got = verify_tag_value(tags_table_array, "far", "ab"); }, TAG_DEBUG);
    });
    EXPECT_EQ(got, -1);
    // Nothing goes to standard error, unlike for an unknown name; the reason shows in the debug
    // stream alone.
    EXPECT_EQ(err, "");
    EXPECT_EQ(trace, "Unknown Type.\n");
    unload_tags();
}

TEST_F(TagUtils, VerifyTagValue)
{
    // Most types are tried at or just beyond a bound. Leading blanks are accepted, but trailing
    // characters and empty numbers are not. The twenty-digit value is too large for 64 bits, so
    // overflow has to be detected, and 4000000000 needs an unsigned 32-bit range. An address needs
    // four parts, although "10" alone is a form that inet_addr accepts. Enumerations match the
    // item text, with letter case.
    struct {
        const char *name;
        const char *value;
        int want;
        const char *err;
    } cases[] = {
        {"printer_warranty_2", "255", 0, ""},
        {"printer_warranty_2", "256", -1, "Byte value is out of range\n"},
        {"printer_warranty_2", " 12", 0, ""},
        {"printer_warranty_2", "12x", -1, "Byte value is out of range\n"},
        {"printer_warranty_2", "", -1, "Byte value is out of range\n"},
        {"printer_name", "ab", 0, ""},
        {"printer_name", "a", -1, "string length if out of range\n"},
        {"printer_name", "abcde", -1, "string length if out of range\n"},
        {"offset", "-100", 0, ""},
        {"offset", "-101", -1, "Integer value is out of range\n"},
        {"timeout", "9", -1, "Positive Integer value is out of range\n"},
        {"timeout", "600", 0, ""},
        {"delta", "-100000", 0, ""},
        {"delta", "99999999999999999999", -1, "Long value is out of range\n"},
        {"counter", "4000000000", 0, ""},
        {"counter", "-1", -1, "Positive Long value is out of range\n"},
        {"gateway", "10.1.2.3", 0, ""},
        {"gateway", "-10", -1, "IP address out of range\n"},
        {"gateway", "10", -1, "IP address out of range\n"},
        {"gateway", "10.1.2.3x", -1, "IP address out of range\n"},
        {"duplex", "short", 0, ""},
        {"duplex", "3", -1, ""},
        {"speed", "fast", 0, ""},
        {"tray", "lower", 0, ""},
        {"tray", "Lower", -1, ""},
        {"sys_info", "1", -1, ""},
        {"ratio", "1.5", -1, ""},
        {"options", "1", -1, ""},
        {"odd", "1", -1, ""},
        {"missing", "1", -1, "missing: Tag not found\n"},
    };
    for (auto &c : cases) {
        int got = 0;
        std::string err = capture_fd(2, [&] { got = verify_tag_value(tags_table_array, c.name, c.value); });
        EXPECT_EQ(got, c.want) << c.name << " " << c.value;
        EXPECT_EQ(err, c.err) << c.name << " " << c.value;
    }
    // Types without a value check are refused with an empty standard error, so the debug stream is
    // what tells them apart.
    EXPECT_EQ(capture_debug([] { verify_tag_value(tags_table_array, "odd", "1"); }, TAG_DEBUG), "Unknown Type.\n");
    EXPECT_EQ(capture_debug([] { verify_tag_value(tags_table_array, "options", "1"); }, TAG_DEBUG),
              "Mask Byte Type.\n");
}

TEST_F(TagUtils, ReleasesAreSafeToRepeat)
{
    // A null list is a valid argument and does nothing.
    free_tag_entries(nullptr);
    tag_entry *list = nullptr;
    std::string s = tag_hex("00 03 00 01 02 61 62 00 00 02 01 F4 00 01 00 00");
    ASSERT_EQ(get_tag_vars(&list, bytes_of(s), s.size()), 0);
    /* An error entry owns its message whatever tag 0 is. */
    tag_entry *bad = make_tag_entry(0, nullptr);
    // The error entry goes in front of the decoded list, so one release has to walk both kinds of
    // entry. Afterwards neither bad nor list may be used.
    bad->next = list;
    free_tag_entries(bad);
    free_tags_db();
    // The second release relies on the first having set the freed pointers to null, as the checks
    // on slot 9 show.
    free_tags_db();
    EXPECT_EQ(tags_table_array[9].enum_byte_list, nullptr);
    EXPECT_EQ(tags_table_array[9].name, nullptr);
    EXPECT_EQ(get_tag_byname("duplex"), -1);
}

TEST(TagLists, SearchAndIndexInTextLists)
{
    char a[] = "alpha", b[] = "beta";
    char *list[] = {a, b, b, nullptr};
    char *empty[] = {nullptr};
    // The two functions use -1 in opposite ways. search_tag returns it when the text is present
    // and 0 when it is absent, while get_tag_index returns it when the text is absent.
    EXPECT_EQ(search_tag("beta", list), -1);
    EXPECT_EQ(search_tag("gamma", list), 0);
    EXPECT_EQ(search_tag("alpha", empty), 0);
    // The same text stands at positions 1 and 2, and the first one is reported. The null pointer
    // ends a list, so an empty list needs it as well.
    EXPECT_EQ(get_tag_index("beta", list), 1);
    EXPECT_EQ(get_tag_index("gamma", list), -1);
    EXPECT_EQ(get_tag_index("alpha", empty), -1);
}

TEST(TagTable, CommandSettersAndByteItems)
{
    tag_definition table[TAGS_TABLE_SIZE] = {};
    // The end of the range is excluded: 1 to 3 changes slots 1 and 2. An equal start and end
    // change nothing, which is why slot 3 keeps command 0.
    update_tag_command_field(table, 1, 3, 5);
    update_tag_sub_command_field(table, 2, 4, 242);
    update_tag_command_field(table, 3, 3, 9);
    // The end lies far beyond the slots checked here, and slot 249 must still receive the value.
    update_tag_command_field(table, 248, 1000, 7);
    EXPECT_EQ(table[0].command, 0);
    EXPECT_EQ(table[1].command, 5);
    EXPECT_EQ(table[2].command, 5);
    EXPECT_EQ(table[3].command, 0);
    EXPECT_EQ(table[1].subcommand, 0);
    EXPECT_EQ(table[2].subcommand, 242);
    EXPECT_EQ(table[3].subcommand, 242);
    EXPECT_EQ(table[4].subcommand, 0);
    EXPECT_EQ(table[249].command, 7);

    tag_item *items = nullptr;
    ASSERT_EQ(add_byte_item(1, "one", &items), 0);
    ASSERT_EQ(add_byte_item(2, "two", &items), 0);
    ASSERT_NE(items, nullptr);
    // New items are put at the head through the address of the list pointer, so the item added
    // last comes first.
    EXPECT_EQ(items->value, 2u);
    EXPECT_STREQ(items->text, "two");
    EXPECT_EQ(items->next->value, 1u);
    EXPECT_EQ(items->next->next, nullptr);
    while (items) {
        // The link is saved before its item is freed. The text is a separate allocation and has to
        // be released first, while the item can still be read.
        tag_item *n = items->next;
        free(items->text);
        free(items);
        items = n;
    }
}

} // namespace
