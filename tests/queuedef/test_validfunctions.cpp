/* The named validation functions and the host entries they resolve. */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <climits>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/paths.h"
#include "queuedef/queuedef.h"
#include "support/capture.h"
#include "support/run.h"

namespace {

// Feeds text to the validation functions inside the test process and compares the return value and
// the exact message text with table rows. A row goes from run_cases() through check(), which
// captures descriptor 1 around the call. Tests that need files build their own folder first and
// remove it afterwards. The user and host lookups run in a second process: one test starts this
// same binary with a filter for the ValidNssChild suite and an environment variable, without which
// that suite skips itself.
struct Check {
    int result;
    std::string out;
};

/* A function's result and what it writes on the message stream. */
Check check(int (*f)(char *), const std::string &value, bool null = false)
{
    // The functions take a writable char *, so each call gets its own copy. For an empty value
    // &copy[0] still points at a terminating NUL, which keeps "empty text" and "null pointer"
    // apart as two different inputs.
    std::string copy = value;
    Check c{};
    // The function has to run inside the lambda, because only output written while capture_fd is
    // active ends up in c.out. The result is carried out through the reference capture.
    c.out = capture_fd(1, [&] { c.result = f(null ? nullptr : &copy[0]); });
    return c;
}

// One expected outcome. The name is used only to label a failure, and out is compared in full, so
// an empty string demands silence.
struct Case {
    const char *name;
    int (*f)(char *);
    std::string value;
    int result;
    std::string out;
};

void run_cases(const std::vector<Case> &cases)
{
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
    for (const Case &c : cases) {
        Check got = check(c.f, c.value);
        EXPECT_EQ(got.result, c.result) << c.name << " [" << c.value << "]";
        EXPECT_EQ(got.out, c.out) << c.name << " [" << c.value << "]";
    }
}

/* A scratch folder of this test with a regular file in it. */
std::string scratch(const char *name)
{
    // The name keeps the folders of different tests apart. Clearing leftovers first matters
    // because several rows depend on "new", "sub" and "tty9" being absent.
    std::string dir = work_dir() + "/valid-" + name;
    remove_tree(dir);
    make_dirs(dir);
    write_file(dir + "/afile", "x");
    return dir;
}

TEST(ValidFunctions, Paths)
{
    std::string d = scratch("paths");
    // valid_reg_path accepts a file that does not exist yet as long as its folder does: d/new
    // passes, while d/sub/x fails on the missing d/sub. valid_reg_file wants the file itself.
    // Empty text passes the first and fails the other two, in each case without a message.
    run_cases({
        {"reg_path empty", valid_reg_path, "", 1, ""},
        {"reg_path file", valid_reg_path, d + "/afile", 1, ""},
        {"reg_path new file", valid_reg_path, d + "/new", 1, ""},
        {"reg_path folder", valid_reg_path, d, 0, "ERROR: The file " + d + " is not a regular file.\n"},
        {"reg_path below root", valid_reg_path, "/no-such-file-here", 0,
         "ERROR: The file /no-such-file-here is not a fully specified path.\n"},
        {"reg_path relative", valid_reg_path, "rel/x", 0, "ERROR: The file rel/x is not a fully specified path.\n"},
        {"reg_path ends in slash", valid_reg_path, d + "/sub/", 0,
         "ERROR: The file " + d + "/sub/ is not a fully specified path.\n"},
        {"reg_path missing folder", valid_reg_path, d + "/sub/x", 0, "ERROR: The path " + d + "/sub does not exist.\n"},
        {"reg_path file as folder", valid_reg_path, d + "/afile/x", 0,
         "ERROR: The path " + d + "/afile is not a directory.\n"},
        {"reg_file empty", valid_reg_file, "", 0, ""},
        {"reg_file file", valid_reg_file, d + "/afile", 1, ""},
        {"reg_file missing", valid_reg_file, d + "/new", 0, "ERROR: The file " + d + "/new does not exist.\n"},
        {"reg_file folder", valid_reg_file, d, 0, "ERROR: The file " + d + " is not a regular file.\n"},
        {"char_path empty", valid_char_path, "", 0, ""},
        {"char_path device", valid_char_path, "/dev/null", 1, ""},
        {"char_path relative", valid_char_path, "dev/null", 0, "ERROR: The file dev/null is not a fully specified path.\n"},
        {"char_path missing", valid_char_path, d + "/tty9", 0, "ERROR: The file " + d + "/tty9 does not exist.\n"},
        {"char_path file", valid_char_path, d + "/afile", 0, "ERROR: The file " + d + "/afile is not a device file.\n"},
    });
    // A null pointer is treated like empty text: accepted by valid_reg_path, and met without a
    // message by valid_reg_file.
    EXPECT_EQ(check(valid_reg_path, "", true).result, 1);
    EXPECT_EQ(check(valid_reg_file, "", true).out, "");
    remove_tree(d);
}

TEST(ValidFunctions, TextsAndAddresses)
{
    // The hardware rows turn on length: "zz:not-a-mac" has twelve characters and passes, while
    // "0800090a0b0" has eleven and is refused. Empty text fails silently for addresses, but
    // valid_not_null reports it.
    run_cases({
        {"not_null text", valid_not_null, "x", 1, ""},
        {"not_null empty", valid_not_null, "", 0, "ERROR: You must specify something in this field.\n"},
        {"ip", valid_ip, "10.1.2.3", 1, ""},
        {"ip broadcast", valid_ip, "255.255.255.255", 0, "ERROR: Invalid IP address: 255.255.255.255\n"},
        {"ip words", valid_ip, "printer1", 0, "ERROR: Invalid IP address: printer1\n"},
        {"ip empty", valid_ip, "", 0, ""},
        {"hardware twelve", valid_hardware_addr, "zz:not-a-mac", 1, ""},
        {"hardware eleven", valid_hardware_addr, "0800090a0b0", 0, "ERROR: Invalid hardware address: 0800090a0b0\n"},
        {"hardware empty", valid_hardware_addr, "", 0, ""},
    });
    EXPECT_EQ(check(valid_not_null, "", true).result, 0);
}

TEST(ValidFunctions, BannerNames)
{
    // This is the folder the macro names, not a scratch folder, so whatever was in it is deleted
    // here.
    std::string dir = QEL_CVN_BANNERS_DIR;
    remove_tree(dir);
    make_dirs(dir);
    // Created as plain, then corporate, but expected in the message as corporate, then plain: the
    // listing must be sorted. The dot file exists too, yet it must be neither accepted nor listed.
    write_file(dir + "/plain", "");
    write_file(dir + "/corporate", "");
    write_file(dir + "/.hidden", "");
    // Stops before the list of names so that the last case can expect the same heading with
    // nothing under it.
    std::string refused = "ERROR: The banner fancy is not fully specified path or\n"
                          "one of the following standard banner pages:\n";
    run_cases({
        {"standard banner", valid_banner_file, "plain", 1, ""},
        {"hidden entry", valid_banner_file, ".hidden", 0,
         "ERROR: The banner .hidden is not fully specified path or\none of the following standard banner pages:\n"
         "\tcorporate\n\tplain\n"},
        {"unknown banner", valid_banner_file, "fancy", 0, refused + "\tcorporate\n\tplain\n"},
        {"full path", valid_banner_file, dir + "/plain", 1, ""},
        {"full path missing", valid_banner_file, dir + "/fancy", 0, "ERROR: The file " + dir + "/fancy does not exist.\n"},
    });
    /* A folder that cannot be listed accepts no name. */
    remove_tree(dir);
    run_cases({{"no banner folder", valid_banner_file, "fancy", 0, refused}});
}

TEST(ValidFunctions, TableHoldsTheTenNames)
{
    ValidFunct *table = getValidFunctArray();
    // The table is shared by the whole process, so its slots are saved here and copied back at the
    // end. Leaving the test early would skip that restore.
    std::vector<ValidFunct> saved(table, table + QD_VALID_FUNCT_SLOTS);
    initValidFunctionArray();
    // The second call must refill the same slots instead of appending. Appending would put a name
    // in slot 10, which is checked for null below.
    initValidFunctionArray();
    const char *names[] = {"valid_printer_host()", "valid_char_path()", "valid_reg_file()", "valid_reg_path()",
                           "valid_admin()", "valid_banner_file()", "valid_not_null()", "valid_ip()",
                           "valid_hardware_addr()", "valid_null_printer_host()"};
    // Position counts as well as content: slots 0 to 9 must follow this order, and the names
    // include the parentheses because lookups use them that way.
    for (int i = 0; i < 10; i++)
        EXPECT_STREQ(table[i].name, names[i]);
    EXPECT_EQ(table[10].name, nullptr);
    EXPECT_EQ(findValidFunct("valid_ip()"), valid_ip);
    EXPECT_EQ(findValidFunct("valid_null_printer_host()"), VALIDHOSTORNULLFUNCTNAME);
    EXPECT_EQ(findValidFunct("valid_printer_host()"), valid_printer_host);
    std::copy(saved.begin(), saved.end(), table);
}

/*
 * Users and hosts come from the fixture tree through nss_wrapper, which
 * has to be preloaded: the parent test runs this binary again.
 */
TEST(ValidFunctions, UsersAndHostsThroughNssWrapper)
{
    char self[PATH_MAX];
    // readlink does not terminate its result, so one byte is held back for the NUL. The assertion
    // stops a failed call (-1) from being used as an index.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    RunSpec child;
    child.argv = {self, "--gtest_filter=ValidNssChild.*"};
    child.users = true;
    child.env = {"QEL_NSS_CHILD=1"};
    RunResult r = run_program(child);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // Skipped tests leave the exit status at 0 and are not counted as passed, so only the count
    // proves that both child tests ran. It has to change when a test is added to or removed from
    // that suite.
    EXPECT_NE(r.out.find("[  PASSED  ] 2 tests"), std::string::npos) << r.out;
}

TEST(ValidNssChild, HostEntries)
{
    // Keeps an ordinary run of the whole binary from looking up fixture names without the wrapper.
    if (!getenv("QEL_NSS_CHILD"))
        GTEST_SKIP() << "run by UsersAndHostsThroughNssWrapper";
    struct {
        const char *text;
        const char *name; /* null: no entry */
        const char *address;
    } cases[] = {
        {"printer2", "printer2", "127.0.0.3"},
        {"127.0.0.2", "printer1", "127.0.0.2"},
        {"10.9.8.7", "10.9.8.7", "10.9.8.7"},
        {"no-such-printer", nullptr, nullptr},
        {"9.no-such", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    for (auto &c : cases) {
        HostEntry *h = createHostEntryFromString(c.text);
        if (!c.name) {
            EXPECT_EQ(h, nullptr) << c.text;
            // Also requires freeHostEntry to accept null. If an entry came back unexpectedly, it
            // is released here.
            freeHostEntry(h);
            continue;
        }
        ASSERT_NE(h, nullptr) << c.text;
        EXPECT_STREQ(h->name, c.name);
        EXPECT_EQ(h->aliases, nullptr);
        EXPECT_EQ(h->address_type, AF_INET);
        EXPECT_EQ(h->address_length, 4);
        ASSERT_NE(h->addresses, nullptr);
        struct in_addr a;
        // The address is stored as raw bytes, so it is copied into a properly aligned in_addr
        // before use.
        memcpy(&a, h->addresses[0], 4);
        EXPECT_STREQ(inet_ntoa(a), c.address);
        // The four address bytes are followed by a zero byte, and the address list holds one entry
        // before its null end.
        EXPECT_EQ(h->addresses[0][4], 0);
        EXPECT_EQ(h->addresses[1], nullptr);
        freeHostEntry(h);
    }
}

TEST(ValidNssChild, HostsAndUsers)
{
    if (!getenv("QEL_NSS_CHILD"))
        GTEST_SKIP() << "run by UsersAndHostsThroughNssWrapper";
    // The two host functions differ on empty text: valid_printer_host returns 0 and the other
    // returns 1, both silently. valid_admin does report an empty name, which leaves two spaces in
    // its message.
    run_cases({
        {"host name", valid_printer_host, "printer1", 1, ""},
        {"dotted quad", valid_printer_host, "10.9.8.7", 1, ""},
        {"unknown host", valid_printer_host, "no-such-printer", 0, "ERROR: Invalid printer hostname no-such-printer.\n"},
        {"unknown starting with a digit", valid_printer_host, "9.no-such", 0,
         "ERROR: Invalid printer hostname 9.no-such.\n"},
        {"empty host", valid_printer_host, "", 0, ""},
        {"host or nothing, empty", VALIDHOSTORNULLFUNCTNAME, "", 1, ""},
        {"host or nothing, host", VALIDHOSTORNULLFUNCTNAME, "printer2", 1, ""},
        {"host or nothing, unknown", VALIDHOSTORNULLFUNCTNAME, "nowhere", 0, "ERROR: Invalid printer hostname nowhere.\n"},
        {"user", valid_admin, "alice", 1, ""},
        {"unknown user", valid_admin, "mallory", 0, "ERROR: The user mallory does not exist on this system.\n"},
        {"empty user", valid_admin, "", 0, "ERROR: The user  does not exist on this system.\n"},
    });
}

} // namespace
