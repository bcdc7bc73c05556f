/* Deep copies: each copy matches its source field by field, owns every
 * record and text of its own, and is released apart from the source. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mgmt/tag_fixtures.h"
#include "node_fixtures.h"

namespace {

/* Both null, or equal texts in different blocks. */
void expect_own_copy(const char *copy, const char *src, const char *what)
{
    if (!src) {
        EXPECT_EQ(copy, nullptr) << what;
        return;
    }
    ASSERT_NE(copy, nullptr) << what;
    EXPECT_STREQ(copy, src) << what;
    EXPECT_NE(copy, src) << what;
}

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
    return createStringNode("Title", "Desc", "title_tag", "Help", "after", "dflt", 3, "-_",
                            "!", 8, "valid_not_null()", "${27}&l%s");
}

NumberNode *sample_number()
{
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
    return l;
}

/*
 * A menu of every copied kind, a data stream block and a sub-menu.  The
 * string option's value was changed and the list's choice moved: the
 * copies start from their defaults again.
 */
TEST(DeepCopies, MenuOfEveryKind)
{
    MenuNode *sub = create_menu_node("Sub", "sub", "pick", nullptr, nullptr, 1, nullptr);
    addMenuNode(sub, 0, "copies", NODE_NUMBER, sample_number());
    StringNode *str = sample_string();
    ASSERT_EQ(validateResultString(str, NODE_STRING, "changed"), 1);
    PddNode *pdd = create_pdd_node(dupstr("pcl"), dupstr("tray"), nullptr, dupstr("${27}E"),
                                   nullptr, nullptr, nullptr, nullptr, 1, 2, 3);
    MenuNode *menu = create_menu_node("Top", "top", "Choose", "help", "nxt", 5, nullptr);
    addMenuNode(menu, 0, "pcl", NODE_PDD, pdd);
    addMenuNode(menu, 1, "title_tag", NODE_STRING, str);
    addMenuNode(menu, 2, "tray", NODE_SCLIST, sample_list());
    addMenuNode(menu, 3, "sub", NODE_MENU, sub);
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
    freeMenuNode(copy, 1);
}

TEST(DeepCopies, HandlesByKind)
{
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
            StaticNode *s = copyStaticNode(static_cast<StaticNode *>(r.node));
            expect_own_copy(s->text1, "a", "text1");
            EXPECT_EQ(s->text2, nullptr);
            expect_own_copy(s->text3, static_cast<StaticNode *>(r.node)->text3, "text3");
            freeStaticNode(s);
            freeStaticNode(static_cast<StaticNode *>(r.node));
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
TEST(DeepCopies, RefusedNodeGivesNullNode)
{
    StringNode *s = sample_string();
    s->maximum_length = 2;
    NodePtr *src = create_node_ptr(NODE_STRING, s, "title_tag");
    NodePtr *c = nullptr;
    std::string out = messages([&] { c = copyNodePtr(src); });
    EXPECT_EQ(out,
              "Error: Maximum length of this field is less than the length of the default string.\n");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->node, nullptr);
    EXPECT_STREQ(c->name, "title_tag");
    freeNodePtr(c, 0);
    freeNodePtr(src, 0);
}

/* A menu that lists itself is copied once; the inner item gets no node. */
TEST(DeepCopies, MenuListingItself)
{
    MenuNode *m = create_menu_node("Loop", "loop", nullptr, nullptr, nullptr, 2, nullptr);
    addMenuNode(m, 0, "loop", NODE_MENU, m);
    addMenuNode(m, 1, "copies", NODE_NUMBER, sample_number());
    MenuNode *c = copyMenuNode(m);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->items[0].node, nullptr);
    EXPECT_EQ(c->items[0].type, NODE_MENU);
    EXPECT_NE(c->items[1].node, nullptr);
    freeMenuNode(c, 1);
    /* the source's self reference is released through its own record */
    freeNumberNode(static_cast<NumberNode *>(m->items[1].node));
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
    b->alert_code = static_cast<uint8_t>(id + 10);
    b->value_type = type;
    if (type == KS_VALUE_STRING)
        b->value.text = dupstr(("text " + std::to_string(id)).c_str());
    else
        b->value.ulong = 0x01020304u * id;
    b->next = next;
    return b;
}

void free_blocks(ExtStatusBlock *b)
{
    while (b) {
        ExtStatusBlock *next = b->next;
        if (b->value_type == KS_VALUE_STRING)
            Free(b->value.text);
        Free(b);
        b = next;
    }
}

/* Three entries, two of them texts: the copies come in reverse order. */
TEST(DeepCopies, StatusChainReversed)
{
    ExtStatusBlock *src =
        status_block(1, KS_VALUE_STRING, status_block(2, KS_VALUE_ULONG, status_block(3, KS_VALUE_STRING, nullptr)));
    ExtStatusBlock *c = copy_extStatus_block(src);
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
        if (w->value_type == KS_VALUE_STRING)
            expect_own_copy(got->value.text, w->value.text, "value text");
        else
            EXPECT_EQ(got->value.ulong, w->value.ulong);
        got = got->next;
    }
    EXPECT_EQ(got, nullptr);
    free_blocks(src);
    free_blocks(c);
    EXPECT_EQ(copy_extStatus_block(nullptr), nullptr);
}

class TagCopies : public SampleTags {};

/* A single entry stands alone: its own text and no next. */
TEST_F(TagCopies, EntryStandsAlone)
{
    uint16_t seconds = 60;
    tag_entry *tail = make_tag_entry(2, &seconds);
    tag_entry *name = make_tag_entry(1, "abc");
    ASSERT_TRUE(name && tail);
    name->next = tail;
    tag_entry *bad = make_tag_entry(200, nullptr); /* an error entry with its message */
    ASSERT_TRUE(bad && bad->error);

    for (tag_entry *src : {name, tail, bad}) {
        tag_entry *c = copyTagEntryType(src);
        ASSERT_NE(c, nullptr);
        EXPECT_NE(c, src);
        EXPECT_EQ(c->tag_index, src->tag_index);
        EXPECT_EQ(c->error, src->error);
        EXPECT_EQ(c->next, nullptr);
        if (src == tail)
            EXPECT_EQ(c->value.word, 60);
        else
            expect_own_copy(c->value.text, src->value.text, "value text");
        free_tag_entries(c);
    }
    free_tag_entries(name);
    free_tag_entries(bad);
    EXPECT_EQ(copyTagEntryType(nullptr), nullptr);
}

TEST(DeepCopies, OptionLists)
{
    EXPECT_EQ(copyOptionList(nullptr), nullptr);
    OptionList *src = addOptionValue("b", nullptr, createOptionList("a", "1"));
    src = addOptionValue(nullptr, "3", src);
    OptionList *c = copyOptionList(src);
    const OptionList *s = src;
    const OptionList *k = c;
    int n = 0;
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
