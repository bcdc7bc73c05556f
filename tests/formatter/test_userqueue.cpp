/* The user's own copy of a queue definition, found through -u. */
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "fwtest.h"

namespace {

// All lookups read this single file, so each test first removes it or sets it to a known state.
const std::string props_path =
    fixture_path("/usr/spool/qel/spoolkit/.qelprint/props/gen.properties");
// Ends the lookup step in a trace. Its leading newline is part of the match, so the line before it
// shows up with an empty line after it.
const std::string dash_line =
    "\n---------------------------------------------------------------------------\n\n";

// The queue name appears twice, as folder and as dotted file: queue fw_uq0 gives
// vir_queues/fw_uq0/.fw_uq0.
std::string system_path(const std::string &q)
{
    return fixture_path("/usr/spool/qel/spoolkit/vir_queues/" + q + "/." + q);
}

/* The trace from the user lookup to the end of the lookup step. */
std::string user_trace(const std::string &user, const std::string &key_lines,
                       const std::string &user_path, bool available, const std::string &in_use)
{
    // The user path is printed even when the copy is not available, so a failed lookup still shows
    // where it looked. The last line names the copy in use, which is the user's or the system's.
    return key_lines + "User name                        : " + user + "\n" +
           "User Virtual Queue Definition    : " + user_path + "\n" +
           (available ? "User Virtual Queue Definition    : Available\n"
                      : "User Virtual Queue Definition    : Not Available\n") +
           "\nUsing Virtual Queue Definition   : " + in_use + "\n" + dash_line;
}

/* The part of a trace between the header and the loading of the queue. */
std::string lookup_part(const std::string &trace)
{
    // The lookup text starts after the first empty line that follows the system definition line.
    // If that line is absent, the inner find gives npos and so does the outer one.
    size_t from = trace.find("\n\n", trace.find("System Virtual Queue Definition"));
    size_t to = trace.find(dash_line);
    // Returning the whole trace makes the caller's comparison fail with the full text in the
    // message.
    if (from == std::string::npos || to == std::string::npos)
        return trace;
    // The from + 2 skips the two newlines, and the length runs through the end of the dash line,
    // because user_trace also ends with it.
    return trace.substr(from + 2, to + dash_line.size() - from - 2);
}

} // namespace

/* One test: every case shares the one properties file of the spool tree.
 * The test's files belong to tester, so only tester owns a copy. */
TEST(FormwrightUserQueue, FoundAndPreferredOnlyWhenItIsTheUsersOwnFile)
{
    // Without a properties file the trace names the path it tried. With a file that lacks the key,
    // only the Not Found line appears.
    const std::string missing = "File Missing (Unique Path)       : " + props_path + "\n" +
                                "User Key                         : Not Found\n\n";
    const std::string not_found = "User Key                         : Not Found\n\n";
    const std::string found = "User Key                         : Found\n\n";
    // Target of the LINK_TO_FILE row. The marker in it must turn up in neither the error output
    // nor the trace, which would show that the link had been followed and its content reported.
    const std::string secret = work_dir() + "/fw_uq.secret";
    write_file(secret, "ds_list=passthrough\nsecret=spooler-only\n");
    // What is placed at the user's path for the queue. Only USER_COPY is a plain file with a
    // definition in it.
    enum Lay { USER_COPY, NO_USER_COPY, DANGLING_LINK, LINK_TO_FILE, LINK_TO_ZERO, FIFO, FOLDER };
    struct {
        const char *name;
        const char *props; /* null: no properties file */
        // Null and empty differ: null leaves the level out, while "" keeps it and gives
        // .qelprint//vir_queues with two slashes, as the trace prints it. The value ends at the
        // first blank, so "mine other" gives mine, and later equals signs stay, so "x=y" is kept
        // whole.
        const char *dir;   /* the user directory level, null for none */
        Lay lay;
        // False where the user's copy should win, so that status 0 and the job text prove it was
        // used. True where the lookup must fall back to the system copy.
        bool system_copy_works;
        std::string user;
        std::string key_lines;
        int status;
        std::string out;
    } rows[] = {
        {"no properties file, no system copy", nullptr, nullptr, USER_COPY, false, "tester",
         missing, 0, "job"},
        {"directory named by the key", "a=b\n  gen.unique.user.dir=mine other\n", "mine",
         USER_COPY, false, "tester", found, 0, "job"},
        {"empty directory name", "gen.unique.user.dir=\n", "", USER_COPY, false, "tester", found,
         0, "job"},
        {"only the first equals splits", "gen.unique.user.dir=x=y\n", "x=y", USER_COPY, false,
         "tester", found, 0, "job"},
        {"similar keys do not count", "gen.unique.user.dirs=no\ngen.unique.user.dir\n", nullptr,
         USER_COPY, false, "tester", not_found, 0, "job"},
        {"no user copy: the system copy", "gen.unique.user.dir=mine\n", "mine", NO_USER_COPY,
         true, "tester", found, 0, "job"},
        {"unknown user", nullptr, nullptr, NO_USER_COPY, true, "carol", "", 0, "job"},
        /* what the user does not own, or what is no plain file, is no copy */
        {"a copy someone else owns", nullptr, nullptr, USER_COPY, true, "alice", missing, 0,
         "job"},
        {"a dangling link", nullptr, nullptr, DANGLING_LINK, true, "tester", missing, 0, "job"},
        {"a link to a file the user may not read", nullptr, nullptr, LINK_TO_FILE, true, "tester",
         missing, 0, "job"},
        {"a link to an endless device", nullptr, nullptr, LINK_TO_ZERO, true, "tester", missing,
         0, "job"},
        {"a FIFO", nullptr, nullptr, FIFO, true, "tester", missing, 0, "job"},
        {"a folder", nullptr, nullptr, FOLDER, true, "tester", missing, 0, "job"},
    };
    int n = 0;
    for (auto &r : rows) {
        // A queue name per row, fw_uq0, fw_uq1 and so on, keeps system copies and traces of
        // different rows apart.
        std::string q = "fw_uq" + std::to_string(n++);
        const std::string home = user_home(r.user);
        // Rows share home folders and the properties file, so leftovers of an earlier row would
        // change what this one finds.
        remove_tree(home + "/.qelprint");
        remove_tree(props_path);
        if (r.props)
            write_file(props_path, r.props);
        /* a system copy that fails tells when it was taken by mistake */
        write_system_queue(q, r.system_copy_works ? "ds_list=passthrough\n" : "locale=C\n");
        std::string upath = r.dir ? home + "/.qelprint/" + r.dir + "/vir_queues/" + q + "/." + q
                                  : home + "/.qelprint/vir_queues/" + q + "/." + q;
        if (r.lay == USER_COPY) {
            write_file(upath, "ds_list=passthrough\n");
        } else if (r.lay != NO_USER_COPY) {
            // Cuts the path at its last slash, since a link, FIFO or folder needs its parent
            // folder to exist first.
            make_dirs(upath.substr(0, upath.rfind('/')));
            // FIFO and FOLDER also get /dev/zero here but never use it.
            const std::string target = r.lay == DANGLING_LINK  ? home + "/nowhere"
                                       : r.lay == LINK_TO_FILE ? secret
                                                               : "/dev/zero";
            if (r.lay == FIFO)
                ASSERT_EQ(mkfifo(upath.c_str(), 0600), 0);
            else if (r.lay == FOLDER)
                make_dirs(upath);
            else
                ASSERT_EQ(symlink(target.c_str(), upath.c_str()), 0);
        }
        std::string trace = work_dir() + "/" + q + ".trace";
        RunSpec spec = run_spec({"formwright", "-u", r.user, "-q", q, "-t", trace}, "job");
        spec.users = true;
        // A wrong open of the FIFO could block and a read of /dev/zero would never end, so the run
        // is limited and such a row fails instead of hanging.
        spec.timeout = 10;
        RunResult res = run_program(spec);
        EXPECT_EQ(res.status, r.status) << r.name << "\n" << res.err;
        EXPECT_EQ(res.out, r.out) << r.name;
        EXPECT_EQ(res.err.find("spooler-only"), std::string::npos) << r.name;
        // The files are created as tester, so the copy in alice's home is not her own and must be
        // passed over.
        bool user_used = r.lay == USER_COPY && r.user == "tester";
        std::string t = read_file(trace);
        // For an unknown user there is no home to search, so the trace goes from the NOT Found
        // line straight to the system copy, without key or path lines.
        std::string want =
            r.user != "carol"
                ? user_trace(r.user, r.key_lines, upath, user_used,
                             user_used ? upath : system_path(q))
                : "User name [ " + r.user + " ]             : NOT Found\n" +
                      "\nUsing Virtual Queue Definition   : " + system_path(q) + "\n" + dash_line;
        EXPECT_EQ(lookup_part(t), want) << r.name;
        EXPECT_EQ(t.find("spooler-only"), std::string::npos) << r.name;
        remove_tree(home + "/.qelprint");
    }
    remove_tree(props_path);
}

// With -q alone the user lookup must not run at all, so the word User may not occur anywhere in
// the trace.
TEST(FormwrightUserQueue, NeedsBothUserAndQueue)
{
    write_system_queue("fw_uqs", "ds_list=passthrough\n");
    std::string trace = work_dir() + "/fw_uqs.trace";
    RunSpec spec = run_spec({"formwright", "-q", "fw_uqs", "-t", trace}, "job");
    spec.users = true;
    RunResult r = run_program(spec);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(trace).find("User"), std::string::npos);
}

// Both kinds of copy get the same body, so a row differs only in where the definition is found. A
// path in pdd is refused in a user's copy but not in the system's. Each row ends with status 255
// and no output, so the message alone tells a refusal from another failure.
TEST(FormwrightUserQueue, UserCopyNamesItsCompiledDefinitionPlainly)
{
    const std::string ucopy = user_home("tester") + "/.qelprint/vir_queues/fw_qpdd/.fw_qpdd";
    const std::string refusal =
        "\nReason:\n\t- The 'pdd' field of a user's queue definition names a path: ";
    struct {
        const char *name;
        bool user;
        std::string pdd;
        bool refused;
    } rows[] = {
        {"user copy, path", true, "../../../../etc/secret", true},
        {"user copy, absolute", true, "/etc/secret", true},
        {"user copy, plain name", true, "hp4000", false},
        {"system copy, path", false, "sub/hp4000", false},
    };
    const std::string trace = work_dir() + "/fw_qpdd.trace";
    // Without a properties file the user path has no extra folder level, which is the form ucopy
    // is written in.
    remove_tree(props_path);
    for (auto &r : rows) {
        // The system row must not find the user copy of the row before it, as that would be
        // preferred.
        remove_tree(user_home("tester") + "/.qelprint");
        std::string body = "ds_list=pcl\npdd=" + r.pdd + "\n";
        write_system_queue("fw_qpdd", body);
        if (r.user)
            write_file(ucopy, body);
        RunSpec s = run_spec({"formwright", "-u", "tester", "-q", "fw_qpdd", "-t", trace}, "job");
        s.users = true;
        RunResult res = run_program(s);
        EXPECT_EQ(res.status, 255) << r.name;
        EXPECT_EQ(res.out, "") << r.name;
        // The refusal must be the entire error output, with the field's value repeated as written.
        // The trace holds the same text followed by the cleanup line.
        std::string msg = "\nformwright: Virtual Queue Definition File Error!\n" + refusal +
                          r.pdd + "\n\nSolution:\n" +
                          "\t- Name a compiled printer definition file, without '/'.\n\n";
        if (r.refused) {
            EXPECT_EQ(res.err, msg) << r.name;
            EXPECT_NE(read_file(trace).find(msg + "cleaning up and exiting with error\n"),
                      std::string::npos)
                << r.name;
        } else {
            // This row still fails, but for a reason other than the name of its definition.
            EXPECT_EQ(res.err.find(refusal), std::string::npos) << r.name;
        }
    }
    remove_tree(user_home("tester") + "/.qelprint");
}

// For queue .. the pattern vir_queues/NAME/.NAME becomes vir_queues/../..., which is the file
// named ... in .qelprint. That file holds a working definition, so if it were used the job would
// print and the status would not be 255.
TEST(FormwrightUserQueue, NotLookedForUnderANameThatLeavesTheQueueFolder)
{
    remove_tree(props_path);
    /* the user's path of -q .. reaches this file */
    make_dirs(user_home("tester") + "/.qelprint/vir_queues");
    write_file(user_home("tester") + "/.qelprint/...", "ds_list=passthrough\n");
    RunSpec s = run_spec({"formwright", "-u", "tester", "-q", ".."}, "job");
    s.users = true;
    RunResult r = run_program(s);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("ERROR: Printer Queue [ .. ] does not exist."), std::string::npos);
    remove_tree(user_home("tester") + "/.qelprint");
}
