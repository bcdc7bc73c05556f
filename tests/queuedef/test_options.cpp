/*
 * Feeds definition files to get_printer_info and checks what ends up in the global option_list,
 * then works on that list through the option_* calls. Most cases go through load, which turns
 * bytes into a stream, has it parsed and copies the resulting list back out in file order. The
 * list outlives a test, so the tests that fill it end with clear_options. The last two tests check
 * a default CMake configuration's root prefix and the reader's error and size limits.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <utility>
#include <vector>

#include "queuedef/queuedef.h"
#include "support/capture.h"
#include "support/run.h"

namespace {

/* Load bytes as a definition file and return the store, oldest first. */
std::vector<std::pair<std::string, std::string>> load(const std::string &bytes)
{
    // /dev/null stands in for an empty file because fmemopen may refuse a size of zero.
    FILE *f = bytes.empty() ? fopen("/dev/null", "r")
                            : fmemopen(const_cast<char *>(bytes.data()), bytes.size(), "r");
    EXPECT_EQ(get_printer_info(f), 0);
    std::vector<std::pair<std::string, std::string>> v;
    // The list runs from newest to oldest, so inserting at the front restores file order.
    for (OptionList *e = option_list; e; e = e->next)
        v.insert(v.begin(), {e->key, e->value});
    return v;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

} // namespace

TEST(DefinitionFile, LineShapes)
{
    // A line with "=" splits at the first one and loses its newline; a line without one becomes a
    // key with the newline still in it. The NUL row passes length 10 so that the bytes after the
    // NUL reach the parser.
    struct {
        const char *name;
        std::string bytes;
        Pairs want;
    } rows[] = {
        {"plain", "ds_list=pcl\npdd=hp4\n", {{"ds_list", "pcl"}, {"pdd", "hp4"}}},
        {"equals in value", "pdd=a=b\n", {{"pdd", "a=b"}}},
        {"blanks kept", " k = x\n", {{" k ", " x"}}},
        {"empty value", "key=\n", {{"key", ""}}},
        {"leading equals", "=whatever\n", {{"", ""}}},
        {"no equals", "justtext\n", {{"justtext\n", ""}}},
        {"empty line", "\n", {{"\n", ""}}},
        {"carriage return", "a=1\r\nb=2\r\n", {{"a", "1\r"}, {"b", "2\r"}}},
        {"no final newline", "a=1\nb=last", {{"a", "1"}, {"b", "last"}}},
        {"embedded NUL ends the text", std::string("a=x\0y\nb=2\n", 10), {{"a", "x"}, {"b", "2"}}},
        {"empty file", "", {}},
    };
    for (auto &r : rows)
        EXPECT_EQ(load(r.bytes), r.want) << r.name;
    clear_options();
}

TEST(DefinitionFile, StreamIsClosed)
{
    std::string path = work_dir() + "/closed.vqd";
    for (const char *body : {"a=1\n", ""}) {
        write_file(path, body);
        FILE *f = fopen(path.c_str(), "r");
        ASSERT_NE(f, nullptr);
        // Taken before the call, since f may not be used once it has been closed.
        int fd = fileno(f);
        EXPECT_EQ(get_printer_info(f), 0);
        EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "descriptor still open for \"" << body << "\"";
    }
    clear_options();
}

TEST(DefinitionFile, LongLineGivesOneEntry)
{
    std::string value(3000, 'v');
    Pairs got = load("long=" + value + "\nnext=1\n");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].first, "long");
    // "long=" takes 5 of the OPTION_LINE_MAX characters kept, which leaves OPTION_LINE_MAX - 5 for
    // the value; the rest of the line must not turn into a second entry.
    EXPECT_EQ(got[0].second, value.substr(0, OPTION_LINE_MAX - 5));
    EXPECT_EQ(got[1], (std::pair<std::string, std::string>{"next", "1"}));
    /* a line of exactly the piece size, newline included */
    std::string exact = "k=" + std::string(OPTION_LINE_MAX - 3, 'x') + "\n";
    // 2 for "k=", OPTION_LINE_MAX - 3 for the value and 1 for the newline fill the piece exactly,
    // so "z=9" must not be skipped as the tail of a long line.
    got = load(exact + "z=9\n");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].second.size(), static_cast<size_t>(OPTION_LINE_MAX - 3));
    EXPECT_EQ(got[1].first, "z");
    clear_options();
}

TEST(OptionStore, NewestWinsAndDeleteUncovers)
{
    load("ds_list=pcl\nds_list=ps\n");
    EXPECT_STREQ(option_value("ds_list"), "ps");
    char *v = option_delete("ds_list");
    EXPECT_STREQ(v, "ps");
    free(v);
    EXPECT_STREQ(option_value("ds_list"), "pcl");
    free(option_delete("ds_list"));
    EXPECT_STREQ(option_value("ds_list"), "");
    EXPECT_EQ(find_option("ds_list"), nullptr);

    // Deleting an absent key still returns a string that the caller frees.
    v = option_delete("absent");
    EXPECT_STREQ(v, "");
    free(v);
    EXPECT_EQ(option_list, nullptr);
    clear_options();
}

TEST(OptionStore, ChangeTouchesOnlyNewest)
{
    load("a=1\na=2\n");
    EXPECT_EQ(option_change("a", "3"), 1);
    EXPECT_EQ(option_change("b", "new"), 1);
    Pairs v;
    for (OptionList *e = option_list; e; e = e->next)
        v.push_back({e->key, e->value});
    // Newest first here, unlike load: changing the absent "b" added it in front, and the older "a"
    // kept its 1.
    EXPECT_EQ(v, (Pairs{{"b", "new"}, {"a", "3"}, {"a", "1"}}));
    EXPECT_EQ(option_add("c", ""), 1);
    EXPECT_STREQ(option_value("c"), "");
    // option_value gives "" for an empty value and for a missing key alike; only find_option tells
    // them apart.
    EXPECT_NE(find_option("c"), nullptr);
    clear_options();
    EXPECT_EQ(option_list, nullptr);
}

TEST(OptionStore, PrintOptions)
{
    std::string out = capture_fd(1, [] {
        print_options();
        load("a=1\nb=2\n");
        print_options();
    });
    // The first call sees an empty store and prints just the rule, so entries left by an earlier
    // test would show up here.
    EXPECT_EQ(out, "-------------------\n-------------------\nb=2\na=1\n");
    clear_options();
}

/* getRootDir's root, put in front of every fixed path, is empty in a build
 * configured with the defaults. */
TEST(OptionStore, RootDirIsTheFixedPrefix)
{
    std::string build = work_dir() + "/default-build";
    // A cache left from an earlier run could carry settings over into this configure.
    remove_tree(build);
    RunSpec configure;
    configure.argv = {QEL_CMAKE_COMMAND, "-S", QEL_TEST_SOURCE_DIR, "-B", build};
    configure.timeout = 240;
    RunResult r = run_program(configure);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::string root = read_file(build + "/common/qel_root.h");
    EXPECT_NE(root.find("\n#define QEL_ROOT \"\"\n"), std::string::npos) << root;
    remove_tree(build);
}

TEST(DefinitionFile, UnreadableOrEndlessStreamIsAnError)
{
    errno = 0;
    EXPECT_EQ(get_printer_info(fopen("/", "r")), -1);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(option_list, nullptr);

    /* an endless line stops at the byte limit; the lines before it stay */
    EXPECT_EQ(get_printer_info(fopen("/dev/zero", "r")), -1);
    EXPECT_EQ(errno, EFBIG);
    // The total is OPTION_FILE_MAX_BYTES + 7, just past the limit.
    std::string big = "pdd=hp\n" + std::string(OPTION_FILE_MAX_BYTES, 'x');
    FILE *f = fmemopen(&big[0], big.size(), "r");
    EXPECT_EQ(get_printer_info(f), -1);
    EXPECT_EQ(errno, EFBIG);
    EXPECT_STREQ(option_value("pdd"), "hp");

    // "pdd=hp" and its newline are 7 bytes, so this file is exactly OPTION_FILE_MAX_BYTES long and
    // is still accepted.
    std::string limit = "pdd=hp\n" + std::string(OPTION_FILE_MAX_BYTES - 7, '#');
    EXPECT_EQ(get_printer_info(fmemopen(&limit[0], limit.size(), "r")), 0);
    EXPECT_STREQ(option_value("pdd"), "hp");
    clear_options();
}
