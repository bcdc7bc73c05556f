/* Deep copies, tag entries from texts, and addresses. */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <string>

#include "builders/tag_builder.h"
#include "queuedef/queuedef.h"
#include "support/capture.h"

namespace {

/* The management tag table of the builder's sample, loaded for a test. */
class LoadedTags : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string s = tag_definition_stream(sample_tag_defs());
        ASSERT_EQ(convert_ds_to_tag_table_array(reinterpret_cast<const unsigned char *>(s.data()), s.size()), 0);
    }
    void TearDown() override
    {
        free_tags_db();
        no_of_tags = 0;
    }
};

using TagEntries = LoadedTags;

TEST_F(TagEntries, ValuesFromTextsByTagType)
{
    struct {
        const char *name;
        const char *text;
        uint16_t index;
        uint32_t value; /* in the type's width */
        int width;
    } cases[] = {
        {"printer_warranty_2", "2001", 8, 5, 1},
        {"duplex", "3", 9, 3, 1},
        {"row", "2", 15, 2, 1},
        {"timeout", " 42abc", 2, 42, 2},
        {"offset", "-2", 3, 0xFFFE, 2},
        {"tray", "2", 11, 2, 2},
        {"delta", "-100000", 4, 0xFFFE7960, 4},
        {"counter", "4000000000", 5, 4000000000u, 4},
        {"speed", "100000", 10, 100000, 4},
        {"gateway", "127.0.0.1", 6, inet_addr("127.0.0.1"), 4},
        {"options", "5", 12, 0, 4},
        {"ratio", "1", 7, 0, 4},
        {"counter", nullptr, 5, 0, 4},
    };
    for (auto &c : cases) {
        tag_entry *e = createTagEntryType(c.name, c.text, nullptr);
        ASSERT_NE(e, nullptr) << c.name;
        EXPECT_EQ(e->tag_index, c.index) << c.name;
        EXPECT_EQ(e->error, 0);
        uint32_t got = c.width == 1 ? e->value.byte : c.width == 2 ? e->value.word : e->value.ulong;
        EXPECT_EQ(got, c.value) << c.name << " " << (c.text ? c.text : "(null)");
        freeTagEntryType(e);
    }
    tag_entry *s = createTagEntryType("printer_name", "hello", nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->value.text, "hello");
    freeTagEntryType(s);
    /* A name the table does not hold gives no entry, never index -1. */
    EXPECT_EQ(createTagEntryType("no_such_tag", "1", nullptr), nullptr);
}

TEST_F(TagEntries, ChainsAppendAndCopiesStandAlone)
{
    tag_entry *a = createTagEntryType("timeout", "10", nullptr);
    tag_entry *b = createTagEntryType("printer_name", "ab", nullptr);
    tag_entry *list = addTagEntry(b, a);
    EXPECT_EQ(list, a);
    EXPECT_EQ(addTagEntry(nullptr, list), list);
    tag_entry *c = createTagEntryType("duplex", "1", nullptr);
    EXPECT_EQ(addTagEntry(c, nullptr), c);
    list = addTagEntry(c, list);
    ASSERT_EQ(list->next, b);
    EXPECT_EQ(b->next, c);

    /* The copy of the String entry owns its text and ends its own chain. */
    tag_entry *copy = copyTagEntryType(b);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->tag_index, b->tag_index);
    EXPECT_STREQ(copy->value.text, "ab");
    EXPECT_NE(copy->value.text, b->value.text);
    EXPECT_EQ(copy->next, nullptr);
    tag_entry *bad = make_tag_entry(0, nullptr);
    tag_entry *bad_copy = copyTagEntryType(bad);
    EXPECT_EQ(bad_copy->error, 1);
    EXPECT_NE(bad_copy->value.text, bad->value.text);
    freeTagEntryType(list);
    freeTagEntryType(copy);
    freeTagEntryType(bad);
    freeTagEntryType(bad_copy);
}

TEST(Copies, MenuCopyRebuildsOptionsAndDropsOtherKinds)
{
    StringNode *s = createStringNode("Title", "desc", "tag", "help", "next", "abc", 3, nullptr, nullptr, 10,
                                     nullptr, "code");
    ASSERT_NE(s, nullptr);
    strcpy(s->current_value, "changed");
    PddNode *p = create_pdd_node(dupstr("pcl"), dupstr("a"), dupstr("b"), dupstr("c"), dupstr("d"), dupstr(""),
                                 dupstr(""), dupstr(""), 0, 0, 0);
    ListNode *l = createListNode("List", "choices", "ltag", "lhelp", 1, 2);
    addListItem(l, 0, "one", "first", "1", "${49}", nullptr);
    addListItem(l, 1, "two", "second", "2", "${50}", "more");
    MenuNode *m = create_menu_node("Menu", "mtag", "prompt", "help", nullptr, 3, nullptr);
    addMenuNode(m, 0, "pdd", NODE_PDD, p);
    addMenuNode(m, 1, "str", NODE_STRING, s);
    addMenuNode(m, 2, "list", NODE_SCLIST, l);

    MenuNode *c = copyMenuNode(m);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->label, "Menu");
    EXPECT_NE(c->label, m->label);
    EXPECT_STREQ(c->tag, "mtag");
    ASSERT_EQ(c->no_of_items, 3);
    EXPECT_STREQ(c->items[0].name, "pdd");
    EXPECT_EQ(c->items[0].type, NODE_PDD);
    EXPECT_EQ(c->items[0].node, nullptr);
    auto *cs = static_cast<StringNode *>(c->items[1].node);
    ASSERT_NE(cs, nullptr);
    EXPECT_NE(cs, s);
    EXPECT_STREQ(cs->title, "Title");
    EXPECT_STREQ(cs->p_code, "code");
    EXPECT_STREQ(cs->current_value, "abc") << "a copy starts from its default";
    EXPECT_STREQ(s->current_value, "changed");
    auto *cl = static_cast<ListNode *>(c->items[2].node);
    ASSERT_NE(cl, nullptr);
    EXPECT_EQ(cl->no_of_items, 2);
    EXPECT_EQ(cl->current_item, 1);
    EXPECT_STREQ(cl->items[1].next_ptr, "more");
    EXPECT_NE(cl->items[1].label, l->items[1].label);

    NodePtr h{const_cast<char *>("num"), NODE_NUMBER, nullptr};
    NumberNode *n = createNumberNode("N", "d", "t", "h", nullptr, 5, 1, 0, 100, nullptr, "pc", 0);
    n->current = 77;
    h.node = n;
    NodePtr *hc = copyNodePtr(&h);
    ASSERT_NE(hc, nullptr);
    EXPECT_STREQ(hc->name, "num");
    EXPECT_EQ(static_cast<NumberNode *>(hc->node)->current, 5);
    freeNodePtr(hc, 0);
    freeNumberNode(n);

    EXPECT_EQ(copyMenuNode(nullptr), nullptr);
    freeMenuNode(c, 1);
    freeMenuNode(m, 1);
}

TEST(Copies, StatusChainsOptionListsHostsAndAddresses)
{
    ExtStatusBlock third{3, 0, 0, 0, KS_VALUE_BYTE, {}, nullptr};
    ExtStatusBlock second{2, 0, 0, 0, KS_VALUE_STRING, {}, &third};
    second.value.text = const_cast<char *>("paper out");
    ExtStatusBlock first{1, 0, 0, 0, KS_VALUE_WORD, {}, &second};
    ExtStatusBlock *c = copy_extStatus_block(&first);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->area, 3);
    ASSERT_NE(c->next, nullptr);
    EXPECT_EQ(c->next->area, 2);
    EXPECT_STREQ(c->next->value.text, "paper out");
    EXPECT_NE(c->next->value.text, second.value.text);
    ASSERT_NE(c->next->next, nullptr);
    EXPECT_EQ(c->next->next->area, 1);
    EXPECT_EQ(c->next->next->next, nullptr);
    free_extStatus_block(c);
    EXPECT_EQ(copy_extStatus_block(nullptr), nullptr);

    EXPECT_EQ(copyOptionList(nullptr), nullptr);
    OptionList *o = addOptionValue("b", "2", addOptionValue("a", "1", nullptr));
    OptionList *oc = copyOptionList(o);
    ASSERT_NE(oc, nullptr);
    EXPECT_STREQ(oc->key, "a");
    EXPECT_STREQ(oc->next->value, "2");
    EXPECT_EQ(oc->next->next, nullptr);
    EXPECT_NE(oc->key, o->key);
    freeOptionList(o);
    freeOptionList(oc);

    HostEntry *h = createHostEntry("printer9", inet_addr("10.0.0.9"));
    HostEntry dest{};
    ASSERT_EQ(copyHostEntry(&dest, h), 0);
    ASSERT_EQ(copyHostEntry(&dest, h), 0) << "a second copy replaces the first";
    EXPECT_STREQ(dest.name, "printer9");
    EXPECT_NE(dest.name, h->name);
    EXPECT_EQ(memcmp(dest.addresses[0], h->addresses[0], 4), 0);
    EXPECT_NE(dest.addresses[0], h->addresses[0]);
    EXPECT_EQ(dest.addresses[1], nullptr);
    Free(dest.name);
    Free(dest.addresses[0]);
    Free(dest.addresses);
    freeHostEntry(h);

    PrinterAddress src{};
    src.kind = PRINTER_ADDR_PORT;
    src.ip.s_addr = inet_addr("192.168.1.20");
    src.port = '2';
    PrinterAddress to{};
    copyAddress(&to, &src);
    EXPECT_EQ(to.kind, PRINTER_ADDR_PORT);
    EXPECT_EQ(to.port, '2');
    EXPECT_EQ(memcmp(getAddress(&to), "\xC0\xA8\x01\x14", 5), 0);
    src.kind = 7;
    EXPECT_EQ(memcmp(getAddress(&src), "\0\0\0\0", 5), 0);
}

} // namespace

namespace {

TEST(PrinterHosts, BuiltAndReleasedThroughTheirHandles)
{
    PrinterHost *p = createPrinterHost();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->id, 0);
    EXPECT_EQ(p->flag, 0);
    EXPECT_EQ(p->host, nullptr);
    ASSERT_NE(p->printer, nullptr);
    EXPECT_EQ(p->printer->name, nullptr);
    EXPECT_EQ(p->printer->address.kind, 0);
    ASSERT_NE(p->nodes, nullptr);
    EXPECT_EQ(p->nodes->capacity, 10);
    EXPECT_EQ(p->nodes->last, -1);
    freePhnp(p);

    HostEntry *h = createHostEntry("printer9", inet_addr("10.0.0.9"));
    PrinterHost *q = createPrinterFromHostEntry(h, 3, '2');
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->host, h) << "the host entry is held, not copied";
    EXPECT_EQ(q->id, 3);
    EXPECT_EQ(q->printer->address.kind, PRINTER_ADDR_PORT);
    EXPECT_EQ(q->printer->address.ip.s_addr, inet_addr("10.0.0.9"));
    EXPECT_EQ(q->printer->address.port, '2');
    /* What the handle of kind 14 owns goes with it: texts, nodes, the host. */
    q->printer->name = dupstr("laser");
    q->printer->community = dupstr("public");
    q->nodes->slots[0] = create_node_ptr(NODE_DDD, create_ddd_node("tcp"), "d");
    q->nodes->slots[1] = create_node_ptr(NODE_STRING, createStringNode("T", "d", "t", "h", nullptr, "x", 3,
                                                                       nullptr, nullptr, 4, nullptr, nullptr),
                                         "str");
    q->nodes->last = 1;
    freeNodePtr(create_node_ptr(NODE_PRINTER_HOST, q, "host"), 0);

    PrinterAddress a{};
    a.kind = PRINTER_ADDR_IP;
    a.ip.s_addr = inet_addr("127.0.0.1");
    PrinterHost *r = createPrinterFromAddr(&a, 9);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->id, 9);
    EXPECT_EQ(r->printer->address.kind, PRINTER_ADDR_IP);
    ASSERT_NE(r->host, nullptr);
    EXPECT_EQ(memcmp(r->host->addresses[0], &a.ip.s_addr, 4), 0);
    freePhnp(r);

    /* Kind 15: the node array, the general information with its lists. */
    PrinterFullGUI *g = static_cast<PrinterFullGUI *>(Malloc(sizeof(PrinterFullGUI)));
    g->nodes = createNodeArray(10);
    g->info = static_cast<GeneralInfo *>(Malloc(sizeof(GeneralInfo)));
    g->info->name = dupstr("model");
    g->info->serial_number = dupstr("123");
    g->info->inputs = static_cast<ks_inputs *>(Malloc(sizeof(ks_inputs)));
    g->info->inputs->count = 1;
    g->info->inputs->item[0] = static_cast<ks_input *>(Malloc(sizeof(ks_input)));
    g->info->inputs->item[0]->name = dupstr("tray 1");
    g->info->options = static_cast<ks_options *>(Malloc(sizeof(ks_options)));
    g->info->options->count = 2;
    g->info->options->item[0] = dupstr("duplex");
    g->info->options->item[1] = dupstr("stapler");
    freeNodePtr(create_node_ptr(NODE_PRINTER_FULL_GUI, g, "gui"), 0);
}

TEST(PrinterHosts, PrinterEntryCopyNamesUnknownPrinters)
{
    struct {
        const char *desc;
        const char *copied;
    } cases[] = {{"Unknown Printer", "Unknown printer"}, {"", "Unknown printer"}, {nullptr, "Unknown printer"},
                 {"LaserJet 5", "LaserJet 5"}, {"unknown printer", "unknown printer"}};
    GeneralInfo mine{};
    PrinterEntry dest{};
    dest.name = dupstr("old");
    dest.desc = dupstr("old desc");
    dest.general_info = &mine;
    for (auto &c : cases) {
        GeneralInfo theirs{};
        PrinterEntry src{};
        src.address.kind = PRINTER_ADDR_UDP;
        src.address.ip.s_addr = inet_addr("10.1.1.1");
        src.address.udp_port = 9100;
        src.name = const_cast<char *>("p1");
        src.desc = const_cast<char *>(c.desc);
        src.community = const_cast<char *>("public");
        src.printer_type = 7;
        src.features = 3;
        src.general_info = &theirs;
        copyPrinterEntry(&dest, &src);
        EXPECT_STREQ(dest.desc, c.copied) << (c.desc ? c.desc : "(null)");
        EXPECT_STREQ(dest.name, "p1");
        EXPECT_NE(dest.name, src.name);
        EXPECT_STREQ(dest.community, "public");
        EXPECT_EQ(dest.community_write, nullptr);
        EXPECT_EQ(dest.printer_type, 7);
        EXPECT_EQ(dest.features, 3);
        EXPECT_EQ(dest.address.udp_port, 9100);
        EXPECT_EQ(dest.general_info, &mine);
    }
    Free(dest.name);
    Free(dest.desc);
    Free(dest.community);
}

} // namespace
