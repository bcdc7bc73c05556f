/*
 * Checks the client's tables of sent commands, sessions and replies in reception through their
 * find, make, remove and print calls. Entries are found by 16-bit identifiers and kept in
 * ascending order, and a find reports both whether the key is there and its position. A reply
 * entry also carries the identifier of its command, which ties its removal to the sent table. The
 * last tests compare trace and dump text exactly, so a change of format there must be made here
 * too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "mgmt/mgmt.h"
#include "support/capture.h"

namespace {

// The tables outlive a single test, so they are emptied on both sides: a test starts from nothing
// even when the one before it stopped at a failed ASSERT.
class CliTables : public ::testing::Test {
protected:
    void SetUp() override { cli_clear_tables(); }
    void TearDown() override { cli_clear_tables(); }
};

// Lists the keys in table order without sorting them, so that comparing the result also checks the
// order.
std::vector<uint16_t> sentq_keys()
{
    std::vector<uint16_t> keys;
    for (int i = 0; i < get_sentq_size(); i++)
        keys.push_back(cli_sentq_at(i)->cli_ident);
    return keys;
}

} // namespace

TEST_F(CliTables, FindGivesTheInsertionPosition)
{
    // Starts at a value no lookup here should give, so the -1 expected for an empty table shows
    // that the call wrote it.
    int pos = 7;
    EXPECT_EQ(cli_find_sentq(5, &pos), 0);
    EXPECT_EQ(pos, -1);
    for (uint16_t k : {5, 3, 9, 4})
        ASSERT_NE(cli_mk_sentq(k), nullptr);
    EXPECT_EQ(sentq_keys(), (std::vector<uint16_t>{3, 4, 5, 9}));
    // With 3, 4, 5, 9 in the table, a missing key gets the index it would be inserted at: 6
    // belongs before 9, at 3, and 10 goes past the end, at 4. A key that is present gets its own
    // index.
    struct {
        uint16_t key;
        int found, position;
    } cases[] = {{6, 0, 3}, {1, 0, 0}, {10, 0, 4}, {3, 1, 0}, {9, 1, 3}, {5, 1, 2}};
    for (const auto &c : cases) {
        EXPECT_EQ(cli_find_sentq(c.key, &pos), c.found) << c.key;
        EXPECT_EQ(pos, c.position) << c.key;
    }
    ks_sentq *five = cli_sentq(5);
    // Making an entry for a key already present returns the existing entry and adds none.
    EXPECT_EQ(cli_mk_sentq(5), five);
    EXPECT_EQ(get_sentq_size(), 4);
}

TEST_F(CliTables, GrowsAndKeepsUnsignedOrder)
{
    std::vector<uint16_t> keys;
    // The largest key is 119 * 547 + 1 = 65094, so nothing wraps and all 122 keys are distinct.
    // From i = 60 (32821) they lie above 0x8000, where a signed comparison would sort them first.
    for (int i = 0; i < 120; i++)
        keys.push_back(static_cast<uint16_t>(i * 547 + 1));
    keys.push_back(0xFFFF);
    keys.push_back(0x8000);
    // A fixed seed makes the insertion order repeatable, so a failure can be run again.
    std::mt19937 rng(13);
    std::shuffle(keys.begin(), keys.end(), rng);
    for (uint16_t k : keys) {
        ks_session *s = cli_mk_session(k, 0, ks_callback{}, nullptr);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->cli_ident, k);
    }
    std::sort(keys.begin(), keys.end());
    int pos;
    for (size_t i = 0; i < keys.size(); i++) {
        ASSERT_EQ(cli_find_session(keys[i], &pos), 1);
        EXPECT_EQ(pos, static_cast<int>(i));
    }
    /* the table itself, in its own order: 0x8000 and 0xFFFF above the rest */
    std::string dump = capture_fd(1, [] { print_session_table(); });
    std::vector<uint16_t> listed;
    std::istringstream rows(dump);
    std::string row;
    while (std::getline(rows, row)) {
        int at;
        unsigned command, subcommand, cli;
        // Title, heading and separator lines do not begin with a number and convert nothing; table
        // rows yield all four fields. Command and subcommand are read as hex, the identifier as
        // decimal.
        if (sscanf(row.c_str(), "%d\t%x\t%x\t%u", &at, &command, &subcommand, &cli) == 4)
            listed.push_back(static_cast<uint16_t>(cli));
    }
    EXPECT_EQ(listed, keys);
}

TEST_F(CliTables, KeptSessionGoesOnlyWhenForced)
{
    int arg;
    ks_session *s = cli_mk_session(7, KS_SESSION_KEEP, ks_callback{}, &arg);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->callback_arg, &arg);
    // The result is 1 although the session stays: it tells that the entry was found, not that it
    // was removed. Once the entry is gone, even a forced removal gives 0.
    EXPECT_EQ(cli_rm_session(7, 0), 1);
    EXPECT_EQ(cli_session(7), s);
    EXPECT_EQ(cli_rm_session(7, 1), 1);
    EXPECT_EQ(cli_session(7), nullptr);
    EXPECT_EQ(cli_rm_session(7, 1), 0);

    /* An emptied table fills again. */
    cli_mk_session(8, 0, ks_callback{}, nullptr);
    EXPECT_EQ(cli_rm_session(8, 0), 1);
    int pos;
    // Removing the last entry brings back the empty table's -1, and the next insertion lands at 0.
    EXPECT_EQ(cli_find_session(8, &pos), 0);
    EXPECT_EQ(pos, -1);
    EXPECT_NE(cli_mk_session(9, 0, ks_callback{}, nullptr), nullptr);
    EXPECT_EQ(cli_find_session(9, &pos), 1);
    EXPECT_EQ(pos, 0);
}

TEST_F(CliTables, RemovingAReplyRemovesItsCommandsSentEntry)
{
    ks_sentq *q = cli_mk_sentq(21);
    q->data = static_cast<unsigned char *>(malloc(10));
    q->length = 10;
    cli_mk_sentq(22);
    ks_active *a = cli_mk_active(300);
    // This link makes removing reply 300 take sent entry 21 with it, while the unrelated entry 22
    // stays.
    a->cli_ident = 21;
    ASSERT_EQ(add_data(&a->data, "abc", 3, 0), 1);
    EXPECT_EQ(cli_active_session(300), a);
    EXPECT_EQ(cli_rm_active(300), 1);
    EXPECT_EQ(cli_active_session(300), nullptr);
    EXPECT_EQ(sentq_keys(), (std::vector<uint16_t>{22}));
    EXPECT_EQ(cli_rm_active(300), 0);
    EXPECT_EQ(cli_rm_sentq(22), 1);
    EXPECT_EQ(cli_rm_sentq(22), 0);
}

TEST_F(CliTables, TracesTheSearch)
{
    for (uint16_t k : {3, 0x1a}) {
        ks_sentq *q = cli_mk_sentq(k);
        q->command = 1;
        q->subcommand = static_cast<uint8_t>(k);
    }
    // The dump counts positions from 1 and shows keys in hex, while the search counts from 0 and
    // shows command and subcommand. Key 26 therefore appears as 001a, and as (01,1a) when the
    // search reaches it.
    std::string trace = capture_debug([] { cli_sentq(26); }, KS_TRACE_TABLES | KS_TRACE_TABLE_DUMP);
    EXPECT_EQ(trace, "| Find sentq for 26\n"
                     "| Table: \n"
                     "|Position 1\t--> 0003\n"
                     "|Position 2\t--> 001a\n"
                     "------------\n"
                     "| Looking for client sentq 26\n"
                     "|Position 0\t--> (01,03)\n"
                     "|Position 1\t--> (01,1a)\n");
    cli_mk_active(12);
    // The session table is empty, so its dump has no position lines. Reply 12 shows (00,00)
    // because its command fields were not set.
    trace = capture_debug([] { cli_rm_session(4, 0); cli_active_session(12); },
                          KS_TRACE_TABLES | KS_TRACE_TABLE_DUMP);
    EXPECT_EQ(trace, "| Remove client session 4.  Force delete = 0\n"
                     "| Table: \n"
                     "------------\n"
                     "| Looking for client session 4\n"
                     "| Table: \n"
                     "|Position 1\t--> 12\n"
                     "------------\n"
                     "| Looking for client active 12\n"
                     "|Position 0\t--> (00,00)\n");
    // Without the dump flag the table section is left out, even for an empty table.
    EXPECT_EQ(capture_debug([] { cli_session(4); }, KS_TRACE_TABLES),
              "| Find session for 4\n| Looking for client session 4\n");
}

TEST_F(CliTables, DumpsTheTables)
{
    // An empty table prints just its title and count, without separators or headings.
    std::string empty = capture_fd(1, [] {
        print_sentq_table();
        print_session_table();
        print_active_table();
    });
    EXPECT_EQ(empty, "Sentq table:0\nSession table:0\nActive table:0\n");

    const std::string sep = "-----------------------------------------------\n";
    ks_sentq *q = cli_mk_sentq(5);
    q->command = 1;
    q->subcommand = 0x0a;
    int arg;
    ks_session *s = cli_mk_session(5, 0, ks_callback{}, &arg);
    s->command = 6;
    s->subcommand = 1;
    ks_active *a = cli_mk_active(40);
    a->command = 3;
    a->subcommand = 4;
    a->cli_ident = 5;
    a->received = 2;
    // The highest value shows that the TOT column prints unsigned: 65535, not -1.
    a->last_sequence = 0xFFFF;
    a->callback_arg = &arg;
    a->command_deadline = 1000;
    a->done_deadline = 0;
    char argtext[32];
    // The address differs between runs and the form of %p between platforms, so the expected text
    // is made with the same conversion.
    snprintf(argtext, sizeof argtext, "%p", static_cast<void *>(&arg));
    std::string out = capture_fd(1, [] {
        print_sentq_table();
        print_session_table();
        print_active_table();
    });
    EXPECT_EQ(out, "Sentq table:1\n" + sep + "0\t01\t0a\t5\n" + sep + "Session table:1\n" + sep +
                       "POS\tCOM\tSUB\tCLI\tSRV\tMAG\n" + sep + "0\t06\t01\t5\t0\t" + argtext + "\n" +
                       sep + "Active table:1\n" + sep +
                       "POS\tCOM\tSUB\tCLI\tSRV\tRCV\tTOT\tMAG\tRTO\tDTO\n" + sep +
                       "0\t03\t04\t5\t40\t2\t65535\t" + argtext + "\t1000\t0\n" + sep);
}
