/* formwright run as the interface script runs it. */
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "formatter/formatter.h"
#include "fwtest.h"
#include "support/capture.h"

namespace {

// The tests compare standard error as a whole with this text, so blanks and newlines count. Some
// errors add their own line behind it, and the message of a wrong option comes before it.
const std::string short_usage =
    "\nUSAGE:\n"
    "    formwright -q name [-f file] [-b] [-h host] [-p options] [-u user]\n"
    "                             [-s name] [ -d number -t file ]\n"
    "\nTry 'formwright -H' for more information\n\n";

// The help of -H goes to standard error too and ends with status 255, like the errors do.
const std::string long_usage =
    "\nformwright"
    "\n    Formats print jobs according to printer queue settings."
    "\n"
    "\n    This program is designed to be called by an interface"
    "\n    script when a print job is inserted into a printer queue."
    "\n    It reads the virtual queue definition file and prepends"
    "\n    the correct printer codes to the print job before sending"
    "\n    the print job to the printer."
    "\n"
    "\n    This program reads from either a file or standard input and"
    "\n    writes to standard output."
    "\n"
    "\nUSAGE:"
    "\n    formwright -q name [-f file] [-b] [-h host] [-p options] [-u user]"
    "\n       [-s name] [ -d number -t file ]\n"
    "\nOPTIONS:"
    "\n    -b" "\n       Prints the banner file." "\n"
    "\n    -d number" "\n       Specify the debug number. Valid options are 2 or 4." "\n"
    "\n    -f" "\n       Specify the input filename.  Use the specified filename"
    "\n       instead of standard input data." "\n"
    "\n    -h host" "\n       Specify the hostname of the printing host." "\n"
    "\n    -H" "\n       Display this help and exit." "\n"
    "\n    -p options" "\n       Specify the options to override the printer queue settings."
    "\n       Options are in the format of tag=value and should be enclosed"
    "\n       in quotation marks.  See [ setlister ] for a list of valid"
    "\n       queue options." "\n"
    "\n    -q name" "\n       Specify the name of the printer queue." "\n"
    "\n    -s name" "\n       Specify the job name that will be printed on the banner page." "\n"
    "\n    -t file" "\n       Specify the debug filename." "\n"
    "\n    -u user" "\n       Specify the current username." "\n"
    "\nEXAMPLES:"
    "\n    1. This example formats the file /etc/motd for the queue"
    "\n       \"test_pcl\"."
    "\n"
    "\n       $ formwright -q test_pcl -f /etc/motd"
    "\n"
    "\n    2. This example prints the default PostScript banner page"
    "\n       for the PostScript queue \"test_ps\". This example"
    "\n       uses the username \"admin\", the hostname \"localhost\" and the"
    "\n       job title \"My Print Job\"."
    "\n"
    "\n       $ formwright -q test_ps -f /etc/motd -b -u admin \\ "
    "\n                    -h localhost -s 'My Print Job'"
    "\n\n";

// A trace at level 2 starts with this banner once the input is open; at level 4 it is left out.
const std::string trace_head =
    "\n--------------------------- DEBUGGING OUTPUT ------------------------------\n\n";

// A queue's definition is a hidden file in a folder of the same name, so fw_tr is found at
// fw_tr/.fw_tr. The trace tests expect this path in formwright's own output.
std::string queue_path(const std::string &q)
{
    return fixture_path("/usr/spool/qel/spoolkit/vir_queues/" + q + "/." + q);
}

/* A pass-through queue in the system spool tree. */
void lay_passthrough(const std::string &q) { write_system_queue(q, "ds_list=passthrough\n"); }

// The tests share one work folder, so each puts its queue's name in front of its files.
std::string work_file(const std::string &name) { return work_dir() + "/" + name; }

/* A job of every byte value, without a final newline. */
std::string binary_job(size_t size)
{
    // Since 7 is odd, i * 7 runs through the 256 byte values before it repeats. The i / 251 part
    // shifts the pattern by one every 251 bytes, so a byte differs by 1 or 2 from the one 256
    // places further on. A block that is lost, doubled or swapped therefore shows up.
    std::string s(size, '\0');
    for (size_t i = 0; i < size; i++)
        s[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return s;
}

// The checks don't stop the loop, so one run reports each failing row by its name.
void check_cases(const std::vector<RunCase> &cases)
{
    for (const RunCase &c : cases) {
        RunResult r = run_program(run_spec(c.argv, c.in));
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name;
    }
}

/* Run a shell line with $0 set to the formwright binary. */
RunResult run_shell(const std::string &line, const std::string &shell = "/bin/sh")
{
    // The shell takes the first word after its -c line as $0. formwright then gets its full path
    // as its name, and that path is what its messages begin with.
    return run_program(run_spec({shell, "-c", line, program_path("formwright")}));
}

/* Exit status of formwright whose standard error is a pipe without reader. */
int status_with_stderr_unread(const std::vector<std::string> &args)
{
    int p[2];
    // The flag closes formwright's extra copies of the pipe at exec; the copy that dup2 puts on
    // descriptor 2 doesn't have the flag and stays.
    if (pipe2(p, O_CLOEXEC) != 0)
        return -1;
    close(p[0]); /* before the fork: no reader exists anywhere */
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    // fw_spawn sets SIGPIPE back to its default, so a program that did nothing about it would die
    // at its first message and give 128 + 13 = 141 here, not its own status.
    int st = fw_status_on(args, null, null, 60, p[1]);
    close(null);
    close(p[1]);
    return st;
}

/*
 * Pass-through of an n-byte job from a pipe whose writer has closed into a
 * pipe of out_size bytes that nobody reads until formwright has ended, as
 * cat ends there when the job fits.  0 when it ended with status 0, the
 * output pipe still out_size and holding the job; 20 no pipes, 21 it did
 * not end, 22 another status, 23 the pipe was raised, 24 other bytes.
 */
int passes_into_unread_pipe(const std::string &queue, size_t n, int out_size)
{
    std::string job = binary_job(n);
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
        return 20;
    // The whole job is written before any reader exists, so the input pipe must hold all n bytes
    // or the write would block for good. It is enlarged just when it is too small. The output pipe
    // has to take exactly the size asked for, as that size is compared again later.
    if ((fcntl(in[1], F_GETPIPE_SZ) < static_cast<int>(n) &&
         fcntl(in[1], F_SETPIPE_SZ, static_cast<int>(n)) < 0) ||
        fcntl(out[1], F_SETPIPE_SZ, out_size) != out_size ||
        write(in[1], job.data(), n) != static_cast<ssize_t>(n))
        return 20;
    // The writer's end is closed before formwright starts, so it meets the end of its input right
    // behind the job.
    close(in[1]);
    // out[0] stays open here but isn't read. A write to the pipe thus doesn't fail, but one beyond
    // its room blocks, and the ten seconds turn that into -1.
    int st = fw_status_on({"formwright", "-q", queue}, in[0], out[1], 10);
    close(in[0]);
    // The last writer has to go before the drain, or the read would wait for more and not see the
    // end.
    close(out[1]);
    // The order matters: -1 is also a status other than 0, so it is asked for first. The size and
    // the contents say something just when the run ended well.
    int code = st == -1                                 ? 21
               : st != 0                                ? 22
               : fcntl(out[0], F_GETPIPE_SZ) != out_size ? 23
               : fw_drain(out[0]) != job                ? 24
                                                        : 0;
    close(out[0]);
    return code;
}

} // namespace

TEST(FormwrightCommandLine, ErrorsGiveTheirTextsAndStatus255)
{
    lay_passthrough("fw_cl");
    // This definition has no ds_list field; it is there for the row about the missing data stream.
    write_system_queue("fw_nods", "locale=C\npdd=x\n");
    // The folder no-such-dir isn't made, so the trace file can't be created, whatever rights the
    // test runs with.
    std::string badtrace = work_file("no-such-dir/trace");
    // Options are read from left to right and stop at the first plain word, so a -q behind job
    // isn't seen and the run counts as one without a queue. An empty queue name is treated the
    // same way. -H ends the reading too: the -q behind it makes no difference.
    check_cases({
        {"no options", {"formwright"}, "", "", short_usage, 255},
        {"long help", {"formwright", "-H"}, "", "", long_usage, 255},
        {"help ends the options", {"formwright", "-H", "-q", "fw_cl"}, "", "", long_usage, 255},
        {"unknown option", {"formwright", "-x"}, "", "",
         "formwright: invalid option -- 'x'\n" + short_usage, 255},
        {"option without its value", {"formwright", "-q"}, "", "",
         "formwright: option requires an argument -- 'q'\n" + short_usage, 255},
        {"debug without trace file", {"formwright", "-d", "4", "-q", "fw_cl"}, "x", "",
         short_usage + "\nERROR: Specify a writable debug filename with the -t flag.\n", 255},
        {"empty queue name", {"formwright", "-q", ""}, "x", "", short_usage, 255},
        {"queue only after a word", {"formwright", "job", "-q", "fw_cl"}, "x", "", short_usage,
         255},
        {"missing queue", {"formwright", "-q", "fw_nosuch"}, "x", "",
         short_usage + "ERROR: Printer Queue [ fw_nosuch ] does not exist.\n\n", 255},
        {"missing input file", {"formwright", "-q", "fw_cl", "-f", "/nonexistent/job"}, "", "",
         short_usage + "ERROR: Can't Open input file '/nonexistent/job'\n\n", 255},
        {"unwritable trace file", {"formwright", "-t", badtrace, "-q", "fw_cl"}, "", "",
         "\nformwright: Can't Open debug file '" + badtrace + "' for writing.\n\n", 255},
        {"no data stream", {"formwright", "-q", "fw_nods"}, "x", "",
         "\n\nformwright: Virtual Queue Definition File Error!\n"
         "\nReason:\n\t- Could not find data stream type.\n\t- Missing 'ds_list' field.\n"
         "\nSolution:\n\t- Re-create the [ fw_nods ] print queue.\n\n",
         255},
    });
}

TEST(FormwrightCommandLine, ErrorsEndWith255WhenNobodyReadsThem)
{
    lay_passthrough("fw_cl");
    // The rows stop at different points: at a wrong option, at the help, at the check for a trace
    // file and at the search for the queue.
    const std::vector<std::vector<std::string>> rows = {
        {"formwright", "-x"},
        {"formwright", "-H"},
        {"formwright", "-d", "4", "-q", "fw_cl"},
        {"formwright", "-q", "fw_nosuch"},
    };
    for (const auto &argv : rows)
        EXPECT_EQ(status_with_stderr_unread(argv), 255) << argv[1];
}

TEST(FormwrightPassThrough, CopiesEveryByte)
{
    lay_passthrough("fw_pt");
    // 70005 bytes are more than the 65536 a Linux pipe holds by default, so the job can't go
    // through in one pipe load. The length 5 is needed for the tail, which would otherwise end at
    // its first NUL.
    std::string job = binary_job(70000) + std::string("\0\0end", 5);
    std::string jobfile = work_file("fw_pt.job");
    write_file(jobfile, job);
    // The file row also has bytes on standard input, which must not turn up in the output. In the
    // row with a word, the -b behind it isn't taken as an option; if it were, the output would be
    // empty.
    check_cases({
        {"stdin", {"formwright", "-q", "fw_pt"}, job, job, "", 0},
        {"NUL bytes, no newline", {"formwright", "-q", "fw_pt"}, std::string("a\0b\0", 4),
         std::string("a\0b\0", 4), "", 0},
        {"empty job", {"formwright", "-q", "fw_pt"}, "", "", "", 0},
        {"file", {"formwright", "-q", "fw_pt", "-f", jobfile}, "stdin", job, "", 0},
        {"later -f wins", {"formwright", "-f", "/etc/hostname", "-f", jobfile, "-q", "fw_pt"}, "",
         job, "", 0},
        {"every option given",
         {"formwright", "-q", "fw_pt", "-s", "T", "-u", "nobody-here", "-h", "h", "-p", "a=1"},
         "x", "x", "", 0},
        {"options end at a word", {"formwright", "-q", "fw_pt", "word", "-b"}, "job", "job", "",
         0},
        {"debug before its trace file",
         {"formwright", "-d", "2", "-q", "fw_pt", "-t", work_file("fw_pt.trace")}, "x", "x", "", 0},
        {"banner writes nothing", {"formwright", "-q", "fw_pt", "-b"}, "job", "", "", 0},
        {"banner with a file", {"formwright", "-b", "-q", "fw_pt", "-f", jobfile}, "", "", "", 0},
    });
}

TEST(FormwrightPassThrough, BigJobThroughPipes)
{
    lay_passthrough("fw_big");
    // 24 << 20 is 24 MiB, far beyond what the pipes hold, so reading and writing must take turns
    // many times.
    std::string job = binary_job(24 << 20);
    RunResult r = run_program(run_spec({"formwright", "-q", "fw_big"}, job));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The size is checked first and the bytes as a plain true or false, so that a failure doesn't
    // print two texts of 24 MiB.
    ASSERT_EQ(r.out.size(), job.size());
    EXPECT_TRUE(r.out == job);
}

TEST(FormwrightPassThrough, EndsAtTheEndOfAPipeWhileItsOutputIsFull)
{
    lay_passthrough("fw_full_out");
    const int raised = fw_raised_pipe_size();
    // The job is exactly as large as the output pipe, so the last byte fills it. formwright must
    // then see the end of its input and exit without waiting for room to write.
    EXPECT_EQ(passes_into_unread_pipe("fw_full_out", raised, raised), 0)
        << "a raised pipe the job fills";

    // Taking on a user id of its own needs root. The check above has run by then and counts even
    // when the rest is skipped.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to take a pipe allowance of its own";
    /* a caller's one-page pipe that the kernel won't raise for a process
     * over its pipe limit */
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child gives up its ids and capabilities for good and keeps its pipes open until it ends,
    // so none of this may happen in the test process itself.
    if (pid == 0) {
        // Leaving by _exit keeps the child from running on into the test program or flushing
        // output buffers it got from its parent.
        if (int spent = fw_spend_pipe_allowance())
            _exit(spent);
        // 1000 bytes fit even a pipe of one page, so the input pipe needn't be raised, which the
        // kernel would now refuse. The codes 10 to 12 and 20 to 24 don't overlap, so the one exit
        // status tells which step went wrong.
        _exit(passes_into_unread_pipe("fw_full_out", 1000, 4096));
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0) << "10 no own allowance, 11 no pipe, 12 never refused, 20 no "
                                     "pipes, 21 did not end, 22 status, 23 pipe raised, "
                                     "24 other bytes";
}

TEST(FormwrightPassThrough, FileToFileAndPipeToFile)
{
    lay_passthrough("fw_ff");
    std::string job = binary_job(3 << 20);
    std::string in = work_file("fw_ff.in"), out1 = work_file("fw_ff.out1"),
                out2 = work_file("fw_ff.out2");
    write_file(in, job);
    // The second run starts just when the first gave 0, and the status of a pipeline is that of
    // its last command, so the 0 checked below covers both runs of formwright.
    RunResult r = run_shell("\"$0\" -q fw_ff -f " + in + " > " + out1 + " && cat " + in +
                            " | \"$0\" -q fw_ff > " + out2);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read_file(out1) == job);
    EXPECT_TRUE(read_file(out2) == job);
}

TEST(FormwrightPassThrough, BannerLeavesStdinUnread)
{
    lay_passthrough("fw_unread");
    std::string in = work_file("fw_unread.in");
    write_file(in, "the job\n");
    /* whatever formwright leaves unread, cat prints */
    RunResult b = run_shell("{ \"$0\" -q fw_unread -b; echo \"status $?\"; cat; } < " + in);
    // The commands in the braces share one open file and its position, so cat goes on where
    // formwright stopped. With -b that is still the start, and the job comes out after the status
    // line.
    EXPECT_EQ(b.out, "status 0\nthe job\n");
    RunResult j = run_shell("{ \"$0\" -q fw_unread; echo \"status $?\"; cat; } < " + in);
    // Without -b the job is printed by formwright itself, before the status line, and nothing is
    // left for cat.
    EXPECT_EQ(j.out, "the job\nstatus 0\n");
}

TEST(FormwrightPassThrough, FailingOutputOrInputGives255)
{
    lay_passthrough("fw_fail");
    std::string in = work_file("fw_fail.in");
    // 4 MiB don't fit into a pipe of the usual size, so formwright is still writing when head goes
    // away.
    write_file(in, binary_job(4 << 20));
    /* the shell runs it under its full path */
    const std::string write_msg =
        "\n" + program_path("formwright") + ": Can't write the print job to standard output: ";

    // Each write to /dev/full fails for lack of space, which gives a write error without filling a
    // disk.
    RunResult full = run_shell("\"$0\" -q fw_fail < " + in + " > /dev/full");
    EXPECT_EQ(full.status, 255);
    EXPECT_EQ(full.err, write_msg + "No space left on device\n\n");

    RunResult fullfile = run_shell("\"$0\" -q fw_fail -f " + in + " > /dev/full");
    EXPECT_EQ(fullfile.status, 255);
    EXPECT_EQ(fullfile.err, write_msg + "No space left on device\n\n");

    // Both ways to name the input are tried, the file option and a redirected standard input.
    for (const char *src : {"-f ", "< "}) {
        // head leaves after 10 bytes. The pipeline's own status would be that of head, so the line
        // exits with the first entry of PIPESTATUS, which is an array of bash and the reason for
        // the other shell. 255 with a message shows that formwright handled the broken pipe and
        // wasn't killed by it.
        RunResult closed = run_shell("\"$0\" -q fw_fail " + std::string(src) + in +
                                         " | head -c 10 > /dev/null; exit ${PIPESTATUS[0]}",
                                     "/bin/bash");
        EXPECT_EQ(closed.status, 255) << src;
        EXPECT_EQ(closed.err, write_msg + "Broken pipe\n\n") << src;
    }

    // A folder can be opened for reading, and it is the read that fails, so the message differs
    // from that of a missing file. It starts with the plain name because no shell is used here.
    RunResult dir = run_program(run_spec({"formwright", "-q", "fw_fail", "-f", work_dir()}));
    EXPECT_EQ(dir.status, 255);
    EXPECT_EQ(dir.out, "");
    EXPECT_EQ(dir.err, "\nformwright: Can't read the print job: Is a directory\n\n");
}

TEST(FormwrightTrace, RunTraces)
{
    lay_passthrough("fw_tr");
    write_system_queue("fw_trds", "locale=fr_FR\n");
    // No definition is laid for fw_trno, so its path can be named in the trace but not opened.
    const std::string p = queue_path("fw_tr"), pds = queue_path("fw_trds"),
                      pno = queue_path("fw_trno");
    auto head = [](const std::string &q, const std::string &path) {
        return trace_head + "Program                          : formwright\n" +
               "Printer Queue name               : " + q + "\n" +
               "System Virtual Queue Definition  : " + path + "\n\n";
    };
    const std::string loaded = "Opened vqd " + p + " successfully\nGetting printer info ... Done.\n";
    // The queue has no locale and the run no title, hence the empty place before the comma and the
    // skipped conversion.
    const std::string passthrough_run = head("fw_tr", p) + loaded +
                                        "\nEncodeit ( , is_banner=no )\n"
                                        "Encodeit ( NON-DBCS lang, skip )\n\n"
                                        "Data Stream name from option list = passthrough\n"
                                        "formatter exit code             = 0\n";
    const std::string failed_cleanup = "cleaning up and exiting with error\n";
    // The rows show what each ending leaves in the trace. Level 4 has just the Encodeit lines, a
    // banner run has no exit code line, and a missing input file gives its message without the
    // heading, as the input is opened before that is written.
    struct {
        const char *name;
        std::vector<std::string> args;
        int status;
        std::string trace;
    } rows[] = {
        {"-t alone traces at level 2", {"-q", "fw_tr"}, 0, passthrough_run},
        {"-d 0 with -t traces at level 2", {"-d", "0", "-q", "fw_tr"}, 0, passthrough_run},
        {"-d 4 keeps the run trace off", {"-d", "4", "-q", "fw_tr"}, 0,
         "\nEncodeit ( , is_banner=no )\nEncodeit ( NON-DBCS lang, skip )\n\n"},
        {"banner on pass-through", {"-q", "fw_tr", "-b"}, 0,
         head("fw_tr", p) + loaded +
             "\nEncodeit ( , is_banner=yes )\nEncodeit ( NON-DBCS lang, skip )\n\n"
             "Data Stream name from option list = passthrough\n"},
        {"no queue", {}, 255, head("", "") + "\nformwright: Missing Virtual Queue Definition File.\n"},
        {"missing queue", {"-q", "fw_trno"}, 255,
         head("fw_trno", pno) + "\nformwright: Can't Open virtual queue definition file.\n\n" +
             "Queue File: [" + pno + "]\n\n"},
        {"missing input file", {"-d", "2", "-q", "fw_tr", "-f", "/nonexistent"}, 255,
         "\nformwright: Can't Open input file.\n\n"},
        {"no data stream", {"-q", "fw_trds"}, 255,
         head("fw_trds", pds) + "Opened vqd " + pds + " successfully\n" +
             "Getting printer info ... Done.\n" +
             "\nEncodeit ( fr_FR, is_banner=no )\nEncodeit ( NON-DBCS lang, skip )\n\n" +
             "\n\nformwright: Virtual Queue Definition File Error!\n"
             "\nReason:\n\t- Could not find data stream type.\n\t- Missing 'ds_list' field.\n"
             "\nSolution:\n"
             "     - Add a line in " + pds + ":\n\n"
             "         ds_list=pcl   (For a PCL queue)\n\n"
             "         ds_list=ps    (For a PS queue)\n\n"
             "Cleaning up and Exiting with error.\n"},
    };
    std::string trace = work_file("fw_tr.trace");
    // The rows share one trace file and compare it as a whole, so each run must start it anew and
    // not append.
    for (auto &r : rows) {
        std::vector<std::string> argv = {"formwright", "-t", trace};
        argv.insert(argv.end(), r.args.begin(), r.args.end());
        RunResult res = run_program(run_spec(argv, "job"));
        EXPECT_EQ(res.status, r.status) << r.name;
        EXPECT_EQ(read_file(trace), r.trace) << r.name;
    }
    /* a failed write ends with the cleanup line in place of the exit code */
    RunResult full = run_shell("echo job | \"$0\" -t " + trace + " -q fw_tr > /dev/full");
    EXPECT_EQ(full.status, 255);
    std::string t = read_file(trace);
    std::string want_tail = "Data Stream name from option list = passthrough\n" + failed_cleanup;
    // Without this check a short trace would make the subtraction below wrap around, and substr
    // would throw instead of reporting a failure.
    ASSERT_GE(t.size(), want_tail.size());
    EXPECT_EQ(t.substr(t.size() - want_tail.size()), want_tail);
}

TEST(FormwrightTrace, TitleIsQuotedAndConverted)
{
    write_system_queue("fw_title", "locale=ja_JP.eucJP\nds_list=passthrough\n");
    // The title is made from UTF-8 at run time. An empty result means that iconv doesn't know the
    // encoding, and the rows would then prove nothing.
    const std::string euc = iconv_of("UTF-8", "eucJP", "印刷ジョブ");
    ASSERT_FALSE(euc.empty());
    const std::string jobfile = work_file("fw_title.job");
    write_file(jobfile, "job");
    // A title that was given appears in quotes in the trace; the row without a title expects the
    // bare empty text.
    auto q = [](const std::string &s) { return "\"" + s + "\""; };
    /* the conversion as iconv itself makes it */
    auto block = [](const char *banner, const char *to, const std::string &old) {
        // The quotes are part of the old line, so they go through the conversion with the title. A
        // job is converted to UTF-8, a banner to SJIS.
        return std::string("\nEncodeit ( ja_JP.eucJP, is_banner=") + banner + " )\n" +
               "Encodeit ( Converting from eucJP to " + to + " )\n" +
               "Encodeit ( OLD LINE = " + old + " )\n" +
               "Encodeit ( NEW LINE = __ " + iconv_of("eucJP", to, old) + " __ )\n" +
               "Encodeit ( SUCCESS )\n\n";
    };
    // -s and -f both set the title and the later one wins: with -s before -f the path is
    // converted, the other way round the name.
    struct {
        const char *name;
        std::vector<std::string> args;
        std::string out;
        std::string encodeit;
    } rows[] = {
        {"job title into UTF-8", {"-s", euc}, "job", block("no", "UTF-8", q(euc))},
        {"banner title into SJIS", {"-b", "-s", euc}, "", block("yes", "SJIS", q(euc))},
        {"-f after -s: the path", {"-s", euc, "-f", jobfile}, "job",
         block("no", "UTF-8", q(jobfile))},
        {"-s after -f: the name", {"-f", jobfile, "-s", euc}, "job", block("no", "UTF-8", q(euc))},
        {"no title: the empty text", {}, "job", block("no", "UTF-8", "")},
    };
    const std::string trace = work_file("fw_title.trace");
    for (auto &r : rows) {
        std::vector<std::string> argv = {"formwright", "-q", "fw_title", "-t", trace};
        argv.insert(argv.end(), r.args.begin(), r.args.end());
        RunResult res = run_program(run_spec(argv, "job"));
        EXPECT_EQ(res.status, 0) << r.name;
        EXPECT_EQ(res.out, r.out) << r.name;
        std::string t = read_file(trace);
        // Just the part from the first Encodeit line up to the data stream line is compared, which
        // leaves out the heading and the loading of the queue.
        size_t from = t.find("\nEncodeit"), to = t.find("Data Stream name");
        ASSERT_NE(from, std::string::npos) << r.name;
        ASSERT_NE(to, std::string::npos) << r.name;
        EXPECT_EQ(t.substr(from, to - from), r.encodeit) << r.name;
    }
}

TEST(FormwrightCommandLine, EveryParseStartsAfresh)
{
    /* The first parse ends at -H, inside its word: its -b is not taken into the next. */
    std::vector<std::string> first = {"formwright", "-Hb"}, second = {"formwright", "-q", "q2"};
    // The parser wants writable words and a null pointer behind the last one, so the arrays point
    // into the strings, which must outlive both parses. The null isn't part of the counts 2 and 3.
    std::vector<char *> a1 = {&first[0][0], &first[1][0], nullptr};
    std::vector<char *> a2 = {&second[0][0], &second[1][0], &second[2][0], nullptr};
    // Each parse fills a record of its own, so a banner flag in r2 could come just from state the
    // parser itself kept between the calls.
    fw_run r1, r2;
    capture_fd(2, [&] { EXPECT_EQ(fw_parse_command_line(r1, 2, a1.data()), 255); });
    // FW_CONTINUE says that the command line is complete and the run may go on, where the first
    // parse gave an exit status.
    EXPECT_EQ(fw_parse_command_line(r2, 3, a2.data()), FW_CONTINUE);
    EXPECT_EQ(r2.banner, 0);
    EXPECT_EQ(r2.queue, "q2");
}
