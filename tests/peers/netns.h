/*
 * Tests that need fixed ports (an SNMP agent on UDP 161) run in a network
 * namespace of their own: the test binary runs the current test again
 * under `unshare -rn` with the loopback interface up.
 */
#ifndef TESTS_PEERS_NETNS_H
#define TESTS_PEERS_NETNS_H

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "support/run.h"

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
    char exe[PATH_MAX], cwd[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0 || !getcwd(cwd, sizeof cwd)) {
        ADD_FAILURE() << "cannot find the test binary";
        return false;
    }
    exe[n] = '\0';
    RunSpec child;
    /* env finds unshare on the PATH; the inner shell brings loopback up. */
    child.argv = {"/usr/bin/env", "unshare", "-rn", "sh", "-c",
                  "ip link set lo up && exec \"$0\" \"$@\"", exe,
                  std::string("--gtest_filter=") + t->test_suite_name() + "." + t->name()};
    child.env = {QEL_NETNS_ENV "=1"};
    child.timeout = limit_secs;
    child.cwd = cwd;
    RunResult r = run_program(child);
    EXPECT_EQ(r.status, 0) << "run in its own network namespace:\n" << r.out << r.err;
    return false;
}

/* Start of a test that runs in its own network namespace. */
#define QEL_IN_PRIVATE_NETNS()      \
    do {                            \
        if (!in_private_netns())    \
            return;                 \
    } while (0)

#endif
