/*
 * Checks how printers are ordered, stored, looked up and written out as text. Addresses are built
 * with key or given as dotted text to add_printer, and the tests then read the globals
 * printer_table, num_of_printers and max_printers directly. Since those outlive a test, the ones
 * that fill the table use the PrinterTable fixture, which clears it before and after. The order
 * set by cmp_net underlies the rest: it fixes where a record goes, what counts as a duplicate and
 * how the printed lines follow one another.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <random>
#include <string>

#include "capture.h"
#include "discovery/discovery.h"

namespace {

// For the default kind, port is the character of the digit, '1' and not 1. It goes into port and
// udp_port alike, so one helper serves address kinds that compare either field.
PrinterAddress key(const char *ip, unsigned char port, unsigned char kind = PRINTER_ADDR_PORT)
{
    PrinterAddress a;
    memset(&a, 0, sizeof a);
    a.kind = kind;
    EXPECT_EQ(dotted_to_addr(ip, &a.ip), 0);
    a.port = port;
    a.udp_port = port;
    return a;
}

class PrinterTable : public ::testing::Test {
protected:
    void SetUp() override { printer_table_clear(0); }
    void TearDown() override { printer_table_clear(0); }
};

} // namespace

TEST(CmpNet, FourthOctetFirstThenPortThenKind)
{
    struct {
        PrinterAddress a, b;
        int result;
    } cases[] = {
        {key("10.0.1.5", '1'), key("10.0.0.6", '1'), -1},
        {key("10.0.0.5", '1'), key("10.0.1.5", '1'), -1},
        {key("9.0.0.5", '1'), key("10.0.0.5", '1'), -1},
        {key("200.0.0.5", '1'), key("10.0.0.5", '1'), 1},
        {key("10.0.0.5", '2'), key("10.0.0.5", '1'), 1},
        {key("10.0.0.5", 0xF0), key("10.0.0.5", '1'), 1}, /* port compared unsigned */
        {key("10.0.0.5", '1'), key("10.0.0.5", '1'), 0},
        {key("10.0.0.9", '9'), key("10.0.0.1", '1', PRINTER_ADDR_UDP), -1},
        {key("10.0.0.5", 7, PRINTER_ADDR_UDP), key("10.0.0.5", 9, PRINTER_ADDR_UDP), -1},
        {key("10.0.0.5", 7, PRINTER_ADDR_IP), key("10.0.0.5", 9, PRINTER_ADDR_IP), 0},
        {key("10.0.0.6", 7, PRINTER_ADDR_IP), key("10.0.0.5", 9, PRINTER_ADDR_IP), 1},
    };
    for (auto &c : cases) {
        EXPECT_EQ(cmp_net(&c.a, &c.b), c.result);
        EXPECT_EQ(cmp_net(&c.b, &c.a), -c.result);
    }
}

TEST_F(PrinterTable, LastFindOfAnAddressAndPortWins)
{
    ASSERT_EQ(add_printer("10.0.0.5", 1, "public", "public", 9, "alpha", "T620"), 1);
    ASSERT_EQ(add_printer("10.0.0.5", 1, "pub2", "priv2", 21, "beta", "T644"), 1);
    ASSERT_EQ(num_of_printers, 1);
    const printer_table_entry *e = printer_table[0];
    // The table keeps the plain row name for code 21; the model replaces it only when a line is
    // written, through adapter_column.
    EXPECT_STREQ(e->adapter, "Internal Ethernet");
    EXPECT_STREQ(e->model, "T644");
    EXPECT_STREQ(e->hostname, "beta");
    EXPECT_STREQ(e->get, "pub2");
    EXPECT_STREQ(e->set, "priv2");
    EXPECT_EQ(e->address.port, '1');
    EXPECT_EQ(e->flag, 0);
}

TEST_F(PrinterTable, AddressesThatDoNotConvertAreNotRecorded)
{
    for (const char *bad : {"255.255.255.255", "10.0.0", "010.0.0.1", "printer1", ""})
        EXPECT_EQ(add_printer(bad, 1, "public", "public", 0, "h", "m"), 0) << bad;
    EXPECT_EQ(num_of_printers, 0);
}

TEST_F(PrinterTable, BothLineFormsInTableOrder)
{
    ASSERT_EQ(add_printer("10.0.0.6", 1, "public", "public", 9, "six", "Optra"), 1);
    ASSERT_EQ(add_printer("10.0.1.5", 1, "public", "priv", 21, "five", "T620"), 1);
    ASSERT_EQ(add_printer("10.0.0.5", 2, "public", "public", 0, "port2", ""), 1);
    ASSERT_EQ(add_printer("10.0.0.5", 1, "public", "public", 31, "port1", "M6130c"), 1);
    EXPECT_EQ(table_lines(0),
              "10.0.0.5         1 public     public     Talvern M6130c       port1                               M6130c\n"
              "10.0.0.5         2 public     public     UNKNOWN              port2                               \n"
              "10.0.1.5         1 public     priv       T620 Ethernet        five                                T620\n"
              "10.0.0.6         1 public     public     Talvern Vega         six                                 Optra\n");
    // The last field is the class of the adapter: code 31 gives 4, code 9 gives 2, and codes 0 and
    // 21 give 0.
    EXPECT_EQ(table_lines(1),
              "port1:10.0.0.5:M6130c:Talvern M6130c:1:4\n"
              "port2:10.0.0.5:Unknown Printer:UNKNOWN:2:0\n"
              "five:10.0.1.5:T620:T620 Ethernet:1:0\n"
              "six:10.0.0.6:Optra:Talvern Vega:1:2\n");
}

TEST(AdapterNames, ColumnAndClass)
{
    EXPECT_EQ(adapter_column(adapter_string[21], "T620"), "T620 Ethernet");
    EXPECT_EQ(adapter_column(adapter_string[9], "T620"), "Talvern Vega");
    EXPECT_EQ(adapter_column("Old Internal Ethernet card", "X"), "X Ethernet");
    const int classes[NUM_ADAPTER_STRINGS] = {0, 0, 0, 2, 3, 0, 0, 0, 1, 2, 3, 0, 0, 0, 0, 0,
                                              0, 1, 3, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 4};
    for (int row = 0; row < NUM_ADAPTER_STRINGS; row++)
        EXPECT_EQ(adapter_class(adapter_string[row]), classes[row]) << row;
    EXPECT_EQ(adapter_class("T620 Ethernet"), 0);
    EXPECT_STREQ(adapter_string[0], "UNKNOWN");
    EXPECT_STREQ(adapter_string[18], "Talvern P410Gx 3 Port");
    EXPECT_STREQ(adapter_string[22], "Corvane M3000 Series");
}

TEST_F(PrinterTable, StaysSortedAndFindsEveryRecord)
{
    // Set to a value the lookup cannot give here, so the -1 for an empty table is known to have
    // been written.
    int position = 7;
    PrinterAddress k = key("10.0.0.1", '1');
    EXPECT_EQ(find_printer_entry(&k, &position), 0);
    EXPECT_EQ(position, -1);

    std::mt19937 rng(42);
    std::vector<PrinterAddress> keys;
    for (int i = 0; i < 450; i++) {
        PrinterAddress a;
        memset(&a, 0, sizeof a);
        a.kind = PRINTER_ADDR_PORT;
        a.ip.s_addr = htonl(0x0A000000u | (rng() & 0x3FF));
        a.port = static_cast<unsigned char>('1' + rng() % 3);
        keys.push_back(a);
        printer_table_entry *e = insert_printer(&a);
        EXPECT_EQ(insert_printer(&a), e); /* a second insert finds it */
    }
    auto less = [](const PrinterAddress &a, const PrinterAddress &b) { return cmp_net(&a, &b) < 0; };
    std::sort(keys.begin(), keys.end(), less);
    // std::unique drops only equal neighbours, so the sort has to come first.
    keys.erase(std::unique(keys.begin(), keys.end(),
                           [](const PrinterAddress &a, const PrinterAddress &b) {
                               return cmp_net(&a, &b) == 0;
                           }),
               keys.end());
    ASSERT_EQ(num_of_printers, static_cast<int>(keys.size()));
    // Capacity is the count rounded up to a hundred: 401 gives 500 / 100 * 100 = 500, but 400
    // gives 499 / 100 * 100 = 400.
    EXPECT_EQ(max_printers, (num_of_printers + 99) / 100 * 100);
    for (int i = 0; i < num_of_printers; i++) {
        EXPECT_EQ(cmp_net(&printer_table[i]->address, &keys[i]), 0) << i;
        ASSERT_EQ(find_printer_entry(&keys[i], &position), 1);
        EXPECT_EQ(position, i);
    }
    /* Keys not in the table give the position a new record belongs at. */
    PrinterAddress below = key("1.0.0.0", '1'), above = key("254.255.255.255", '9');
    EXPECT_EQ(find_printer_entry(&below, &position), 0);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(find_printer_entry(&above, &position), 0);
    EXPECT_EQ(position, num_of_printers);
}

TEST_F(PrinterTable, GrowsInStepsOfAHundred)
{
    char ip[16];
    for (int i = 1; i <= 100; i++) {
        snprintf(ip, sizeof ip, "10.0.%d.%d", i / 250, i % 250);
        ASSERT_EQ(add_printer(ip, 1, "p", "p", 0, ip, ""), 1);
    }
    EXPECT_EQ(max_printers, 100);
    ASSERT_EQ(add_printer("10.9.9.9", 1, "p", "p", 0, "h", ""), 1);
    EXPECT_EQ(num_of_printers, 101);
    EXPECT_EQ(max_printers, 200);
}

TEST_F(PrinterTable, ReadyRecordsAndPeerLookup)
{
    auto *e = static_cast<printer_table_entry *>(calloc(1, sizeof(printer_table_entry)));
    e->address = key("10.0.0.5", '2');
    e->adapter = adapter_string[0];
    EXPECT_EQ(insert_printer_entry(e), e);
    ASSERT_EQ(add_printer("10.0.0.5", 1, "p", "p", 3, "h", "m"), 1);
    auto *dup = static_cast<printer_table_entry *>(calloc(1, sizeof(printer_table_entry)));
    dup->address = e->address;
    // The key is already held, so the older record comes back and dup stays with the caller, who
    // must free it.
    EXPECT_EQ(insert_printer_entry(dup), e);
    free(dup);

    struct sockaddr_in peer;
    memset(&peer, 0, sizeof peer);
    peer.sin_family = AF_INET;
    dotted_to_addr("10.0.0.5", &peer.sin_addr);
    // The port comes from the second argument, as peer.sin_port is zero. Inserting port 1 ahead of
    // e must not have moved the record itself.
    EXPECT_EQ(get_printer_entry(&peer, '2'), e);
    ASSERT_NE(get_printer_entry(&peer, '1'), nullptr);
    EXPECT_STREQ(get_printer_entry(&peer, '1')->adapter, "Talvern Orb");
    EXPECT_EQ(get_printer_entry(&peer, '3'), nullptr);
}

TEST(PrinterAddressText, NetPrintAndPrintNet)
{
    struct in_addr a;
    dotted_to_addr("10.0.0.5", &a);
    // Ports appear in hex, so '1' shows as 31 and 9300 as 2454. Four calls give three addresses:
    // with 3 the address has no port after it, and with 4 nothing is written.
    EXPECT_EQ(capture_fd(1, [a] {
                  net_print(1, a, '1');
                  net_print(2, a, 9300);
                  net_print(3, a, 0);
                  net_print(4, a, 0);
              }),
              "10.0.0.5             (31)10.0.0.5             (2454)10.0.0.5                     ");
    EXPECT_EQ(capture_debug([a] { print_net(1, a, '2'); }), "10.0.0.5             (32)");
}

TEST(PrinterText, PrinterTextCannotForgeLines)
{
    EXPECT_EQ(printer_clean_text("T620\n10.6.6.6 1 a b\r\x7f:x", false), "T620?10.6.6.6 1 a b??:x");
    EXPECT_EQ(printer_clean_text("a:b\tc", true), "a?b?c");
    // Bytes above 0x7F pass unchanged, so UTF-8 names survive; compared as signed characters they
    // would look like control characters.
    EXPECT_EQ(printer_clean_text("Caf\xc3\xa9", true), "Caf\xc3\xa9");
    EXPECT_EQ(printer_clean_text(nullptr, false), "");

    std::string normal = capture_stream([](FILE *f) {
        printer_write_normal(f, "10.0.0.5", "1", "public", "public", "X\nY Ethernet",
                             "host\n10.6.6.6 1 evil evil", "M\n10.7.7.7 1 evil evil");
    });
    EXPECT_EQ(std::count(normal.begin(), normal.end(), '\n'), 1);
    std::string colon = capture_stream([](FILE *f) {
        printer_write_colon(f, "h:x", "10.0.0.5", "M:1:2\nz", "C:D", "1", 2);
    });
    EXPECT_EQ(colon, "h?x:10.0.0.5:M?1?2?z:C?D:1:2\n");
    EXPECT_EQ(capture_stream([](FILE *f) { printer_write_colon(f, "h", "10.0.0.5", "", "C", "1", 0); }),
              "h:10.0.0.5:Unknown Printer:C:1:0\n");
}
