/* Writing tag definition streams and compiled tags files. */
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/run.h"
#include "tag_fixtures.h"

namespace {

std::string path_of(const char *name)
{
    return work_dir() + "/" + name;
}

/* Write a table through a buffer of the given room; the result and stderr. */
struct WriteResult {
    int status;
    std::string err;
};

// The buffer has to be registered with init_tdd_data_buff before translate_tags_to_ds fills it. It
// lives until this function returns, so each call registers its own. Standard error is captured
// around the translation alone.
WriteResult write_table(const tag_definition *table, int count, const std::string &path, size_t room = 4096)
{
    std::vector<unsigned char> buf(room);
    init_tdd_data_buff(buf.data(), buf.size());
    WriteResult r{};
    r.err = capture_fd(2, [&] { r.status = translate_tags_to_ds(table, count, path.c_str()); });
    return r;
}

// The success report goes to standard error as well, so an exact comparison also proves that no
// other message was printed.
std::string wrote(size_t n, const std::string &path)
{
    return "Writing compiled tags to output file ....Passed.\nWrote '" + std::to_string(n) + "' bytes to '" + path +
           "'.\n";
}

/* The definition of the reader's twenty-byte example, by hand. */
tag_definition abc_definition()
{
    tag_definition d{};
    d.command = 4;
    d.subcommand = 240;
    d.tag_index = 7;
    d.name = const_cast<char *>("abc");
    d.description = const_cast<char *>("x");
    d.type = TAG_TYPE_STRING;
    d.access = TAG_ACCESS_READ_WRITE;
    d.param.string_type.min_size = 1;
    d.param.string_type.max_size = 32;
    return d;
}

TEST(TagTranslate, OneDefinitionIsTwentyTwoBytes)
{
    // The blank second slot ends the table, as in the other hand-built tables here.
    tag_definition table[2] = {abc_definition(), {}};
    std::string path = path_of("abc.tags");
    // The mode passed to open takes effect when a file is created, so an old file would keep its
    // own permissions and spoil the mode check.
    unlink(path.c_str());
    // The process mask is fixed for the 0755 check and put back right after the write, because it
    // would affect files made by later tests.
    mode_t mask = umask(022);
    WriteResult r = write_table(table, 1, path);
    umask(mask);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, wrote(22, path));
    // After the count word come command 4, subcommand 240 as 00 F0 and index 7. Then "abc" and "x"
    // follow, each with a length byte in front and a zero behind. Type and access take one byte
    // each, and the bounds 1 and 32 are a counted string too: 02 01 20 00. That makes 2 + 20
    // bytes.
    EXPECT_EQ(tag_to_hex(read_file(path)),
              "00 01 00 04 00 F0 00 07 03 61 62 63 00 01 78 00 03 02 02 01 20 00");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST(TagTranslate, CountWordIsTheSlotsWritten)
{
    tag_definition empty[1] = {{}};
    tag_definition abc = abc_definition();
    // Three equal definitions and a blank slot. A count of 2 stops before the third one; a count
    // of 9 must stop at the blank slot, since the array has no more than four.
    tag_definition three[4] = {abc, abc, abc, {}};
    struct {
        const char *name;
        const tag_definition *table;
        int count;
        std::string head;
        size_t size;
    } cases[] = {
        {"empty table, count 0", empty, 0, "00 00", 2},
        {"empty table, count 1", empty, 1, "00 00", 2},
        {"three named, count 2", three, 2, "00 02", 2 + 2 * 20},
        {"three named, count 9", three, 9, "00 03", 2 + 3 * 20},
    };
    for (auto &c : cases) {
        std::string path = path_of("count.tags");
        // The cases share one path, and removing the file keeps a result from being left over from
        // the case before.
        remove(path.c_str());
        WriteResult r = write_table(c.table, c.count, path);
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.err, wrote(c.size, path)) << c.name;
        std::string file = read_file(path);
        EXPECT_EQ(file.size(), c.size) << c.name;
        EXPECT_EQ(tag_to_hex(file.substr(0, 2)), c.head) << c.name;
    }
}

/* What is read back is written byte for byte as it came. */
TEST(TagTranslate, LoadedTableIsWrittenBackUnchanged)
{
    std::string stream = tag_definition_stream(sample_tag_defs());
    ASSERT_EQ(load_tags(stream), 0);
    std::string path = path_of("sample.tags");
    // An existing file 100 bytes longer than the result is put in place first, so that leftover
    // bytes would show.
    write_file(path, std::string(stream.size() + 100, 'z'));
    WriteResult r = write_table(tags_table_array, no_of_tags, path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, wrote(stream.size(), path));
    /* The older, longer file is truncated: no stale tail. */
    EXPECT_EQ(tag_to_hex(read_file(path)), tag_to_hex(stream));
    unload_tags();
}

TEST(TagTranslate, BufferTooSmallIsRefusedWithoutWritingPastIt)
{
    std::string stream = tag_definition_stream(sample_tag_defs());
    ASSERT_EQ(load_tags(stream), 0);
    std::string path = path_of("small.tags");
    // Steps of 7 let the space run out at many different points of the stream, from no room at all
    // up to just below its full size.
    for (size_t room = 0; room < stream.size(); room += 7) {
        remove(path.c_str());
        // Sixteen marked bytes lie behind the announced room. The writer is told about room and
        // not about the vector's size, so a changed mark proves a write beyond the limit.
        std::vector<unsigned char> buf(room + 16, 0xEE);
        init_tdd_data_buff(buf.data(), room);
        int status = 0;
        std::string err = capture_fd(2, [&] { status = translate_tags_to_ds(tags_table_array, no_of_tags, path.c_str()); });
        EXPECT_EQ(status, -1) << room;
        EXPECT_NE(err.find("translate failed: can't write tag '"), std::string::npos) << err;
        for (size_t i = room; i < buf.size(); i++)
            ASSERT_EQ(buf[i], 0xEE) << "room " << room << " byte " << i;
        // Since no file may exist after a failure, the stream has to be complete in memory before
        // the output is created.
        EXPECT_NE(access(path.c_str(), F_OK), 0) << "a failed write leaves no file";
    }
    unload_tags();
}

TEST(TagTranslate, DefinitionsOutsideTheFormatAreRefused)
{
    // A length byte can count to 255, so a name of 256 characters cannot be written.
    std::string long_name(256, 'n');
    tag_definition named = abc_definition();
    named.name = &long_name[0];
    tag_item one{1, const_cast<char *>("one"), nullptr};
    tag_definition short_list = abc_definition();
    short_list.type = TAG_TYPE_ENUM_BYTE;
    // The definition announces two items, but the list ends after one. The writer has to notice
    // the null link and refuse, since the count would not match the items sent.
    short_list.param.item_count = 2;
    short_list.enum_byte_list = &one;
    for (const tag_definition &d : {named, short_list}) {
        tag_definition table[2] = {d, {}};
        WriteResult r = write_table(table, 1, path_of("bad.tags"));
        EXPECT_EQ(r.status, -1);
        // Searching backwards from position 0 can match at the start alone, so this tests for a
        // prefix.
        EXPECT_EQ(r.err.rfind("translate failed: can't write tag '", 0), 0u) << r.err;
    }
    /* 255 bytes is the longest counted string. */
    long_name.resize(255);
    tag_definition table[2] = {named, {}};
    EXPECT_EQ(write_table(table, 1, path_of("long.tags")).status, 0);
    // The three-letter name gives 22 bytes, and a name of 255 adds 252 more.
    EXPECT_EQ(read_file(path_of("long.tags")).size(), 22u + 252u);
}

TEST(TagTranslate, OpenFailureIsReported)
{
    tag_definition table[2] = {abc_definition(), {}};
    std::string path = path_of("no-such-folder/x.tags");
    WriteResult r = write_table(table, 1, path);
    EXPECT_EQ(r.status, -1);
    // The progress text that begins the other reports is absent, because it is printed once the
    // file has been opened.
    EXPECT_EQ(r.err, "Failed.\nopen failed: can't open " + path + " for writing.\n");
}

TEST(TagTranslate, TracesTheTypesItWrites)
{
    tag_definition abc = abc_definition();
    // Copies of the string definition with another type, so the trace has to follow the type field
    // and not the rest of the content.
    tag_definition ip = abc;
    ip.type = TAG_TYPE_IP_ADDRESS;
    tag_definition end = abc;
    end.type = TAG_TYPE_END_ARRAY;
    /* Integer bounds print with their sign, Positive Integer bounds without. */
    tag_definition integer = abc;
    integer.name = const_cast<char *>("off");
    integer.type = TAG_TYPE_INTEGER;
    // In the trace the bounds are 16-bit words, high byte first: -100 is ff 9c and 100 is 00 64.
    integer.param.integer_type.min_size = -100;
    integer.param.integer_type.max_size = 100;
    tag_definition p_integer = abc;
    p_integer.name = const_cast<char *>("wait");
    p_integer.type = TAG_TYPE_P_INTEGER;
    p_integer.param.p_integer_type.min_size = 10;
    // 65535 is the largest 16-bit value and would print as -1 if it were taken as signed.
    p_integer.param.p_integer_type.max_size = 65535;
    tag_definition table[6] = {abc, ip, end, integer, p_integer, {}};
    std::string trace = capture_debug([&] { write_table(table, 5, path_of("trace.tags")); }, TAG_DEBUG);
    EXPECT_EQ(trace.rfind("String.\nPrinting type_string for abc (string type) : (1,32)\n| 01 20 ", 0), 0u) << trace;
    EXPECT_NE(trace.find("IP address.\n"), std::string::npos);
    EXPECT_EQ(trace.find("End array."), std::string::npos) << "End array writes no trace";
    EXPECT_NE(trace.find("Integer.\nPrinting type_string for off (integer type) : (-100,100)\n| ff 9c 00 64 "),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find("Positive Integer.\nPrinting type_string for wait (Positive integer type) : (10,65535)\n"),
              std::string::npos)
        << trace;
}

/* A file that takes fewer bytes than the stream holds: the write is reported as failed. */
TEST(TagTranslate, ShortWriteIsReported)
{
    // A 250-letter name makes each definition 267 bytes, so ten of them and the count word take
    // 2672. That is above the file limit of 1024 and below the buffer room of 4096, so it is the
    // file that fails and not the buffer.
    std::string name(250, 'n');
    tag_definition big = abc_definition();
    big.name = &name[0];
    std::vector<tag_definition> table(10, big);
    table.push_back({});
    std::string path = path_of("short.tags");
    remove(path.c_str());

    /* Files of this process may grow to 1024 bytes; the stream is longer. */
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    struct rlimit limit = old_limit;
    // Lowering the soft limit alone leaves the hard limit in place, so the old value can be set
    // again without privileges.
    limit.rlim_cur = 1024;
    // Growing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, write reports the problem to its caller instead.
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    WriteResult r = write_table(table.data(), 10, path);
    // The limit and the handler are restored before the checks, so that a failing check cannot
    // leave them in force for later tests.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);

    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.err, "Writing compiled tags to output file ....Failed.\nwrite failed: can't write to " + path + "\n");
}

} // namespace

namespace {

/* A writer that was given no buffer of its own does not fill the stream last read. */
TEST(TagTranslate, StreamLastReadIsNeverWrittenInto)
{
    std::string stream = tag_definition_stream(sample_tag_defs());
    // An independent copy of the characters, compared at the end to show that the loaded stream
    // was not used as an output buffer.
    const std::string before = stream;
    ASSERT_EQ(load_tags(stream), 0);
    int status = 0;
    std::string path = work_dir() + "/unset.tags";
    // No init_tdd_data_buff call follows load_tags, so the writer has no room at all and must
    // report 0 bytes.
    std::string err = capture_fd(2, [&] { status = translate_tags_to_ds(tags_table_array, no_of_tags, path.c_str()); });
    EXPECT_EQ(status, -1);
    EXPECT_EQ(err, "translate failed: can't write tag '' into 0 bytes.\n");
    EXPECT_EQ(stream, before);
    unload_tags();
}

} // namespace
