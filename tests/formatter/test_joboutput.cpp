/* formwright end to end on queues with compiled printer definitions. */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "builders/image_files.h"
#include "builders/pdd_builder.h"
#include "common/paths.h"
#include "formatter/jobcopy.h"
#include "formatter/joboutput.h"
#include "fwtest.h"
#include "queuedef/queuedef.h"

namespace {

// The tag also serves as the record's label. Items are offered in the given order, and their
// values are what a queue file or -p may name, such as letter or a4 for pcl_paper.
pdd::ListRecord list(const std::string &tag, std::vector<pdd::ListItemRecord> items)
{
    pdd::ListRecord r;
    r.tag = tag;
    r.label = tag;
    r.items = std::move(items);
    return r;
}

// The value fills both the first and the third field of the record, and the code is the text sent
// to the printer when that value is chosen.
pdd::ListItemRecord item(const std::string &value, const std::string &code)
{
    return {value, "", value, code, ""};
}

/* A printer with pcl, ps and pv data streams and a few options. */
std::string printer_definition()
{
    pdd::PddRecord pcl;
    pcl.tag = "pcl";
    pcl.init_sequence = "pcl_jobname,pcl_copies,pcl_paper,pcl_note";
    pcl.banner_init_sequence = "pcl_user";
    // The comma is a separator and not part of the output: formwright drops it when it joins the
    // pieces, so the job starts with ESC%-12345X followed directly by @PJL and a line feed, as
    // pcl_start() spells out. The ps record has the same text without a comma, so both forms are
    // covered.
    pcl.ds_init_string = "${27}%-12345X,@PJL${10}";
    pcl.ds_end_string = "@PJL ENTER LANGUAGE = PCL${10}";
    pcl.string1 = "${27}%-12345X";
    // With both strings set, string2 ends an ordinary job and string1 ends a banner page. The
    // expectations pcl_end and pcl_string1 depend on the two being different.
    pcl.string2 = "${27}E";
    pdd::PddRecord ps;
    ps.tag = "ps";
    ps.init_sequence = "ps_jobname";
    ps.ds_init_string = "${27}%-12345X@PJL${10}";
    ps.ds_end_string = "@PJL ENTER LANGUAGE = POSTSCRIPT${10}";
    ps.string1 = "${4}";
    pdd::PddRecord pv;
    pv.tag = "pv";
    pv.init_sequence = "pv_fit";
    pv.ds_init_string = "<PV>";
    pv.string1 = "</PV>";
    pdd::NumberRecord copies;
    copies.tag = "pcl_copies";
    // ${27} stands for the byte with that decimal value and $${pcl_copies} for the option's own
    // value, so pcl_copies=2 gives ESC&l2X and an override of copies=5 gives ESC&l5X.
    copies.printer_code = "${27}&l$${pcl_copies}X";
    copies.min_range = 1;
    copies.max_range = 999;
    copies.default_number = 1;
    // A string option is checked but gives no code. It is named in pcl's init sequence all the
    // same, so its p_code text would show up in the compared output if it were ever sent.
    pdd::StringRecord note;
    note.tag = "pcl_note";
    note.valid_type = 2;
    note.maximum_length = 8;
    note.p_code = "unused";
    pdd::PddBuilder b;
    b.add(list("pcl_jobname", {item("on", "@PJL SET JOBNAME = "), item("off", "none")}))
        .add(list("pcl_paper", {item("letter", "${27}&l2A"), item("a4", "${27}&l26A")}))
        .add(list("pcl_user", {item("on", "@PJL SET USERNAME AND LJOBINFO")}))
        .add(list("ps_jobname", {item("on", "@PJL SET JOBNAME = ")}))
        .add(list("pv_fit", {item("yes", "FIT;")}))
        .add(copies)
        .add(note)
        .add(pcl)
        .add(ps)
        .add(pv);
    return b.bytes();
}

const char definition_name[] = "fw_e2e.pdd";
const std::string pdd_dir = QEL_PRODUCT_ROOT QEL_PRINTERS_BIN;

std::string definition_path()
{
    return pdd_dir + "/" + definition_name;
}

// ASSERT_* in a void helper returns from the helper alone, so the calling test goes on after a
// failure here. The flag is set last, hence a failed attempt is repeated by the next caller.
void lay_definition()
{
    static bool laid = false;
    if (laid)
        return;
    make_dirs(pdd_dir);
    /* tests run side by side: each lays its own copy and renames it in */
    std::string tmp = definition_path() + "." + std::to_string(getpid());
    // The bytes are written under a name that ends in the process id, in the same directory as the
    // target. The rename then replaces the target in one step, so a formwright started by another
    // test process sees a whole definition at any time.
    pdd::PddBuilder b;
    b.raw(printer_definition());
    ASSERT_TRUE(b.write(tmp));
    ASSERT_EQ(rename(tmp.c_str(), definition_path().c_str()), 0);
    laid = true;
}

/* A queue on the test printer with the given data stream and options. */
void lay_queue(const std::string &q, const std::string &ds, const std::string &more = "")
{
    lay_definition();
    // `more` goes last because callers use it to repeat keys of the fixed block, and the tests
    // expect the later line to count: "locale=ja_JP.eucJP" after "locale=en_US" makes the title be
    // read as eucJP. New fixed keys belong before it.
    write_system_queue(q, "ds_list=" + ds + "\npdd=" + definition_name +
                              "\npcl_jobname=on\npcl_copies=2\npcl_paper=letter\n"
                              "ps_jobname=on\npv_fit=yes\npcl_user=on\nlocale=en_US\n" + more);
}

/* The bytes the test printer's codes stand for. */
std::string pcl_start(const std::string &quoted_title, int copies = 2,
                      const std::string &paper = "\x1b&l2A", const std::string &note = "")
{
    // The title must come with its quotes, or as the empty text when the job has none. With the
    // defaults the result is 70 bytes: 14 for the escape and @PJL line, 20 for the JOBNAME line, 5
    // for ESC&l2X, 5 for ESC&l2A and 26 for the ENTER LANGUAGE line.
    return "\x1b%-12345X@PJL\n@PJL SET JOBNAME = " + quoted_title + "\n\x1b&l" +
           std::to_string(copies) + "X" + paper + note + "@PJL ENTER LANGUAGE = PCL\n";
}
// The literal is split because E is a hexadecimal digit: written in one piece, the escape would
// take it in and no longer mean the byte 0x1b. Before % or & no split is needed.
const std::string pcl_end = "\x1b" "E";
std::string ps_start(const std::string &quoted_title)
{
    return "\x1b%-12345X@PJL\n@PJL SET JOBNAME = " + quoted_title +
           "\n@PJL ENTER LANGUAGE = POSTSCRIPT\n";
}
const std::string ps_end = "\x04";
const std::string pv_start = "<PV>FIT;";
const std::string pv_end = "</PV>";

// The same name gives the same path and replaces the earlier content, so a path returned before
// then leads to the new bytes.
std::string job_file(const std::string &name, const std::string &bytes)
{
    std::string path = work_dir() + "/fw_e2e_" + name;
    write_file(path, bytes);
    return path;
}

// Formats one table row of the trace. Arguments pass through C varargs, so they must be plain
// types such as const char * and not std::string, and a result of more than 255 characters is cut.
template <typename... A>
std::string fw_line(const char *fmt, A... args)
{
    char buf[256];
    snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

// Compares output, error text and exit status in full. EXPECT rather than ASSERT lets the later
// rows run after a failing one, and the row name in each message tells which one it was.
void check(const std::vector<RunCase> &cases)
{
    for (const RunCase &c : cases) {
        RunResult r = run_program(run_spec(c.argv, c.in));
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name;
    }
}

} // namespace

TEST(FormwrightJob, CodesAroundTheJobForEachDataStream)
{
    lay_queue("e2e_pcl", "pcl");
    lay_queue("e2e_ps", "ps");
    lay_queue("e2e_pv", "pv");
    // The explicit length carries the job past its NUL byte. Built from the literal alone, the
    // string would stop after the 13 bytes before it, and the test would no longer show that NUL
    // and 0xff pass through unchanged.
    std::string job = std::string("\x1b" "E line one\r\n\0\xff end", 17);
    std::string path = job_file("job.pcl", job);
    // With -f the file's path becomes the quoted title and standard input is left alone, which is
    // why that row feeds it "ignored". In the hostile title the quote and the line feed each turn
    // into a blank, giving "a  @PJL", and the ${...} texts come out as typed instead of being
    // expanded.
    check({
        {"pcl, no title", {"formwright", "-q", "e2e_pcl"}, job, pcl_start("") + job + pcl_end,
         "", 0},
        {"pcl, -s title", {"formwright", "-q", "e2e_pcl", "-s", "Report"}, job,
         pcl_start("\"Report\"") + job + pcl_end, "", 0},
        {"pcl, -f file", {"formwright", "-q", "e2e_pcl", "-f", path}, "ignored",
         pcl_start("\"" + path + "\"") + job + pcl_end, "", 0},
        {"pcl, empty job", {"formwright", "-q", "e2e_pcl"}, "", pcl_start("") + pcl_end, "", 0},
        /* a job that can't be read through still gets its end-of-job code */
        {"pcl, unreadable job", {"formwright", "-q", "e2e_pcl", "-f", work_dir()}, "",
         pcl_start("\"" + work_dir() + "\"") + pcl_end,
         "\nformwright: Can't read the print job: Is a directory\n\n", 255},
        /* ps has no string2: string1 ends the job */
        {"ps", {"formwright", "-q", "e2e_ps", "-s", "T"}, "%!PS\n", ps_start("\"T\"") + "%!PS\n" +
         ps_end, "", 0},
        {"pv", {"formwright", "-q", "e2e_pv"}, "img", pv_start + "img" + pv_end, "", 0},
        /* a title cannot end the PJL line or carry codes */
        {"hostile title", {"formwright", "-q", "e2e_pcl", "-s", "a\"\n@PJL ${27}$${pcl_copies}"},
         "x", pcl_start("\"a  @PJL ${27}$${pcl_copies}\"") + "x" + pcl_end, "", 0},
    });
}

TEST(FormwrightJob, LargeJobThroughPipesKeepsItsBytesBetweenTheCodes)
{
    lay_queue("e2e_large", "pcl");
    /* larger than a raised pipe, not a whole number of pages, every byte
     * value; detection's bytes from the pipe come back ahead of the rest */
    std::string job((3 << 20) + 4097, '\0');
    // Since 13 is odd, 256 consecutive bytes run through all values, and i / 4093 shifts the run
    // from one page to the next: offset 0 holds 0 while offset 4096 holds 1. Without that shift
    // every page would be alike, and swapped pages would go unnoticed.
    for (size_t i = 0; i < job.size(); i++)
        job[i] = static_cast<char>(i * 13 + i / 4093);
    RunResult r = run_program(run_spec({"formwright", "-q", "e2e_large"}, job));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::string want = pcl_start("") + job + pcl_end;
    // The size is asserted first, and the content is compared through EXPECT_TRUE, so a failure
    // does not print several MiB of binary data.
    ASSERT_EQ(r.out.size(), want.size());
    EXPECT_TRUE(r.out == want);
}

// The output stays unread in the pipe until formwright has ended and the file has been overwritten
// with zeros. On Linux, splice can put a file's cached pages into a pipe by reference, and such
// pages would then show the zeros. The bytes must be those of the moment they were read.
TEST(FormwrightJob, JobFileRewrittenAfterTheEndLeavesTheOutputAsRead)
{
    lay_queue("e2e_rewrite", "pcl");
    write_system_queue("e2e_rewrite_pt", "ds_list=passthrough\n");
    std::string job(512 * 1024, '\0');
    for (size_t i = 0; i < job.size(); i++)
        job[i] = static_cast<char>(i * 7 + i / 4093 + 1);
    std::string path = work_dir() + "/fw_e2e_rewrite.job";
    std::string quoted = "\"" + path + "\"";
    struct {
        const char *name;
        std::vector<std::string> argv;
        bool from_stdin;
        std::string want;
    } rows[] = {
        {"pass-through, -f", {"formwright", "-q", "e2e_rewrite_pt", "-f", path}, false, job},
        {"pass-through, stdin", {"formwright", "-q", "e2e_rewrite_pt"}, true, job},
        {"pcl, -f", {"formwright", "-q", "e2e_rewrite", "-f", path}, false,
         pcl_start(quoted) + job + pcl_end},
        {"pcl, stdin", {"formwright", "-q", "e2e_rewrite"}, true, pcl_start("") + job + pcl_end},
    };
    for (auto &r : rows) {
        // The previous row left the file full of zeros, so each row needs the job written again.
        write_file(path, job);
        int in = open(r.from_stdin ? path.c_str() : "/dev/null", O_RDONLY | O_CLOEXEC);
        int out[2];
        ASSERT_GE(in, 0);
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        /* the whole output fits: formwright ends before anyone reads */
        ASSERT_GE(fcntl(out[1], F_SETPIPE_SZ, 1 << 20), static_cast<int>(r.want.size()));
        EXPECT_EQ(fw_status_on(r.argv, in, out[1]), 0) << r.name;
        close(in);
        // This process must give up its write end before draining, since the read sees the end of
        // the data only once no writer is left.
        close(out[1]);
        /* the same file, rewritten in place */
        int w = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        // The file was opened without O_TRUNC on purpose: the zeros go over the existing content
        // from offset 0, so data still shared with the file would change under the reader.
        ASSERT_GE(w, 0);
        std::string zeros(job.size(), '\0');
        ASSERT_EQ(write(w, zeros.data(), zeros.size()), static_cast<ssize_t>(zeros.size()));
        close(w);
        std::string got = fw_drain(out[0]);
        close(out[0]);
        ASSERT_EQ(got.size(), r.want.size()) << r.name;
        EXPECT_TRUE(got == r.want) << r.name;
    }
}

TEST(FormwrightJob, CodesThatCantBeWrittenFailTheRun)
{
    lay_queue("e2e_full", "pcl");
    /* an empty job: only the codes are written, and they fail */
    const std::string fw = program_path("formwright");
    // The shell does the redirection, and fw reaches it as $0, so formwright runs under its full
    // path. That is why the expected message begins with the path, while runs by bare name begin
    // with "formwright". Every write to /dev/full fails with "No space left on device".
    RunResult r = run_program(
        run_spec({"/bin/sh", "-c", "\"$0\" -q e2e_full < /dev/null > /dev/full", fw}));
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "\n" + fw + ": Can't write the print job to standard output: " +
                         "No space left on device\n\n");
}

TEST(FormwrightJob, AutomaticQueuesDetectTheJob)
{
    lay_queue("e2e_auto", "automatic");
    lay_queue("e2e_autoplus", "automatic_plus");
    /* the data stream each queue takes: c pcl, s ps, v pv */
    struct Case {
        // The two queues differ on images and PDF: automatic sends them as pcl, automatic_plus as
        // pv. Jobs that match nothing, including one of blanks alone or of the two bytes %!, fall
        // back to pcl on both.
        const char *name;
        std::string job;
        char on_auto, on_plus;
    } cases[] = {
        {"postscript", "  %!PS-Adobe-3.0\nshowpage\n", 's', 's'},
        {"pcl", "\x1b" "E\x1b&l1O text", 'c', 'c'},
        {"jpeg", images::jpeg_file(), 'c', 'v'},
        {"tiff II", images::tiff_file(false), 'c', 'v'},
        {"tiff MM", images::tiff_file(true), 'c', 'v'},
        {"png", images::png_file(), 'c', 'v'},
        {"pcx", images::pcx_file(), 'c', 'v'},
        {"pdf", images::pdf_file(), 'c', 'v'},
        {"blanks only", "\r\n \t", 'c', 'c'},
        {"two bytes", "%!", 'c', 'c'},
        {"many blanks", std::string(3000, ' ') + "%!PS\n", 's', 's'},
    };
    // Builds the whole expected output for a data stream letter. The pv codes have no place for a
    // title, so t is used for ps and pcl alone.
    auto framed = [](char ds, const std::string &job) {
        const std::string t = "\"T\"";
        if (ds == 's')
            return ps_start(t) + job + ps_end;
        if (ds == 'v')
            return pv_start + job + pv_end;
        return pcl_start(t) + job + pcl_end;
    };
    for (const Case &c : cases) {
        // One path serves every case and is rewritten here, so the runs that read it must finish
        // before the next turn of the loop.
        std::string path = job_file("auto", c.job);
        /* from a pipe and from a file: the same bytes, the whole job */
        for (const char *q : {"e2e_auto", "e2e_autoplus"}) {
            bool plus = std::string(q) == "e2e_autoplus";
            std::string want = framed(plus ? c.on_plus : c.on_auto, c.job);
            RunResult piped = run_program(run_spec({"formwright", "-q", q, "-s", "T"}, c.job));
            EXPECT_EQ(piped.out, want) << c.name << " " << q << " from a pipe";
            EXPECT_EQ(piped.status, 0) << c.name;
            // Both -f and -s are given, and the expected title is still "T": a title from -s takes
            // precedence over the file's path, which lets the piped and the filed run share one
            // expectation.
            RunResult filed = run_program(run_spec({"formwright", "-q", q, "-f", path, "-s", "T"}));
            EXPECT_EQ(filed.out, want) << c.name << " " << q << " from a file";
            EXPECT_EQ(filed.err, "") << c.name;
        }
    }
}

namespace {

/* A printer whose data streams have no codes at all: the job alone goes
 * out, so the bytes detection consumed are all that is written. */
void lay_bare_queue(const std::string &q, const std::string &ds)
{
    // The definition is written and renamed into place once per process, as in lay_definition(),
    // while the queue file is written on every call. Each record has nothing but its tag, so no
    // start code, option or end code can be written before or after the job.
    static bool laid = false;
    const std::string path = pdd_dir + "/fw_e2e_bare.pdd";
    if (!laid) {
        make_dirs(pdd_dir);
        pdd::PddBuilder b;
        for (const char *tag : {"pcl", "ps", "pv"}) {
            pdd::PddRecord r;
            r.tag = tag;
            b.add(r);
        }
        std::string tmp = path + "." + std::to_string(getpid());
        ASSERT_TRUE(b.write(tmp));
        ASSERT_EQ(rename(tmp.c_str(), path.c_str()), 0);
        laid = true;
    }
    write_system_queue(q, "ds_list=" + ds + "\npdd=fw_e2e_bare.pdd\n");
}

/* A pipe that holds bytes and whose writer has closed; -1 on failure. */
int filled_pipe(const std::string &bytes)
{
    // Everything is written before a reader exists, so the bytes must fit into the pipe, or the
    // write would block for good. The largest job passed in is 1004 bytes. The caller owns the
    // returned read end and closes it.
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0)
        return -1;
    if (write(p[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        close(p[0]);
        close(p[1]);
        return -1;
    }
    close(p[1]);
    return p[0];
}

/* The status and standard error of formwright on the given descriptors. */
struct FdRun {
    // -2 means that the error file could not be opened and formwright was not started; otherwise
    // this is what fw_status_on() returned.
    int status;
    std::string err;
};

// Standard error goes to a file, so no thread has to drain it while the program runs. The
// descriptors in and out stay the caller's to close. The error file's name holds only the process
// id, so two calls in one process must not overlap.
FdRun run_on(const std::vector<std::string> &argv, int in, int out, long max_file = -1)
{
    std::string errpath = work_dir() + "/fw_e2e_err." + std::to_string(getpid());
    int err = open(errpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (err < 0)
        return {-2, ""};
    int st = fw_status_on(argv, in, out, 20, err, max_file);
    close(err);
    FdRun r = {st, read_file(errpath)};
    unlink(errpath.c_str());
    return r;
}

} // namespace

TEST(FormwrightJob, DetectedBytesThatCantBeWrittenFailTheRun)
{
    lay_bare_queue("e2e_bare", "automatic");
    const std::string write_error = "\nformwright: Can't write the print job to standard output: ";
    /* jobs that detection reads whole, so nothing is left for the copy */
    const std::string jobs[] = {"%!PS\n", "  %!PS-A", std::string(1000, '\n') + "%!PS"};
    // Each job takes both failure paths and then a run that succeeds. The last one shows that the
    // bytes consumed by detection are written in full when the output accepts them, so the errors
    // come from the output and not from the job.
    for (const std::string &job : jobs) {
        int in = filled_pipe(job);
        ASSERT_GE(in, 0);
        int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(full, 0);
        FdRun r = run_on({"formwright", "-q", "e2e_bare"}, in, full);
        close(full);
        close(in);
        EXPECT_EQ(r.status, 255) << job.size() << " bytes, full disk";
        EXPECT_EQ(r.err, write_error + "No space left on device\n\n") << job.size();

        in = filled_pipe(job);
        ASSERT_GE(in, 0);
        int out[2];
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        // With the read end closed, a write gets EPIPE and normally SIGPIPE as well. The test
        // wants status 255 and the text "Broken pipe", so formwright has to live through the
        // signal to report the error.
        close(out[0]); /* no reader anywhere */
        r = run_on({"formwright", "-q", "e2e_bare"}, in, out[1]);
        close(out[1]);
        close(in);
        EXPECT_EQ(r.status, 255) << job.size() << " bytes, no reader";
        EXPECT_EQ(r.err, write_error + "Broken pipe\n\n") << job.size();

        /* and where they can be written, they are the job */
        RunResult ok = run_program(run_spec({"formwright", "-q", "e2e_bare"}, job));
        EXPECT_EQ(ok.status, 0);
        EXPECT_TRUE(ok.out == job) << job.size();
    }
}

namespace {

/* n blanks of every kind the detector skips, in turn. */
std::string blanks(size_t n)
{
    // The five kinds repeat with a period of 5: line feed, blank, tab, carriage return, 0x04. The
    // array has a sixth byte, its closing NUL, so the modulus must not be taken from its size. For
    // n = 0 the result is empty, which the rows without blanks rely on.
    static const char kinds[] = "\n \t\r\x04";
    std::string s(n, ' ');
    for (size_t i = 0; i < n; i++)
        s[i] = kinds[i % 5];
    return s;
}

/* A run of formwright on a job of `lead` blanks then `body`, fed through a
 * pipe, or from standard input when `in` is not -1; its output drained
 * while the largest memory it held is sampled.  The status is -1 when it
 * had not ended within `seconds` (it is killed then). */
struct WatchedRun {
    int status = -1;
    std::string out;
    // Peak resident memory in KiB as the kernel reports it in VmHWM; it stays -1 when no sample
    // was obtained.
    long hwm_kib = -1;
};

// The feeder thread and this loop run side by side because both pipes are far smaller than the
// job: feeding everything before reading would leave formwright and the test waiting for each
// other. `in` remains the caller's, while the pipe ends made here are closed here.
WatchedRun run_watched(const std::vector<std::string> &argv, size_t lead, const std::string &body,
                       int in, int seconds = 120)
{
    WatchedRun w;
    int feed[2] = {-1, -1}, out[2];
    if ((in < 0 && pipe2(feed, O_CLOEXEC) != 0) || pipe2(out, O_CLOEXEC) != 0)
        return w;
    pid_t pid = fw_spawn(argv, in < 0 ? feed[0] : in, out[1]);
    if (pid < 0)
        return w;
    // The child has its own copy. If this one stayed open, the read below would never report the
    // end of the output, and every run would last until the deadline.
    close(out[1]);
    std::thread feeder;
    if (in < 0) {
        close(feed[0]);
        feeder = std::thread([&, w_fd = feed[1]] {
            // 5 * 13107 is 65535, so each piece ends with the fifth kind and the next starts again
            // with the first. The joined pieces then equal blanks(lead), which the test compares
            // against; with 65536 the second piece would begin with a line feed where a blank is
            // expected.
            const std::string piece = blanks(5 * 13107); /* a whole turn of the kinds */
            for (size_t left = lead; left > 0;) {
                size_t n = std::min(left, piece.size());
                // A failed write means that formwright has gone or closed its input. The thread
                // then stops feeding blanks and gets to its close() instead of looping.
                if (fw_write_all(w_fd, piece.data(), n) != 0)
                    break;
                left -= n;
            }
            fw_write_all(w_fd, body.data(), body.size());
            close(w_fd);
        });
    }
    /* sampled at the first output, when detection is over, and then each
     * MiB: the output pipe is full long before the end, so it still runs */
    size_t next_sample = 1;
    char buf[65536];
    bool ended = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        // Waiting at most 100 ms at a time brings the loop back to its deadline check even when
        // formwright writes nothing at all.
        pollfd p = {out[0], POLLIN, 0};
        if (poll(&p, 1, 100) == 0)
            continue;
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        // End of file and a read error both count as the end of the output; the exit status
        // collected below tells whether the run went well.
        if (n <= 0) {
            ended = true;
            break;
        }
        w.out.append(buf, static_cast<size_t>(n));
        // The first bytes trigger a sample because next_sample starts at 1. If 65536 bytes have
        // arrived by then, the next sample is due at 65536 + 1048576 = 1114112. The maximum is
        // kept, so a later sample that fails cannot replace a good one.
        if (w.out.size() >= next_sample) {
            w.hwm_kib = std::max(w.hwm_kib, proc_status(pid, "VmHWM:"));
            next_sample = w.out.size() + (1 << 20);
        }
    }
    // The kill has to come before the join and waitpid() below. A feeder blocked in write is
    // released once the child and its read end are gone, and waitpid() would otherwise wait for a
    // child that may never exit.
    if (!ended)
        kill(pid, SIGKILL);
    close(out[0]);
    if (feeder.joinable())
        feeder.join();
    int st = 0;
    waitpid(pid, &st, 0);
    // A death by signal is given as 128 plus the signal number, in the manner of a shell, so it
    // cannot be taken for a normal exit with 0.
    if (ended)
        w.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return w;
}

} // namespace

TEST(FormwrightJob, LeadingBlanksTakeBoundedMemory)
{
    lay_queue("e2e_auto", "automatic");
    // The feeder writes from within the test process, so a formwright that ends early would
    // otherwise kill the whole test through SIGPIPE instead of making one write fail.
    signal(SIGPIPE, SIG_IGN);
    /* 8 MiB of blanks against a job as large without them: both run with
     * the output pipe full, so their memory is sampled while they copy */
    const size_t lead = 8 << 20;
    const std::string small_body = "%!PS\nshowpage\n";
    std::string filler((8 << 20) + 100, 'x');
    const std::string big_body = "%!PS\n" + filler;
    filler.clear();
    std::string path = work_dir() + "/fw_e2e_blanks.job";
    // Order matters: each row without blanks sets the memory figure that the following row with
    // blanks is measured against. The bodies are held by reference, which spares further copies of
    // the 8 MiB one.
    struct {
        const char *name;
        size_t lead;
        const std::string &body;
        bool from_file;
    } rows[] = {
        {"pipe, no blanks", 0, big_body, false},
        {"pipe, 8 MiB of blanks", lead, small_body, false},
        {"file, no blanks", 0, big_body, true},
        {"file, 8 MiB of blanks", lead, small_body, true},
    };
    long plain_kib = -1;
    for (auto &r : rows) {
        std::vector<std::string> argv = {"formwright", "-q", "e2e_auto", "-s", "T"};
        int in = -1;
        if (r.from_file) {
            write_file(path, blanks(r.lead) + r.body);
            in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(in, 0);
        }
        WatchedRun w = run_watched(argv, r.lead, r.body, in);
        if (in >= 0)
            close(in);
        EXPECT_EQ(w.status, 0) << r.name;
        // The leading blanks are part of the expected output. Detection skips them to find %! but
        // must not drop them from the job.
        std::string want = ps_start("\"T\"") + blanks(r.lead) + r.body + ps_end;
        ASSERT_EQ(w.out.size(), want.size()) << r.name;
        EXPECT_TRUE(w.out == want) << r.name;
        // Still -1 here would mean that no sample succeeded, and the comparison below would then
        // pass without having measured anything.
        ASSERT_GT(w.hwm_kib, 0) << r.name;
        // The margin is 4096 KiB against 8192 KiB of blanks, so a run that kept all of them in
        // memory would go over it, while ordinary variation between runs fits in.
        if (r.lead == 0) {
            plain_kib = w.hwm_kib;
        } else {
            /* a few pages more than the job without them, not the blanks */
            EXPECT_LT(w.hwm_kib, plain_kib + 4096) << r.name << ": " << plain_kib << " KiB without";
        }
    }
    unlink(path.c_str());
    signal(SIGPIPE, SIG_DFL);
}

TEST(FormwrightJob, JobFileThatIsAlsoTheOutput)
{
    lay_queue("e2e_self", "pcl");
    write_system_queue("e2e_self_pt", "ds_list=passthrough\n");
    std::string job(100000, '\0');
    for (size_t i = 0; i < job.size(); i++)
        job[i] = static_cast<char>(i * 11 + i / 1009 + 1);
    const std::string path = work_dir() + "/fw_e2e_self.job";
    const std::string other = work_dir() + "/fw_e2e_self.other";
    const std::string refused = "\nformwright: Can't print a job into its own input file\n\n";
    const long end = static_cast<long>(job.size());
    const long append = -1;
    const std::string codes = pcl_start("");
    // The rows turn on whether a write could reach input that is still to be read. Appending is
    // refused while bytes remain, and with codes even at the end of the input, as the codes
    // themselves would land in the job file. "Codes reaching the rest" has the input at 10 and the
    // output at 0: 70 bytes of start codes would cover bytes 10 to 69 before they are read.
    struct {
        const char *name;
        const char *queue;
        bool dash_f;     /* the job named with -f, else on standard input */
        long in_at;      /* where the input stands */
        long out_at;     /* where the output writes; append: O_APPEND */
        bool same;       /* the output is the job file, else another file */
        int status;
        // A refused run must leave the file as it was. Where the copy is allowed, input at 60000
        // and output at 0, 40000 bytes move to the front and the file keeps its tail from 40000.
        // With codes, 70 + 40000 + 2 bytes are written, so the old content remains from 40072 on.
        std::string file; /* the job file afterwards */
    } rows[] = {
        {"pass-through, appending", "e2e_self_pt", false, 0, append, true, 255, job},
        {"codes, appending", "e2e_self", false, 0, append, true, 255, job},
        {"codes, -f, appending", "e2e_self", true, 0, append, true, 255, job},
        {"pass-through, output at the input", "e2e_self_pt", false, 0, 0, true, 255, job},
        {"pass-through, output inside the rest", "e2e_self_pt", false, 0, 50000, true, 255, job},
        {"pass-through, output at the end", "e2e_self_pt", false, 0, end, true, 255, job},
        {"codes, -f, output at its start", "e2e_self", true, 0, 0, true, 255, job},
        /* codes that would overwrite the rest before it is read */
        {"codes reaching the rest", "e2e_self", false, 10, 0, true, 255, job},
        {"codes, appending, nothing left to read", "e2e_self", false, end, append, true, 255,
         job},
        /* behind the input and never reaching it: copied as asked */
        {"pass-through, output before the input", "e2e_self_pt", false, 60000, 0, true, 0,
         job.substr(60000) + job.substr(40000)},
        {"codes, output before the input", "e2e_self", false, 60000, 0, true, 0,
         codes + job.substr(60000) + pcl_end + job.substr(codes.size() + 40000 + pcl_end.size())},
        {"pass-through, appending, nothing left to read", "e2e_self_pt", false, end, append, true,
         0, job},
        {"another file", "e2e_self_pt", false, 0, append, false, 0, job},
    };
    // Both files are laid anew for each row, as an allowed run changes the job file and the
    // "another file" row fills the other one.
    for (auto &r : rows) {
        write_file(path, job);
        write_file(other, "");
        std::vector<std::string> argv = {"formwright", "-q", r.queue};
        if (r.dash_f) {
            argv.push_back("-f");
            argv.push_back(path);
        }
        int in = open(r.dash_f ? "/dev/null" : path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(in, 0);
        // The file position belongs to the open file description, which a child process shares.
        // The offsets set here are therefore where formwright starts to read and write. With -f
        // standard input is /dev/null, and the job is read from the start of the named file.
        ASSERT_EQ(lseek(in, r.dash_f ? 0 : r.in_at, SEEK_SET), r.dash_f ? 0 : r.in_at);
        int out = open(r.same ? path.c_str() : other.c_str(),
                       O_WRONLY | O_CLOEXEC | (r.out_at == append ? O_APPEND : 0));
        ASSERT_GE(out, 0);
        // With O_APPEND each write goes to the current end of the file whatever the position, so
        // there is nothing to set.
        if (r.out_at != append) {
            ASSERT_EQ(lseek(out, r.out_at, SEEK_SET), r.out_at);
        }
        /* a copy into itself is cut off at 1 MiB */
        FdRun run = run_on(argv, in, out, 1 << 20);
        close(in);
        close(out);
        EXPECT_EQ(run.status, r.status) << r.name;
        EXPECT_EQ(run.err, r.status == 0 ? "" : refused) << r.name;
        std::string got = read_file(path);
        EXPECT_EQ(got.size(), r.file.size()) << r.name;
        EXPECT_TRUE(got == r.file) << r.name;
        if (!r.same) {
            EXPECT_TRUE(read_file(other) == job) << r.name;
        }
    }
    /* the null device is no job file */
    RunResult null = run_program(
        run_spec({"/bin/sh", "-c", "\"$0\" -q e2e_self < " + path + " > /dev/null",
                  program_path("formwright")}));
    EXPECT_EQ(null.status, 0);
    EXPECT_EQ(null.err, "");
    unlink(path.c_str());
    unlink(other.c_str());
}

TEST(FormwrightJob, OverridesAcceptedAndRefused)
{
    // pcl_note has a valid value here and is part of the init sequence, yet no row expects a trace
    // of it in the output.
    lay_queue("e2e_ov", "pcl", "pcl_note=ab\n");
    const std::string job = "J";
    auto out = [&](int copies, const std::string &paper, const std::string &note = "") {
        return pcl_start("", copies, paper, note) + job + pcl_end;
    };
    const std::string too_large =
        "The number is too large.\nUsing largest possible value instead: 999\n";
    // Overrides are taken pair by pair: a refused one leaves the queue's own setting, copies=2 or
    // paper=letter, and those beside it still apply. "copies=3 bogus=1 paper=legal" thus gives
    // ESC&l3X with the letter code ESC&l2A. Pairs are split at a single blank, so in "copies=4
    // paper=a4" the second tag is " paper", which matches no option.
    check({
        {"accepted", {"formwright", "-q", "e2e_ov", "-p", "copies=5 paper=a4"}, job,
         out(5, "\x1b&l26A"), "", 0},
        {"invalid tag and invalid value skipped",
         {"formwright", "-q", "e2e_ov", "-p", "copies=3 bogus=1 paper=legal"}, job,
         out(3, "\x1b&l2A"), "", 0},
        {"out of range", {"formwright", "-q", "e2e_ov", "-p", "copies=1000"}, job,
         out(2, "\x1b&l2A"), too_large, 0},
        {"no pair", {"formwright", "-q", "e2e_ov", "-p", "copies"}, job, out(2, "\x1b&l2A"), "",
         0},
        {"two blanks: the second tag begins with one",
         {"formwright", "-q", "e2e_ov", "-p", "copies=4  paper=a4"}, job, out(4, "\x1b&l2A"),
         "", 0},
        {"empty value is checked, not borrowed",
         {"formwright", "-q", "e2e_ov", "-p", "copies=7 paper="}, job, out(7, "\x1b&l2A"), "",
         0},
        {"string option checked, never a code",
         {"formwright", "-q", "e2e_ov", "-p", "note=abcdefghi note=x1 note=Memo"}, job,
         out(2, "\x1b&l2A"), "", 0},
    });

    /* the override table in the trace */
    std::string trace = work_dir() + "/fw_e2e_ov.trace";
    RunResult r = run_program(
        run_spec({"formwright", "-q", "e2e_ov", "-t", trace, "-p", "copies=5 bogus=1 paper=x"},
                 job));
    EXPECT_EQ(r.status, 0);
    const std::string dashes =
        "-----------------------------------------------------------------------------\n";
    // The second column is the tag with the data stream's prefix, the name under which the option
    // is looked up. It is printed even for bogus, which has no such option, and the old value
    // appears only in the row that changes something.
    std::string table =
        "\nCommand line options have been specified as follows:\n\n"
        "OPTIONS STRING: copies=5 bogus=1 paper=x\n\n" +
        dashes +
        "Tag        DS + Tag            Old value      New Value      Staus of Command\n" +
        dashes +
        fw_line("%-20s %-20s %-13s %-13s  Value changed.\n", "copies", "pcl_copies", "2", "5") +
        fw_line("%-20s %-20s %-13s -- IGNORED --  Invalid Tag\n", "bogus", "pcl_bogus", "1") +
        fw_line("%-20s %-20s %-13s -- IGNORED --  Invalid Value\n", "paper", "pcl_paper", "x") +
        "\n-------------------------------------------"
        "--------------------------------------------\n\n";
    // The trace holds other lines around the table, so the table is searched for as one block; on
    // failure the whole trace is printed.
    std::string got = read_file(trace);
    EXPECT_NE(got.find(table), std::string::npos) << got;

    /* -p given as the empty text: the table without a row; no -p: none */
    const std::string empty_table =
        "OPTIONS STRING: \n\n" + dashes +
        "Tag        DS + Tag            Old value      New Value      Staus of Command\n" +
        dashes + "\n-------------------------------------------";
    r = run_program(run_spec({"formwright", "-q", "e2e_ov", "-t", trace, "-p", ""}, job));
    EXPECT_EQ(r.out, out(2, "\x1b&l2A"));
    got = read_file(trace);
    EXPECT_NE(got.find(empty_table), std::string::npos) << got;
    // The trace path is the one the two runs before wrote to, so this check also relies on each
    // run starting its trace afresh instead of appending to it.
    r = run_program(run_spec({"formwright", "-q", "e2e_ov", "-t", trace}, job));
    EXPECT_EQ(read_file(trace).find("OPTIONS STRING"), std::string::npos);
}

TEST(FormwrightJob, DefinitionFailures)
{
    lay_definition();
    write_system_queue("e2e_nopdd", "ds_list=pcl\n");
    write_system_queue("e2e_badpdd", "ds_list=pcl\npdd=missing.pdd\n");
    std::string bad = pdd_dir + "/broken.pdd";
    write_file(bad, "not a definition");
    write_system_queue("e2e_broken", "ds_list=pcl\npdd=broken.pdd\n");
    /* The reader's table holds 199 records: a definition of more, its data
     * stream block last, is refused rather than read without that block. */
    for (int records : {199, 200}) {
        // One place is kept for the data stream block: for 199 records there are 198 lists and the
        // block, for 200 there are 199 lists and the block. The block goes last so that a reader
        // stopping at 199 would miss exactly the record that holds the codes.
        pdd::PddBuilder b;
        for (int i = 0; i < records - 1; i++)
            b.add(list("pcl_opt" + std::to_string(i), {item("on", "x")}));
        pdd::PddRecord last;
        last.tag = "pcl";
        last.ds_init_string = "<init>";
        last.string2 = "<end>";
        b.add(last);
        std::string name = "e2e_" + std::to_string(records);
        ASSERT_TRUE(b.write(pdd_dir + "/" + name + ".pdd"));
        write_system_queue(name, "ds_list=pcl\npdd=" + name + ".pdd\n");
    }
    // The same text ends every failure to load a definition. A file that can't be opened gets two
    // more lines in front of it, while one that opens but is no valid definition gets this text
    // alone.
    auto not_found = [](const std::string &path) {
        return "\nReason:\n\t- File not found: " + path +
               ".\n\t- The above filename is misspelled, missing, or corrupt.\n"
               "\nSolution:\n   - Recompile the " + path + " file.\n"
               "   - Ensure the virtual queue definition file exists and references\n"
               "     the correct PDD file..\n\n";
    };
    // Every failing row expects empty output: the definition is read before anything is written,
    // so no half-framed job reaches the printer.
    check({
        {"no pdd", {"formwright", "-q", "e2e_nopdd"}, "job", "",
         "\nformwright: Virtual Queue Definition File Error!\n\nReason:\n"
         "\t- Could not find pdd type.\n\t- Missing 'pdd' field.\n\nSolution:\n"
         "\t- Re-create the [ e2e_nopdd ] print queue.\n\n",
         255},
        {"missing definition", {"formwright", "-q", "e2e_badpdd"}, "job", "",
         "ERROR !! \nAn error has occurred while trying to read : " + pdd_dir +
             "/missing.pdd\nCan't open [ " + pdd_dir + "/missing.pdd ] for reading.\n" +
             not_found(pdd_dir + "/missing.pdd"),
         255},
        {"not a definition", {"formwright", "-q", "e2e_broken"}, "job", "", not_found(bad), 255},
        {"199 records", {"formwright", "-q", "e2e_199"}, "job", "<init>job<end>", "", 0},
        {"200 records", {"formwright", "-q", "e2e_200"}, "job", "",
         not_found(pdd_dir + "/e2e_200.pdd"), 255},
    });
}

TEST(FormwrightJob, BannerPages)
{
    make_dirs(QEL_BANNERS_DIR);
    write_file(std::string(QEL_BANNERS_DIR) + "/e2e.txt", "BANNER PAGE\n");
    std::string prog = std::string(QEL_BANNERS_DIR) + "/e2e_prog";
    // The program prints each argument in brackets, which makes empty arguments and blanks inside
    // them visible, and ends with a status unlike 0 and 255 so that the test can tell it was
    // passed on.
    write_file(prog, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done\nexit 3\n");
    chmod(prog.c_str(), 0755);
    lay_queue("e2e_bfile", "pcl", "pcl_banner_page=yes\npcl_banner_file=e2e.txt\n");
    lay_queue("e2e_bprog", "pcl",
              "pcl_banner_page=yes\npcl_banner_file=e2e_prog\npcl_execute_banner=yes\n"
              "printer_desc=Laser 5\n");
    lay_queue("e2e_bno", "pcl", "pcl_banner_file=e2e.txt\n");
    // The queue's data stream is pcl, but banner_type selects ps for the page, so the codes and
    // the banner file both come from the ps settings. The ps record has no banner init sequence,
    // hence no user or host lines in that row.
    lay_queue("e2e_bps", "pcl",
              "pcl_banner_page=yes\nbanner_type=ps\nps_banner_file=e2e.txt\n");
    /* the banner codes: no init sequence but the banner one, string1 last */
    const std::string banner_start =
        "\x1b%-12345X@PJL\n@PJL SET USERNAME = \"ann\"\n"
        "@PJL LJOBINFO USERID = \"ann\" HOSTID = \"hostA\"\n@PJL ENTER LANGUAGE = PCL\n";
    const std::string pcl_string1 = "\x1b%-12345X";
    // With -b the job on standard input is not printed: "job" is absent from every banner row. The
    // program's seven arguments are title, user, host, queue, printer description, paper size and
    // locale, with "-" for the paper size that the queue leaves unset.
    check({
        {"banner file", {"formwright", "-q", "e2e_bfile", "-b", "-u", "ann", "-h", "hostA"},
         "job", banner_start + "BANNER PAGE\n" + pcl_string1, "", 0},
        {"banner program: seven arguments, its status",
         {"formwright", "-q", "e2e_bprog", "-b", "-u", "ann", "-h", "hostA", "-s", "My \"Job\""},
         "job", banner_start + "[My \"Job\"][ann][hostA][e2e_bprog][Laser 5][-][en_US]" +
                    pcl_string1,
         "", 3},
        {"banner not allowed", {"formwright", "-q", "e2e_bno", "-b"}, "job", "", "", 255},
        {"banner data stream", {"formwright", "-q", "e2e_bps", "-b"}, "job",
         "\x1b%-12345X@PJL\n@PJL ENTER LANGUAGE = POSTSCRIPT\nBANNER PAGE\n\x04", "", 0},
        /* without -b the banner settings change nothing */
        {"no -b", {"formwright", "-q", "e2e_bfile"}, "job", pcl_start("") + "job" + pcl_end, "",
         0},
    });
}

/* The banner codes of the test printer for a quoted user and host. */
std::string banner_codes(const std::string &user, const std::string &host)
{
    // The definition's "@PJL SET USERNAME AND LJOBINFO" is not sent as written but replaced by
    // these two lines. Both arguments must come already quoted, as with the titles.
    return "\x1b%-12345X@PJL\n@PJL SET USERNAME = " + user + "\n@PJL LJOBINFO USERID = " + user +
           " HOSTID = " + host + "\n@PJL ENTER LANGUAGE = PCL\n";
}

/* A banner program in the banner directory that shows its arguments. */
std::string lay_banner_program(const std::string &name, const std::string &body, mode_t mode)
{
    // `body` follows the printing loop, so the arguments are in the output however the script then
    // ends. The mode is set with chmod after writing, so the process's umask cannot alter it.
    make_dirs(QEL_BANNERS_DIR);
    std::string path = std::string(QEL_BANNERS_DIR) + "/" + name;
    write_file(path, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done\n" + body);
    chmod(path.c_str(), mode);
    return path;
}

TEST(FormwrightJob, BannerArgumentsUserAndHost)
{
    // Status 255 is also what formwright returns for its own errors, so these rows need the empty
    // error text to show that the status came from the program.
    lay_banner_program("e2e_args", "exit 255\n", 0755);
    write_file(std::string(QEL_BANNERS_DIR) + "/e2e.txt", "BANNER PAGE\n");
    lay_queue("e2e_bargs", "pcl",
              "pcl_banner_page=yes\npcl_banner_file=e2e_args\npcl_execute_banner=yes\n"
              "locale=\n");
    // The default banner names a file that isn't there, so the row can succeed only if
    // pcl_banner_print_default=no really leads to the other file.
    lay_queue("e2e_bother", "pcl",
              "pcl_banner_page=yes\npcl_banner_print_default=no\npcl_banner_file=missing\n"
              "pcl_banner_other_file=e2e.txt\n");
    const std::string unknown = "\"unknown\"", empty = "\"\"";
    const std::string end = "\x1b%-12345X";
    check({
        /* nothing given: placeholders for the program, "unknown" in the codes */
        {"nothing given", {"formwright", "-q", "e2e_bargs", "-b"}, "job",
         banner_codes(unknown, unknown) + "[-][-][-][e2e_bargs][-][-][en]" + end, "", 255},
        /* given as the empty text: given, for the codes and the program alike */
        {"empty user, host and title",
         {"formwright", "-q", "e2e_bargs", "-b", "-u", "", "-h", "", "-s", ""}, "job",
         banner_codes(empty, empty) + "[][][][e2e_bargs][-][-][en]" + end, "", 255},
        {"host only", {"formwright", "-q", "e2e_bargs", "-b", "-h", "h1"}, "job",
         banner_codes(unknown, "\"h1\"") + "[-][-][h1][e2e_bargs][-][-][en]" + end, "", 255},
        {"print default no: the other banner",
         {"formwright", "-q", "e2e_bother", "-b", "-u", "u", "-h", ""}, "job",
         banner_codes("\"u\"", empty) + "BANNER PAGE\n" + end, "", 0},
    });
}

TEST(FormwrightJob, BannerRefused)
{
    const std::string dir = QEL_BANNERS_DIR;
    // Mode 0645 gives execute permission to others but not to the owner. The refusal must
    // therefore rest on the owner's bit; a check for any execute bit, or root's access check,
    // would let the program through.
    lay_banner_program("e2e_noexec", "exit 0\n", 0645);
    // The script kills itself after its loop, so its bracketed arguments are already in the
    // output. No end-of-job code is expected after them.
    lay_banner_program("e2e_killed", "kill -9 $$\n", 0755);
    auto queue = [](const std::string &q, const std::string &banner, bool program) {
        lay_queue(q, "pcl",
                  "pcl_banner_page=yes\npcl_banner_file=" + banner +
                      (program ? "\npcl_execute_banner=yes\n" : "\n"));
    };
    queue("e2e_rslash", "sub/page", false);
    queue("e2e_rentry", "e2e_nothing", false);
    queue("e2e_rabs", "/nonexistent/page", false);
    queue("e2e_rnoexec", "e2e_noexec", true);
    queue("e2e_rkilled", "e2e_killed", true);
    // A directory can be opened for reading, but reading it fails, which gives a banner file that
    // exists and still breaks off during the copy.
    make_dirs(dir + "/e2e_folder");
    queue("e2e_rfolder", "e2e_folder", false);
    const std::string codes = banner_codes("\"a\"", "\"h\"");
    auto run = [](const char *q) {
        return std::vector<std::string>{"formwright", "-q", q, "-b", "-u", "a", "-h", "h"};
    };
    // The output shows how far each run got: nothing when the name is refused up front, the start
    // codes alone when the banner turns out missing or not executable, and the end code as well
    // when only the reading of the page failed.
    check({
        /* a refused name: nothing is written */
        {"relative name with a slash", run("e2e_rslash"), "job", "",
         "\nformwright: Banner File name Error!\n\nBanner Program : sub/page\n\n"
         "The banner program is not a fully qualified path and has a '/' in it.\n"
         "Sorry banner Page will NOT be printed.\n\n",
         255},
        {"no such banner", run("e2e_rentry"), "job", "",
         "\nformwright: '" + dir + "/e2e_nothing' 1. File not found\n\n", 255},
        /* found missing only after the codes: no end-of-job code */
        {"absolute banner file missing", run("e2e_rabs"), "job", codes,
         "\nformwright : Banner File '/nonexistent/page' not found\n"
         "No Banner page to print. Bye.\n\nSorry there is no banner Page to print.\n\n",
         255},
        {"program without the owner's execute bit", run("e2e_rnoexec"), "job", codes,
         "\nformwright : No execute permissions on " + dir +
             "/e2e_noexec\nSorry banner Page will NOT be printed.\n\n",
         255},
        /* a banner file that can't be read through: the page ends, the job's end follows */
        {"banner file unreadable", run("e2e_rfolder"), "job", codes + "\x1b%-12345X",
         "\nformwright: Can't read the banner file " + dir + "/e2e_folder: Is a directory\n\n",
         255},
        {"program killed by a signal", run("e2e_rkilled"), "job",
         codes + "[-][a][h][e2e_rkilled][-][-][en_US]",
         "\nformwright: The banner program " + dir + "/e2e_killed was ended by signal 9\n\n",
         255},
    });
}

TEST(FormwrightJob, TitleInTheQueuesEncoding)
{
    // This locale line follows the en_US one that lay_queue() writes and takes its place, so the
    // title's bytes are taken as eucJP.
    lay_queue("e2e_ja", "pcl", "locale=ja_JP.eucJP\n");
    lay_queue("e2e_jau", "pcl", "locale=ja_JP.UTF-8\n");
    const std::string utf8 = "\xe5\x8d\xb0\xe5\x88\xb7"; /* two kanji */
    const std::string euc = iconv_of("UTF-8", "eucJP", utf8);
    // An empty result would mean that the host can't do the conversion. Without this check the
    // first row would run with an empty title and fail in a misleading way.
    ASSERT_FALSE(euc.empty());
    check({
        {"eucJP title to UTF-8", {"formwright", "-q", "e2e_ja", "-s", euc}, "j",
         pcl_start("\"" + utf8 + "\"") + "j" + pcl_end, "", 0},
        {"UTF-8 locale unchanged", {"formwright", "-q", "e2e_jau", "-s", utf8}, "j",
         pcl_start("\"" + utf8 + "\"") + "j" + pcl_end, "", 0},
    });
}

TEST(FormwrightJob, BannerTextsInTheBannersEncoding)
{
    lay_banner_program("e2e_enc", "exit 0\n", 0755);
    const std::string ja = "\xe5\x8d\xb0\xe5\x88\xb7", ko = "\xec\x9d\xb8\xec\x87\x84",
                      zh = "\xe5\x88\x97\xe5\x8d\xb0";
    const std::string ja_euc = iconv_of("UTF-8", "eucJP", ja),
                      ja_sjis = iconv_of("UTF-8", "SJIS", ja),
                      ko_euc = iconv_of("UTF-8", "EUC-KR", ko),
                      zh_big5 = iconv_of("UTF-8", "big5", zh);
    ASSERT_FALSE(ja_euc.empty() || ja_sjis.empty() || ko_euc.empty() || zh_big5.empty());
    struct {
        const char *queue, *locale;
        // title is what -s and printer_desc carry, title_arg what the banner program must receive.
        // The Japanese rows start from different encodings and must both arrive as the same SJIS
        // bytes.
        std::string title, title_arg;
    } rows[] = {
        {"e2e_encja", "ja_JP.UTF-8", ja, ja_sjis},    /* UTF-8 to SJIS */
        {"e2e_encjae", "ja_JP.eucJP", ja_euc, ja_sjis}, /* eucJP to SJIS */
        {"e2e_encko", "ko_KR.UTF-8", ko, ko_euc},     /* UTF-8 to EUC-KR */
        {"e2e_enczh", "zh_TW.Big5", zh_big5, zh_big5}, /* left as it is */
    };
    // Title and description are both compared with title_arg, while the locale argument is
    // expected unchanged, even where the texts were converted to another encoding.
    for (auto &r : rows) {
        /* the description is written as the title is, and converted the same way */
        lay_queue(r.queue, "pcl",
                  "pcl_banner_page=yes\npcl_banner_file=e2e_enc\npcl_execute_banner=yes\n"
                  "printer_desc=" + r.title + "\nlocale=" + r.locale + "\n");
        RunResult res = run_program(run_spec(
            {"formwright", "-q", r.queue, "-b", "-u", "u", "-h", "h", "-s", r.title}, "j"));
        EXPECT_EQ(res.out, banner_codes("\"u\"", "\"h\"") + "[" + r.title_arg + "][u][h][" +
                               r.queue + "][" + r.title_arg + "][-][" + r.locale + "]\x1b%-12345X")
            << r.locale;
        EXPECT_EQ(res.err, "") << r.locale;
        EXPECT_EQ(res.status, 0) << r.locale;
    }
}

TEST(FormwrightJob, TraceOfARun)
{
    lay_queue("e2e_tr", "automatic");
    std::string trace = work_dir() + "/fw_e2e_tr.trace";
    RunResult r = run_program(run_spec({"formwright", "-q", "e2e_tr", "-t", trace}, "%!PS\n"));
    EXPECT_EQ(r.status, 0);
    std::string got = read_file(trace);
    std::string want =
        "Data Stream name from option list = automatic\n"
        "PostScript file\n"
        "Automatic queue - Sniffed the job the data stream is = ps\n"
        "Full path for PDD binary file = " + definition_path() + "\n"
        "Successfully read the PDD compiled database = " + definition_path() + "\n\n"
        "banner_page_tag = ps_banner_page\n"
        "Which Banner to use = banner_other_file\n"
        "The init sequence field: \n\tps_jobname\n"
        "The get_converted_strings (${27}%-12345X@PJL${10}, ntp, ,)\n"
        "remove_string_separator() called with: (${27}%-12345X@PJL${10},,)\n"
        "\tremove_string_separator() is returning: (${27}%-12345X@PJL${10})\n"
        "Successfully wrote ds_init_string.\n"
        "ps_jobname\t@PJL SET JOBNAME = ${10}\n"
        "get_converted_strings called with: (ps_jobname, ntp, ,)\n"
        "\tget_converted_strings is returning: (@PJL SET JOBNAME = ${10})\n"
        "Successfully wrote init_string.\n"
        "Successfully wrote ds_end_string.\n"
        "No -b option, treating as a regular file.\n"
        "Reading input file and Writing to stdout\n"
        "End of Job string = ${4}\n"
        "formatter exit code             = 0\n";
    // The expected lines form one unbroken block, so an added, missing or reordered step fails the
    // test, but text before or after the block does not.
    EXPECT_NE(got.find(want), std::string::npos) << got;

    /* a banner program's run: the banner steps between the codes, its status last */
    const std::string dir = QEL_BANNERS_DIR, prog = dir + "/e2e_tprog";
    lay_banner_program("e2e_tprog", "exit 3\n", 0755);
    lay_queue("e2e_trb", "pcl",
              "pcl_banner_page=yes\npcl_banner_file=e2e_tprog\npcl_execute_banner=yes\n"
              "printer_desc=Laser 5\n");
    r = run_program(run_spec(
        {"formwright", "-q", "e2e_trb", "-t", trace, "-b", "-u", "ann", "-h", "hostA", "-s", "T"},
        "job"));
    EXPECT_EQ(r.status, 3);
    const std::string user_codes =
        "@PJL SET USERNAME = \"ann\"${10}@PJL LJOBINFO USERID = \"ann\" HOSTID = \"hostA\"${10}";
    // The start string holds a comma, so the call line of remove_string_separator() shows it only
    // up to that comma, and the return line shows both pieces joined. In the ps run above there is
    // no comma, and the two lines show the same text.
    want = "Data Stream name from option list = pcl\n"
           "Full path for PDD binary file = " + definition_path() + "\n"
           "Successfully read the PDD compiled database = " + definition_path() + "\n\n"
           "banner_page_tag = pcl_banner_page\n"
           "Which Banner to use = banner_file\n"
           "banner_program_field = pcl_banner_file\n"
           "banner_prog = e2e_tprog\n"
           "It is the default banner, look in: " + prog + "\n"
           "\nThe banner init sequence field: \n\tpcl_user\n"
           "The get_converted_strings (${27}%-12345X,@PJL${10}, ntp, ,)\n"
           "remove_string_separator() called with: (${27}%-12345X,,)\n"
           "\tremove_string_separator() is returning: (${27}%-12345X@PJL${10})\n"
           "Successfully wrote ds_init_string.\n"
           "pcl_user\t" + user_codes + "\n"
           "get_converted_strings called with: (pcl_user, ntp, ,)\n"
           "\tget_converted_strings is returning: (" + user_codes + ")\n"
           "Successfully wrote init_string.\n"
           "Successfully wrote ds_end_string.\n"
           "BANNER is requested using the -b option.\n"
           "\tGot the execute_banner flag\n"
           "        The execute_banner = YES.\n"
           "\tThe banner program exists.\n"
           "\tYes, the banner file exists and is executable, lets execute it.\n"
           "\tGot the execute_banner flag\n"
           "\tbanner_paper_size = \n"
           "\tThe banner_title is = T\n"
           "\tThe quoted_banner_title is = \"T\"\n"
           "\nEncodeit ( en_US, is_banner=yes )\nEncodeit ( NON-DBCS lang, skip )\n\n"
           "\tRun the following command:\n"
           "\t\t" + prog + " \"T\" ann hostA e2e_trb \"Laser 5\" - en_US\n"
           "End of Job string = ${27}%-12345X\n"
           "return code from banner program = 3\n"
           "formatter exit code             = 3\n";
    got = read_file(trace);
    // Without this check a shorter trace would make the subtraction below wrap around, and
    // substr() would throw instead of reporting a mismatch. Comparing the tail also requires that
    // nothing follows the exit code line.
    ASSERT_GE(got.size(), want.size()) << got;
    EXPECT_EQ(got.substr(got.size() - want.size()), want) << got;
}

TEST(JobOutput, JoinedCodesAndSeparators)
{
    pdd::PddBuilder b;
    b.add(list("a", {item("1", "A1")})).add(list("b", {item("1", "B1")}));
    std::string bytes = b.bytes();
    NodePtr *top = read_parsed_node_data(reinterpret_cast<const unsigned char *>(bytes.data()),
                                         bytes.size());
    ASSERT_NE(top, nullptr);
    clear_options();
    // Options live in a table shared by the whole process, hence the clearing before and after.
    // Only b gets a value; a stays known to the definition but unset, which separates a key
    // without a code from a list that has ended.
    option_add("b", "1");
    struct Case {
        // joined is the returned text and cut is what remains readable in the argument, which the
        // call ends at its first separator. For "b,a,b" the result is B1, nothing for a, then B1
        // again, so "B1B1", with "b" left. In "a,,b" the empty key stops the walk before b is
        // reached.
        std::string list, joined, cut;
    } cases[] = {
        {"a,b", "B1", "a"},     /* only keys with a value give a code */
        {"b,a,b", "B1B1", "b"},
        {"a,,b", "", "a"},      /* an empty key ends the list */
        {"b,", "B1", "b"},
        {",b", "", ""},
    };
    for (const Case &c : cases) {
        // The call writes into its argument, so it gets a fresh writable copy with a closing NUL
        // rather than the table's own string.
        std::vector<char> text(c.list.begin(), c.list.end());
        text.push_back('\0');
        const char *r = get_converted_strings(text.data(), top, ',', "", "\"u\"", "\"h\"");
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(std::string(r), c.joined) << c.list;
        EXPECT_EQ(std::string(text.data()), c.cut) << c.list;
    }
    char empty[] = "";
    // An empty list returns a null pointer, unlike ",b" above, which returns an empty text.
    // Callers have to tell the two apart.
    EXPECT_EQ(get_converted_strings(empty, top, ',', "", "", ""), nullptr);

    // An empty piece ends the text here as well: "AB,,CD" gives "AB" and ",AB" gives nothing,
    // while a single separator is simply taken out, as in "AB,CD" to "ABCD".
    struct Sep {
        std::string text, want;
    } seps[] = {{"AB,CD", "ABCD"}, {"AB,,CD", "AB"}, {",AB", ""}, {"AB,", "AB"}, {"", ""},
                {"${27}E,@PJL${10}", "${27}E@PJL${10}"}};
    for (const Sep &c : seps) {
        std::vector<char> text(c.text.begin(), c.text.end());
        text.push_back('\0');
        EXPECT_EQ(std::string(remove_string_separator(text.data(), ',')), c.want) << c.text;
    }
    clear_options();
    // The node tree is released first and its pointer cleared, so that freeNodePtr() does not meet
    // a pointer to memory already freed.
    freeMenuNode(static_cast<MenuNode *>(top->node), 0);
    top->node = nullptr;
    freeNodePtr(top, 0);
}
