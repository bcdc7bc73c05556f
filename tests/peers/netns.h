/*
 * Tests that need fixed ports (an SNMP agent on UDP 161) run in a network
 * namespace of their own: the test binary runs the current test again
 * under `unshare -rn` with the loopback interface up.
 */
#ifndef TESTS_PEERS_NETNS_H
#define TESTS_PEERS_NETNS_H

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#define QEL_NETNS_ENV "QEL_IN_PRIVATE_NETNS"

/*
 * True inside the namespace: the test goes on there.  Outside, runs the
 * current test in a fresh namespace, checks its outcome and returns false.
 */
inline bool in_private_netns(int limit_secs = 120)
{
    if (getenv(QEL_NETNS_ENV))
        return true;
    const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string("--gtest_filter=") + t->test_suite_name() + "." + t->name();
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) {
        ADD_FAILURE() << "cannot find the test binary";
        return false;
    }
    exe[n] = '\0';
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "pipe";
        return false;
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        setenv(QEL_NETNS_ENV, "1", 1);
        execlp("unshare", "unshare", "-rn", "sh", "-c", "ip link set lo up && exec \"$0\" \"$@\"", exe,
               filter.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buf[4096];
    time_t end = time(nullptr) + limit_secs;
    for (;;) {
        fd_set rd;
        FD_ZERO(&rd);
        FD_SET(fds[0], &rd);
        struct timeval tv = {1, 0};
        int r = select(fds[0] + 1, &rd, nullptr, nullptr, &tv);
        if (r > 0) {
            ssize_t got = read(fds[0], buf, sizeof buf);
            if (got <= 0)
                break;
            out.append(buf, static_cast<size_t>(got));
        }
        if (time(nullptr) > end) {
            kill(pid, SIGKILL);
            out += "\n(killed after " + std::to_string(limit_secs) + " seconds)\n";
            break;
        }
    }
    close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "run in its own network namespace:\n" << out;
    return false;
}

/* Start of a test that runs in its own network namespace. */
#define QEL_IN_PRIVATE_NETNS()      \
    do {                            \
        if (!in_private_netns())    \
            return;                 \
    } while (0)

#endif
