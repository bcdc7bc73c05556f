/* The user's own copy of a queue definition, found through -u. */
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "fwtest.h"

namespace {

const std::string props_path =
    fixture_path("/usr/spool/qel/spoolkit/.qelprint/props/gen.properties");
const std::string dash_line =
    "\n---------------------------------------------------------------------------\n\n";

std::string system_path(const std::string &q)
{
    return fixture_path("/usr/spool/qel/spoolkit/vir_queues/" + q + "/." + q);
}

/* The trace from the user lookup to the end of the lookup step. */
std::string user_trace(const std::string &key_lines, const std::string &user_path, bool available,
                       const std::string &in_use)
{
    return key_lines + "User name                        : alice\n" +
           "User Virtual Queue Definition    : " + user_path + "\n" +
           (available ? "User Virtual Queue Definition    : Available\n"
                      : "User Virtual Queue Definition    : Not Available\n") +
           "\nUsing Virtual Queue Definition   : " + in_use + "\n" + dash_line;
}

/* The part of a trace between the header and the loading of the queue. */
std::string lookup_part(const std::string &trace)
{
    size_t from = trace.find("\n\n", trace.find("System Virtual Queue Definition"));
    size_t to = trace.find(dash_line);
    if (from == std::string::npos || to == std::string::npos)
        return trace;
    return trace.substr(from + 2, to + dash_line.size() - from - 2);
}

} // namespace

/* One test: every case shares the one properties file of the spool tree. */
TEST(FormwrightUserQueue, FoundAndPreferredOnlyWhenLstatFindsIt)
{
    const std::string home = user_home("alice");
    const std::string missing = "File Missing (Unique Path)       : " + props_path + "\n" +
                                "User Key                         : Not Found\n\n";
    const std::string not_found = "User Key                         : Not Found\n\n";
    const std::string found = "User Key                         : Found\n\n";
    enum Lay { USER_COPY, NO_USER_COPY, DANGLING_LINK };
    struct {
        const char *name;
        const char *props; /* null: no properties file */
        const char *dir;   /* the user directory level, null for none */
        Lay lay;
        bool system_copy_works;
        std::string user;
        std::string key_lines;
        int status;
        std::string out;
    } rows[] = {
        {"no properties file, no system copy", nullptr, nullptr, USER_COPY, false, "alice",
         missing, 0, "job"},
        {"directory named by the key", "a=b\n  gen.unique.user.dir=mine other\n", "mine",
         USER_COPY, false, "alice", found, 0, "job"},
        {"empty directory name", "gen.unique.user.dir=\n", "", USER_COPY, false, "alice", found,
         0, "job"},
        {"only the first equals splits", "gen.unique.user.dir=x=y\n", "x=y", USER_COPY, false,
         "alice", found, 0, "job"},
        {"similar keys do not count", "gen.unique.user.dirs=no\ngen.unique.user.dir\n", nullptr,
         USER_COPY, false, "alice", not_found, 0, "job"},
        {"no user copy: the system copy", "gen.unique.user.dir=mine\n", "mine", NO_USER_COPY,
         true, "alice", found, 0, "job"},
        {"a dangling link counts as found", nullptr, nullptr, DANGLING_LINK, true, "alice",
         missing, 255, ""},
        {"unknown user", nullptr, nullptr, NO_USER_COPY, true, "carol", "", 0, "job"},
    };
    int n = 0;
    for (auto &r : rows) {
        std::string q = "fw_uq" + std::to_string(n++);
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
        } else if (r.lay == DANGLING_LINK) {
            make_dirs(upath.substr(0, upath.rfind('/')));
            ASSERT_EQ(symlink((home + "/nowhere").c_str(), upath.c_str()), 0);
        }
        std::string trace = work_dir() + "/" + q + ".trace";
        RunSpec spec = run_spec({"formwright", "-u", r.user, "-q", q, "-t", trace}, "job");
        spec.users = true;
        RunResult res = run_program(spec);
        EXPECT_EQ(res.status, r.status) << r.name << "\n" << res.err;
        EXPECT_EQ(res.out, r.out) << r.name;
        bool user_used = r.lay != NO_USER_COPY;
        std::string want =
            r.user == "alice"
                ? user_trace(r.key_lines, upath, user_used, user_used ? upath : system_path(q))
                : "User name [ " + r.user + " ]             : NOT Found\n" +
                      "\nUsing Virtual Queue Definition   : " + system_path(q) + "\n" + dash_line;
        EXPECT_EQ(lookup_part(read_file(trace)), want) << r.name;
        if (r.lay == DANGLING_LINK) {
            EXPECT_NE(res.err.find("ERROR: Printer Queue [ " + q + " ] does not exist."),
                      std::string::npos);
        }
    }
    remove_tree(home + "/.qelprint");
    remove_tree(props_path);
}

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
