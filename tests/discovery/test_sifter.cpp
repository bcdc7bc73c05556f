/* netsift's command line parsed in the process, as its entry is called more than once. */
#include <gtest/gtest.h>

#include <getopt.h>

#include <string>
#include <vector>

#include "discovery/discovery.h"
#include "support/capture.h"

namespace {

int parse(std::vector<std::string> words)
{
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(&w[0]);
    argv.push_back(nullptr);
    int status = 0;
    capture_fd(2, [&] { status = sifter_parse_command_line(static_cast<int>(words.size()), argv.data()); });
    return status;
}

} // namespace

TEST(NetsiftCommandLine, EveryParseStartsAfresh)
{
    /* The first parse ends at -H, inside its word: its -i is not taken into the next. */
    EXPECT_EQ(parse({"netsift", "-Hi"}), 255);
    EXPECT_EQ(parse({"netsift", "-s", "server1", "found"}), -1);
    EXPECT_EQ(ena_status_ignore, 0);
    /* Nor is the mode of an earlier parse. */
    EXPECT_EQ(parse({"netsift", "-i", "-h", "127.0.0.1", "out"}), -1);
    EXPECT_EQ(parse({"netsift", "-s", "server1", "found"}), -1);
    EXPECT_EQ(optind, 3);
    search_reset();
    ena_status_ignore = 0;
}
