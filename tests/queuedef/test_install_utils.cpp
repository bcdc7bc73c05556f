/*
 * Checks the helpers behind queue setup: trimming of paths and names, a cached file path, a stored
 * flag, a group test run in a separate program, and the printer description file. Description
 * records live both in a shared option list and in one file, and the calls move them between the
 * two, so that test clears both before and after its sections. Results that are heap copies go
 * through owned, which frees them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/paths.h"
#include "queuedef/queuedef.h"
#include "support/run.h"

namespace {

// Takes over the heap string and frees it after copying. Null becomes "(null)", so a missing
// result can be compared like a text.
std::string owned(char *p)
{
    std::string s = p ? p : "(null)";
    Free(p);
    return s;
}

TEST(BaseName, TakesThePartAfterTheLastSlash)
{
    // The result is whatever follows the last slash, so "name/" gives an empty string, where the
    // POSIX basename would give "name".
    struct {
        const char *path, *base;
    } cases[] = {{"/usr/cvnprint/etc", "etc"}, {"name", "name"}, {"/name", "name"},
                 {"name/", ""}, {"", ""}};
    for (auto &c : cases)
        EXPECT_EQ(owned(baseName(c.path)), c.base) << c.path;
}

TEST(StripName, TrimsBlanksAndBackspacesButNotTabs)
{
    EXPECT_STREQ(strip_name("  alice "), "alice");
    EXPECT_STREQ(strip_name("   "), "");
    EXPECT_STREQ(strip_name("\b bob\b"), "bob");
    EXPECT_STREQ(strip_name("\tcarol\t"), "\tcarol\t");
    // The result is cut to 1023 characters, so a longer name comes back shortened and not refused.
    std::string longname(2000, 'x');
    EXPECT_EQ(std::string(strip_name(longname.c_str())).size(), 1023u);
}

TEST(ServerList, PathIsBuiltOnceWithItsDoubledSlashes)
{
    const char *a = getServerListFile();
    // Pointers are compared here, not texts: both calls return the same buffer, which callers must
    // not free.
    EXPECT_EQ(a, getServerListFile());
    EXPECT_EQ(std::string(a), fixture_root() + "//usr/cvnprint//etc/server.list");
}

TEST(SendAllStatuses, FlagIsKept)
{
    EXPECT_EQ(getSendAllStatuses(), 0);
    setSendAllStatuses(7);
    EXPECT_EQ(getSendAllStatuses(), 7);
    // The flag outlives the test, and the first check expects 0, so it is put back for a repeated
    // run.
    setSendAllStatuses(0);
}

TEST(IsInGroup, PrimaryGroupOrMemberList)
{
    struct {
        const char *uid, *gid, *result;
    } cases[] = {
        {"4101", "4101", "1\n"}, /* primary group, no members listed */
        {"4101", "4200", "1\n"}, /* listed as a member of lp */
        {"4102", "4200", "0\n"}, /* neither */
        {"4999", "4200", "0\n"}, /* no such user */
        {"4101", "4999", "0\n"}, /* no such group */
    };
    for (auto &c : cases) {
        RunSpec spec;
        spec.argv = {"qd_group_probe", c.uid, c.gid};
        spec.users = true;
        RunResult r = run_program(spec);
        // The answer is in the printed text, not in the exit status, which is 0 even when the user
        // is not in the group.
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.result) << c.uid << " " << c.gid;
    }
}

/* One test for the whole file: the description file has one fixed path
 * and the tests of a binary run side by side. */
TEST(DescriptionFile, ReadWriteAndSourceSearch)
{
    make_dirs(fixture_path("/usr/cvnprint/etc/printers/bin"));
    // The records are freed before the shared pointer is cleared, as the list could not be reached
    // afterwards.
    auto reset = [] {
        unlink(QEL_DESC_FILE);
        freeOptionList(getDescriptionOptionList());
        setDescriptionOptionList(nullptr);
    };
    reset();
    readInPrinterDescriptionFile();
    EXPECT_EQ(getDescriptionOptionList(), nullptr) << "missing file";

    {
        SCOPED_TRACE("read, change and write back");
        // "noequals" is dropped when the file is written back, and "b.b=x=y" is split at its first
        // equals sign. The long record must survive whole, and the last line gains the newline it
        // lacks.
        write_file(QEL_DESC_FILE, "a.b=Model A\nnoequals\nb.b=x=y\nlong.b=" +
                                      std::string(1500, 'L') + "\nlast.b=no newline");
        // An existing key is changed where it stands, while c.b goes to the end.
        addPrinterDescription("a.b", "Model A2");
        addPrinterDescription("c.b", "Model C");
        EXPECT_EQ(read_file(QEL_DESC_FILE), "a.b=Model A2\nb.b=x=y\nlong.b=" +
                                                std::string(1500, 'L') +
                                                "\nlast.b=no newline\nc.b=Model C\n");
        /* Reading again does not double the records. */
        readInPrinterDescriptionFile();
        readInPrinterDescriptionFile();
        int n = 0;
        for (OptionList *o = getDescriptionOptionList(); o; o = o->next)
            n++;
        // The five records are a, b, long, last and c; without clearing before the second read
        // there would be more.
        EXPECT_EQ(n, 5);
        // A description can be fetched once: the caller receives the text and a second request
        // finds nothing.
        EXPECT_EQ(owned(getQueueDescription("b.b")), "x=y");
        EXPECT_EQ(owned(getQueueDescription("b.b")), "(null)");
    }
    reset();
    {
        SCOPED_TRACE("description from the last line grep prints");
        // The path contains blanks and a semicolon followed by a touch command. If the shell split
        // it, the marker file would appear, and the access check below looks for that.
        std::string src = work_dir() + "/desc source; touch " + work_dir() + "/pwned";
        unlink((work_dir() + "/pwned").c_str());
        write_file(src, "# DESCRIPTION: first\nx\n# DESCRIPTION: Model Two\n");
        // The key is the last part of the path plus ".b", so "/some/where/laser" is stored as
        // laser.b. Of the two matching lines the later one supplies the text.
        addPrinterDescriptionToFile(src.c_str(), "/some/where/laser");
        EXPECT_EQ(read_file(QEL_DESC_FILE), "laser.b=Model Two\n");
        EXPECT_NE(access((work_dir() + "/pwned").c_str(), F_OK), 0);

        /* The last line grep prints lacks "DESCRIPTION:": nothing is stored. */
        write_file(src, "# DESCRIPTION: first\n# DESCRIPTION without colon\n");
        addPrinterDescriptionToFile(src.c_str(), "inkjet");
        EXPECT_EQ(read_file(QEL_DESC_FILE), "laser.b=Model Two\n");

        /* No match at all: grep fails and nothing changes. */
        write_file(src, "nothing here\n");
        addPrinterDescriptionToFile(src.c_str(), "dot");
        EXPECT_EQ(read_file(QEL_DESC_FILE), "laser.b=Model Two\n");
        unlink(src.c_str());
    }
    reset();
}

} // namespace
