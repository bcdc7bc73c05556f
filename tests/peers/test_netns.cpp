/* The network-namespace runner counts only a test that ran and passed inside. */
#include "peers/netns.h"

#include <unistd.h>

namespace {

TEST(PrivateNetns, NothingRunInsideIsAFailure)
{
    /* inside, this very test skips */
    if (getenv(QEL_NETNS_ENV))
        GTEST_SKIP() << "run by the test outside";
    EXPECT_FALSE(run_in_private_netns("PrivateNetns.NoSuchTest")) << "a filter matching nothing";
    EXPECT_FALSE(run_in_private_netns("PrivateNetns.NothingRunInsideIsAFailure")) << "a skip";
    EXPECT_TRUE(run_in_private_netns("PrivateNetns.RunsInItsOwnNamespace"));
}

TEST(PrivateNetns, RunsInItsOwnNamespace)
{
    QEL_IN_PRIVATE_NETNS();
    /* the namespace is not the one the test was started from */
    char inside[64] = {};
    ASSERT_GT(readlink("/proc/self/ns/net", inside, sizeof inside - 1), 0);
    EXPECT_STRNE(inside, getenv(QEL_NETNS_ENV));
}

} // namespace
