/*
 * Checks read_dbfile, which replaces the shared printer_table with the records of a text file:
 * address, port digit, get community and set community. Most cases write the bytes to the work
 * folder, read them back with stderr captured, and then compare messages, num_of_printers and the
 * sorted entries. The DbFile fixture switches name lookups off and empties the table after each
 * case. Cases that need lookups run in a second process of this same binary, started by
 * DbFileNames.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <climits>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "capture.h"
#include "discovery/discovery.h"
#include "support/run.h"

namespace {

// The prefix keeps these files apart from those of other tests in the shared work folder.
std::string db_path(const std::string &name)
{
    return work_dir() + "/dbfile_" + name;
}

/* Read a file's bytes back into the table; gives what went to stderr. */
std::string read_back(const std::string &name, const std::string &bytes, int *result = nullptr)
{
    std::string path = db_path(name);
    write_file(path, bytes);
    int r = 0;
    // Descriptor 2 is captured rather than a debug stream, because the complaints about bad lines
    // go to stderr.
    std::string err = capture_fd(2, [&] { r = read_dbfile(path.c_str()); });
    if (result)
        *result = r;
    return err;
}

// Without lookups the host name and model become the address text, so results do not depend on the
// machine's resolver. The table is global and would otherwise carry its records into the next
// case.
class DbFile : public ::testing::Test {
protected:
    void SetUp() override { ignore_name_resolution = 1; }
    void TearDown() override
    {
        ignore_name_resolution = 0;
        printer_table_clear(0);
    }
};

} // namespace

TEST_F(DbFile, GoodBadAndSkippedLines)
{
    // Starts at -1 so that the 0 expected below must come from read_dbfile.
    int result = -1;
    std::string err = read_back("mixed",
                                "# found printers\n"
                                "10.0.0.5 1 public private\n"
                                "\n"
                                " \t \n"
                                "10.0.0.6 12 public private\n"
                                "10.0.0.7\n"
                                "10.0.0.8 1\n"
                                "10.0.0.9 2 public\n"
                                "  10.0.1.1\t3  pub   priv extra tokens\n"
                                "#10.0.0.2 1 public public\n"
                                "printer1 1 public public\n"
                                "10.0.0.4 1 a b",
                                &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(err,
              "\nInvalid port specified on line 5\n"
              "Missing the printer port on line 6\n"
              "Missing the community name on line 7\n"
              "Missing the set community name on line 8\n");
    ASSERT_EQ(num_of_printers, 3);
    /* Fourth octet first: 10.0.1.1, 10.0.0.4, 10.0.0.5. */
    const printer_table_entry *e = printer_table[2];
    EXPECT_STREQ(e->ip, "10.0.0.5");
    // The port is kept as its character, not as a number, which is why a port has a single digit.
    EXPECT_EQ(e->address.port, '1');
    EXPECT_STREQ(e->adapter, "UNKNOWN");
    EXPECT_STREQ(e->hostname, "10.0.0.5");
    EXPECT_STREQ(e->model, "10.0.0.5");
    EXPECT_STREQ(e->get, "public");
    EXPECT_STREQ(e->set, "private");
    EXPECT_STREQ(printer_table[1]->ip, "10.0.0.4"); /* last line without a line end */
    EXPECT_STREQ(printer_table[0]->ip, "10.0.1.1");
    EXPECT_EQ(printer_table[0]->address.port, '3');
}

// The file does not bring everything back: adapter type, host name and model are lost, and the
// entries return with UNKNOWN and their address. Tokens after the fourth, such as a model with
// blanks, do no harm.
TEST_F(DbFile, WrittenTableReadsBack)
{
    ASSERT_EQ(add_printer("10.0.0.6", 1, "public", "public", 9, "six", "Optra"), 1);
    ASSERT_EQ(add_printer("10.0.1.5", 2, "get", "set", 21, "five", "T620 with blanks"), 1);
    std::string written = table_lines(0);
    EXPECT_EQ(read_back("normal", written), "");
    EXPECT_EQ(table_lines(0),
              "10.0.1.5         2 get        set        UNKNOWN              10.0.1.5                            10.0.1.5\n"
              "10.0.0.6         1 public     public     UNKNOWN              10.0.0.6                            10.0.0.6\n");

    /* The colon form is not read: each of its lines is one token. */
    std::string colon = table_lines(1);
    EXPECT_EQ(read_back("colon", colon),
              "Missing the printer port on line 1\nMissing the printer port on line 2\n");
    // The two earlier records are gone too: a read without one good line leaves an empty table.
    EXPECT_EQ(num_of_printers, 0);
}

TEST_F(DbFile, PrinterTextCannotForgeARecord)
{
    // Both the model and the host name carry a line end followed by a complete record. If those
    // line ends reached the file, reading it back would give extra entries or messages.
    std::string model = "T620\n10.6.6.6 1 evil evil\n";
    ASSERT_EQ(add_printer("10.0.0.5", 1, "public", "public", 21, "h\n10.7.7.7 1 x y", model.c_str()), 1);
    std::string written = table_lines(0);
    EXPECT_EQ(read_back("forged", written), "");
    ASSERT_EQ(num_of_printers, 1);
    EXPECT_STREQ(printer_table[0]->ip, "10.0.0.5");
}

TEST_F(DbFile, OverlongLinesAreRefusedWhole)
{
    /* A line past 1024 characters is an error line; its tail never becomes a line. */
    std::string fits = "10.0.0.5 1 public public ";
    // Pads the line to exactly 1024 characters, not counting the line end, the longest that is
    // accepted.
    fits += std::string(1024 - fits.size(), 'A');
    std::string bytes = fits + "\n" + "10.0.0.9 1 public public " + std::string(1100, 'A') +
                        " 10.6.6.6 1 evil evil\n" + "10.0.0.6 1 " + std::string(70000, 'g') +
                        " s\n" + std::string(3000, ' ') + "10.0.0.4 1 p q\n" + "10.0.0.7 1 p q\n" +
                        std::string(1000, '#') + "10.0.0.8 1 p q\n";
    EXPECT_EQ(read_back("long", bytes),
              "Line 2 is too long\nLine 3 is too long\nLine 4 is too long\n");
    ASSERT_EQ(num_of_printers, 2);
    EXPECT_STREQ(printer_table[0]->ip, "10.0.0.5");
    EXPECT_STREQ(printer_table[1]->ip, "10.0.0.7");
}

TEST_F(DbFile, MissingFileAndControlBytes)
{
    int result = 0;
    std::string missing = db_path("does-not-exist");
    std::string err = capture_fd(2, [&] { result = read_dbfile(missing.c_str()); });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(err, "Could not open " + missing + "\n");
    /* A folder opens for reading but cannot be read. */
    std::string folder = work_dir();
    err = capture_fd(2, [&] { result = read_dbfile(folder.c_str()); });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(err, "Could not open " + folder + "\n");

    static const char raw[] = "10.0.0.5 1 pu\0b x\r\n10.0.0.6\0 1 p q\n\xff\xfe 1 p q\n";
    // The explicit size keeps the NUL bytes inside the literal; building from the pointer alone
    // would stop at the first. The - 1 leaves out the literal's own terminator.
    std::string bytes(raw, sizeof raw - 1);
    EXPECT_EQ(read_back("binary", bytes, &result), "");
    EXPECT_EQ(result, 0);
    /* A token's text ends at a NUL byte; carriage returns are token bytes. */
    ASSERT_EQ(num_of_printers, 2);
    EXPECT_STREQ(printer_table[0]->get, "pu");
    EXPECT_STREQ(printer_table[0]->set, "x\r");
    EXPECT_STREQ(printer_table[1]->ip, "10.0.0.6");
}

/*
 * Name lookups come from the fixture tree through nss_wrapper, which has to
 * be preloaded: the parent test runs this binary again for the Nss cases.
 */
TEST(DbFileNames, LookupsThroughNssWrapper)
{
    char self[PATH_MAX];
    // readlink adds no NUL, so one byte is held back for the terminator written below.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    RunSpec child;
    child.argv = {self, "--gtest_filter=NssChild.*"};
    child.users = true;
    // Lets the NssChild cases run in the child; in an ordinary run of the whole binary they skip
    // themselves.
    child.env = {"QEL_NSS_CHILD=1"};
    RunResult r = run_program(child);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // Status 0 would also come from skipped cases or a filter that matches nothing, so the number
    // passed is checked too. Adding an NssChild case means changing the 2.
    EXPECT_NE(r.out.find("[  PASSED  ] 2 tests"), std::string::npos) << r.out;
}

TEST(NssChild, ReverseLookupNamesTheRecord)
{
    if (!getenv("QEL_NSS_CHILD"))
        GTEST_SKIP() << "run by DbFileNames";
    std::string err = read_back("names", "127.0.0.2 1 public public\n127.0.0.3 2 a b\n"
                                         "127.0.0.9 1 c d\n");
    EXPECT_EQ(err, "");
    ASSERT_EQ(num_of_printers, 3);
    EXPECT_STREQ(printer_table[0]->hostname, "printer1");
    EXPECT_STREQ(printer_table[0]->model, "printer1");
    EXPECT_STREQ(printer_table[1]->hostname, "printer2");
    // No name is found for this address, so its text stands in for the host name.
    EXPECT_STREQ(printer_table[2]->hostname, "127.0.0.9");

    // The same address that just gave printer1 must now stay a number, which shows that the flag
    // prevents the lookup.
    ignore_name_resolution = 1;
    read_back("names", "127.0.0.2 1 public public\n");
    ignore_name_resolution = 0;
    ASSERT_EQ(num_of_printers, 1);
    EXPECT_STREQ(printer_table[0]->hostname, "127.0.0.2");
    // These cases do not use the DbFile fixture, so they empty the table themselves.
    printer_table_clear(0);
}

TEST(NssChild, HostNamesResolve)
{
    if (!getenv("QEL_NSS_CHILD"))
        GTEST_SKIP() << "run by DbFileNames";
    struct in_addr a;
    // str2host returns 0 and fills the address in network order, or returns -1 for a name that
    // does not resolve.
    ASSERT_EQ(str2host("printer2", &a), 0);
    EXPECT_STREQ(inet_ntoa(a), "127.0.0.3");
    EXPECT_EQ(str2host("no-such-printer", &a), -1);
}
