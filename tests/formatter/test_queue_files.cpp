/* Queue definitions that are not what they seem, and closed standard
 * descriptors. */
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "fwtest.h"

namespace {

const std::string spoolkit = fixture_path("/usr/spool/qel/spoolkit");

// A definition is a hidden file in a folder of the same name: fw_qfd gives
// vir_queues/fw_qfd/.fw_qfd.
std::string queue_path(const std::string &q) { return spoolkit + "/vir_queues/" + q + "/." + q; }

const std::string does_not_exist(const std::string &q)
{
    return "\nUSAGE:\n"
           "    formwright -q name [-f file] [-b] [-h host] [-p options] [-u user]\n"
           "                             [-s name] [ -d number -t file ]\n"
           "\nTry 'formwright -H' for more information\n\n"
           "ERROR: Printer Queue [ " +
           q + " ] does not exist.\n\n";
}

/* Run a shell line with $0 set to the formwright binary. */
RunResult run_shell(const std::string &line)
{
    // The argument after the script becomes $0, so the line can start the program as "$0" and add
    // its own redirections.
    return run_program(run_spec({"/bin/sh", "-c", line, program_path("formwright")}));
}

} // namespace

// The name is used twice in the path, so ".." would lead to vir_queues/../... and thus to a file
// beside the queue folder. Such names must get the same answer as a queue that is not there.
TEST(FormwrightQueueFiles, NamesThatLeaveTheQueueFolderDoNotExist)
{
    /* each of these files would be reached by the name's path */
    write_file(spoolkit + "/...", "ds_list=passthrough\n");            /* -q .. */
    write_file(spoolkit + "/vir_queues/fw_qa/b/.fw_qa/b", "ds_list=passthrough\n"); /* fw_qa/b */
    for (const char *q : {"..", ".", "fw_qa/b"}) {
        RunResult r = run_program(run_spec({"formwright", "-q", q}, "job"));
        EXPECT_EQ(r.status, 255) << q;
        EXPECT_EQ(r.out, "") << q;
        EXPECT_EQ(r.err, does_not_exist(q)) << q;
    }
    // This file lies outside the queue folders, so it is removed again.
    remove_tree(spoolkit + "/...");
}

TEST(FormwrightQueueFiles, DefinitionThatCannotBeReadThrough)
{
    const std::string dir_q = queue_path("fw_qdir");
    make_dirs(dir_q);
    const std::string zero_q = queue_path("fw_qzero");
    // Only the folder is made, since the link itself takes the place of the definition file.
    make_dirs(zero_q.substr(0, zero_q.rfind('/')));
    // A link left by an earlier run would make symlink() fail.
    unlink(zero_q.c_str());
    ASSERT_EQ(symlink("/dev/zero", zero_q.c_str()), 0);
    // The limit is 1 MiB, and the comment line alone has that many characters, so the first line
    // takes the file past it.
    const std::string big_q = write_system_queue(
        "fw_qbig", "ds_list=passthrough\n" + std::string(1 << 20, '#') + "\n");
    struct {
        const char *q;
        std::string path;
        const char *why;
    } rows[] = {
        {"fw_qdir", dir_q, "Is a directory"},
        {"fw_qzero", zero_q, "File too large"},
        {"fw_qbig", big_q, "File too large"},
    };
    const std::string trace = work_dir() + "/fw_qread.trace";
    for (auto &r : rows) {
        RunSpec s = run_spec({"formwright", "-q", r.q, "-t", trace}, "job");
        // /dev/zero has no end, so a reader without a limit would go on forever; the timeout turns
        // that into a failure.
        s.timeout = 20;
        RunResult res = run_program(s);
        std::string msg = "\nformwright: Can't read virtual queue definition file '" + r.path +
                          "': " + r.why + "\n\n";
        EXPECT_EQ(res.status, 255) << r.q;
        EXPECT_EQ(res.out, "") << r.q;
        EXPECT_EQ(res.err, msg) << r.q;
        std::string t = read_file(trace);
        std::string tail = "Getting printer info ... " + msg + "cleaning up and exiting with error\n";
        // Guards the subtraction below, which would wrap for a trace shorter than the tail.
        ASSERT_GE(t.size(), tail.size()) << r.q;
        EXPECT_EQ(t.substr(t.size() - tail.size()), tail) << r.q;
    }
    /* one byte short of the limit is still a definition */
    write_system_queue("fw_qfull", "ds_list=passthrough\n" + std::string((1 << 20) - 21, '#'));
    // The queue just written has 20 + 1048576 - 21 = 1048575 bytes. A passthrough queue adds no
    // codes, so the output is the job alone.
    RunResult full = run_program(run_spec({"formwright", "-q", "fw_qfull"}, "job"));
    EXPECT_EQ(full.status, 0) << full.err;
    EXPECT_EQ(full.out, "job");
}

// An open takes the lowest free descriptor. With 0, 1 or 2 closed, the trace file could land there
// and be read as the job or receive the output.
TEST(FormwrightQueueFiles, ClosedStandardDescriptorsNeverMeetTheTraceFile)
{
    write_system_queue("fw_qfd", "ds_list=passthrough\n");
    const std::string trace = work_dir() + "/fw_qfd.trace";
    const std::string job = work_dir() + "/fw_qfd.job";
    write_file(job, "the job\n");
    const std::string head =
        "\n--------------------------- DEBUGGING OUTPUT ------------------------------\n\n";
    const std::string ok = "formatter exit code             = 0\n";
    const std::string failed = "cleaning up and exiting with error\n";
    struct {
        const char *name;
        std::string redirect;
        int status;
        std::string out;
        std::string trace_end;
    } rows[] = {
        /* no input: a read error, not the trace file read back */
        {"closed input", " <&-", 255, "", failed},
        /* no output: a write error, never the job lost with success, and
         * never the job in the trace */
        {"closed output", " >&- < " + job, 255, "", failed},
        {"closed error output", " 2>&- < " + job, 0, "the job\n", ok},
        {"all three closed", " <&- >&- 2>&-", 255, "", failed},
    };
    for (auto &r : rows) {
        RunResult res = run_shell("\"$0\" -t " + trace + " -q fw_qfd" + r.redirect);
        EXPECT_EQ(res.status, r.status) << r.name;
        EXPECT_EQ(res.out, r.out) << r.name;
        std::string t = read_file(trace);
        // Searching backwards from position 0 can match only at the start, so the trace must begin
        // with its heading and not with job data.
        EXPECT_EQ(t.rfind(head, 0), 0u) << r.name;
        EXPECT_EQ(t.find("the job"), std::string::npos) << r.name;
        EXPECT_NE(t.find(r.trace_end), std::string::npos) << r.name;
    }
}
