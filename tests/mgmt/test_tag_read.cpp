/* Reading tag definition streams into the tag table. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tag_fixtures.h"

namespace {

/* {command 4, subcommand 240, tag index 7, "abc", "x", String, read-write, 1..32} */
const char abc_hex[] = "00 04 00 F0 00 07 03 61 62 63 00 01 78 00 03 02 02 01 20 00";

// The tests share the global tags_table_array and no_of_tags, so the unload sits in TearDown,
// which googletest also runs after a failed ASSERT has left the test body. Without it, definitions
// would carry over into the next test.
class TagRead : public ::testing::Test {
protected:
    void TearDown() override { unload_tags(); }
};

TEST_F(TagRead, StringDefinitionFromItsTwentyBytes)
{
    // The twenty bytes are 6 for three big-endian words, 5 for the counted name with its zero, 3
    // for the description, 2 for type and access, and 4 for the data string.
    std::string def = tag_hex(abc_hex);
    ASSERT_EQ(def.size(), 20u);
    // Ties the helper to bytes written by hand. Later tests build their streams with
    // tag_definition_bytes, so a wrong layout there has to show up here first.
    EXPECT_EQ(def, tag_definition_bytes({4, 240, 7, "abc", "x", 3, 2, tag_data_string("\x01\x20")}));
    ASSERT_EQ(load_tags(tag_hex("00 01") + def), 0);
    ASSERT_EQ(no_of_tags, 1);
    const tag_definition &t = tags_table_array[0];
    EXPECT_EQ(t.command, 4);
    EXPECT_EQ(t.subcommand, 240);
    EXPECT_EQ(t.tag_index, 7);
    EXPECT_STREQ(t.name, "abc");
    EXPECT_STREQ(t.description, "x");
    EXPECT_EQ(t.type, TAG_TYPE_STRING);
    EXPECT_EQ(t.access, TAG_ACCESS_READ_WRITE);
    EXPECT_EQ(t.param.string_type.min_size, 1);
    // The bounds are the two payload bytes of the data string "02 01 20 00": 0x01 is 1 and 0x20 is
    // 32.
    EXPECT_EQ(t.param.string_type.max_size, 32);
}

TEST_F(TagRead, EmptyStreamLoadsNothing)
{
    // A count word of zero with nothing behind it is a complete stream, unlike the cut streams
    // further down, which give -1.
    ASSERT_EQ(load_tags(tag_hex("00 00")), 0);
    EXPECT_EQ(no_of_tags, 0);
    EXPECT_EQ(get_tag_byname("abc"), -1);
}

/* Values of an item list, head first. */
std::vector<uint32_t> values(const tag_item *i)
{
    // A null head gives an empty vector. The list is only walked, so the table still owns its
    // items.
    std::vector<uint32_t> v;
    for (; i; i = i->next)
        v.push_back(i->value);
    return v;
}

TEST_F(TagRead, EveryTypeKeepsItsParameters)
{
    ASSERT_EQ(load_tags(tag_definition_stream(sample_tag_defs())), 0);
    ASSERT_EQ(no_of_tags, 19);
    // The sample definitions are numbered by position, which is why the lines below can address
    // each one by a fixed slot.
    for (unsigned i = 0; i < no_of_tags; i++)
        EXPECT_EQ(tags_table_array[i].tag_index, i) << tags_table_array[i].name;
    const tag_definition *t = tags_table_array;
    EXPECT_EQ(t[0].param.info.info_area, 3);
    EXPECT_EQ(t[1].param.string_type.min_size, 2);
    EXPECT_EQ(t[1].param.string_type.max_size, 4);
    EXPECT_EQ(t[2].param.p_integer_type.min_size, 10);
    EXPECT_EQ(t[2].param.p_integer_type.max_size, 600);
    EXPECT_EQ(t[3].param.integer_type.min_size, -100);
    EXPECT_EQ(t[3].param.integer_type.max_size, 100);
    EXPECT_EQ(t[4].param.long_type.min_size, -100000);
    EXPECT_EQ(t[4].param.long_type.max_size, 100000);
    EXPECT_EQ(t[5].param.p_long_type.min_size, 0u);
    // 4000000000 is above 2147483647, so this bound survives only in an unsigned 32-bit field.
    EXPECT_EQ(t[5].param.p_long_type.max_size, 4000000000u);
    /* The byte type's items go to the enum_byte list, like enum_byte's. */
    EXPECT_EQ(values(t[8].enum_byte_list), std::vector<uint32_t>{1});
    EXPECT_STREQ(t[9].enum_byte_list->text, "off");
    EXPECT_EQ(values(t[9].enum_byte_list), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(t[9].param.item_count, 3);
    EXPECT_EQ(values(t[10].enum_long_list), (std::vector<uint32_t>{10, 100000}));
    EXPECT_EQ(values(t[11].enum_word_list), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(values(t[12].mask_byte_list), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(values(t[13].mask_long_list), (std::vector<uint32_t>{1, 32}));
    EXPECT_EQ(values(t[14].mask_word_list), (std::vector<uint32_t>{1, 2}));
    EXPECT_STREQ(t[14].mask_word_list->next->text, "paper");
    EXPECT_EQ(t[17].param.info.info_area, 5);
    EXPECT_EQ(t[17].param.info.param_tag_index, 1);
    // A type number without a trace line of its own is kept as it came, and its name is still
    // read.
    EXPECT_EQ(t[18].type, 25);
    EXPECT_STREQ(t[18].name, "odd");
    /* Only the type's own list is used. */
    EXPECT_EQ(t[9].enum_long_list, nullptr);
    EXPECT_EQ(t[9].mask_byte_list, nullptr);
}

TEST_F(TagRead, LongDataStringIsSkippedAndEmptyItemListLeavesNoItems)
{
    // The first data string holds four bytes, of which the bounds use 01 20. Reading must go on
    // after its counted length, past AA BB and the zero, or "none" would start at the wrong
    // offset. The last two definitions carry a lone zero byte and no parameter data at all.
    std::string stream = tag_definition_stream({
        {4, 242, 0, "wide", "", 3, 2, tag_hex("04 01 20 AA BB 00")},
        {4, 242, 1, "none", "", 11, 2, tag_hex("02 00 00 00")},
        {4, 242, 2, "after", "", 9, 2, tag_hex("00")},
        {4, 242, 3, "last", "", 10, 2, ""},
    });
    ASSERT_EQ(load_tags(stream), 0);
    ASSERT_EQ(no_of_tags, 4);
    EXPECT_EQ(tags_table_array[0].param.string_type.max_size, 0x20);
    EXPECT_EQ(tags_table_array[1].param.item_count, 0);
    EXPECT_EQ(tags_table_array[1].enum_byte_list, nullptr);
    // This name comes out right only if each earlier definition was consumed to its exact end.
    EXPECT_STREQ(tags_table_array[3].name, "last");
}

/* A stream cut anywhere is refused; the definitions read whole are counted. */
TEST_F(TagRead, StreamCutShortIsRefusedAtEveryLength)
{
    std::vector<TagDefSpec> defs = sample_tag_defs();
    std::string stream = tag_definition_stream(defs);
    std::vector<size_t> ends;
    // Starts behind the two-byte count word, so ends[i] is the offset just past definition i. A
    // first definition of 20 bytes would give ends[0] = 22.
    size_t end = 2;
    for (const TagDefSpec &d : defs)
        ends.push_back(end += tag_definition_bytes(d).size());
    ASSERT_EQ(end, stream.size());
    for (size_t len = 0; len < stream.size(); len++) {
        std::string cut = stream.substr(0, len);
        // A cut exactly between two definitions must fail too, because the count word still
        // promises more. Lengths 0 and 1 cut the count word itself.
        ASSERT_EQ(load_tags(cut), -1) << len;
        unsigned whole = 0;
        // The ends ascend, so the scan can stop at the first one beyond the cut. A cut at ends[0]
        // gives 1, one byte less gives 0.
        while (whole < ends.size() && ends[whole] <= len)
            whole++;
        ASSERT_EQ(no_of_tags, whole) << len;
        // A refused load keeps the definitions it read whole, so each round has to clear them
        // before the next.
        unload_tags();
    }
}

TEST_F(TagRead, MalformedStreamsAreRefused)
{
    // Each stream breaks one length promise. "01 05 00" carries one bound where a string needs
    // two, the name claims 9 bytes with 6 left, and the item text claims 3 with 2 left.
    struct {
        const char *name;
        std::string stream;
    } cases[] = {
        {"more slots than the table", tag_u16(251)},
        {"string bounds one byte short", tag_u16(1) + tag_definition_bytes({0, 0, 0, "s", "", 3, 2, tag_hex("01 05 00")})},
        {"long bounds four bytes short", tag_u16(1) + tag_definition_bytes({0, 0, 0, "l", "", 8, 2, tag_data_string(tag_u32(1))})},
        {"item list without its count", tag_u16(1) + tag_definition_bytes({0, 0, 0, "e", "", 11, 2, tag_hex("01 00 00")})},
        {"name longer than the stream", tag_u16(1) + tag_hex("00 00 00 00 00 00 09 61 62 00 00 0A 01")},
        {"item text cut short", tag_u16(1) + tag_definition_bytes({0, 0, 0, "e", "", 11, 2, tag_hex("02 00 01 00 01 03 61 62")})},
        {"second definition cut", tag_u16(2) + tag_definition_bytes({0, 0, 0, "f", "", 10, 2, ""}) + tag_hex("00 00")},
    };
    for (auto &c : cases) {
        EXPECT_EQ(load_tags(c.stream), -1) << c.name;
        // Only the last case holds a complete definition before its fault, so the count is 0 or 1.
        EXPECT_LE(no_of_tags, 1) << c.name;
        unload_tags();
    }
    /* 250 definitions fill the table exactly. */
    std::vector<TagDefSpec> full;
    for (unsigned i = 0; i < TAGS_TABLE_SIZE; i++)
        full.push_back({4, 242, static_cast<uint16_t>(i), "t" + std::to_string(i), "", 10, 1, ""});
    EXPECT_EQ(load_tags(tag_definition_stream(full)), 0);
    EXPECT_EQ(no_of_tags, TAGS_TABLE_SIZE);
    // The name in the last slot must be found as well, so the lookup has to reach index 249.
    EXPECT_EQ(get_tag_byname("t249"), 249);
}

TEST_F(TagRead, TracesEachTypeItReads)
{
    std::string stream = tag_definition_stream(sample_tag_defs());
    std::string trace = capture_debug([&] { load_tags(stream); }, TAG_DEBUG);
    // Eighteen lines for nineteen definitions: the one of type 25 is loaded without a trace.
    EXPECT_EQ(trace,
              "Information\nString.\nPositive Integer.\nInteger.\nLong.\nPositive Long.\nIP address.\n"
              "Float.\nbyte.\nenum_byte.\nenum_long.\nenum_word.\nMask_byte_type.\nMask_long_type.\n"
              "Mask_word_type.\nIndex of array.\nEnd array.\nInformation with parameter\n");
    // Empties the table so that the second load starts afresh. Under debug value 0x40 the same
    // load must print nothing.
    unload_tags();
    EXPECT_EQ(capture_debug([&] { load_tags(stream); }, 0x40), "");
}

TEST_F(TagRead, DataStringCopiesAtMostItsRoom)
{
    unsigned char out[2] = {0, 0};
    std::string ds = tag_hex("03 0A 0B 0C 00");
    // The result is the size of the whole data string, 1 + 3 + 1 = 5, although only two payload
    // bytes fit into out. A caller can therefore step over the string whatever its own room is.
    EXPECT_EQ(ks_get_data_string(bytes_of(ds), ds.size(), out, sizeof out), 5);
    EXPECT_EQ(out[0], 0x0A);
    EXPECT_EQ(out[1], 0x0B);
    // Four bytes hold the length and the payload but not the closing zero, which is enough to
    // refuse the string.
    EXPECT_EQ(ks_get_data_string(bytes_of(ds), 4, out, sizeof out), -1);
}

} // namespace
