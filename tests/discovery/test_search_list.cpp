/*
 * Checks the list of addresses a discovery search walks through, and the text converters that feed
 * it. Search options go in through the add functions, and the addresses come back one at a time
 * until the list reports its end. The list is global, so the tests empty it with search_reset
 * before filling it. The converter tests at the end do not touch the list. They cover which
 * spellings of an address, host, network or range are accepted.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <string>
#include <vector>

#include "capture.h"
#include "discovery/discovery.h"

namespace {

// Goes through the project's own dotted_to_addr, so a mistake in that converter also shows up in
// the list tests. The check is non-fatal because this function must return a value.
struct in_addr ip(const char *text)
{
    struct in_addr a;
    EXPECT_EQ(dotted_to_addr(text, &a), 0) << text;
    return a;
}

/* One search option as the command line adds it. */
struct search_opt {
    char kind; /* 'h', 'n' or 'r' */
    const char *low;
    // Read only for kind 'r'; hosts and networks pass nullptr.
    const char *high;
};

// Hands back the add function's own result: 0 for an entry taken, -1 for one refused. Any kind
// other than 'h' or 'n' is treated as a range.
int add(const search_opt &o)
{
    switch (o.kind) {
    case 'h': return search_add_host(ip(o.low));
    case 'n': return search_add_network(ip(o.low));
    default: return search_add_range(ip(o.low), ip(o.high));
    }
}

// Empties the search until it reports its end. emplace_back copies the text, so the result does
// not depend on what the pointer refers to after the next call.
std::vector<std::string> drain()
{
    std::vector<std::string> out;
    char *text = nullptr;
    while (search_get_next_host(&text) == 0)
        out.emplace_back(text);
    return out;
}

// Starts from an empty list, adds the options in the order given and returns what the search hands
// out. The options must be acceptable together, since a refused one is reported as a failure.
std::vector<std::string> addresses(std::initializer_list<search_opt> opts)
{
    search_reset();
    for (auto &o : opts)
        EXPECT_EQ(add(o), 0) << o.low;
    return drain();
}

using list = std::vector<std::string>;

} // namespace

TEST(SearchList, HandsOutAddressesInAscendingOrder)
{
    // Added as .9 then .2 but handed out as .2 then .9: the order follows the addresses, not the
    // options.
    EXPECT_EQ(addresses({{'h', "10.0.0.9", nullptr}, {'h', "10.0.0.2", nullptr}}),
              (list{"10.0.0.2", "10.0.0.9"}));
    EXPECT_EQ(addresses({{'r', "10.0.0.0", "10.0.0.3"}}),
              (list{"10.0.0.0", "10.0.0.1", "10.0.0.2", "10.0.0.3"}));
    EXPECT_EQ(addresses({{'h', "10.0.0.5", nullptr}, {'n', "192.168.1.7", nullptr}}),
              (list{"10.0.0.5", "192.168.1.7"}));
    EXPECT_EQ(addresses({{'r', "255.255.255.254", "255.255.255.255"}}),
              (list{"255.255.255.254"}));
}

TEST(SearchList, NetworkSkipsZeroAndBroadcastEndings)
{
    list net = addresses({{'n', "192.168.1.0", nullptr}});
    ASSERT_EQ(net.size(), 254u);
    EXPECT_EQ(net.front(), "192.168.1.1");
    EXPECT_EQ(net.back(), "192.168.1.254");

    // Both zero octets run from 1 to 254, which gives 254 * 254 = 64516 addresses. Index 253 is
    // the last one of 10.1.1.x and index 254 the first of 10.1.2.x.
    net = addresses({{'n', "10.1.0.0", nullptr}});
    ASSERT_EQ(net.size(), 254u * 254u);
    EXPECT_EQ(net[253], "10.1.1.254");
    EXPECT_EQ(net[254], "10.1.2.1");
    EXPECT_EQ(net.back(), "10.1.254.254");

    /* The host lies below the network's first address, 10.1.1.1. */
    search_reset();
    ASSERT_EQ(search_add_host(ip("10.0.0.5")), 0);
    ASSERT_EQ(search_add_network(ip("10.0.0.0")), 0);
    char *text = nullptr;
    // Counted in a loop instead of through drain, which would hold over 16 million strings at
    // once.
    size_t count = 0;
    std::string second, last;
    while (search_get_next_host(&text) == 0) {
        if (++count == 2)
            second = text;
        last = text;
    }
    // One host plus 254 * 254 * 254 network addresses, 16387065 in all.
    EXPECT_EQ(count, 1u + 254u * 254u * 254u);
    EXPECT_EQ(second, "10.1.1.1");
    EXPECT_EQ(last, "10.254.254.254");
}

TEST(SearchList, RangeSteppingSkipsZeroAndBroadcastEndings)
{
    /* The low address is used as it stands; stepped ones never end in .0 or .255. */
    EXPECT_EQ(addresses({{'r', "10.0.0.250", "10.0.1.2"}}),
              (list{"10.0.0.250", "10.0.0.251", "10.0.0.252", "10.0.0.253", "10.0.0.254",
                    "10.0.1.1", "10.0.1.2"}));
    /* A low address ending in .255 goes on with the next octet's .1. */
    EXPECT_EQ(addresses({{'r', "10.0.0.255", "10.0.1.5"}}),
              (list{"10.0.0.255", "10.0.1.1", "10.0.1.2", "10.0.1.3", "10.0.1.4", "10.0.1.5"}));
    EXPECT_EQ(addresses({{'r', "10.0.255.255", "10.1.1.2"}}),
              (list{"10.0.255.255", "10.1.1.1", "10.1.1.2"}));
    list wide = addresses({{'r', "192.168.1.1", "192.168.2.255"}});
    ASSERT_EQ(wide.size(), 508u);
    EXPECT_EQ(wide[253], "192.168.1.254");
    EXPECT_EQ(wide[254], "192.168.2.1");
    EXPECT_EQ(wide.back(), "192.168.2.254");
}

TEST(SearchList, OverlapsAreRefusedAndLeaveTheListAsItWas)
{
    struct {
        search_opt first, second;
        int result;
    } cases[] = {
        {{'h', "10.0.1.5", nullptr}, {'n', "10.0.1.0", nullptr}, -1},
        {{'n', "10.0.1.0", nullptr}, {'h', "10.0.1.254", nullptr}, -1},
        {{'n', "10.0.1.0", nullptr}, {'h', "10.0.1.255", nullptr}, 0},
        {{'h', "10.0.0.5", nullptr}, {'n', "10.0.0.0", nullptr}, 0},
        {{'h', "10.0.0.5", nullptr}, {'r', "10.0.0.1", "10.0.0.9"}, -1},
        {{'h', "10.0.0.5", nullptr}, {'h', "10.0.0.5", nullptr}, -1},
        {{'r', "10.0.0.1", "10.0.0.9"}, {'r', "10.0.0.9", "10.0.0.20"}, -1},
        {{'r', "10.0.0.1", "10.0.0.9"}, {'r', "10.0.0.10", "10.0.0.20"}, 0},
        {{'r', "10.0.0.10", "10.0.0.20"}, {'h', "10.0.0.9", nullptr}, 0},
    };
    for (auto &c : cases) {
        search_reset();
        ASSERT_EQ(add(c.first), 0);
        EXPECT_EQ(add(c.second), c.result) << c.first.low << " then " << c.second.low;
    }

    search_reset();
    ASSERT_EQ(search_add_network(ip("10.0.1.0")), 0);
    ASSERT_EQ(search_add_host(ip("10.0.2.1")), 0);
    EXPECT_EQ(search_add_range(ip("10.0.1.200"), ip("10.0.2.0")), -1);
    EXPECT_EQ(search_add_range(ip("10.0.0.9"), ip("10.0.0.1")), -1); /* inverted */
    // Printing after both refusals shows that neither left a partial entry behind.
    EXPECT_EQ(capture_fd(1, [] { search_print_list(); }),
              "Search List:\n"
              "network : 10.0.1.1 - 10.0.1.254\n"
              "host    : 10.0.2.1\n");
}

TEST(SearchList, PrintListShowsEveryKind)
{
    search_reset();
    ASSERT_EQ(search_add_range(ip("192.168.1.1"), ip("192.168.2.255")), 0);
    ASSERT_EQ(search_add_host(ip("10.0.0.5")), 0);
    ASSERT_EQ(search_add_network(ip("10.1.0.0")), 0);
    // Entries print in address order although the range was added first. A network shows its first
    // and last usable address, while a range keeps the ends it was given, even a .255 that is not
    // handed out.
    EXPECT_EQ(capture_fd(1, [] { search_print_list(); }),
              "Search List:\n"
              "host    : 10.0.0.5\n"
              "network : 10.1.1.1 - 10.1.254.254\n"
              "range   : 192.168.1.1 - 192.168.2.255\n");
}

TEST(SearchList, UngetRepeatsTheLastAddressAndTheEndIsFinal)
{
    search_reset();
    char *text = nullptr;
    EXPECT_EQ(search_get_next_host(&text), -1); /* empty list */
    // Even on an empty list the call replaces the null pointer, so a caller can print the text
    // without testing it.
    EXPECT_NE(text, nullptr);

    ASSERT_EQ(search_add_range(ip("10.0.0.6"), ip("10.0.0.8")), 0);
    ASSERT_EQ(search_add_host(ip("10.0.0.20")), 0);
    ASSERT_EQ(search_get_next_host(&text), 0);
    EXPECT_STREQ(text, "10.0.0.6");
    ASSERT_EQ(search_get_next_host(&text), 0);
    EXPECT_STREQ(text, "10.0.0.7");
    search_unget_next_host();
    ASSERT_EQ(search_get_next_host(&text), 0);
    EXPECT_STREQ(text, "10.0.0.7");
    ASSERT_EQ(search_get_next_host(&text), 0);
    EXPECT_STREQ(text, "10.0.0.8");
    /* Back across the step into the next entry. */
    ASSERT_EQ(search_get_next_host(&text), 0);
    EXPECT_STREQ(text, "10.0.0.20");
    // Giving back the first address of the second entry must not fall back into the range before
    // it, which would repeat 10.0.0.8.
    search_unget_next_host();
    ASSERT_EQ(search_get_next_host(&text), 0);
    EXPECT_STREQ(text, "10.0.0.20");
    /* First address of all, given back. */
    search_reset();
    ASSERT_EQ(search_add_host(ip("10.0.0.1")), 0);
    ASSERT_EQ(search_get_next_host(&text), 0);
    search_unget_next_host();
    ASSERT_EQ(search_get_next_host(&text), 0);
    EXPECT_STREQ(text, "10.0.0.1");
    // Asking again after the end must neither restart the list nor repeat the last address.
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(search_get_next_host(&text), -1);
}

TEST(SearchAddress, DottedTextIsConvertedStrictly)
{
    const char *good[] = {"0.0.0.0", "1.2.3.4", "10.0.0.255", "255.255.255.255", "192.168.100.9"};
    for (const char *t : good) {
        struct in_addr a;
        ASSERT_EQ(dotted_to_addr(t, &a), 0) << t;
        // Converting back with inet_ntoa shows that the octets landed in network byte order.
        EXPECT_STREQ(inet_ntoa(a), t);
    }
    const char *bad[] = {"",         "1.2.3",      "1.2.3.4.5",  "01.2.3.4",  "1.2.3.010",
                         "0x1.2.3.4", "1.2.3.256", "1..3.4",     " 1.2.3.4",  "1.2.3.4 ",
                         "1.2.3.-4", "1234.1.1.1", "1.2.3.4\n",  "16909060",  "1.2.3.4."};
    for (const char *t : bad) {
        struct in_addr a;
        EXPECT_EQ(dotted_to_addr(t, &a), -1) << t;
    }
}

TEST(SearchAddress, CommandLineChecks)
{
    struct in_addr a, b;
    EXPECT_EQ(str2ip("0.0.0.0", &a), 0);
    EXPECT_EQ(str2ip("255.255.255.255", &a), -1);
    EXPECT_EQ(str2ip("10.1", &a), -1);
    EXPECT_EQ(str2net("10.1.0.0", &a), 0);
    EXPECT_EQ(str2net("0.0.0.0", &a), -1);
    EXPECT_EQ(str2net("255.255.255.255", &a), -1);
    for (const char *t : {"0.0.0.0", "255.255.255.255", "10.1", "012.0.0.1", "0x0a000001",
                          "167772161", "0x7f.1", "1.2.3.256", ""}) {
        EXPECT_EQ(str2host(t, &a), -1) << t;
    }
    ASSERT_EQ(str2host("10.0.0.5", &a), 0);
    EXPECT_STREQ(inet_ntoa(a), "10.0.0.5");

    ASSERT_EQ(str2range("10.0.0.9-10.0.0.1", &a, &b), 0); /* order is the caller's check */
    EXPECT_STREQ(inet_ntoa(a), "10.0.0.9");
    EXPECT_STREQ(inet_ntoa(b), "10.0.0.1");
    for (const char *t : {"10.0.0.1", "10.0.0.1-", "-10.0.0.1", "10.0.0.1-10.0.0.2-10.0.0.3",
                          "10.0.0.1-255.255.255.255", "10.0.0.1 - 10.0.0.2"}) {
        EXPECT_EQ(str2range(t, &a, &b), -1) << t;
    }
}
