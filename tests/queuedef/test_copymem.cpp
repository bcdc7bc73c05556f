/* Deep copies, tag entries from texts, and addresses.  Each copy matches
 * its source field by field, owns every record and text of its own, and is
 * released apart from the source. */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <string>

#include "builders/tag_builder.h"
#include "queuedef/queuedef.h"
#include "node_fixtures.h"
#include "support/capture.h"

namespace {

/* The management tag table of the builder's sample, loaded for a test. */
class LoadedTags : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The text s owns the bytes and lives until the conversion returns. The tests find tags by
        // name in the table this fills, so it has to run before an entry is made.
        std::string s = tag_definition_stream(sample_tag_defs());
        ASSERT_EQ(convert_ds_to_tag_table_array(reinterpret_cast<const unsigned char *>(s.data()), s.size()), 0);
    }
    void TearDown() override
    {
        free_tags_db();
        // The count is reset along with the table, so that it does not outlive the entries it
        // counted.
        no_of_tags = 0;
    }
};

using TagEntries = LoadedTags;

TEST_F(TagEntries, ValuesFromTextsByTagType)
{
    // The index is the tag's place in the loaded table, and the value is what the text becomes in
    // that tag's width. "-2" in two bytes is 0xFFFE, and "-100000" in four is 0xFFFE7960.
    // "4000000000" is above the signed 32-bit limit of 2147483647, so it has to be read as
    // unsigned. " 42abc" gives 42: the leading space is skipped and reading stops at the first
    // letter. A null text gives 0, and so do the texts of options and ratio.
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
        // The value is a union, so it is read through the member of the tag's width; the bytes
        // beyond a narrow value are not compared.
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
    // The first argument is the entry to append, the second the list, and the head comes back. A
    // null entry leaves the list as it was, and a null list makes the entry the head. The chain
    // ends up as a, b, c.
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
    // The source b is in the middle of the chain with c behind it, so a plain copy of the record
    // would carry b's next along and lead to c being released twice.
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->tag_index, b->tag_index);
    EXPECT_STREQ(copy->value.text, "ab");
    EXPECT_NE(copy->value.text, b->value.text);
    EXPECT_EQ(copy->next, nullptr);
    // The entry is made from a null value. Its copy has error 1 and a text pointer different from
    // the source's, so the two are released one by one.
    tag_entry *bad = make_tag_entry(0, nullptr);
    tag_entry *bad_copy = copyTagEntryType(bad);
    EXPECT_EQ(bad_copy->error, 1);
    EXPECT_NE(bad_copy->value.text, bad->value.text);
    // By now b and c hang on a, so this one call stands for the three entries and they get no
    // release of their own.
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
    // The seven characters fit the maximum length of 10 given to the constructor. They make the
    // current value differ from the default "abc", so the copy shows which of the two it took.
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
    // A PDD item keeps its name and kind in the copy but loses its node, so code that walks a
    // copied menu has to expect a null node here.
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
    // The choice is 1 because that is the default passed to createListNode; the copy is set from
    // the default, not from the source's current choice.
    EXPECT_EQ(cl->current_item, 1);
    EXPECT_STREQ(cl->items[1].next_ptr, "more");
    EXPECT_NE(cl->items[1].label, l->items[1].label);

    // The handle is on the stack and its name is a literal, so it must not go to freeNodePtr. The
    // number node is released directly, and the heap copy hc takes the usual way.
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
    // The nodes s, p and l were handed to the menu and get no release of their own here; the
    // second argument 1 makes the call take the item nodes with the menu.
    freeMenuNode(c, 1);
    freeMenuNode(m, 1);
}

TEST(Copies, StatusChainsOptionListsHostsAndAddresses)
{
    // The blocks are built from the last to the first, since each points to its successor. They
    // are on the stack, and the text is a literal, so the source chain is not released. The chain
    // runs through areas 1, 2, 3 and the copy through 3, 2, 1.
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
    // The inner call makes the list with "a" and the outer one appends "b" at its end, so the copy
    // has to read a, then b. Unlike the status chain, an option list keeps its order when copied.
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
    // It starts zeroed because the copy replaces what the target holds: the first call must find
    // nothing to release, and the second finds the name and addresses of the first.
    HostEntry dest{};
    ASSERT_EQ(copyHostEntry(&dest, h), 0);
    ASSERT_EQ(copyHostEntry(&dest, h), 0) << "a second copy replaces the first";
    EXPECT_STREQ(dest.name, "printer9");
    EXPECT_NE(dest.name, h->name);
    EXPECT_EQ(memcmp(dest.addresses[0], h->addresses[0], 4), 0);
    EXPECT_NE(dest.addresses[0], h->addresses[0]);
    EXPECT_EQ(dest.addresses[1], nullptr);
    // The record itself is on the stack, so its parts are released by hand instead of through
    // freeHostEntry, with the address before the array that points to it.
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
    // last is the index of the last slot in use, so -1 means an empty array, and the two slots
    // filled further down make it 1.
    EXPECT_EQ(p->nodes->capacity, 10);
    EXPECT_EQ(p->nodes->last, -1);
    // This printer has no host entry and no texts, so the release has to get by with nulls.
    freePhnp(p);

    HostEntry *h = createHostEntry("printer9", inet_addr("10.0.0.9"));
    // The printer takes the host entry over, so h must not be released separately afterwards. The
    // other arguments are the id and the port, and the address is filled from the host's first
    // one.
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
    // The slots were written directly, without moving last, so it has to be set by hand to cover
    // both nodes before the release.
    q->nodes->last = 1;
    freeNodePtr(create_node_ptr(NODE_PRINTER_HOST, q, "host"), 0);

    PrinterAddress a{};
    a.kind = PRINTER_ADDR_IP;
    a.ip.s_addr = inet_addr("127.0.0.1");
    // No host entry is passed in, so one is made from the address and belongs to the printer;
    // freePhnp is the one release for both.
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
    // The count has to agree with the items filled below it, here indexes 0 and 1.
    g->info->options->count = 2;
    g->info->options->item[0] = dupstr("duplex");
    g->info->options->item[1] = dupstr("stapler");
    freeNodePtr(create_node_ptr(NODE_PRINTER_FULL_GUI, g, "gui"), 0);
}

TEST(PrinterHosts, PrinterEntryCopyNamesUnknownPrinters)
{
    // Three descriptions become "Unknown printer": null, the empty text and exactly "Unknown
    // Printer" with a capital P. The comparison heeds case, so "unknown printer" is copied as it
    // stands.
    struct {
        const char *desc;
        const char *copied;
    } cases[] = {{"Unknown Printer", "Unknown printer"}, {"", "Unknown printer"}, {nullptr, "Unknown printer"},
                 {"LaserJet 5", "LaserJet 5"}, {"unknown printer", "unknown printer"}};
    GeneralInfo mine{};
    PrinterEntry dest{};
    // The target starts with heap texts because the copy replaces them and their old blocks have
    // to go. The same target serves each row, so later rows replace the copies made by earlier
    // ones.
    dest.name = dupstr("old");
    dest.desc = dupstr("old desc");
    // Source and target point to different records. The pointer has to stay on mine after each
    // copy, since the general information is not carried over.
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
    /* Onto itself: the texts stay whole. */
    copyPrinterEntry(&dest, &dest);
    // Here source and target are the same record. If the old texts were released before the new
    // ones were made, the copy would read freed memory. The description is the one left by the
    // last row.
    EXPECT_STREQ(dest.name, "p1");
    EXPECT_STREQ(dest.desc, "unknown printer");
    Free(dest.name);
    Free(dest.desc);
    Free(dest.community);
}

/* Both null, or equal texts in different blocks. */
void expect_own_copy(const char *copy, const char *src, const char *what)
{
    if (!src) {
        EXPECT_EQ(copy, nullptr) << what;
        return;
    }
    // A failed assertion leaves this helper and not the test, so the caller goes on to the next
    // field.
    ASSERT_NE(copy, nullptr) << what;
    EXPECT_STREQ(copy, src) << what;
    // Equal text is not enough: a block shared by source and copy would be released twice when
    // both are freed.
    EXPECT_NE(copy, src) << what;
}

// Texts are compared through expect_own_copy and settings by value. The running state is held
// against the source's default instead of its current value, so the helper also fits a source that
// was changed after it was built.
void expect_string_copy(const StringNode *c, const StringNode *s)
{
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c, s);
    expect_own_copy(c->title, s->title, "title");
    expect_own_copy(c->description, s->description, "description");
    expect_own_copy(c->tag, s->tag, "tag");
    expect_own_copy(c->help, s->help, "help");
    expect_own_copy(c->next, s->next, "next");
    expect_own_copy(c->default_string, s->default_string, "default_string");
    expect_own_copy(c->includeCharSet, s->includeCharSet, "includeCharSet");
    expect_own_copy(c->excludeCharSet, s->excludeCharSet, "excludeCharSet");
    expect_own_copy(c->validation_function, s->validation_function, "validation_function");
    expect_own_copy(c->p_code, s->p_code, "p_code");
    EXPECT_EQ(c->valid_type, s->valid_type);
    EXPECT_EQ(c->maximum_length, s->maximum_length);
    EXPECT_EQ(c->flag, 0);
    /* the value starts from the default again */
    EXPECT_STREQ(c->current_value, s->default_string);
    EXPECT_STREQ(c->initial_value, s->default_string);
    // The buffer has to be the copy's own; otherwise a value entered in one option would show up
    // in the other.
    EXPECT_NE(c->current_value, s->current_value);
}

void expect_number_copy(const NumberNode *c, const NumberNode *s)
{
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c, s);
    expect_own_copy(c->title, s->title, "title");
    expect_own_copy(c->description, s->description, "description");
    expect_own_copy(c->tag, s->tag, "tag");
    expect_own_copy(c->help, s->help, "help");
    expect_own_copy(c->next, s->next, "next");
    expect_own_copy(c->validation_function, s->validation_function, "validation_function");
    expect_own_copy(c->printer_code, s->printer_code, "printer_code");
    EXPECT_EQ(c->default_number, s->default_number);
    EXPECT_EQ(c->decimal_place, s->decimal_place);
    EXPECT_EQ(c->min_range, s->min_range);
    EXPECT_EQ(c->max_range, s->max_range);
    EXPECT_EQ(c->number_type, s->number_type);
    EXPECT_EQ(c->width, s->width);
    EXPECT_EQ(c->current, s->default_number);
    EXPECT_EQ(c->initial, s->default_number);
    // Two nulls would fail this as well, so a number node has to come out of its constructor with
    // a buffer for the value text.
    EXPECT_NE(c->value_string, s->value_string);
}

void expect_list_copy(const ListNode *c, const ListNode *s)
{
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c, s);
    expect_own_copy(c->label, s->label, "label");
    expect_own_copy(c->description, s->description, "description");
    expect_own_copy(c->tag, s->tag, "tag");
    expect_own_copy(c->help, s->help, "help");
    EXPECT_EQ(c->defaultItem, s->defaultItem);
    EXPECT_EQ(c->current_item, s->defaultItem);
    EXPECT_EQ(c->initial_item, s->defaultItem);
    // This stops the helper when the counts differ, because the loop below indexes both arrays by
    // the source's count.
    ASSERT_EQ(c->no_of_items, s->no_of_items);
    EXPECT_NE(c->items, s->items);
    for (int i = 0; i < s->no_of_items; i++) {
        expect_own_copy(c->items[i].label, s->items[i].label, "item label");
        expect_own_copy(c->items[i].description, s->items[i].description, "item description");
        expect_own_copy(c->items[i].value, s->items[i].value, "item value");
        expect_own_copy(c->items[i].printer_code, s->items[i].printer_code, "item code");
        expect_own_copy(c->items[i].next_ptr, s->items[i].next_ptr, "item next");
    }
}

StringNode *sample_string()
{
    // The default "dflt" has 4 characters against a maximum of 8, so the constructor accepts it.
    // RefusedNodeGivesNullNode relies on that length when it lowers the maximum to 2.
    return createStringNode("Title", "Desc", "title_tag", "Help", "after", "dflt", 3, "-_",
                            "!", 8, "valid_not_null()", "${27}&l%s");
}

NumberNode *sample_number()
{
    // The description, next and validation texts are null, so that the copy is tested on missing
    // texts as well as present ones.
    return createNumberNode("Copies", nullptr, "copies", "How many", nullptr, 5, 1, 1, 100,
                            nullptr, "${27}&l%dX", 1);
}

ListNode *sample_list()
{
    ListNode *l = createListNode("Tray", "Paper tray", "tray", nullptr, 1, 3);
    addListItem(l, 0, "Upper", "upper tray", "upper", "${27}&l1H", nullptr);
    addListItem(l, 1, "Lower", nullptr, "lower", "${27}&l4H", "next_one");
    /* item 2 keeps its five null texts */
    l->current_item = 2;
    // The choice is 2 while the default is 1, so a copy that took over the current choice would
    // fail in expect_list_copy.
    return l;
}

/*
 * A menu of every copied kind, a data stream block and a sub-menu.  The
 * string option's value was changed and the list's choice moved: the
 * copies start from their defaults again.
 */
TEST(Copies, MenuOfEveryKind)
{
    MenuNode *sub = create_menu_node("Sub", "sub", "pick", nullptr, nullptr, 1, nullptr);
    addMenuNode(sub, 0, "copies", NODE_NUMBER, sample_number());
    StringNode *str = sample_string();
    // The value goes in through the validator, where 1 means it was accepted: "changed" has 7
    // characters and the limit is 8.
    ASSERT_EQ(validateResultString(str, NODE_STRING, "changed"), 1);
    PddNode *pdd = create_pdd_node(dupstr("pcl"), dupstr("tray"), nullptr, dupstr("${27}E"),
                                   nullptr, nullptr, nullptr, nullptr, 1, 2, 3);
    MenuNode *menu = create_menu_node("Top", "top", "Choose", "help", "nxt", 5, nullptr);
    addMenuNode(menu, 0, "pcl", NODE_PDD, pdd);
    addMenuNode(menu, 1, "title_tag", NODE_STRING, str);
    addMenuNode(menu, 2, "tray", NODE_SCLIST, sample_list());
    addMenuNode(menu, 3, "sub", NODE_MENU, sub);
    // An empty slot, with a null name, kind 0 and no node, has to pass through the copy without
    // shifting the items or their count.
    addMenuNode(menu, 4, nullptr, 0, nullptr);

    MenuNode *copy = copyMenuNode(menu);
    ASSERT_NE(copy, nullptr);
    expect_own_copy(copy->label, menu->label, "label");
    expect_own_copy(copy->tag, menu->tag, "tag");
    expect_own_copy(copy->prompt, menu->prompt, "prompt");
    expect_own_copy(copy->help, menu->help, "help");
    expect_own_copy(copy->next, menu->next, "next");
    ASSERT_EQ(copy->no_of_items, 5);
    for (int i = 0; i < 5; i++) {
        expect_own_copy(copy->items[i].name, menu->items[i].name, "item name");
        EXPECT_EQ(copy->items[i].type, menu->items[i].type) << i;
        // The empty slot is left out, because null on both sides is right there. The PDD item
        // passes with a null copy, which is checked on its own below.
        if (menu->items[i].node) {
            EXPECT_NE(copy->items[i].node, menu->items[i].node) << i;
        }
    }
    EXPECT_EQ(copy->items[0].node, nullptr); /* data stream blocks are not copied */
    expect_string_copy(static_cast<StringNode *>(copy->items[1].node), str);
    EXPECT_STREQ(str->current_value, "changed");
    expect_list_copy(static_cast<ListNode *>(copy->items[2].node),
                     static_cast<ListNode *>(menu->items[2].node));
    MenuNode *subcopy = static_cast<MenuNode *>(copy->items[3].node);
    ASSERT_NE(subcopy, nullptr);
    expect_own_copy(subcopy->label, "Sub", "sub label");
    ASSERT_EQ(subcopy->no_of_items, 1);
    expect_number_copy(static_cast<NumberNode *>(subcopy->items[0].node),
                       static_cast<NumberNode *>(sub->items[0].node));

    /* Released apart: the source first, then the copy. */
    freeMenuNode(menu, 1);
    // The source is gone by now, so a block still shared with it would be released a second time
    // here.
    freeMenuNode(copy, 1);
}

TEST(Copies, HandlesByKind)
{
    // The flag copied tells whether the new handle gets a node of its own. Strings, numbers, lists
    // of both kinds and menus do; static and DDD nodes leave a null node, while the name and kind
    // are still copied.
    struct {
        int type;
        void *node;
        bool copied;
    } rows[] = {
        {NODE_STRING, sample_string(), true},
        {NODE_NUMBER, sample_number(), true},
        {NODE_SCLIST, sample_list(), true},
        {NODE_SCLIST2, sample_list(), true},
        {NODE_MENU, create_menu_node("M", "m", nullptr, nullptr, nullptr, 2, nullptr), true},
        {NODE_STATIC, create_static_node("a", nullptr, "c"), false},
        {NODE_DDD, create_ddd_node("wirefeed"), false},
    };
    for (auto &r : rows) {
        NodePtr *src = create_node_ptr(r.type, r.node, "handle");
        NodePtr *c = copyNodePtr(src);
        ASSERT_NE(c, nullptr) << r.type;
        expect_own_copy(c->name, src->name, "name");
        EXPECT_EQ(c->type, r.type);
        if (r.copied) {
            EXPECT_TRUE(c->node && c->node != r.node) << r.type;
        } else {
            EXPECT_EQ(c->node, nullptr) << r.type;
        }
        if (r.type == NODE_STATIC) {
            // A copied handle does not bring a static node along, so copyStaticNode is tried
            // directly. The middle text is null and has to stay null.
            StaticNode *s = copyStaticNode(static_cast<StaticNode *>(r.node));
            expect_own_copy(s->text1, "a", "text1");
            EXPECT_EQ(s->text2, nullptr);
            expect_own_copy(s->text3, static_cast<StaticNode *>(r.node)->text3, "text3");
            freeStaticNode(s);
            freeStaticNode(static_cast<StaticNode *>(r.node));
            // The node was released just above, so the handle is cleared before it goes to
            // freeNodePtr.
            src->node = nullptr; /* a handle leaves its static node to its owner */
        }
        freeNodePtr(src, 0);
        freeNodePtr(c, 0);
    }
    EXPECT_EQ(copyNodePtr(nullptr), nullptr);
    EXPECT_EQ(copyMenuNode(nullptr), nullptr);
    EXPECT_EQ(copyStringNode(nullptr), nullptr);
}

/* A string option whose default no longer fits is refused by the
 * constructor: the handle's copy has a null node. */
TEST(Copies, RefusedNodeGivesNullNode)
{
    StringNode *s = sample_string();
    // The limit drops below the 4 characters of "dflt" after the node was built. Copying goes
    // through the constructor, which checks default against limit again and refuses: 4 is more
    // than 2.
    s->maximum_length = 2;
    NodePtr *src = create_node_ptr(NODE_STRING, s, "title_tag");
    NodePtr *c = nullptr;
    std::string out = messages([&] { c = copyNodePtr(src); });
    EXPECT_EQ(out,
              "Error: Maximum length of this field is less than the length of the default string.\n");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->node, nullptr);
    EXPECT_STREQ(c->name, "title_tag");
    // A handle with a null node is released like the others; src still owns the string node s.
    freeNodePtr(c, 0);
    freeNodePtr(src, 0);
}

/* A menu that lists itself is copied once; the inner item gets no node. */
TEST(Copies, MenuListingItself)
{
    MenuNode *m = create_menu_node("Loop", "loop", nullptr, nullptr, nullptr, 2, nullptr);
    addMenuNode(m, 0, "loop", NODE_MENU, m);
    addMenuNode(m, 1, "copies", NODE_NUMBER, sample_number());
    MenuNode *c = copyMenuNode(m);
    ASSERT_NE(c, nullptr);
    // The item keeps its kind but has no node, so the copy holds no cycle and can be released with
    // its nodes in one call.
    EXPECT_EQ(c->items[0].node, nullptr);
    EXPECT_EQ(c->items[0].type, NODE_MENU);
    EXPECT_NE(c->items[1].node, nullptr);
    freeMenuNode(c, 1);
    /* the source's self reference is released through its own record */
    freeNumberNode(static_cast<NumberNode *>(m->items[1].node));
    // Left in place, the self reference would lead the release back into the menu being freed.
    // Item 1 is cleared because its number node has already been released.
    m->items[0].node = nullptr;
    m->items[1].node = nullptr;
    freeMenuNode(m, 1);
}

ExtStatusBlock *status_block(uint8_t id, uint8_t type, ExtStatusBlock *next)
{
    ExtStatusBlock *b = static_cast<ExtStatusBlock *>(Malloc(sizeof(ExtStatusBlock)));
    b->area = 1;
    b->location = 2;
    b->id = id;
    // The fields are derived from the id so that no two blocks look alike: id 3 gets alert code
    // 13, and a number value is 0x01020304 times the id, 0x02040608 for id 2. A swapped or
    // misplaced block therefore shows up.
    b->alert_code = static_cast<uint8_t>(id + 10);
    b->value_type = type;
    if (type == KS_VALUE_STRING)
        b->value.text = dupstr(("text " + std::to_string(id)).c_str());
    else
        b->value.ulong = 0x01020304u * id;
    b->next = next;
    return b;
}

/* Three entries, two of them texts: the copies come in reverse order. */
TEST(Copies, StatusChainReversed)
{
    ExtStatusBlock *src =
        status_block(1, KS_VALUE_STRING, status_block(2, KS_VALUE_ULONG, status_block(3, KS_VALUE_STRING, nullptr)));
    ExtStatusBlock *c = copy_extStatus_block(src);
    // The source blocks, listed last to first, are what the copy has to match in turn. After these
    // three the copy must end in a null.
    const ExtStatusBlock *want[] = {src->next->next, src->next, src};
    const ExtStatusBlock *got = c;
    for (const ExtStatusBlock *w : want) {
        ASSERT_NE(got, nullptr);
        EXPECT_NE(got, w);
        EXPECT_EQ(got->area, w->area);
        EXPECT_EQ(got->location, w->location);
        EXPECT_EQ(got->id, w->id);
        EXPECT_EQ(got->alert_code, w->alert_code);
        EXPECT_EQ(got->value_type, w->value_type);
        // The value is a union, so value_type decides which member is compared. A text must be a
        // block of its own, while a number is compared directly.
        if (w->value_type == KS_VALUE_STRING)
            expect_own_copy(got->value.text, w->value.text, "value text");
        else
            EXPECT_EQ(got->value.ulong, w->value.ulong);
        got = got->next;
    }
    EXPECT_EQ(got, nullptr);
    free_extStatus_block(src);
    free_extStatus_block(c);
    EXPECT_EQ(copy_extStatus_block(nullptr), nullptr);
}

TEST(Copies, OptionLists)
{
    EXPECT_EQ(copyOptionList(nullptr), nullptr);
    // The second entry has a null value and the third a null key, so the copy has to carry a
    // missing half over as null.
    OptionList *src = addOptionValue("b", nullptr, createOptionList("a", "1"));
    src = addOptionValue(nullptr, "3", src);
    OptionList *c = copyOptionList(src);
    const OptionList *s = src;
    const OptionList *k = c;
    int n = 0;
    // Both lists are walked in step. The assertion stops the test if the copy is shorter, before k
    // is read, and the checks after the loop catch a longer copy or a source without its three
    // entries.
    for (; s; s = s->next, k = k->next, n++) {
        ASSERT_NE(k, nullptr) << n;
        EXPECT_NE(k, s);
        expect_own_copy(k->key, s->key, "key");
        expect_own_copy(k->value, s->value, "value");
    }
    EXPECT_EQ(k, nullptr);
    EXPECT_EQ(n, 3);
    freeOptionList(src);
    freeOptionList(c);
}

} // namespace
