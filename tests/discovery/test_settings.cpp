/*
 * Pins the values the discovery settings start with, before any option changes them.
 */
#include <gtest/gtest.h>

#include "discovery/discovery.h"

TEST(DiscoverySettings, Defaults)
{
    EXPECT_STREQ(community_name, "public");
    EXPECT_STREQ(set_community_name, "public");
    // In microseconds, so three seconds.
    EXPECT_EQ(snmp_conf_timeout, 3000000L);
    EXPECT_EQ(snmp_conf_retries, 4);
    EXPECT_EQ(ena_status_ignore, 0);
    EXPECT_EQ(ignore_name_resolution, 0);
    EXPECT_EQ(KSprint, 0);
    EXPECT_EQ(max_connections, 240);
    EXPECT_EQ(db, nullptr);
}
