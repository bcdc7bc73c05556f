/* Host entry copies, general information releases and printer hosts made
 * from addresses whose names come from the fixture hosts file. */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "queuedef/queuedef.h"
#include "support/run.h"

namespace {

/* A host entry copied onto itself stays whole. */
TEST(HostEntryCopies, OntoItself)
{
    HostEntry *h = createHostEntry("printer9", inet_addr("10.0.0.9"));
    ASSERT_EQ(copyHostEntry(h, h), 0);
    EXPECT_STREQ(h->name, "printer9");
    EXPECT_EQ(memcmp(h->addresses[0], "\x0a\x00\x00\x09", 5), 0);
    EXPECT_EQ(h->addresses[1], nullptr);
    freeHostEntry(h);
}

/* A resolver's entry is taken over field by field, its first address only. */
TEST(HostEntryCopies, FromResolverEntry)
{
    char a1[4] = {10, 0, 0, 7}, a2[4] = {10, 0, 0, 8};
    char *addrs[] = {a1, a2, nullptr};
    char alias[] = "alias";
    char *aliases[] = {alias, nullptr};
    char name[] = "printer7";
    struct hostent he{};
    he.h_name = name;
    he.h_aliases = aliases;
    he.h_addrtype = AF_INET;
    he.h_length = 4;
    he.h_addr_list = addrs;
    HostEntry *dest = createHostEntry("before", inet_addr("10.9.9.9"));
    ASSERT_EQ(copyHostEntry(dest, &he), 0);
    EXPECT_STREQ(dest->name, "printer7");
    EXPECT_NE(dest->name, he.h_name);
    EXPECT_EQ(dest->aliases, nullptr);
    EXPECT_EQ(dest->address_type, AF_INET);
    EXPECT_EQ(dest->address_length, 4);
    ASSERT_NE(dest->addresses[0], nullptr);
    EXPECT_NE(dest->addresses[0], a1);
    EXPECT_EQ(memcmp(dest->addresses[0], "\x0a\x00\x00\x07", 5), 0);
    EXPECT_EQ(dest->addresses[1], nullptr);
    freeHostEntry(dest);
    EXPECT_EQ(copyHostEntry(nullptr, &he), -1);
}

/* A full GUI record releases its node array and its general information
 * with the input, output and option lists; supplies and print heads stay
 * their owner's.  Here the owner is the test's stack: releasing any of
 * them would end the run, and they come back whole. */
TEST(PrinterHosts, SuppliesAndPrintHeadsStayTheirOwners)
{
    GeneralInfo *info = static_cast<GeneralInfo *>(Malloc(sizeof(GeneralInfo)));
    info->name = dupstr("lobby");
    info->npa_revision = dupstr("1.2");
    info->serial_number = dupstr("SN1");
    info->inputs = static_cast<ks_inputs *>(Malloc(sizeof(ks_inputs)));
    info->inputs->count = 2;
    for (int i = 0; i < 2; i++) {
        info->inputs->item[i] = static_cast<ks_input *>(Malloc(sizeof(ks_input)));
        info->inputs->item[i]->name = dupstr("tray");
    }
    info->outputs = static_cast<ks_outputs *>(Malloc(sizeof(ks_outputs)));
    info->outputs->count = 1;
    info->outputs->item[0] = static_cast<ks_output *>(Malloc(sizeof(ks_output)));
    info->outputs->item[0]->name = dupstr("bin");
    info->options = static_cast<ks_options *>(Malloc(sizeof(ks_options)));
    info->options->count = 1;
    info->options->item[0] = dupstr("duplexer");
    char toner[] = "toner", black[] = "black";
    ks_supply supply{4, 1, toner};
    ks_supplies supplies{};
    supplies.count = 1;
    supplies.item[0] = &supply;
    info->supplies = &supplies;
    ks_print_head head{STANDARD_BLACK, 2, black};
    ks_print_heads heads{};
    heads.count = 1;
    heads.item[0] = &head;
    info->print_heads = &heads;

    PrinterFullGUI *gui = static_cast<PrinterFullGUI *>(Malloc(sizeof(PrinterFullGUI)));
    gui->info = info;
    gui->nodes = createNodeArray(3);
    NodePtr *handle = create_node_ptr(NODE_PRINTER_FULL_GUI, gui, "gui");
    freeNodePtr(handle, 0);
    EXPECT_EQ(supplies.count, 1);
    EXPECT_EQ(supplies.item[0], &supply);
    EXPECT_EQ(supply.number, 4);
    EXPECT_EQ(supply.name, toner);
    EXPECT_STREQ(toner, "toner");
    EXPECT_EQ(heads.count, 1);
    EXPECT_EQ(heads.item[0], &head);
    EXPECT_EQ(head.type, STANDARD_BLACK);
    EXPECT_EQ(head.description, black);
    EXPECT_STREQ(black, "black");
    freeGeneralInfo(nullptr);
    freePrinterFullGUI(nullptr);
}

/*
 * Host entries made from addresses resolve through nss_wrapper's hosts
 * file, which has to be preloaded: the parent test runs this binary again.
 */
TEST(PrinterHosts, FromAddressesThroughNssHosts)
{
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    RunSpec child;
    child.argv = {self, "--gtest_filter=PrinterHostNssChild.*"};
    child.users = true;
    child.env = {"QEL_NSS_CHILD=1"};
    RunResult r = run_program(child);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
}

TEST(PrinterHostNssChild, FromAddresses)
{
    if (!getenv("QEL_NSS_CHILD"))
        GTEST_SKIP() << "run by FromAddressesThroughNssHosts";
    struct {
        unsigned char kind;
        const char *ip;
        const char *host; /* the host entry's name */
    } rows[] = {
        {PRINTER_ADDR_PORT, "127.0.0.2", "printer1"},
        {PRINTER_ADDR_IP, "127.0.0.3", "printer2"},
        {PRINTER_ADDR_IP, "10.9.8.7", "10.9.8.7"},
    };
    for (auto &r : rows) {
        PrinterAddress a{};
        a.kind = r.kind;
        a.ip.s_addr = inet_addr(r.ip);
        a.port = '1';
        PrinterHost *p = createPrinterFromAddr(&a, 9);
        ASSERT_NE(p, nullptr) << r.ip;
        EXPECT_EQ(p->id, 9);
        EXPECT_EQ(p->printer->address.kind, r.kind);
        EXPECT_EQ(p->printer->address.ip.s_addr, a.ip.s_addr);
        EXPECT_EQ(p->printer->address.port, r.kind == PRINTER_ADDR_PORT ? '1' : 0);
        ASSERT_NE(p->host, nullptr) << r.ip;
        EXPECT_STREQ(p->host->name, r.host);
        EXPECT_EQ(memcmp(p->host->addresses[0], &a.ip.s_addr, 4), 0);
        freePhnp(p);
    }
}

} // namespace
