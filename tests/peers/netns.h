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

/* Run the one test that filter names in a fresh namespace (also when it
 * is disabled: it was asked for): it must pass there. */
inline ::testing::AssertionResult run_in_private_netns(const std::string &filter,
                                                      int limit_secs = 120)
{
    char exe[PATH_MAX], cwd[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0 || !getcwd(cwd, sizeof cwd))
        return ::testing::AssertionFailure() << "cannot find the test binary";
    exe[n] = '\0';
    RunSpec child;
    /* env finds unshare on the PATH; the inner shell brings loopback up. */
    child.argv = {"/usr/bin/env", "unshare", "-rn", "sh", "-c",
                  "ip link set lo up && exec \"$0\" \"$@\"", exe, "--gtest_filter=" + filter,
                  "--gtest_also_run_disabled_tests"};
    /* the mark names the namespace the test was started from */
    char ns[64] = "1";
    ssize_t m = readlink("/proc/self/ns/net", ns, sizeof ns - 1);
    if (m > 0)
        ns[m] = '\0';
    child.env = {std::string(QEL_NETNS_ENV "=") + ns};
    child.timeout = limit_secs;
    child.cwd = cwd;
    RunResult r = run_program(child);
    if (r.status != 0)
        return ::testing::AssertionFailure() << "run in its own network namespace:\n"
                                             << r.out << r.err;
    /* a filter that matches nothing, or a skip inside, ends with 0 too */
    if (r.out.find("[  PASSED  ] 1 test.") == std::string::npos)
        return ::testing::AssertionFailure() << "no test passed in its own network namespace:\n"
                                             << r.out << r.err;
    return ::testing::AssertionSuccess();
}

/*
 * True inside the namespace: the test goes on there.  Outside, runs the
 * current test in a fresh namespace, checks its outcome and returns false.
 */
inline bool in_private_netns(int limit_secs = 120)
{
    if (getenv(QEL_NETNS_ENV))
        return true;
    const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(t->test_suite_name()) + "." + t->name();
    EXPECT_TRUE(run_in_private_netns(name, limit_secs));
    return false;
}

/* Start of a test that runs in its own network namespace. */
#define QEL_IN_PRIVATE_NETNS()      \
    do {                            \
        if (!in_private_netns())    \
            return;                 \
    } while (0)

#endif
