/* setlister run as an administrator runs it. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builders/pdd_builder.h"
#include "support/run.h"

namespace {

// Runs setlister as a child process and compares its output streams and exit status with text
// assembled here. The suite setup writes one definition, lister.b, which most tests reach either
// directly with -f or through a queue whose pdd entry names it. Expected listings are built from
// shared pieces (headers, padded names, option lines), so a change in layout is made in one place.
// Tests for errors and incomplete records add their own queues and definitions to the same fixture
// tree.
const std::string short_usage =
    "\nUSAGE:\n"
    "    setlister -q name [-b] [-c] [-j] [-l] [-w number]\n"
    "    setlister -f name [-b] [-c] [-j] [-l] [-w number]\n"
    "    setlister -h\n"
    "\nTry 'setlister -h' for more information\n\n";

// Compared byte for byte. Each line starts with its newline instead of ending with one, so a new
// line of help must follow the same pattern or the blank lines shift.
const std::string long_usage =
    "\nsetlister"
    "\n    Lists the printer queue settings defined in the printer definition"
    "\n    database (PDD) files. You can specify whether to display only banner"
    "\n    page related settings, only job related settings, or both."
    "\n    Only job related settings are displayed by default."
    "\n"
    "\n    Results can be displayed in the default horizontal format or in"
    "\n    long format."
    "\n"
    "\nUSAGE:"
    "\n    setlister -q name [-b] [-c] [-j] [-l] [-w number]"
    "\n    setlister -f name [-b] [-c] [-j] [-l] [-w number]"
    "\n    setlister -h"
    "\n"
    "\nOPTIONS:"
    "\n    -b" "\n       Display only banner related options." "\n"
    "\n    -c" "\n       Display in colon separated format." "\n"
    "\n    -f name" "\n       Specify the PDD filename." "\n"
    "\n    -h" "\n       Display this help and exit." "\n"
    "\n    -j" "\n       Display only job related options." "\n"
    "\n    -l" "\n       Display in long format." "\n"
    "\n    -q name" "\n       Specify the name of the printer queue." "\n"
    "\n    -w number" "\n       Specify the number of columns to be shown.  Specifying 100 shows"
    "\n       100 columns of text. The default width value is 79." "\n"
    "\nEXAMPLES:"
    "\n    1. This example displays the settings for the printer queue"
    "\n       \"test_q\"."
    "\n"
    "\n       $ setlister -q test_q"
    "\n"
    "\n    2. This example displays only banner related setting for the printer"
    "\n       queue \"test_q\"."
    "\n"
    "\n       $ setlister -q test_q -b"
    "\n"
    "\n    3. This example displays both the job and banner related setting for"
    "\n       the printer queue \"test_q\" in long format."
    "\n"
    "\n       $ setlister -q test_q -b -j -l"
    "\n\n";

// setlister looks here for a -f name with ".b" added, so "-f lister" reads lister.b from this
// folder.
std::string pdd_dir() { return fixture_path("/usr/qelprint/etc/printers/bin"); }

// Label and value get the same text. def is a zero-based index: 1 in {300, 600, 1200} marks 600 as
// the default, and an index past the end, such as 5 for two items, leaves no choice marked.
pdd::ListRecord list_of(const std::string &tag, int def, const std::vector<std::string> &values)
{
    pdd::ListRecord l;
    l.label = tag;
    l.tag = tag;
    l.defaultItem = def;
    for (const std::string &v : values) {
        pdd::ListItemRecord it;
        it.label = v;
        it.value = v;
        l.items.push_back(it);
    }
    return l;
}

// job and banner are comma-separated option tags; they decide which options a stream lists and in
// what order.
pdd::PddRecord stream_of(const std::string &key, const std::string &job,
                         const std::string &banner)
{
    pdd::PddRecord p;
    p.tag = key;
    p.init_sequence = job;
    p.banner_init_sequence = banner;
    return p;
}

/* A definition with list, number and string options and four data streams,
 * one of which (fax) is not listed. */
void write_lister_definition()
{
    pdd::NumberRecord copies;
    copies.tag = "pcl_copies";
    copies.min_range = 1;
    copies.max_range = 999;
    copies.default_number = 1;
    copies.number_type = 1;
    // No default text is set, so the listing shows "(default)" with nothing in front of it.
    pdd::StringRecord jobname;
    jobname.tag = "pcl_jobname";
    jobname.maximum_length = 20;
    // A menu named in a job list has no settings to show; it contributes just a blank pair of
    // newlines.
    pdd::MenuRecord main_menu;
    main_menu.tag = "main";
    main_menu.items = {"pcl_resolution"};
    pdd::PddBuilder b;
    // Each record covers a case. Names are shown without the part up to the underscore, and
    // noscore, having none, is shown whole. pcl_banner_page is in no stream's list, yet it is
    // expected among the PCL banner options. "none" leads to the "There are no" sentences. In the
    // gl list the empty name between two commas yields a blank pair, while the trailing comma
    // yields nothing.
    b.add(list_of("pcl_resolution", 1, {"300", "600", "1200"}))
        .add(copies)
        .add(jobname)
        .add(list_of("pcl_banner_page", 0, {"yes", "no"}))
        .add(list_of("noscore", 5, {"a", "b"}))
        .add(main_menu)
        .add(stream_of("pcl", "pcl_resolution,pcl_copies,pcl_jobname,noscore,main", "pcl_duplex"))
        .add(stream_of("ps", "none", "none"))
        .add(stream_of("fax", "pcl_copies", "pcl_copies"))
        .add(stream_of("gl", "pcl_copies,,pcl_jobname,", ""));
    // A failed assertion returns from this function only, not from its caller.
    ASSERT_TRUE(b.write(pdd_dir() + "/lister.b"));
}

std::string rule59() { return std::string(59, '-') + "\n"; }

// The margins are fixed, so the title's length changes the middle line but not the two rules.
std::string header(const std::string &title)
{
    return rule59() + ">>>>>>>>>>          " + title + "          <<<<<<<<<<\n" + rule59();
}

// Must stay above the headings: constants in one source file are initialised from top to bottom,
// and the headings copy this one.
const std::string dashes = "--------------------------\n";
// Starts with a newline, unlike the banner heading. That difference is part of the expected
// output.
const std::string job_head = "\n" + dashes + "\tJob Options\n" + dashes;
const std::string banner_head = dashes + "\tBanner Options\n" + dashes;
const std::string no_job = "\nThere are no JOB options for this emulation.\n\n";
const std::string no_banner = "\nThere are no BANNER options for this emulation.\n\n";

std::string pad(const std::string &name)
{
    // Fills the name to 25 characters and adds one space, so values start after 26 columns:
    // "copies" gets 19 spaces plus 1. A longer name gets just the single space; without the size
    // test the unsigned subtraction would wrap to a huge count.
    return name + std::string(name.size() < 25 ? 25 - name.size() : 0, ' ') + " ";
}

// Has to equal the width pad() produces, since wrapped choices line up under the first one.
const std::string indent(26, ' ');
const std::string copies_col = pad("copies") + "( min = 1,  max = 999, default = 1) \n\n";
const std::string jobname_col = pad("jobname") + "(default)\n\n";

/* The job part of every listed stream in column format at a given
 * resolution line. */
std::string job_listing(const std::string &resolution, const std::string &noscore)
{
    // The second blank pair after noscore belongs to the menu, and the one between copies and
    // jobname in the GL part belongs to the empty name in that stream's list.
    return header("PCL options") + job_head + resolution + "\n\n" + copies_col + jobname_col +
           noscore + "\n\n" + "\n\n" + header("PostScript options") + no_job +
           header("GL options") + job_head + copies_col + "\n\n" + jobname_col;
}

// argv includes the program name as its first element, just as the child receives it.
RunResult run(std::vector<std::string> argv)
{
    RunSpec s;
    s.argv = std::move(argv);
    return run_program(s);
}

class Setlister : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so a single test picked by a filter still
    // finds lister.b.
    static void SetUpTestSuite() { write_lister_definition(); }
};

TEST_F(Setlister, ListingFormats)
{
    const std::string res = pad("resolution");
    // The one-line form. It also holds at width 40, because 26 columns plus "a, b" end at 30; the
    // narrower cases build their own.
    const std::string noscore = pad("noscore") + "a, b";
    // Width counts the 26 columns of the name. At 40, "300, " ends at 31 and "600 (default)" would
    // reach 44, so it moves to a new line; with its comma and space that line reaches 41, so 1200
    // moves too. At the default of 79 all three fit. At 27 even the first choice wraps, and widths
    // read as 0 must give the same result. Colon format marks the default with a star but leaves
    // jobname in column form.
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {"column", {}, job_listing(res + "300, 600 (default), 1200", noscore)},
        {"narrow wraps what does not fit", {"-w", "40"},
         job_listing(res + "300, \n" + indent + "600 (default), \n" + indent + "1200",
                     noscore)},
        {"every choice wraps at 27", {"-w", "27"},
         job_listing(res + "\n" + indent + "300, \n" + indent + "600 (default), \n" + indent +
                         "1200",
                     pad("noscore") + "\n" + indent + "a, \n" + indent + "b")},
        {"long", {"-l"},
         job_listing(res + "\n" + indent + "300\n" + indent + "600 (default)\n" + indent + "1200",
                     pad("noscore") + "\n" + indent + "a\n" + indent + "b")},
        {"width text without digits is 0", {"-w", "wide"},
         job_listing(res + "\n" + indent + "300, \n" + indent + "600 (default), \n" + indent +
                         "1200",
                     pad("noscore") + "\n" + indent + "a, \n" + indent + "b")},
        {"the most negative width wraps as 0", {"-w", "-2147483648"},
         job_listing(res + "\n" + indent + "300, \n" + indent + "600 (default), \n" + indent +
                         "1200",
                     pad("noscore") + "\n" + indent + "a, \n" + indent + "b")},
        {"colon", {"-c"},
         header("PCL options") + job_head + "resolution=300:*600:1200\n\n" + "copies=1-999:1\n\n" +
             jobname_col + "noscore=a:b\n\n" + "\n\n" + header("PostScript options") + no_job +
             header("GL options") + job_head + "copies=1-999:1\n\n" + "\n\n" + jobname_col},
        {"banner only", {"-b"},
         header("PCL options") + banner_head + pad("banner_page") + "yes (default), no\n\n" +
             "\n\n\n\n\n\n" + header("PostScript options") + no_banner + header("GL options") +
             banner_head + "\n\n\n\n\n\n"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> argv = {"setlister", "-f", "lister"};
        // The case's options follow "-f lister", so an empty list tests the defaults.
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        RunResult r = run(argv);
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, "") << c.name;
        EXPECT_EQ(r.status, 0) << c.name;
    }
}

TEST_F(Setlister, JobAndBannerPerStreamJobFirst)
{
    // The switches are given banner first and -c last, to show that their order affects neither
    // the sequence of the parts nor the format.
    RunResult r = run({"setlister", "-b", "-j", "-f", "lister", "-c"});
    std::string pcl = header("PCL options") + job_head + "resolution=300:*600:1200\n\n" +
                      "copies=1-999:1\n\n" + jobname_col + "noscore=a:b\n\n" + "\n\n" +
                      banner_head + "banner_page=*yes:no\n\n" + "\n\n\n\n\n\n";
    // With both parts requested, a stream of "none" prints both sentences and neither heading.
    std::string ps = header("PostScript options") + no_job + no_banner;
    std::string gl = header("GL options") + job_head + "copies=1-999:1\n\n" + "\n\n" +
                     jobname_col + banner_head + "\n\n\n\n\n\n";
    EXPECT_EQ(r.out, pcl + ps + gl);
    EXPECT_EQ(r.status, 0);
}

TEST_F(Setlister, QueueModeShowsTheModel)
{
    // The pdd entry carries the ".b" suffix, whereas -f takes the name without it.
    write_system_queue("slq", "pdd=lister.b\nprinter_type=LaserBeam 9\n");
    write_system_queue("slbare", "pdd=lister.b\n");
    // The expected listing comes from the program's own -f run, so this test checks only that
    // queue mode puts the model line in front of the same text.
    std::string listing = run({"setlister", "-f", "lister"}).out;
    RunResult r = run({"setlister", "-q", "slq"});
    EXPECT_EQ(r.out, "\nPrinter Model : LaserBeam 9 \n\n" + listing);
    EXPECT_EQ(r.status, 0);
    /* -d and -P name the queue too; the last one given wins */
    r = run({"setlister", "-d", "nosuch", "-P", "slbare"});
    // slbare has no printer_type; the model is then empty and the spaces on either side of it
    // remain.
    EXPECT_EQ(r.out, "\nPrinter Model :  \n\n" + listing);
    EXPECT_EQ(r.status, 0);
}

TEST_F(Setlister, Errors)
{
    write_system_queue("slnopdd", "printer_type=X\n");
    write_system_queue("slgone", "pdd=gone.b\n");
    write_file(pdd_dir() + "/empty.b", "");
    // The length is given explicitly because the literal contains NUL bytes; without it the string
    // would end after its first byte.
    write_file(pdd_dir() + "/junk.b", std::string("\x09\x00\x00\x00", 4));
    const std::string vqd = fixture_path("/usr/spool/qel/spoolkit/vir_queues");
    const std::string reasons_tail =
        "\t- The above file name is misspelled in the virtual queue file.\n"
        "\t- The above file may be corrupt.\n";
    // The message must return all 3000 characters, so neither the lookup nor the message may cut
    // the name short.
    std::string long_queue(3000, 'q');
    // Every case ends with 255, even -h, which also wins over a valid -f. -r gives the usage text
    // alone, while the unknown -z has a getopt message before it. Parsing stops at the first plain
    // word, so in "x -f lister" the -f is never seen. -x adds a line with the path that was tried:
    // a queue q is looked up as q/.q under the queue folder.
    RunCase cases[] = {
        {"no options", {"setlister"}, "", "", short_usage, 255},
        {"refused -r", {"setlister", "-f", "lister", "-r"}, "", "", short_usage, 255},
        {"unknown option", {"setlister", "-z"}, "", "",
         "setlister: invalid option -- 'z'\n" + short_usage, 255},
        {"missing argument", {"setlister", "-w"}, "", "",
         "setlister: option requires an argument -- 'w'\n" + short_usage, 255},
        {"help", {"setlister", "-h", "-f", "lister"}, "", "", long_usage, 255},
        {"both", {"setlister", "-q", "a", "-f", "b"}, "", "",
         short_usage + "Options [ -d|-f ] are mutually exclusive, use one option only.\n\n", 255},
        {"words after the first non-option are ignored", {"setlister", "x", "-f", "lister"}, "",
         "", short_usage, 255},
        {"no queue", {"setlister", "-q", "nosuch"}, "", "",
         short_usage + "ERROR: Queue Name [ nosuch ] does not exist.\n\n", 255},
        {"no queue, debug", {"setlister", "-x", "-q", "nosuch"}, "", "",
         short_usage + "ERROR: Queue Name [ nosuch ] does not exist.\n\n" + "setlister: '" + vqd +
             "/nosuch/.nosuch' File not found\n\n",
         255},
        {"long queue name", {"setlister", "-q", long_queue}, "", "",
         short_usage + "ERROR: Queue Name [ " + long_queue + " ] does not exist.\n\n", 255},
        {"no pdd key", {"setlister", "-q", "slnopdd"}, "", "",
         "\n\nsetlister:  ERROR\n\tMissing 'pdd' field in " + vqd + "/slnopdd/.slnopdd\n\n", 255},
        {"queue's pdd absent", {"setlister", "-q", "slgone"}, "", "",
         short_usage + "ERROR: PDD File [ gone.b ] does not exist.\n\n", 255},
        {"pdd absent, debug", {"setlister", "-x", "-f", "nosuch"}, "", "",
         short_usage + "ERROR: PDD File [ nosuch ] does not exist.\n\n" + "setlister: '" +
             pdd_dir() + "/nosuch.b' File not found\n\n",
         255},
        {"empty definition", {"setlister", "-f", "empty"}, "", "",
         "\n\nsetlister:  ERROR\n\nPossible reasons:\n\t- File not found: " + pdd_dir() +
             "/empty.b.\n" + reasons_tail,
         255},
        {"no readable record", {"setlister", "-f", "junk"}, "", "",
         "\n\nsetlister:  ERROR\n\nPossible reasons:\n\t- File not found: " + pdd_dir() +
             "/junk.b.\n" + reasons_tail,
         255},
    };
    for (const RunCase &c : cases) {
        RunResult r = run(c.argv);
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name;
    }
}

/* Records that lack strings their kind uses: no listing crashes on them. */
TEST_F(Setlister, RecordsWithMissingStrings)
{
    pdd::PddBuilder b;
    /* a list whose second item has a label only, so no value */
    pdd::ListRecord l = list_of("pv_paper", 1, {});
    // The head announces two items, so exactly two item records have to follow it directly.
    b.raw(pdd::list_head(l, 2));
    pdd::ListItemRecord a4;
    a4.value = "A4";
    b.add(a4);
    // The missing value prints as empty but keeps its place and its mark, hence "A4,  (default)"
    // in the expected text.
    b.raw(pdd::le32(pdd::REC_LIST_ITEM) + pdd::string_block({"label"}));
    /* a data stream of a name and a job list only, and one of a name only */
    b.raw(pdd::le32(pdd::REC_PDD) + pdd::string_block({"pv", "pv_paper"}) + pdd::le32(0) +
          pdd::le32(0) + pdd::le32(0));
    // Without any job list the heading is printed with nothing under it, unlike a list of "none",
    // which replaces the heading with a sentence.
    b.raw(pdd::le32(pdd::REC_PDD) + pdd::string_block({"qvrx"}) + pdd::le32(0) + pdd::le32(0) +
          pdd::le32(0));
    ASSERT_TRUE(b.write(pdd_dir() + "/sparse.b"));
    RunResult r = run({"setlister", "-f", "sparse", "-j", "-b"});
    EXPECT_EQ(r.out, header("Pictova options") + job_head + pad("paper") + "A4,  (default)\n\n" +
                         banner_head + "\n\n\n\n\n\n" + header("QVRX options") + job_head +
                         banner_head + "\n\n\n\n\n\n");
    EXPECT_EQ(r.status, 0);
}

TEST_F(Setlister, FailedWriteEndsWith255)
{
    // Writes to /dev/full fail with "no space left". The shell redirects standard output alone, so
    // the error message can still be captured, and it passes on setlister's exit status as its
    // own.
    RunResult r = run({"/bin/sh", "-c", program_path("setlister") + " -f lister >/dev/full"});
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("setlister"), std::string::npos);
}

} // namespace
