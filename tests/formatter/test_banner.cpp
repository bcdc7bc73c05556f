/* Banner decisions, banner files and banner programs. */
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "common/paths.h"
#include "formatter/banner.h"
#include "fwtest.h"
#include "queuedef/queuedef.h"
#include "support/capture.h"

namespace {

// Where the plain banner names are looked up; the tests put their own files in it.
const std::string banners = QEL_BANNERS_DIR;

typedef std::vector<std::pair<std::string, std::string>> Options;

/* A run of the queue bq on data stream pcl with the given definition. */
fw_run banner_run(const Options &opts, int banner = 1, bool user_copy = false)
{
    // The option table is global, so whatever an earlier test left must go first.
    clear_options();
    for (auto &kv : opts)
        option_add(kv.first.c_str(), kv.second.c_str());
    fw_run run;
    run.invoked = "formwright";
    run.have_queue = true;
    run.queue = "bq";
    run.data_stream = "pcl";
    run.banner = banner;
    run.user_copy = user_copy;
    // Read from the table, so this has to come after the options are added. Tests that give no
    // locale see "en" reach the banner program.
    run.locale = option_value("locale");
    return run;
}

struct Outcome {
    // Neither 0 nor 255, the two results the steps give, so a step that never ran cannot pass for
    // one that did.
    int status = -1;
    std::string out, err, trace;
};

/* What a banner step writes on descriptors 1 and 2 and in the trace. */
template <typename F>
Outcome outcome(F f)
{
    Outcome o;
    // The captures are nested, so one run of f fills all three texts. The trace is taken
    // innermost, at debug level 2, and both descriptors are restored by the time the result is
    // returned.
    o.err = capture_fd(2, [&] {
        o.out = capture_fd(1, [&] { o.trace = capture_debug([&] { o.status = f(); }, 2); });
    });
    return o;
}

std::string work_file(const std::string &name) { return work_dir() + "/banner_" + name; }

/* A banner program: a shell script with the given body and mode. */
std::string script(const std::string &name, const std::string &body, mode_t mode = 0755)
{
    std::string path = work_file(name);
    write_file(path, "#!/bin/sh\n" + body);
    // Set with chmod after writing, so the mode is exactly the one asked for, whatever the umask.
    // This matters for 0645.
    chmod(path.c_str(), mode);
    return path;
}

/* A program that prints each argument between brackets and exits. */
std::string echo_program(const std::string &name, int status)
{
    // "$@" keeps each argument whole, and the brackets show where it begins and ends. A title with
    // blanks thus prints as one item, and an empty argument would show as [].
    return script(name, "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\nexit " +
                            std::to_string(status) + "\n");
}

// Sets just the path and skips fw_banner_decide, so the print step is tested on its own and can be
// given paths the decision would refuse.
Outcome print_with(fw_run &run, const std::string &path)
{
    fw_banner b;
    b.path = path;
    return outcome([&] { return fw_banner_print(run, b); });
}

} // namespace

TEST(BannerDecide, ChoosesStreamFieldAndPath)
{
    // Only their presence matters for the decision; the contents are not read here.
    write_file(banners + "/page.pcl", "P");
    write_file(banners + "/other.pcl", "O");
    write_file(banners + "/page.ps", "S");
    // A name with a slash that does not start at the root is refused with this text, for system
    // and user definitions alike.
    const std::string slash_error = "\nformwright: Banner File name Error!\n\n"
                                    "Banner Program : sub/page.ps\n\n"
                                    "The banner program is not a fully qualified path and has a "
                                    "'/' in it.\nSorry banner Page will NOT be printed.\n\n";
    // For a user's own queue definition, absolute paths and ".." are refused, so a banner can only
    // come from the banner directory itself. ".." needs its own rule, since it has no slash and
    // does exist there.
    auto user_error = [](const std::string &name) {
        return "\nformwright: Banner File name Error!\n\nBanner Program : " + name + "\n\n" +
               "A user's queue definition may only name a banner in the banner directory.\n" +
               "Sorry banner Page will NOT be printed.\n\n";
    };
    const Options allowed = {{"pcl_banner_page", "yes"}};
    // Adds a row's options to the one that permits a banner page at all.
    auto with = [&allowed](Options more) {
        Options o = allowed;
        o.insert(o.end(), more.begin(), more.end());
        return o;
    };
    // In the banner_type row the permission is set under pcl, yet the file comes from
    // ps_banner_file and the run's data stream becomes ps. Nothing here creates /opt/x/page, and
    // that row still expects 0: whether an absolute path exists is left to the print step. A name
    // not found keeps the path that was tried, while a refused name leaves the path empty.
    struct {
        const char *name;
        Options opts;
        bool user_copy;
        int status;
        std::string field, stream, path, err;
    } rows[] = {
        {"default banner", with({{"pcl_banner_file", "page.pcl"}}), false, 0, "banner_file", "pcl",
         banners + "/page.pcl", ""},
        {"print default no: the other banner",
         with({{"pcl_banner_print_default", "no"}, {"pcl_banner_file", "page.pcl"},
               {"pcl_banner_other_file", "other.pcl"}}),
         false, 0, "banner_other_file", "pcl", banners + "/other.pcl", ""},
        {"print default yes: the banner file",
         with({{"pcl_banner_print_default", "yes"}, {"pcl_banner_file", "page.pcl"},
               {"pcl_banner_other_file", "other.pcl"}}),
         false, 0, "banner_file", "pcl", banners + "/page.pcl", ""},
        {"banner_type names the stream of the keys",
         with({{"banner_type", "ps"}, {"ps_banner_file", "page.ps"}, {"pcl_banner_file", "x"}}),
         false, 0, "banner_file", "ps", banners + "/page.ps", ""},
        {"one blank falls back to the banner file",
         with({{"pcl_banner_print_default", "no"}, {"pcl_banner_other_file", " "},
               {"pcl_banner_file", "page.pcl"}}),
         false, 0, "banner_other_file", "pcl", banners + "/page.pcl", ""},
        {"absolute path used unchanged", with({{"pcl_banner_file", "/opt/x/page"}}), false, 0,
         "banner_file", "pcl", "/opt/x/page", ""},
        {"relative path refused", with({{"pcl_banner_file", "sub/page.ps"}}), false, 255,
         "banner_file", "pcl", "", slash_error},
        {"no such banner", with({{"pcl_banner_file", "nothing.pcl"}}), false, 255, "banner_file",
         "pcl", banners + "/nothing.pcl",
         "\nformwright: '" + banners + "/nothing.pcl' 1. File not found\n\n"},
        {"no banner named", with({}), false, 255, "banner_file", "pcl", banners + "/",
         "\nformwright: '" + banners + "/' 1. File not found\n\n"},
        {"user copy: plain name", with({{"pcl_banner_file", "page.pcl"}}), true, 0, "banner_file",
         "pcl", banners + "/page.pcl", ""},
        {"user copy: absolute path refused", with({{"pcl_banner_file", "/bin/sh"}}), true, 255,
         "banner_file", "pcl", "", user_error("/bin/sh")},
        {"user copy: parent folder refused", with({{"pcl_banner_file", ".."}}), true, 255,
         "banner_file", "pcl", "", user_error("..")},
        {"user copy: relative path", with({{"pcl_banner_file", "sub/page.ps"}}), true, 255,
         "banner_file", "pcl", "", slash_error},
    };
    for (auto &r : rows) {
        // Built anew for each row, because the decision may change the run's data stream.
        fw_run run = banner_run(r.opts, 1, r.user_copy);
        fw_banner b;
        Outcome o = outcome([&] { return fw_banner_decide(run, b); });
        EXPECT_EQ(o.status, r.status) << r.name;
        EXPECT_EQ(o.err, r.err) << r.name;
        EXPECT_EQ(o.out, "") << r.name;
        EXPECT_EQ(b.field, r.field) << r.name;
        EXPECT_EQ(run.data_stream, r.stream) << r.name;
        EXPECT_EQ(b.path, r.path) << r.name;
        if (!r.err.empty()) {
            // The trace may open the message differently, so only the text after its first line is
            // looked for. For a refused name that begins with the blank line before "Banner
            // Program".
            EXPECT_NE(o.trace.find(r.err.substr(r.err.find('\n', 1))), std::string::npos)
                << r.name;
        }
    }
}

TEST(BannerDecide, Traces)
{
    const std::string warning = "\nWARNING:\n\n"
                                "There is a conflict between the \"pcl_banner_page\" tag and the "
                                "command line.\n"
                                "The Command line specifies -b flag and pcl_banner_page = no.\n\n"
                                "To print the banner page the following conditions should be "
                                "met:\n\n"
                                " pcl_banner_page=yes \n       and\n"
                                " -b command line option\n\n"
                                " Therefore, the banner page will NOT PRINTED.\n\n";
    const std::string head = "banner_page_tag = pcl_banner_page\n";
    struct {
        const char *name;
        Options opts;
        // 0 stands for a command line without -b. Even with pcl_banner_page = no that is not a
        // conflict: the step succeeds and goes no further than naming the other banner.
        int banner;
        int status;
        std::string trace;
    } rows[] = {
        {"refused: only the warning", {{"pcl_banner_page", "no"}, {"pcl_banner_file", "x"}}, 1,
         255, warning},
        {"without -b only the field", {{"pcl_banner_page", "no"}}, 0, 0,
         head + "Which Banner to use = banner_other_file\n"},
        {"blank field",
         {{"pcl_banner_page", "yes"}, {"pcl_banner_file", " "}},
         1, 255,
         head + "Which Banner to use = banner_file\nbanner_program_field = pcl_banner_file\n" +
             "pcl_banner_file is \" \", trying default.\nbanner_prog =  \n" +
             "It is the default banner, look in: " + banners + "/ \n" + "\nERROR !!\n\n" +
             "File not found: " + banners + "/ \n\n" +
             "   The banner program file was not found.\n" +
             "   Sorry, the banner Page will NOT be printed.\n" +
             "   cleaning up and exiting with error\n"},
    };
    for (auto &r : rows) {
        // In the blank field row the default tried is the same blank field, so the name stays " "
        // and the path looked up ends in "/ ". This differs from a blank banner_other_file, which
        // has banner_file to fall back on.
        fw_run run = banner_run(r.opts, r.banner);
        fw_banner b;
        Outcome o = outcome([&] { return fw_banner_decide(run, b); });
        EXPECT_EQ(o.status, r.status) << r.name;
        EXPECT_EQ(o.trace, r.trace) << r.name;
        // The conflict is told in the trace alone, and standard error stays empty.
        if (r.trace == warning) {
            EXPECT_EQ(o.err, "") << r.name;
        }
    }
    EXPECT_EQ(capture_debug([] { fw_banner_trace_init_sequence(""); }, 2),
              "\nThe banner init sequence field was BLANK.\n");
    EXPECT_EQ(capture_debug([] { fw_banner_trace_init_sequence("a,b"); }, 2),
              "\nThe banner init sequence field: \n\ta,b\n");
}

TEST(BannerPrint, CopiesTheBannerFile)
{
    std::string page(200000, '\0');
    // 13 is odd, so i * 13 runs through all 256 byte values, zero included. A copy that treated
    // the page as text would cut it or change it. The 200000 bytes are not a multiple of 4096, so
    // the last block is a partial one.
    for (size_t i = 0; i < page.size(); i++)
        page[i] = static_cast<char>(i * 13);
    const std::string path = work_file("page.pcl");
    write_file(path, page);
    fw_run run = banner_run({{"pcl_execute_banner", "no"}});
    Outcome o = print_with(run, path);
    EXPECT_EQ(o.status, 0);
    // Compared with EXPECT_TRUE so that a failure does not print both 200000-byte strings.
    EXPECT_TRUE(o.out == page);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.trace, "BANNER is requested using the -b option.\n\tGot the execute_banner flag\n"
                       "\tThe banner file has been successfully printed.\n");
    EXPECT_EQ(run.banner_status, 0);

    const std::string dangling = work_file("dangling.pcl");
    // symlink fails if the name exists, so a link left by an earlier run is removed first.
    unlink(dangling.c_str());
    // The link itself exists but its target does not. That gets past the test for a missing file
    // and fails at the open, which has its own message.
    ASSERT_EQ(symlink("/nonexistent/page", dangling.c_str()), 0);
    struct {
        const char *name;
        std::string path, err, trace_tail;
    } rows[] = {
        {"missing", "/nonexistent/page.pcl",
         "\nformwright : Banner File '/nonexistent/page.pcl' not found\n"
         "No Banner page to print. Bye.\n\nSorry there is no banner Page to print.\n\n",
         "\tBanner File '/nonexistent/page.pcl' not found\n\tNo Banner page to print. Bye.\n\n"
         "\tSorry there is no banner Page to print.\ncleaning up and exiting with error\n"},
        {"cannot be opened", dangling, "\nformwright: Can't Open " + dangling + "\n\n",
         "Can't Open banner file : " + dangling + "\ncleaning up and exiting with error\n"},
    };
    for (auto &r : rows) {
        Outcome f = print_with(run, r.path);
        EXPECT_EQ(f.status, 255) << r.name;
        EXPECT_EQ(f.out, "") << r.name;
        EXPECT_EQ(f.err, r.err) << r.name;
        // Sizes are unsigned: without this guard a trace shorter than the tail would make the
        // start position wrap round to a huge number, and substr would throw.
        ASSERT_GE(f.trace.size(), r.trace_tail.size()) << r.name;
        EXPECT_EQ(f.trace.substr(f.trace.size() - r.trace_tail.size()), r.trace_tail) << r.name;
    }

    /* a read that fails midway ends the page, not the run's closing codes */
    Outcome folder = print_with(run, work_dir());
    const std::string read_error =
        "\nformwright: Can't read the banner file " + work_dir() + ": Is a directory\n\n";
    // Pages not found or not opened give 255. Here the step still returns 0, so the run can go on
    // to its closing codes, and read_failed carries the error instead.
    EXPECT_EQ(folder.status, 0);
    EXPECT_TRUE(run.read_failed);
    EXPECT_EQ(folder.out, "");
    EXPECT_EQ(folder.err, read_error);
    ASSERT_GE(folder.trace.size(), read_error.size());
    EXPECT_EQ(folder.trace.substr(folder.trace.size() - read_error.size()), read_error);
}

TEST(BannerPrint, RunsTheProgramWithItsSevenArguments)
{
    const std::string prog = echo_program("echo3", 3);
    // Full of quotes, a command substitution, a wildcard and separators. It arrives unchanged only
    // if the program is started without a shell reading the line.
    const std::string title = "My \"job\" $(touch x); ls * `id` 'a b'";
    struct {
        const char *name;
        Options opts;
        // Whether the run has a title, a user and a host. Missing values must arrive as "-", so
        // the later arguments keep their places.
        bool titled, user, host;
        std::string out;
    } rows[] = {
        {"every value given, unchanged",
         {{"printer_desc", "Floor 2; $HOME"}, {"pcl_banner_paper_size", "a4"}, {"locale", "fr_FR"}},
         true, true, true,
         "[" + title + "]\n[alice smith]\n[host one]\n[bq]\n[Floor 2; $HOME]\n[a4]\n[fr_FR]\n"},
        {"nothing given", {}, false, false, false, "[-]\n[-]\n[-]\n[bq]\n[-]\n[-]\n[en]\n"},
    };
    for (auto &r : rows) {
        Options opts = r.opts;
        opts.push_back({"pcl_execute_banner", "yes"});
        fw_run run = banner_run(opts);
        if (r.titled) {
            run.title = title;
            // The run carries the title in both forms. The program gets the text of the quoted one
            // without the outer quotes, while the quotes inside the title stay.
            run.quoted_title = "\"" + title + "\"";
        }
        run.have_user = r.user;
        run.user = r.user ? "alice smith" : "";
        run.have_host = r.host;
        run.host = r.host ? "host one" : "";
        Outcome o = print_with(run, prog);
        EXPECT_EQ(o.status, 0) << r.name;
        EXPECT_EQ(o.out, r.out) << r.name;
        EXPECT_EQ(o.err, "") << r.name;
        // The program's exit status 3 is kept here, apart from the step's own result, which is 0
        // because the program ran to its end.
        EXPECT_EQ(run.banner_status, 3) << r.name;
    }
}

TEST(BannerPrint, ProgramTraceAndTextsInTheBannerEncoding)
{
    const std::string prog = echo_program("echo0", 0);
    const std::string desc = "二階のプリンタ", title = "印刷ジョブ";
    // Converted by iconv directly, so the expected bytes do not come from the formatter's own
    // conversion.
    const std::string sjis_desc = iconv_of("UTF-8", "SJIS", desc);
    // iconv_of returns an empty text on failure, and the comparisons below would then be made
    // against nothing.
    ASSERT_FALSE(sjis_desc.empty());
    fw_run run = banner_run({{"pcl_execute_banner", "yes"},
                             {"printer_desc", desc},
                             {"pcl_banner_paper_size", "a4"},
                             {"locale", "ja_JP.UTF-8"}});
    /* the frame has converted the quoted title already */
    run.title = title;
    // The plain title stays in UTF-8 while the quoted one is in SJIS. A second conversion of the
    // title, or use of the plain one, would therefore show in the program's output.
    run.quoted_title = "\"" + iconv_of("UTF-8", "SJIS", title) + "\"";
    run.have_user = true;
    run.user = "u";
    Outcome o = print_with(run, prog);
    EXPECT_EQ(o.status, 0);
    // Drops the first and last byte, the two quotes, to get what the program should receive.
    const std::string sjis_title = run.quoted_title.substr(1, run.quoted_title.size() - 2);
    EXPECT_EQ(o.out, "[" + sjis_title + "]\n[u]\n[-]\n[bq]\n[" + sjis_desc + "]\n[a4]\n" +
                         "[ja_JP.UTF-8]\n");
    EXPECT_EQ(run.banner_status, 0);
    // The description is put in quotes before the conversion, so the OLD LINE and NEW LINE entries
    // show them.
    const std::string quoted_desc = "\"" + desc + "\"";
    // In the command shown, the title and description stand in quotes and the other values do not.
    // That is only for the reader of the trace: the program gets its arguments one by one, without
    // those quotes.
    EXPECT_EQ(o.trace,
              "BANNER is requested using the -b option.\n\tGot the execute_banner flag\n"
              "        The execute_banner = YES.\n\tThe banner program exists.\n"
              "\tYes, the banner file exists and is executable, lets execute it.\n"
              "\tGot the execute_banner flag\n\tbanner_paper_size = a4\n"
              "\tThe banner_title is = " + title + "\n" +
              "\tThe quoted_banner_title is = " + run.quoted_title + "\n" +
              "\nEncodeit ( ja_JP.UTF-8, is_banner=yes )\n"
              "Encodeit ( Converting from UTF-8 to SJIS )\n"
              "Encodeit ( OLD LINE = " + quoted_desc + " )\n" +
              "Encodeit ( NEW LINE = __ \"" + sjis_desc + "\" __ )\nEncodeit ( SUCCESS )\n\n" +
              "\tRun the following command:\n\t\t" + prog + " \"" + sjis_title + "\" u - bq \"" +
              sjis_desc + "\" a4 ja_JP.UTF-8\n");
}

/* An empty description is still converted (and traced), then shown as "-". */
TEST(BannerPrint, EmptyDescriptionIsConvertedThenDash)
{
    const std::string prog = echo_program("echo_desc", 0);
    fw_run run = banner_run({{"pcl_execute_banner", "yes"}, {"locale", "ja_JP.UTF-8"}});
    Outcome o = print_with(run, prog);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "[-]\n[-]\n[-]\n[bq]\n[-]\n[-]\n[ja_JP.UTF-8]\n");
    // The empty description is quoted before the conversion, so the old line is two quote marks
    // and not an empty text. The dash is put in after that.
    EXPECT_NE(o.trace.find("\nEncodeit ( ja_JP.UTF-8, is_banner=yes )\n"
                           "Encodeit ( Converting from UTF-8 to SJIS )\n"
                           "Encodeit ( OLD LINE = \"\" )\n"),
              std::string::npos)
        << o.trace;
}

TEST(BannerPrint, ProgramStatusesAndFailures)
{
    const std::string plain = work_file("plain.sh");
    write_file(plain, "#!/bin/sh\nexit 0\n");
    // Readable, but nobody may execute it.
    chmod(plain.c_str(), 0644);
    const std::string link = work_file("link.sh");
    unlink(link.c_str());
    // Permission is judged on the file the link leads to, not on the link's own mode, and the
    // message names the link.
    ASSERT_EQ(symlink(plain.c_str(), link.c_str()), 0);
    auto no_exec = [](const std::string &p) {
        return "\nformwright : No execute permissions on " + p +
               "\nSorry banner Page will NOT be printed.\n\n";
    };
    // Prints before it kills itself: what it wrote before the signal must still reach the output.
    const std::string killer = script("killer", "printf started\nkill -9 $$\n");
    const std::string badinterp = script("badinterp", "");
    // Overwrites the script just made with one whose interpreter does not exist. The file is there
    // and executable, but starting it fails with "No such file or directory", so the error comes
    // from the start and not from the earlier tests.
    write_file(badinterp, "#!/nonexistent/interpreter\n");
    chmod(badinterp.c_str(), 0755);
    struct {
        const char *name;
        std::string path;
        // The step's result is kept apart from the program's. A program that exits with 255 gives
        // 0 here and 255 in banner_status, while a signal or a failed start gives 255 here and
        // leaves banner_status at 0.
        int status;
        int banner_status;
        std::string out, err;
    } rows[] = {
        {"exit 255", echo_program("exit255", 255), 0, 255, "[-]\n[-]\n[-]\n[bq]\n[-]\n[-]\n[en]\n",
         ""},
        {"killed by a signal", killer, 255, 0, "started",
         "\nformwright: The banner program " + killer + " was ended by signal 9\n\n"},
        {"cannot be started", badinterp, 255, 0, "",
         "\nformwright: Can't run the banner program " + badinterp +
             ": No such file or directory\n\n"},
        {"missing", "/nonexistent/banner", 255, 0, "",
         "\nformwright: '/nonexistent/banner' 2. File not found\n\n"},
        {"others may execute, the owner not", script("others", "exit 0\n", 0645), 255, 0, "",
         no_exec(work_file("others"))},
        {"a link to a file nobody may execute", link, 255, 0, "", no_exec(link)},
    };
    for (auto &r : rows) {
        fw_run run = banner_run({{"pcl_execute_banner", "yes"}});
        // In the 0645 row the owner has no execute bit although others have one, so finding just
        // any execute bit on the file is not enough.
        Outcome o = print_with(run, r.path);
        EXPECT_EQ(o.status, r.status) << r.name;
        EXPECT_EQ(run.banner_status, r.banner_status) << r.name;
        EXPECT_EQ(o.out, r.out) << r.name;
        EXPECT_EQ(o.err, r.err) << r.name;
        if (r.status == 255) {
            const std::string tail = "cleaning up and exiting with error\n";
            EXPECT_EQ(o.trace.substr(o.trace.size() - tail.size()), tail) << r.name;
        }
    }
}

TEST(BannerPrint, ProgramGetsOnlyTheStandardDescriptorsAndDefaultSignals)
{
    write_system_queue("bq_fd", "ds_list=pcl\n");
    const std::string trace = work_file("fd.trace"), job = work_file("fd.job");
    write_file(job, "job");
    // Prints what each descriptor of the shell leads to. yes then writes until head has gone and
    // relies on SIGPIPE to end quietly; with the signal ignored it would complain on standard
    // error.
    const std::string prog =
        script("fds", "for f in /proc/$$/fd/*; do readlink \"$f\"; done\nyes | head -n 1\n");
    // -t and -f name real files, so the run has more than the standard descriptors open when the
    // program starts.
    std::vector<std::string> args = {"formwright", "-q", "bq_fd", "-t", trace, "-f", job, "-b"};
    std::vector<char *> argv;
    // The pointers lead into the strings of args, which must neither change nor go away while argv
    // is in use.
    for (auto &a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);

    /* the run ignores SIGPIPE for itself, not for the banner program */
    sighandler_t old = signal(SIGPIPE, SIG_IGN);
    // In glibc 0 makes getopt start over completely, which is needed because other tests in this
    // process may have parsed a command line.
    optind = 0;
    fw_run run;
    ASSERT_EQ(fw_parse_command_line(run, static_cast<int>(args.size()), argv.data()), FW_CONTINUE);
    // Drops the options left by the command line and the queue definition, so that only the one
    // below counts.
    clear_options();
    option_add("pcl_execute_banner", "yes");
    run.data_stream = "pcl";
    fw_banner b;
    b.path = prog;
    std::string err;
    std::string out = capture_fd(1, [&] {
        err = capture_fd(2, [&] { EXPECT_EQ(fw_banner_print(run, b), 0); });
    });
    fw_end_run(run);
    // Put back after the run has ended, since the disposition belongs to the whole process.
    signal(SIGPIPE, old);
    // Neither the trace file nor the job file may appear among the descriptors the program listed.
    EXPECT_EQ(out.find(trace), std::string::npos) << out;
    EXPECT_EQ(out.find(job), std::string::npos) << out;
    // The single line from head, which shows that the pipeline ran to its end.
    EXPECT_NE(out.find("\ny\n"), std::string::npos) << out;
    EXPECT_EQ(err, "");
    // A global that outlives the run, so it is cleared for the tests that follow.
    debug = 0;
}
