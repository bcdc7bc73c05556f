/* A set-user-id copy of the agent run by an unprivileged user. */
#include "wftest.h"

#include <grp.h>
#include <sys/wait.h>

namespace {

/* Run the program as alice (4101) with its output in files; the status. */
int run_as_alice(const std::string &prog, std::vector<std::string> args, std::string &out, std::string &err)
{
    std::string o = prog + ".out", e = prog + ".err";
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        FILE *fo = fopen(o.c_str(), "w"), *fe = fopen(e.c_str(), "w");
        if (!fo || !fe)
            _exit(120);
        dup2(fileno(fo), 1);
        dup2(fileno(fe), 2);
        if (setgroups(0, nullptr) != 0 || setgid(4101) != 0 || setuid(4101) != 0)
            _exit(121);
        std::vector<char *> argv = {const_cast<char *>(prog.c_str())};
        for (auto &a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv(prog.c_str(), argv.data());
        _exit(122);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    out = read_file(o);
    err = read_file(e);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST(WirefeedSetuid, RealUserRightsDecideWhatTheUserNames)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make a set-user-id copy";
    /* alice must reach the copy and her files from any checkout */
    SharedTempDir tmp;
    const std::string &dir = tmp.path;
    make_dirs(dir + "/private");
    chmod(dir.c_str(), 0777);
    chmod((dir + "/private").c_str(), 0700);
    std::string copy = dir + "/wirefeed";
    write_file(copy, read_file(program_path("wirefeed")));
    ASSERT_EQ(chmod(copy.c_str(), 04755), 0);
    write_file(dir + "/private/job", "secret");
    struct stat st;
    ASSERT_EQ(stat(copy.c_str(), &st), 0);
    ASSERT_TRUE(st.st_mode & S_ISUID);

    std::string out, err;
    /* the log where alice may not write: none, diagnostics on standard error */
    int status = run_as_alice(copy, {"-x", "-l", dir + "/private/x.log", "10.0.0.300"}, out, err);
    EXPECT_EQ(status, 0);
    EXPECT_NE(stat((dir + "/private/x.log").c_str(), &st), 0) << "not created";
    EXPECT_EQ(err.rfind("Host = 10.0.0.300\n", 0), 0u) << err;
    /* where she may, the log is hers */
    status = run_as_alice(copy, {"-x", "-l", dir + "/x.log", "10.0.0.300"}, out, err);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(stat((dir + "/x.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4101u);
    EXPECT_EQ(err, "");
    EXPECT_NE(read_file(dir + "/x.log").find("Host = 10.0.0.300\n"), std::string::npos);
    /* an input file she may not read */
    status = run_as_alice(copy, {"-f", dir + "/private/job", "10.0.0.300"}, out, err);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, dir + "/private/job: Permission denied\n");
    /* a job status file she may not write: the lines go to standard error */
    status = run_as_alice(copy, {"-z", dir + "/private/status", "10.0.0.300"}, out, err);
    EXPECT_EQ(status, 0);
    EXPECT_NE(stat((dir + "/private/status").c_str(), &st), 0);
}

} // namespace
