/*
 * Tests the reader of compiled MIB files, from one record up to program start. Builders compose
 * the bytes in memory; they go straight to mib_read_bytes, or through a scratch file to read_mib
 * and mib_init_from. A tree that loads belongs to the test, which releases it with mib_free_tree.
 * Start-up failures end the process, so they run in a forked child whose exit status and error
 * text are collected through a pipe.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "builders/mib_builder.h"
#include "discovery/mib_reader.h"
#include "support/run.h"

namespace {

mib_node *from_bytes(const std::string &b)
{
    return mib_read_bytes(reinterpret_cast<const unsigned char *>(b.data()), b.size());
}

// status is the exit code, 128 plus the signal number for a child that was killed, or -1 when no
// pipe could be made.
struct ChildResult {
    int status;
    std::string err;
};

/* Run f in a child process; its exit status and standard error. */
template <typename F>
ChildResult in_child(F f)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {-1, ""};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 2);
        close(fds[0]);
        f();
        // Reached when f returns, so status 0 means that f did not end the process. _exit skips
        // the exit handlers and buffered output inherited from the test program.
        _exit(0);
    }
    // With its own write end still open the parent would never see end of file, and the loop below
    // would hang.
    close(fds[1]);
    std::string err;
    char buf[512];
    ssize_t n;
    // Read to the end before waiting: a child that fills the pipe would block, and waitpid with
    // it.
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        err.append(buf, n);
    close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    return {WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st), err};
}

// The process id keeps test programs running side by side out of each other's files.
std::string scratch(const std::string &name)
{
    return work_dir() + "/mib_reader_" + std::to_string(getpid()) + "_" + name;
}

} // namespace

TEST(MibReader, SingleRecordIsOneNode)
{
    std::string b = mib_record(false, false, "iso", 1, 0, "");
    ASSERT_EQ(b.size(), 76u);
    mib_node *n = from_bytes(b);
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n->label, "iso");
    EXPECT_EQ(n->subid, 1u);
    EXPECT_EQ(n->type, 0);
    EXPECT_EQ(n->child_list, nullptr);
    EXPECT_EQ(n->next_peer, nullptr);
    EXPECT_EQ(n->back, nullptr);
    // An empty description in the record becomes a null pointer, not an empty string.
    EXPECT_EQ(n->description, nullptr);
    EXPECT_EQ(n->enums, nullptr);
    mib_free_tree(n);
}

TEST(MibReader, LinksFieldsAndEnumerations)
{
    mib_node *root = from_bytes(mib_file(sample_mib_tree()));
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->label, "ccitt");
    mib_node *iso = root->next_peer;
    ASSERT_NE(iso, nullptr);
    // Roots are chained like other siblings, so the second one points back at the first.
    EXPECT_EQ(iso->back, root);
    ASSERT_NE(iso->next_peer, nullptr);
    EXPECT_STREQ(iso->next_peer->label, "joint-iso-ccitt");
    EXPECT_EQ(iso->next_peer->subid, 2u);

    // Down from iso through org and dod to internet.
    mib_node *internet = iso->child_list->child_list->child_list;
    ASSERT_NE(internet, nullptr);
    EXPECT_STREQ(internet->label, "internet");
    EXPECT_EQ(iso->child_list->back, iso);
    // Down from internet through mgmt and mib-2 to system, taking the first child each time.
    mib_node *system = internet->child_list->child_list->child_list;
    ASSERT_STREQ(system->label, "system");
    /* A first child points at its parent, every later sibling at the one before. */
    mib_node *descr = system->child_list, *objid = descr->next_peer, *uptime = objid->next_peer;
    EXPECT_EQ(descr->back, system);
    EXPECT_EQ(objid->back, descr);
    EXPECT_EQ(uptime->back, objid);
    EXPECT_EQ(uptime->next_peer, nullptr);
    EXPECT_STREQ(descr->description, "A textual description of the entity.");
    EXPECT_EQ(descr->type, 2);
    EXPECT_EQ(uptime->type, 8);

    mib_node *priv = internet->child_list->next_peer;
    mib_node *corvane = priv->child_list->child_list;
    EXPECT_EQ(corvane->subid, 40123u);
    // From corvane through adapter and cvnhdwr to its first child, cvnhdwrNumPorts, and on to the
    // sibling after it.
    mib_node *state = corvane->child_list->child_list->child_list->next_peer;
    ASSERT_STREQ(state->label, "cvnhdwrState");
    ASSERT_NE(state->enums, nullptr);
    EXPECT_EQ(state->enums->value, 1);
    EXPECT_STREQ(state->enums->label, "up");
    ASSERT_NE(state->enums->next, nullptr);
    EXPECT_EQ(state->enums->next->value, 2);
    EXPECT_STREQ(state->enums->next->label, "down");
    EXPECT_EQ(state->enums->next->next, nullptr);
    mib_free_tree(root);
}

TEST(MibReader, EnumerationFlagOtherThanOneEndsTheList)
{
    // The flag of an item tells whether another one follows. The data ends right after this item,
    // so taking 2 or 0xFF for "more" would make the read fail.
    for (uint8_t flag : {0, 2, 0xFF}) {
        std::string b = mib_record(false, false, "n", 1, 3, "", 1) + mib_enum_item(flag, 7, "seven");
        mib_node *n = from_bytes(b);
        ASSERT_NE(n, nullptr) << int(flag);
        ASSERT_NE(n->enums, nullptr);
        EXPECT_EQ(n->enums->value, 7);
        EXPECT_STREQ(n->enums->label, "seven");
        EXPECT_EQ(n->enums->next, nullptr);
        mib_free_tree(n);
    }
    /* Only exactly 1 announces a list. */
    mib_node *n = from_bytes(mib_record(false, false, "n", 1, 3, "", 2));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->enums, nullptr);
    mib_free_tree(n);
}

TEST(MibReader, FullWidthLabelIsKeptAndTerminated)
{
    // Leaves no room for a terminator within the 64 characters, so the node has to supply one;
    // without it the comparison below would run past the label.
    std::string label(64, 'x');
    mib_node *n = from_bytes(mib_record(false, false, label, 9, 0, ""));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(std::string(n->label), label);
    mib_free_tree(n);
}

TEST(MibReader, EveryShortenedFileIsRefused)
{
    std::string b = mib_file(sample_mib_tree());
    // Starts at the empty file and stops one byte short of the whole. Cuts that fall between two
    // records are covered too: the flags read so far still promise more.
    for (size_t len = 0; len < b.size(); len++)
        EXPECT_EQ(mib_read_bytes(reinterpret_cast<const unsigned char *>(b.data()), len), nullptr)
            << "length " << len;
}

TEST(MibReader, FlagsThatDoNotMatchTheDataAreRefused)
{
    // The bytes either end before the flags and lengths are satisfied or go on after the tree is
    // complete. A lone root without flags is complete, so a single zero byte behind it is already
    // too much.
    struct Case {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"child announced, none follows", mib_record(true, false, "a", 1, 0, "")},
        {"peer announced, none follows", mib_record(false, true, "a", 1, 0, "")},
        {"enumerations announced, none follow", mib_record(false, false, "a", 1, 3, "", 1)},
        {"enumeration label longer than the file",
         mib_record(false, false, "a", 1, 3, "", 1) + mib_enum_item(0, 1, "abc").substr(0, 6)},
        {"description longer than the file", mib_record(false, false, "a", 1, 2, "desc").substr(0, 73)},
        {"bytes after the last record", mib_record(false, false, "a", 1, 0, "") + std::string(1, '\0')},
        {"second record after a lone root",
         mib_record(false, false, "a", 1, 0, "") + mib_record(false, false, "b", 2, 0, "")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(from_bytes(c.bytes), nullptr) << c.name;
}

TEST(MibReader, LongSiblingChainsAndDeepTreesLoad)
{
    // Large enough that a reader or a release routine recursing once per node would need 200000
    // stack frames. Both shapes are tried, since recursion could follow siblings or children.
    const size_t n = 200000;
    mib_node *peers = from_bytes(mib_long_peer_list(n));
    ASSERT_NE(peers, nullptr);
    size_t count = 0;
    const mib_node *last = nullptr;
    for (const mib_node *p = peers; p; p = p->next_peer, count++)
        last = p;
    EXPECT_EQ(count, n);
    // Subidentifiers count from 0, so the last of n nodes has n - 1.
    EXPECT_EQ(last->subid, n - 1);
    mib_free_tree(peers);

    mib_node *deep = from_bytes(mib_deep_chain(n));
    ASSERT_NE(deep, nullptr);
    count = 0;
    for (const mib_node *p = deep; p; p = p->child_list, count++)
        last = p;
    EXPECT_EQ(count, n);
    EXPECT_EQ(std::string(last->label), "n" + std::to_string(n - 1));
    mib_free_tree(deep);
}

TEST(MibReader, ReadMibTellsMissingFromMalformed)
{
    // Neither result value, so the 0 expected below must have been written by read_mib.
    int malformed = -1;
    EXPECT_EQ(read_mib(scratch("none").c_str(), &malformed), nullptr);
    EXPECT_EQ(malformed, 0);

    std::string bad = scratch("bad");
    write_file(bad, mib_record(true, false, "a", 1, 0, ""));
    EXPECT_EQ(read_mib(bad.c_str(), &malformed), nullptr);
    EXPECT_EQ(malformed, 1);

    std::string good = scratch("good");
    write_file(good, mib_file(sample_mib_tree()));
    // malformed still holds 1 from the bad file; success has to set it back to 0.
    mib_node *root = read_mib(good.c_str(), &malformed);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(malformed, 0);
    mib_free_tree(root);
    unlink(bad.c_str());
    unlink(good.c_str());
}

TEST(MibReader, InstalledFileLivesBelowTheProductRoot)
{
    EXPECT_EQ(compiled_mib_file(), fixture_path("/usr/qelprint/etc/sifter.cmib"));
}

TEST(InitMib, MissingFileEndsWithStatusTwo)
{
    std::string path = compiled_mib_file();
    // Were the file there, init_mib would load it and the child would end with 0 instead of 2.
    ASSERT_NE(access(path.c_str(), F_OK), 0) << "the fixture tree holds no compiled MIB";
    ChildResult r = in_child([] { init_mib(); });
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "Couldn't find " + path + " file\n");
}

TEST(InitMib, MalformedFileEndsWithStatusTwo)
{
    std::string bad = scratch("trunc");
    write_file(bad, mib_file(sample_mib_tree()).substr(0, 100));
    ChildResult r = in_child([&] { mib_init_from(bad.c_str()); });
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "Couldn't read " + bad + " file\n");
    unlink(bad.c_str());
}

TEST(InitMib, PrefixAndSuffixFromTheEnvironment)
{
    std::string good = scratch("env");
    write_file(good, mib_file(sample_mib_tree()));
    // The leading dot of PREFIX is dropped and a closing dot added unless there is one. An empty
    // PREFIX gives an empty prefix, not the standard one. For SUFFIX it counts that the variable
    // exists: even an empty value sets 1.
    struct Case {
        const char *prefix; /* null: unset */
        const char *suffix;
        const char *want_prefix;
        int want_suffix;
    } cases[] = {
        {nullptr, nullptr, "1.3.6.1.2.1.", 0},
        {".1.3.6.1.4.1", "", "1.3.6.1.4.1.", 1},
        {".1.3.6.1.4.1.", "1", "1.3.6.1.4.1.", 1},
        {"", nullptr, "", 0},
    };
    for (const Case &c : cases) {
        if (c.prefix)
            setenv("PREFIX", c.prefix, 1);
        else
            unsetenv("PREFIX");
        if (c.suffix)
            setenv("SUFFIX", c.suffix, 1);
        else
            unsetenv("SUFFIX");
        mib_free_tree(Mib);
        // Cleared so that the assertion after mib_init_from proves that this round loaded a tree.
        Mib = nullptr;
        mib_init_from(good.c_str());
        ASSERT_NE(Mib, nullptr);
        EXPECT_STREQ(Prefix, c.want_prefix) << (c.prefix ? c.prefix : "(unset)");
        EXPECT_EQ(Suffix, c.want_suffix);
        EXPECT_NE(Mib->printer, nullptr);
    }
    unsetenv("PREFIX");
    unsetenv("SUFFIX");
    mib_free_tree(Mib);
    Mib = nullptr;
    unlink(good.c_str());
}

TEST(InitMib, PrefixThatDoesNotFitIsRefused)
{
    // Too long a prefix is not cut; the standard one takes its place.
    mib_set_prefix(("." + std::string(200, '1')).c_str());
    EXPECT_STREQ(Prefix, "1.3.6.1.2.1.");
    // 126 digits and the closing dot make 127 characters, 128 bytes with the terminator, and are
    // kept whole.
    std::string fits = "." + std::string(126, '2');
    mib_set_prefix(fits.c_str());
    EXPECT_EQ(std::string(Prefix), std::string(126, '2') + ".");
    mib_set_prefix(nullptr);
}
