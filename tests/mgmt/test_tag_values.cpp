/* Tag value streams, value encoders and tag entries. */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tag_fixtures.h"

namespace {

using TagValues = SampleTags;

/* Decode a stream; -1 or 0, and the list. */
int get(const std::string &stream, tag_entry **list)
{
    // Callers pass temporary streams and read the text afterwards, so the decoded strings have to
    // be copies and not pointers into these bytes.
    return get_tag_vars(list, bytes_of(stream), stream.size());
}

/* Encode a list into a buffer of the given room; the bytes, or "" on failure. */
std::string put(const tag_entry *list, size_t room = 1024)
{
    // An empty result can only mean failure, because even an empty list encodes to its two-byte
    // count word.
    std::vector<unsigned char> buf(room);
    int len = -1;
    if (put_tag_vars(list, buf.data(), buf.size(), &len) != 0)
        return "";
    return std::string(reinterpret_cast<char *>(buf.data()), static_cast<size_t>(len));
}

TEST_F(TagValues, StringAndPositiveIntegerStreamBothWays)
{
    // Count 2, then index 1 with the counted string "ab" and its closing zero, then index 2 with
    // the word 01 F4, which is 500.
    const char hex[] = "00 02 00 01 02 61 62 00 00 02 01 F4";
    // Built from the tail, since one points to two. Both live on the stack and the text is a
    // literal, so this list must never go to free_tag_entries.
    tag_entry two{2, 0, {}, nullptr};
    // An entry does not carry its type; the loaded table supplies it by index. The member filled
    // in has to match that type, here word for a Positive Integer.
    two.value.word = 500;
    tag_entry one{1, 0, {}, &two};
    one.value.text = const_cast<char *>("ab");
    EXPECT_EQ(tag_to_hex(put(&one)), hex);

    tag_entry *list = nullptr;
    ASSERT_EQ(get(tag_hex(hex), &list), 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->tag_index, 1);
    EXPECT_STREQ(list->value.text, "ab");
    ASSERT_NE(list->next, nullptr);
    EXPECT_EQ(list->next->tag_index, 2);
    EXPECT_EQ(list->next->value.word, 500);
    EXPECT_EQ(list->next->next, nullptr);
    free_tag_entries(list);
}

/* One entry of each type: its bytes in the stream and the value it holds. */
TEST_F(TagValues, EveryTypeDecodesAndEncodesBack)
{
    // Row i belongs to tag index i of the sample table. The loop below uses one counter for row,
    // entry and definition, so the rows have to stay in table order without gaps.
    struct {
        const char *entry_hex;
        uint32_t value; /* in the type's width; strings are checked apart */
    } cases[] = {
        {"00 00 00 00", 0},             /* Information: an empty counted string */
        {"00 01 03 61 62 63 00", 0},    /* String */
        {"00 02 02 58", 600},           /* Positive Integer */
        {"00 03 FF FE", 0xFFFE},        /* Integer -2 */
        {"00 04 FF FE 79 60", 0xFFFE7960}, /* Long -100000 */
        {"00 05 EE 6B 28 00", 4000000000u},
        {"00 06 C0 A8 01 02", 0},       /* IP address, checked apart */
        {"00 07", 0},                   /* Float: the index alone */
        {"00 08 07", 7},
        {"00 09 02", 2},
        {"00 0A 00 01 86 A0", 100000},
        {"00 0B 00 02", 2},
        {"00 0C 05", 5},
        {"00 0D 80 00 00 01", 0x80000001},
        {"00 0E 00 03", 3},
        {"00 0F 04", 4},
        {"00 10 00 00", 0},             /* End array */
        {"00 11 00 00", 0},             /* Information with parameter */
        {"00 12", 0},                   /* unknown type: the index alone */
    };
    std::string body;
    for (auto &c : cases)
        body += tag_hex(c.entry_hex);
    // The count word comes from the number of rows, 19 here, and has to match the entries joined
    // in body.
    std::string stream = tag_u16(sizeof cases / sizeof cases[0]) + body;

    tag_entry *list = nullptr;
    ASSERT_EQ(get(stream, &list), 0);
    // The walk uses a second pointer, because list is still needed for encoding and for the
    // release.
    const tag_entry *e = list;
    for (unsigned i = 0; i < sizeof cases / sizeof cases[0]; i++, e = e->next) {
        ASSERT_NE(e, nullptr) << i;
        EXPECT_EQ(e->tag_index, i);
        EXPECT_EQ(e->error, 0);
        unsigned type = tags_table_array[i].type;
        if (type == TAG_TYPE_STRING) {
            EXPECT_STREQ(e->value.text, "abc");
        } else if (type == TAG_TYPE_IP_ADDRESS) {
            // inet_addr gives the address in network byte order, so the four stream bytes must be
            // stored in the order they came, unlike the long values, which are converted from
            // big-endian.
            EXPECT_EQ(e->value.ip, inet_addr("192.168.1.2"));
        } else if (type == TAG_TYPE_BYTE || type == TAG_TYPE_ENUM_BYTE || type == TAG_TYPE_MASK_BYTE ||
                   type == TAG_TYPE_INDEX_OF_ARRAY) {
            EXPECT_EQ(e->value.byte, cases[i].value) << i;
        } else if (type == TAG_TYPE_INTEGER || type == TAG_TYPE_P_INTEGER || type == TAG_TYPE_ENUM_WORD ||
                   type == TAG_TYPE_MASK_WORD) {
            // The word is compared without sign: -2 arrives as FF FE and is held as 0xFFFE, that
            // is 65534.
            EXPECT_EQ(e->value.word, cases[i].value) << i;
        } else if (type == TAG_TYPE_LONG || type == TAG_TYPE_P_LONG || type == TAG_TYPE_ENUM_LONG ||
                   type == TAG_TYPE_MASK_LONG) {
            // 0x80000001 has its top bit set, so a decoder that sign-extended its bytes or words
            // would fail here.
            EXPECT_EQ(e->value.ulong, cases[i].value) << i;
        }
    }
    // After the last row the list must end too, otherwise the decoder produced more entries than
    // the count word announced.
    EXPECT_EQ(e, nullptr);
    // Comparing the whole stream also pins the order: the list has to keep the entries as they
    // stood in the stream.
    EXPECT_EQ(tag_to_hex(put(list)), tag_to_hex(stream));
    free_tag_entries(list);
}

TEST_F(TagValues, EmptyStreamGivesEmptyList)
{
    // The pointer starts as a non-null dummy that is never followed. Only a decoder that writes
    // null into it passes, and one that leaves it alone is caught.
    tag_entry *list = reinterpret_cast<tag_entry *>(1);
    ASSERT_EQ(get(tag_hex("00 00"), &list), 0);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(tag_to_hex(put(nullptr)), "00 00");
}

TEST_F(TagValues, BadStreamsStopDecodingAndLeaveNoList)
{
    std::string good = tag_hex("00 02 00 01 02 61 62 00 00 02 01 F4");
    for (size_t len = 0; len < good.size(); len++) {
        tag_entry *list = reinterpret_cast<tag_entry *>(1);
        EXPECT_EQ(get(good.substr(0, len), &list), -1) << len;
        EXPECT_EQ(list, nullptr);
    }
    tag_entry *list = reinterpret_cast<tag_entry *>(1);
    EXPECT_EQ(get(tag_hex("00 01 00 01 04 61 62 63 00"), &list), -1); /* string past the end */
    EXPECT_EQ(list, nullptr);
}

/* An index without a definition is an entry without a value; decoding goes on. */
TEST_F(TagValues, IndexBeyondTheTableIsAnEntryWithoutValue)
{
    struct {
        const char *name;
        const char *hex;
        std::vector<uint16_t> indexes;
    } cases[] = {
        {"index equal to the count", "00 01 00 13", {19}},
        {"index far beyond the table", "00 02 FF FF 00 08 01", {0xFFFF, 8}},
        {"index beyond after a good entry", "00 02 00 01 01 61 00 00 14", {1, 20}},
    };
    for (auto &c : cases) {
        tag_entry *list = nullptr;
        ASSERT_EQ(get(tag_hex(c.hex), &list), 0) << c.name;
        std::vector<uint16_t> got;
        for (const tag_entry *e = list; e; e = e->next)
            got.push_back(e->tag_index);
        EXPECT_EQ(got, c.indexes) << c.name;
        EXPECT_EQ(tag_to_hex(put(list)), c.hex) << c.name;
        free_tag_entries(list);
    }
}

/* Three definitions: 0 a Float, 1 a String of 0..10, 2 a Positive Integer of 0..1000. */
const char three_defs_hex[] =
    "0003000400f20000047a65726f00017a000a01000400f200010173000373747200030202000a00000400f2"
    "00020170000470696e7400060204000003e800";

class ThreeTags : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(load_tags(tag_hex(three_defs_hex)), 0);
        ASSERT_EQ(no_of_tags, 3);
    }
    void TearDown() override { unload_tags(); }
};

TEST_F(ThreeTags, UnknownIndexBetweenKnownOnes)
{
    tag_entry *list = nullptr;
    std::string stream = tag_hex("00030001026162000007000201f4");
    std::string trace = capture_debug([&] { EXPECT_EQ(get(stream, &list), 0); }, TAG_DEBUG);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->tag_index, 1);
    EXPECT_STREQ(list->value.text, "ab");
    ASSERT_NE(list->next, nullptr);
    EXPECT_EQ(list->next->tag_index, 7);
    ASSERT_NE(list->next->next, nullptr);
    EXPECT_EQ(list->next->next->tag_index, 2);
    EXPECT_EQ(list->next->next->value.word, 500);
    EXPECT_EQ(list->next->next->next, nullptr);
    EXPECT_NE(trace.find("Getting tag type: String.\nGetting tag type: Getting tag type: Positive Integer.\n"),
              std::string::npos);
    EXPECT_NE(trace.find(" Buffer size of DS    = '14'.\n"), std::string::npos);
    /* The entry without a definition is only its dashes line. */
    std::string out = capture_fd(1, [&] { print_tag_entries(list); });
    EXPECT_EQ(out, "----------------------------------------------\n"
                   "String.\n\tName: s\n\tDesc: str\n\tdata: ab\n"
                   "----------------------------------------------\n"
                   "----------------------------------------------\n"
                   "Positive Integer.\n\tName: p\n\tDesc: pint\n\tdata: 500\n");
    free_tag_entries(list);
}

TEST(TagEncoders, WriteIndexAndValue)
{
    // No fixture is needed: the function called decides the type, not the table, so index 9 can
    // serve for an address and for an enum byte alike.
    unsigned char buf[16];
    struct {
        const char *name;
        // Lambdas without captures convert to this pointer type, which lets encoders with
        // different value types share one table. The enum_word row passes 0x12345 to show that
        // only the low 16 bits, 23 45, are written.
        int (*encode)(unsigned char *, size_t);
        const char *hex;
    } cases[] = {
        {"empty string", [](unsigned char *b, size_t r) { return add_string_tag(b, r, 5, ""); }, "00 05 00 00"},
        {"string", [](unsigned char *b, size_t r) { return add_string_tag(b, r, 1, "ab"); }, "00 01 02 61 62 00"},
        {"integer -2", [](unsigned char *b, size_t r) { return add_integer_tag(b, r, 3, -2); }, "00 03 FF FE"},
        {"p_integer", [](unsigned char *b, size_t r) { return add_p_integer_tag(b, r, 2, 500); }, "00 02 01 F4"},
        {"enum_word", [](unsigned char *b, size_t r) { return add_enum_word_tag(b, r, 11, 0x12345); }, "00 0B 23 45"},
        {"mask_word", [](unsigned char *b, size_t r) { return add_mask_word_tag(b, r, 14, 3); }, "00 0E 00 03"},
        {"long", [](unsigned char *b, size_t r) { return add_long_tag(b, r, 4, 0xFFFE7960); }, "00 04 FF FE 79 60"},
        {"p_long", [](unsigned char *b, size_t r) { return add_p_long_tag(b, r, 5, 4000000000u); }, "00 05 EE 6B 28 00"},
        {"enum_long", [](unsigned char *b, size_t r) { return add_enum_long_tag(b, r, 10, 10); }, "00 0A 00 00 00 0A"},
        {"mask_long", [](unsigned char *b, size_t r) { return add_mask_long_tag(b, r, 13, 1); }, "00 0D 00 00 00 01"},
        {"ip", [](unsigned char *b, size_t r) { return add_ip_address_tag(b, r, 9, inet_addr("192.168.1.2")); },
         "00 09 C0 A8 01 02"},
        {"enum_byte", [](unsigned char *b, size_t r) { return add_enum_byte_tag(b, r, 9, 3); }, "00 09 03"},
        {"mask_byte", [](unsigned char *b, size_t r) { return add_mask_byte_tag(b, r, 12, 5); }, "00 0C 05"},
        {"index of array", [](unsigned char *b, size_t r) { return add_index_of_array_tag(b, r, 15, 1); }, "00 0F 01"},
    };
    for (auto &c : cases) {
        std::string want = tag_hex(c.hex);
        // The filler makes each byte the encoder leaves alone recognisable.
        memset(buf, 0xEE, sizeof buf);
        ASSERT_EQ(c.encode(buf, sizeof buf), static_cast<int>(want.size())) << c.name;
        EXPECT_EQ(tag_to_hex(std::string(reinterpret_cast<char *>(buf), want.size())), c.hex) << c.name;
        /* One byte less room than needed: refused, nothing written past it. */
        memset(buf, 0xEE, sizeof buf);
        EXPECT_EQ(c.encode(buf, want.size() - 1), -1) << c.name;
        // The byte just outside the shortened room must still hold the filler, even though the
        // encoder failed only at its last byte.
        EXPECT_EQ(buf[want.size() - 1], 0xEE) << c.name;
    }
    // The length byte ends at 255, so 256 characters are refused although the buffer has room for
    // them.
    std::string text(256, 't');
    std::vector<unsigned char> big(300);
    EXPECT_EQ(add_string_tag(big.data(), big.size(), 1, text.c_str()), -1);
    text.resize(255);
    // 2 for the index, 1 for the length, 255 for the text and 1 for the closing zero make 259.
    EXPECT_EQ(add_string_tag(big.data(), big.size(), 1, text.c_str()), 259);
}

TEST_F(TagValues, EncodingSkipsErrorEntriesAndRefusesOverflow)
{
    tag_entry *bad = make_tag_entry(0, nullptr);
    ASSERT_EQ(bad->error, 1);
    uint16_t v = 500;
    tag_entry *good = make_tag_entry(2, &v);
    bad->next = good;
    EXPECT_EQ(tag_to_hex(put(bad)), "00 01 00 02 01 F4");

    std::vector<unsigned char> buf(16, 0xEE);
    int len = 99;
    std::string err = capture_fd(2, [&] { EXPECT_EQ(put_tag_vars(bad, buf.data(), 5, &len), -1); });
    EXPECT_EQ(len, 0);
    EXPECT_EQ(err, "put_tag_vars: no room for tag 2 in 5 bytes\n");
    EXPECT_EQ(buf[5], 0xEE);
    free_tag_entries(bad);

    /* A String too long for its counted string is named by its length, whatever the room. */
    std::string text(300, 't');
    tag_entry *s = make_tag_entry(1, "ab");
    free(s->value.text);
    s->value.text = strdup(text.c_str());
    std::vector<unsigned char> room(70000);
    err = capture_fd(2, [&] { EXPECT_EQ(put_tag_vars(s, room.data(), room.size(), &len), -1); });
    EXPECT_EQ(err, "put_tag_vars: tag 1 holds a string of 300 bytes, more than 255\n");
    free_tag_entries(s);
}

/* make_tag_entry: stored values and the messages of refused ones. */
TEST_F(TagValues, MakeTagEntryChecksIndexAndValue)
{
    // Signed values are given as the bit pattern of their type: -101 becomes 65435 as a word.
    // Ranges are checked for the integer and long types only. The enum value 7 and the mask 0xFF
    // are stored although neither is among the items of its tag.
    struct {
        const char *name;
        uint16_t index;
        uint32_t value; /* given in the type's width */
        const char *error;
    } cases[] = {
        {"index 0", 0, 0, "\nINCORRECT TAG INDEX : 0\nThis tag index does not exist."},
        {"index at the count", 19, 0, "\nINCORRECT TAG INDEX : 19\nThis tag index does not exist."},
        {"integer -2", 3, 0xFFFE, nullptr},
        {"integer -101", 3, static_cast<uint16_t>(-101),
         "\nTAG OUT OF RANGE   : [offset].\nThe valid range is : (-100,100)\nTag type           : INTEGER."},
        {"p_integer 600", 2, 600, nullptr},
        {"p_integer 601", 2, 601,
         "\nTAG OUT OF RANGE   : [timeout].\nThe valid range is : (10,600)\nTag type           : Positive INTEGER."},
        {"long -100000", 4, static_cast<uint32_t>(-100000), nullptr},
        {"long -100001", 4, static_cast<uint32_t>(-100001),
         "\nTAG OUT OF RANGE   : [delta].\nThe valid range is : (-100000,100000)\nTag type           : LONG."},
        {"p_long above 2^31", 5, 3000000000u, nullptr},
        {"p_long 4000000001", 5, 4000000001u,
         "\nTAG OUT OF RANGE   : [counter].\nThe valid range is : (0,4000000000)\nTag type           : Positive LONG."},
        {"ip", 6, 0x0201A8C0, nullptr},
        {"enum_long", 10, 7, nullptr},
        {"mask_byte", 12, 0xFF, nullptr},
    };
    for (auto &c : cases) {
        unsigned char raw[4];
        // Index 19 lies behind the loaded tags, so its slot must not be asked for a type. Type 0
        // then takes the four-byte branch below.
        unsigned type = c.index < no_of_tags ? tags_table_array[c.index].type : 0;
        if (type == TAG_TYPE_INTEGER || type == TAG_TYPE_P_INTEGER) {
            // make_tag_entry gets a bare pointer and takes the width from the tag's type.
            // Narrowing first puts the value into the leading bytes of raw on any byte order.
            uint16_t w = static_cast<uint16_t>(c.value);
            memcpy(raw, &w, 2);
        } else if (type == TAG_TYPE_MASK_BYTE) {
            raw[0] = static_cast<unsigned char>(c.value);
        } else {
            memcpy(raw, &c.value, 4);
        }
        tag_entry *e = make_tag_entry(c.index, raw);
        ASSERT_NE(e, nullptr);
        if (c.error) {
            EXPECT_EQ(e->error, 1) << c.name;
            EXPECT_EQ(e->tag_index, 0) << c.name;
            // A refused value still gives an entry: error is 1 and value.text holds the message,
            // so callers have to look at error before they use the value.
            EXPECT_STREQ(e->value.text, c.error) << c.name;
        } else {
            EXPECT_EQ(e->error, 0) << c.name;
            EXPECT_EQ(e->tag_index, c.index) << c.name;
            // Only the member of the type's own width is read, as the others need not hold the
            // value.
            uint32_t got = type == TAG_TYPE_MASK_BYTE ? e->value.byte
                           : type == TAG_TYPE_INTEGER || type == TAG_TYPE_P_INTEGER ? e->value.word
                                                                                     : e->value.ulong;
            EXPECT_EQ(got, c.value) << c.name;
        }
        // Releases both kinds, a message text or a plain value.
        free_tag_entries(e);
    }
}

TEST_F(TagValues, MakeTagEntryCutsLongStrings)
{
    // printer_name allows 2 to 4 characters. Text that is too long is cut to 4 and kept, while
    // text that is too short is stored unchanged. verify_tag_value is stricter and refuses both.
    struct {
        const char *text;
        const char *stored;
    } cases[] = {{"abcdefg", "abcd"}, {"abcd", "abcd"}, {"a", "a"}, {"", ""}};
    for (auto &c : cases) {
        tag_entry *e = make_tag_entry(1, c.text);
        EXPECT_EQ(e->error, 0);
        EXPECT_STREQ(e->value.text, c.stored) << c.text;
        free_tag_entries(e);
    }
    // The cut leaves a range message in the output although the entry itself has error 0. The
    // entry is released inside the lambda, since only the text is of interest.
    std::string trace = capture_debug([] { free_tag_entries(make_tag_entry(1, "abcdefg")); }, TAG_DEBUG);
    EXPECT_EQ(trace, "mak_tag_entry:\tAdding String.\nstring length if out of range\n");
}

TEST(TagRange, VerifyRangeComparesUpperWithoutSignAndLowerWithSign)
{
    // The upper bound is compared as unsigned and the lower as signed. As unsigned, -5 is
    // 4294967291, which is below 4294967295 but above 100, so the same value passes one row and
    // fails the next. INT32_MIN becomes 2147483648, passes the upper bound and fails against the
    // minimum 0.
    struct {
        int32_t value, min;
        uint32_t max;
        int want;
    } cases[] = {
        {5, 1, 4294967295u, 0},
        {INT32_MIN, 0, 4294967295u, -1},
        {7, 1, 6, -1},
        {6, 1, 6, 0},
        {0, 1, 6, -1},
        {-5, -10, 4294967295u, 0},
        {-5, -10, 100, -1},
    };
    for (auto &c : cases)
        EXPECT_EQ(verify_range(c.value, c.min, c.max), c.want) << c.value << " " << c.min << " " << c.max;
}

TEST_F(TagValues, TracesOfGetAndPut)
{
    // Twelve bytes, so the dump line below is not full: blanks fill the places of the missing
    // bytes up to the text column. Bytes that are not printable show as dots, five on each side of
    // "ab".
    std::string stream = tag_hex("00 02 00 01 02 61 62 00 00 02 01 F4");
    tag_entry *list = nullptr;
    std::string get_trace = capture_debug([&] { get(stream, &list); }, TAG_DEBUG);
    // The type lines appear in stream order, followed by the entry count, the size and the dump.
    // The texts are compared letter for letter, misspellings included.
    EXPECT_EQ(get_trace,
              "----------------- Start of get_tag_vars() ---------------------\n"
              "Getting tag type: String.\n"
              "Getting tag type: Positive Integer.\n"
              " -------------------- results -----------\n"
              " Number of Tag entris = '2'.\n"
              " Buffer size of DS    = '12'.\n"
              " This is the response received by the client :\n"
              " ----------------  START OF GET  ------------------\n"
              "| 00 02 00 01 02 61 62 00 00 02 01 f4             \t.....ab.....\n"
              " ----------------  End of GET    ------------------\n"
              "--------------- End of get_tag_vars() ---------------------\n");
    // Encodes the list that the first capture decoded, so the dump must show the same twelve
    // bytes. The list can be released only after this.
    std::string put_trace = capture_debug([&] { put(list); }, TAG_DEBUG);
    EXPECT_EQ(put_trace,
              "----------------- Start of put_tag_vars() ---------------------\n"
              "Adding tag type: String.\n"
              "Adding tag type: Positive Integer.\n"
              " -------------------- results -----------\n"
              " Number of Tag entris = '2'.\n"
              " Buffer size of DS    = '12'.\n"
              " This is the response back to the client :\n"
              " -----------------  START OF PUT  --------------------\n"
              "| 00 02 00 01 02 61 62 00 00 02 01 f4             \t.....ab.....\n"
              " -----------  End of PUT    ------------------\n"
              "----------------- End of put_tag_vars() ---------------------\n");
    free_tag_entries(list);
}

} // namespace
