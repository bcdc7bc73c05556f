/*
 * Exercises a growable array of strings and the functions that fill one: the error message
 * builder, the file reader, the command runners and the directory lister. Tests mostly build input
 * with make and turn results into vectors with texts, so whole contents are compared in order. The
 * collectors give their lines back in an array that the caller must release with darray_free.
 * derror instead replaces the shared error_info list, so some checks depend on what an earlier
 * call left there.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "queuedef/queuedef.h"
#include "support/run.h"

namespace {

// A null array and an empty one both give an empty vector, so tests that need to tell them apart
// check the pointer as well. The texts are copied and stay valid after the array is freed.
std::vector<std::string> texts(const darray *a)
{
    std::vector<std::string> v;
    for (uint32_t i = 0; a && i < a->count; i++)
        v.push_back(a->items[i]);
    return v;
}

// The caller owns the result and must pass its address to darray_free. EXPECT is used because the
// ASSERT macros return without a value and so do not compile in a function that returns one.
darray *make(const std::vector<std::string> &v)
{
    darray *a = nullptr;
    EXPECT_EQ(darray_new(&a), 1);
    for (auto &s : v)
        EXPECT_EQ(darray_add(a, s.c_str()), 1);
    return a;
}

/* A scratch folder of its own for one test. */
std::string scratch(const std::string &name)
{
    std::string dir = work_dir() + "/darray_" + name;
    // Leftovers from an earlier run are removed first, since a stale file would change directory
    // listings and checks for missing files.
    remove_tree(dir);
    make_dirs(dir);
    return dir;
}

bool exists(const std::string &path)
{
    // lstat does not follow links, so a dangling symbolic link counts as existing too.
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

using Lines = std::vector<std::string>;

} // namespace

TEST(Darray, GrowsInStepsOf500KeepingTexts)
{
    darray *a = nullptr;
    ASSERT_EQ(darray_new(&a), 1);
    EXPECT_EQ(a->count, 0u);
    EXPECT_EQ(a->capacity, 500u);
    // This fills the array exactly to its capacity. The growth must come with entry 501 and not
    // before it.
    for (int i = 0; i < 500; i++)
        ASSERT_EQ(darray_add(a, std::to_string(i).c_str()), 1);
    EXPECT_EQ(a->capacity, 500u);
    ASSERT_EQ(darray_add(a, "500"), 1);
    EXPECT_EQ(a->count, 501u);
    EXPECT_EQ(a->capacity, 1000u);
    // Growing may move the block of pointers, so all 501 texts are read again: entry i must still
    // hold the number i.
    for (int i = 0; i <= 500; i++)
        ASSERT_STREQ(a->items[i], std::to_string(i).c_str());
    // These 500 additions bring the count to 1001, one more than 1000. The capacity becomes 1500,
    // which shows a fixed step; doubling would give 2000.
    for (int i = 501; i < 1001; i++)
        ASSERT_EQ(darray_add(a, "x"), 1);
    EXPECT_EQ(a->capacity, 1500u);
    darray_free(&a);
    EXPECT_EQ(a, nullptr);
    darray_free(&a); /* an empty holder is left alone */
}

TEST(Darray, AddCopiesTheText)
{
    darray *a = make({});
    char text[] = "abc";
    darray_add(a, text);
    // Changing the caller's buffer after the call must not show in the array.
    text[0] = 'X';
    EXPECT_EQ(texts(a), Lines({"abc"}));
    // A null text is refused with 0 and leaves the count as it was.
    EXPECT_EQ(darray_add(a, nullptr), 0);
    EXPECT_EQ(a->count, 1u);
    darray_free(&a);
}

TEST(Darray, DeleteRemovesOnlyTheFirstAndFindSeesTheRest)
{
    // "dup" stands at positions 1 and 3, apart from each other, so the remaining order shows which
    // one went: removing the later one would leave a, dup, b, c.
    darray *a = make({"a", "dup", "b", "dup", "c"});
    EXPECT_EQ(darray_delete(a, "dup"), 1);
    EXPECT_EQ(texts(a), Lines({"a", "b", "dup", "c"}));
    EXPECT_EQ(darray_find(a, "dup"), 1);
    EXPECT_EQ(darray_delete(a, "dup"), 1);
    EXPECT_EQ(darray_find(a, "dup"), 0);
    EXPECT_EQ(darray_delete(a, "dup"), 0);
    EXPECT_EQ(darray_delete(a, "c"), 1); /* the last one */
    EXPECT_EQ(texts(a), Lines({"a", "b"}));
    darray_free(&a);
}

TEST(Darray, SortIsByteOrder)
{
    // Bytes are compared as unsigned values: "B" is 0x42 and comes before "a" at 0x61, while 0xe9
    // comes last. Compared as signed characters it would come first. The empty string leads and
    // both copies of "a" are kept.
    struct {
        Lines in, want;
    } rows[] = {
        {{}, {}},
        {{"only"}, {"only"}},
        {{"b", "B", "a", "\xe9t\xe9", "ab", "", "a"},
         {"", "B", "a", "a", "ab", "b", "\xe9t\xe9"}},
    };
    for (auto &r : rows) {
        darray *a = make(r.in);
        darray_sort(a);
        EXPECT_EQ(texts(a), r.want);
        darray_free(&a);
    }
}

TEST(Darray, CatAndMove)
{
    darray *dst = make({"1"});
    darray *src = make({"2", "3"});
    EXPECT_EQ(darray_cat(dst, src), 1);
    EXPECT_EQ(texts(dst), Lines({"1", "2", "3"}));
    EXPECT_EQ(texts(src), Lines({"2", "3"}));
    EXPECT_NE(dst->items[1], src->items[0]); /* copies */
    // Unlike darray_cat, darray_move takes the address of the source, because it uses the array up
    // and sets the caller's pointer to null.
    EXPECT_EQ(darray_move(dst, &src), 1);
    EXPECT_EQ(src, nullptr);
    EXPECT_EQ(texts(dst), Lines({"1", "2", "3", "2", "3"}));
    // The number of items to copy has to be fixed before the first one is added. A loop that
    // compared with the growing count would not stop at 10.
    EXPECT_EQ(darray_cat(dst, dst), 1); /* onto itself: doubles once */
    EXPECT_EQ(dst->count, 10u);
    darray_free(&dst);
}

TEST(Derror, BuildsMessageLines)
{
    darray *extra = make({"x1\n", "x2\n"});
    // Text is cut after each newline, and the piece left at the end gets a newline of its own even
    // when empty, so "line\n" gives two entries. An array inserted by %a closes the text before
    // it, as in "head \n", but adds no blank line when it comes first. The calls are stored as
    // functions because their arguments differ in number and type.
    struct {
        const char *name;
        std::function<void()> call;
        Lines want;
    } rows[] = {
        {"plain text", [] { derror("no such file"); }, {"no such file\n"}},
        {"ends in newline", [] { derror("line\n"); }, {"line\n", "\n"}},
        {"two lines", [] { derror("a\nb"); }, {"a\n", "b\n"}},
        {"text and number", [] { derror("file %s line %d", "f.c", -42); }, {"file f.c line -42\n"}},
        {"unknown directive dropped", [] { derror("a%qb%"); }, {"ab\n"}},
        {"null text", [] { derror("[%s]", static_cast<char *>(nullptr)); }, {"[]\n"}},
        {"array after text", [extra] { derror("head %a tail", extra); },
         {"head \n", "x1\n", "x2\n", " tail\n"}},
        {"array first", [extra] { derror("%a", extra); }, {"x1\n", "x2\n", "\n"}},
    };
    for (auto &r : rows) {
        r.call();
        // Comparing the whole list also shows that derror starts afresh and does not add to the
        // previous message.
        EXPECT_EQ(texts(error_info), r.want) << r.name;
    }
    EXPECT_EQ(texts(extra), Lines({"x1\n", "x2\n"})); /* %a leaves it */
    // %m takes the address of the array and uses it up, so extra is null afterwards and needs no
    // release.
    derror("moved: %m", &extra);
    EXPECT_EQ(extra, nullptr);
    EXPECT_EQ(texts(error_info), Lines({"moved: \n", "x1\n", "x2\n", "\n"}));
    /* the current list itself as the argument */
    derror("again %a", error_info);
    // The old list is both the argument and what is being replaced, so its four entries must be
    // read before it is released. They sit between the new text and the final newline.
    EXPECT_EQ(texts(error_info),
              Lines({"again \n", "moved: \n", "x1\n", "x2\n", "\n", "\n"}));
    derror("%m", &error_info);
    // Here the pointer that %m sets to null is error_info itself, so the new list has to be stored
    // after that or it would be lost. The six old entries come back followed by one newline.
    EXPECT_EQ(texts(error_info),
              Lines({"again \n", "moved: \n", "x1\n", "x2\n", "\n", "\n", "\n"}));
    darray_free(&error_info);
}

TEST(Collectors, CatReadsLinesInPieces)
{
    std::string dir = scratch("cat");
    // Lines are read in pieces of at most 1023 characters, so 2500 is split into 1023, 1023 and
    // 454, and the newline stays with the last piece. Nothing is added to the final line, which
    // has none.
    std::string longline(2500, 'L');
    write_file(dir + "/f", "one\n\ntwo\n" + longline + "\nlast");
    darray *lines = nullptr;
    ASSERT_EQ(cat((dir + "/f").c_str(), &lines), 0);
    EXPECT_EQ(texts(lines), Lines({"one\n", "\n", "two\n", std::string(1023, 'L'),
                                   std::string(1023, 'L'), std::string(454, 'L') + "\n",
                                   "last"}));
    darray_free(&lines);

    EXPECT_EQ(cat((dir + "/missing").c_str(), &lines), -1);
    ASSERT_NE(lines, nullptr); /* a new, empty array */
    EXPECT_EQ(lines->count, 0u);
    darray_free(&lines);
}

TEST(Collectors, RunCommandCollectsOutputAndStatus)
{
    // The result is 0 for exit status 0 and -1 for both other exit codes and a kill by signal; the
    // first row shows that output is kept even on failure. The command ending in "#" would turn a
    // redirection simply appended to it into a comment, and its error text would then be missing.
    struct {
        const char *command;
        Lines want;
        int result;
    } rows[] = {
        {"printf 'one\\ntwo\\n'; exit 1", {"one\n", "two\n"}, -1},
        {"printf 'a\\nb'", {"a\n", "b"}, 0},
        {"true", {}, 0},
        {"echo out; echo err >&2", {"out\n", "err\n"}, 0},
        /* standard error is joined for the whole command, whatever it ends in */
        {"echo err >&2 #", {"err\n"}, 0},
        {"kill -9 $$", {}, -1},
        {"exit 3", {}, -1},
    };
    for (auto &r : rows) {
        darray *out = nullptr;
        EXPECT_EQ(run_command(r.command, &out), r.result) << r.command;
        EXPECT_EQ(texts(out), r.want) << r.command;
        darray_free(&out);
    }
}

TEST(Collectors, SrunCommandQuotesEveryArgument)
{
    std::string dir = scratch("srun");
    // Several arguments below would create this file if the shell acted on them, so its absence
    // shows that they were passed as plain text.
    std::string mark = dir + "/mark";
    const std::vector<std::string> args = {
        "plain",
        "two words",
        "it's",
        "'",
        "''",
        "a\"b\"",
        "$(touch " + mark + ")",
        "`touch " + mark + "`",
        "x; touch " + mark,
        "x && touch " + mark + " || touch " + mark,
        "$HOME ${PATH} \\n * ?",
        "> " + mark,
        "#comment",
        "",
    };
    for (auto &arg : args) {
        darray *out = nullptr;
        // The echoed text must equal the argument byte for byte, which also reveals an expanded
        // variable or a lost quote. The program is named by its path because the echo built into
        // some shells rewrites backslash sequences.
        EXPECT_EQ(srun_command("/bin/echo %s", arg.c_str(), &out), 0) << arg;
        EXPECT_EQ(texts(out), Lines({arg + "\n"})) << arg;
        darray_free(&out);
        EXPECT_FALSE(exists(mark)) << arg;
    }
}

TEST(Collectors, SrunCommandFormat)
{
    std::string dir = scratch("srun_format");
    /* a search in a file whose name the shell would otherwise split */
    std::string src = dir + "/it's a $(file); x";
    write_file(src, "NAME: a\nDESCRIPTION: Laser 4\nother\n");
    darray *out = nullptr;
    // The address of the output array follows the arguments for the %s directives, however many
    // there are.
    EXPECT_EQ(srun_command("%s DESCRIPTION %s", "/bin/grep", src.c_str(), &out), 0);
    EXPECT_EQ(texts(out), Lines({"DESCRIPTION: Laser 4\n"}));
    darray_free(&out);
    /* no match: grep fails */
    EXPECT_EQ(srun_command("%s NOTHERE %s", "/bin/grep", src.c_str(), &out), -1);
    EXPECT_EQ(texts(out), Lines({}));
    darray_free(&out);
    /* other directives and a lone "%" at the end are dropped */
    EXPECT_EQ(srun_command("echo 5%d0 %s%", "x", &out), 0);
    EXPECT_EQ(texts(out), Lines({"50 x\n"}));
    darray_free(&out);
}

TEST(Collectors, GetDirListsSortedVisibleNames)
{
    std::string dir = scratch("getdir");
    // The names are created out of order, so the sorted result does not come from creation order.
    // "Alpha" leads because capitals have lower byte values.
    for (const char *n : {"zeta", "Alpha", "beta", ".hidden"})
        write_file(dir + "/" + n, "");
    make_dirs(dir + "/sub");
    darray *list = get_dir(dir.c_str());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(texts(list), Lines({"Alpha", "beta", "sub", "zeta"}));
    darray_free(&list);

    std::string hidden = scratch("getdir_hidden");
    write_file(hidden + "/.only", "");
    list = get_dir(hidden.c_str());
    ASSERT_NE(list, nullptr);
    // An empty array means that the folder was read and had nothing to show; null is kept for
    // failure, as the next test checks.
    EXPECT_EQ(list->count, 0u);
    darray_free(&list);
}

TEST(Collectors, GetDirFailures)
{
    std::string dir = scratch("getdir_fail");
    std::string missing = dir + "/missing";
    EXPECT_EQ(get_dir(missing.c_str()), nullptr);
    EXPECT_EQ(texts(error_info), Lines({"Could not find directory " + missing + ".\n"}));

    /* a reason without a message leaves the error list as it was */
    write_file(dir + "/file", "");
    // Opening a plain file as a folder fails for a different reason, so the list must still hold
    // the message of the previous call. These steps therefore depend on their order.
    EXPECT_EQ(get_dir((dir + "/file").c_str()), nullptr);
    EXPECT_EQ(texts(error_info), Lines({"Could not find directory " + missing + ".\n"}));

    // The link points to itself, so following it cannot end and the system reports too many links.
    symlink("loop", (dir + "/loop").c_str());
    EXPECT_EQ(get_dir((dir + "/loop").c_str()), nullptr);
    EXPECT_EQ(texts(error_info), Lines({"Too many symbolic links were encountered\n"}));
    darray_free(&error_info);
}
