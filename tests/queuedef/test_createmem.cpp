/*
 * Exercises the allocation and string helpers, the constructors and release functions of the
 * option nodes, and the owner's key/value lists. Refused calls are judged by two things together:
 * the null or -1 they return, and the exact text a MessageCapture collects while it is in scope.
 * Accepted nodes are read back field by field and then released by the function for their kind.
 * Handles tie the kinds together: create_node_ptr joins a node with its kind and name, the menu
 * constructor takes such handles over, and freeNodePtr releases a node according to the kind in
 * its handle.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "node_fixtures.h"

TEST(ModelHelpers, AllocationAndTexts)
{
    // The capture has to exist before the first call, because the empty text checked further down
    // shows that neither the zero-size request nor the null release prints a message.
    MessageCapture msgs;
    EXPECT_EQ(Malloc(0), nullptr);
    unsigned char *block = static_cast<unsigned char *>(Malloc(64));
    ASSERT_NE(block, nullptr);
    // Plain malloc promises nothing about contents, so reading all 64 bytes before anything writes
    // to them makes zero filling part of the contract.
    for (int i = 0; i < 64; i++)
        EXPECT_EQ(block[i], 0) << i;
    Free(block);
    Free(nullptr);
    EXPECT_EQ(msgs.text(), "");

    EXPECT_EQ(dupstr(nullptr), nullptr);
    // Null compares equal to null and sorts after real text, so null against "a" is 1 and the
    // reverse is -1. For two real strings just the sign is checked, since strcmp-style results
    // promise no more than that.
    EXPECT_EQ(cmpstr(nullptr, nullptr), 0);
    EXPECT_EQ(cmpstr(nullptr, "a"), 1);
    EXPECT_EQ(cmpstr("a", nullptr), -1);
    EXPECT_LT(cmpstr("a", "b"), 0);
    EXPECT_EQ(lenstr(nullptr), 0);
    EXPECT_EQ(lenstr("abc"), 3);

    // The number caps how many characters are copied, and the result is terminated in all four
    // cases: 3 with "abcdef" gives "abc", while 6 with "ab" stops at the end of the source. A null
    // source gives an empty string, not null.
    struct {
        int n;
        const char *src;
        const char *want;
    } rows[] = {{3, "abcdef", "abc"}, {3, nullptr, ""}, {6, "ab", "ab"}, {0, "abc", ""}};
    for (auto &r : rows) {
        char *s = createString(r.n, r.src);
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s, r.want) << r.n;
        Free(s);
    }
    // A negative length is refused, unlike 0, which still allocates an empty string that must be
    // freed.
    EXPECT_EQ(createString(-1, "x"), nullptr);

    EXPECT_EQ(cpymem(nullptr, 3), nullptr);
    EXPECT_EQ(cpymem("abc", 0), nullptr);
    // The four source bytes are a, b, zero and c, so a copy that stopped at the zero would lose
    // the c. Reading five bytes shows that one zero byte follows the copied data. Both std::string
    // objects get an explicit length, as otherwise they would end at the inner zero.
    char *m = static_cast<char *>(cpymem("ab\0c", 4));
    EXPECT_EQ(std::string(m, 5), std::string("ab\0c\0", 5));
    Free(m);
}

// The first integer holds n - 1; a count of 0 must not write past the block.
TEST(ModelHelpers, NumListCounts)
{
    // For 0 the block still has room for one integer, which holds -1. For 1 it holds just 0, and
    // for 3 it holds 2 followed by two zeros. The inner loop therefore does work for 3 alone.
    for (int n : {0, 1, 3}) {
        int *l = createNumList(n);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l[0], n - 1);
        for (int i = 1; i < n; i++)
            EXPECT_EQ(l[i], 0);
        Free(l);
    }
}

TEST(StringOption, RefusalsInOrder)
{
    // The expected text is the whole output, so a row that breaks two rules shows which check runs
    // first. In "length checked first" the default has 4 characters against a maximum of 3 and y
    // is in both sets, yet just the length message appears. With a maximum of -1 even a missing
    // default counts as too long.
    struct {
        const char *name;
        const char *def;
        const char *include;
        const char *exclude;
        int max;
        const char *message;
    } rows[] = {
        {"default too long", "abcd", nullptr, nullptr, 3,
         "Error: Maximum length of this field is less than the length of the default string.\n"},
        {"overlap", "ab", "xy", "ay", 3, "Overlapping include and exclude characters\n"},
        {"length checked first", "abcd", "xy", "y", 3,
         "Error: Maximum length of this field is less than the length of the default string.\n"},
        {"negative maximum", nullptr, nullptr, nullptr, -1,
         "Error: Maximum length of this field is less than the length of the default string.\n"},
    };
    for (auto &r : rows) {
        // A new capture for each row keeps one row's message out of the next comparison.
        MessageCapture msgs;
        EXPECT_EQ(createStringNode("t", "d", "tag", "h", nullptr, r.def, 0, r.include, r.exclude,
                                   r.max, nullptr, nullptr),
                  nullptr)
            << r.name;
        EXPECT_EQ(msgs.text(), r.message) << r.name;
    }
}

TEST(StringOption, FieldsAndBlankDefault)
{
    MessageCapture msgs;
    // This call passes both checks: "abc" fits in 5 characters and the two character sets share
    // nothing. The one default fills three fields, default_string, current_value and
    // initial_value, which later code can then change separately.
    StringNode *s = createStringNode("Title", "Desc", "tag", "Help", "nx", "abc", 7, "-_", "%",
                                     5, "valid_text", "code");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->title, "Title");
    EXPECT_STREQ(s->description, "Desc");
    EXPECT_STREQ(s->tag, "tag");
    EXPECT_STREQ(s->help, "Help");
    EXPECT_STREQ(s->next, "nx");
    EXPECT_STREQ(s->default_string, "abc");
    EXPECT_STREQ(s->current_value, "abc");
    EXPECT_STREQ(s->initial_value, "abc");
    EXPECT_STREQ(s->includeCharSet, "-_");
    EXPECT_STREQ(s->excludeCharSet, "%");
    EXPECT_STREQ(s->validation_function, "valid_text");
    EXPECT_STREQ(s->p_code, "code");
    EXPECT_EQ(s->valid_type, 7);
    EXPECT_EQ(s->maximum_length, 5);
    EXPECT_EQ(s->flag, 0);
    freeStringNode(s);

    // A default of one blank stands for an empty value: current_value and initial_value become "",
    // while default_string keeps the blank as given. A null title stays null and is not turned
    // into "".
    s = createStringNode(nullptr, nullptr, nullptr, nullptr, nullptr, " ", 0, nullptr, nullptr, 4,
                         nullptr, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->current_value, "");
    EXPECT_STREQ(s->initial_value, "");
    EXPECT_STREQ(s->default_string, " ");
    EXPECT_EQ(s->title, nullptr);
    freeStringNode(s);
    EXPECT_EQ(msgs.text(), "");
}

TEST(NumberOption, RefusalsAndWidth)
{
    {
        MessageCapture msgs;
        // The default 3 lies outside a range of 5 to 1 as well, but the message is about the
        // range, so the limits are compared with each other before the default is compared with
        // them.
        EXPECT_EQ(createNumberNode("t", "d", "n", "h", nullptr, 3, 0, 5, 1, nullptr, nullptr, 0),
                  nullptr);
        EXPECT_EQ(msgs.text(), "Error: Minimum Range is greater than maximum range.\n");
    }
    // 11 and 0 are the nearest values outside 1 to 10, so both limits are tested at their edge.
    for (int def : {11, 0}) {
        MessageCapture msgs;
        EXPECT_EQ(createNumberNode("t", "d", "n", "h", nullptr, def, 0, 1, 10, nullptr, nullptr, 0),
                  nullptr);
        EXPECT_EQ(msgs.text(), "Error: Default value is out of range.\n");
    }
    // The width follows the maximum printed as unsigned: 999 gives 3, and -1 prints as 4294967295
    // and gives 10. With two decimal places 100 gives 4, one more than its three digits. The
    // default is printed the same way and cut to that width, so -5 becomes 4294967291 and then
    // "4".
    struct {
        int def, dp, min, max;
        int width;
        const char *text;
    } rows[] = {
        {5, 2, 1, 100, 4, "5"},
        {1, 0, 1, 999, 3, "1"},
        {-1, 0, -5, -1, 10, "4294967295"},  // "%u" of -1
        {-5, 0, -9, 9, 1, "4"},             // cut to the width of "9"
    };
    for (auto &r : rows) {
        NumberNode *n = createNumberNode("Copies", "Desc", "copies", "Help", "nx", r.def, r.dp,
                                         r.min, r.max, "vf", "pc", 1);
        ASSERT_NE(n, nullptr) << r.def;
        EXPECT_EQ(n->width, r.width) << r.def;
        EXPECT_STREQ(n->value_string, r.text) << r.def;
        // The numeric fields keep the signed default whatever happens to the text: in the last row
        // they hold -5 while value_string holds "4".
        EXPECT_EQ(n->current, r.def);
        EXPECT_EQ(n->initial, r.def);
        EXPECT_EQ(n->default_number, r.def);
        EXPECT_EQ(n->min_range, r.min);
        EXPECT_EQ(n->max_range, r.max);
        EXPECT_EQ(n->decimal_place, r.dp);
        EXPECT_EQ(n->number_type, 1);
        EXPECT_STREQ(n->tag, "copies");
        EXPECT_STREQ(n->validation_function, "vf");
        EXPECT_STREQ(n->printer_code, "pc");
        EXPECT_STREQ(n->next, "nx");
        freeNumberNode(n);
    }
}

TEST(MenuAndList, ZeroItemsAndIndexRange)
{
    {
        MessageCapture msgs;
        EXPECT_EQ(create_menu_node("l", "t", "p", "h", nullptr, 0, nullptr), nullptr);
        EXPECT_EQ(createListNode("l", "d", "t", "h", 0, 0), nullptr);
        EXPECT_EQ(create_menu_node("l", "t", "p", "h", nullptr, -2, nullptr), nullptr);
        EXPECT_EQ(msgs.text(), "");  // debug mask 0: silent
    }
    // A null handle array with a positive count gives a menu whose items are blank, to be filled
    // later through addMenuNode.
    MenuNode *m = create_menu_node("l", "t", "p", "h", "n", 2, nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->items[1].name, nullptr);
    EXPECT_EQ(m->items[1].type, 0);
    // Index 2 is one past the last item and -1 is one before the first. The menu itself serves as
    // a convenient non-null node; both calls are refused, so it is not linked into itself, which
    // the loop below confirms.
    std::string t = messages([&] {
        capture_debug([&] {
            EXPECT_EQ(addMenuNode(m, 2, "x", NODE_STRING, m), -1);
            EXPECT_EQ(addMenuNode(m, -1, "x", NODE_STRING, m), -1);
        });
    });
    // A match at position 0 is a prefix test. It leaves the number after "line" open, so moving
    // code in the tested source does not break this check.
    EXPECT_EQ(t.rfind("Malloc failed in file createmem at line ", 0), 0u) << t;
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(m->items[i].name, nullptr);
        EXPECT_EQ(m->items[i].node, nullptr);
    }
    freeMenuNode(m, 1);

    // The last two arguments are the default index and the item count. The index 1 fills
    // current_item, initial_item and defaultItem alike.
    ListNode *l = createListNode("Paper", "Desc", "paper", "Help", 1, 2);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->current_item, 1);
    EXPECT_EQ(l->initial_item, 1);
    EXPECT_EQ(l->defaultItem, 1);
    EXPECT_EQ(addListItem(l, 2, "x", "x", "x", "x", "x"), -1);
    EXPECT_EQ(addListItem(l, 0, "Letter", "d", "letter", "pc", nullptr), 0);
    EXPECT_STREQ(l->items[0].value, "letter");
    // Just item 0 was filled, so freeListNode below also has to cope with an item whose pointers
    // are null.
    EXPECT_EQ(l->items[1].label, nullptr);
    freeListNode(l);
}

// Handles and item records given to the constructors are used up.
TEST(MenuAndList, ConstructorsTakeOverItems)
{
    NodePtr *handles[2] = {create_node_ptr(NODE_DDD, create_ddd_node("wirefeed"), "net"),
                           create_node_ptr(NODE_STRING,
                                           createStringNode("t", "d", "s", "h", nullptr, "x", 0,
                                                            nullptr, nullptr, 3, nullptr, nullptr),
                                           "s")};
    // The constructor moves the kind, name and node of the handles into its items and clears the
    // caller's slots. The array must not be used to release them afterwards, as the nodes now
    // belong to the menu.
    MenuNode *m = create_menu_node("Main", "main", "p", "h", nullptr, 2, handles);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(handles[0], nullptr);
    EXPECT_STREQ(m->items[0].name, "net");
    EXPECT_EQ(m->items[0].type, NODE_DDD);
    // The type in the item tells which struct the node pointer refers to, so it is checked before
    // the cast relies on it.
    EXPECT_STREQ(static_cast<DddNode *>(m->items[0].node)->Transport, "wirefeed");
    EXPECT_EQ(static_cast<DddNode *>(m->items[0].node)->tag, nullptr);
    EXPECT_STREQ(m->items[1].name, "s");
    /* An owning tree with a sub-menu, released in depth. */
    NodePtr *outer[1] = {create_node_ptr(NODE_MENU, m, "main")};
    MenuNode *root = create_menu_node("Root", "root", nullptr, nullptr, nullptr, 1, outer);
    ASSERT_NE(root, nullptr);
    // The menu m now belongs to root, so this single call ends both menus and the two nodes below
    // them. Freeing m as well would release it twice.
    freeMenuNode(root, 1);

    ListItem *items[2] = {create_list_struct("A4", "d1", "a4", "pc1", nullptr),
                          create_list_struct("Letter", "d2", "letter", "pc2", "nx")};
    // Unlike createListNode, this constructor takes no tag, and the field stays null. Here 0 is
    // the default index and 2 the count.
    ListNode *l = create_list_node("Paper", "Desc", "Help", 0, 2, items);
    ASSERT_NE(l, nullptr);
    // The last slot is the one checked, which shows that clearing reaches the end of the array.
    EXPECT_EQ(items[1], nullptr);
    EXPECT_EQ(l->tag, nullptr);
    EXPECT_EQ(l->current_item, 0);
    EXPECT_STREQ(l->items[1].label, "Letter");
    EXPECT_STREQ(l->items[1].description, "d2");
    EXPECT_STREQ(l->items[1].value, "letter");
    EXPECT_STREQ(l->items[1].printer_code, "pc2");
    EXPECT_STREQ(l->items[1].next_ptr, "nx");
    freeListNode(l);
}

TEST(OtherKinds, BuildAndRelease)
{
    // The strings are passed as heap copies and the test frees none of them itself: they belong to
    // the node from here on and go with it.
    PddNode *p = create_pdd_node(dupstr("pcl"), dupstr("a,b"), dupstr("c"), dupstr("init"),
                                 dupstr("end"), dupstr("s1"), nullptr, dupstr("s3"), 1, 2, 3);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->tag, "pcl");
    EXPECT_STREQ(p->banner_init_sequence, "c");
    EXPECT_EQ(p->string2, nullptr);
    EXPECT_EQ(p->special_char3, 3);
    NodePtr *h = create_node_ptr(NODE_PDD, p, "pcl");
    freeNodePtr(h, 1);  // keeps the handle
    // Called with 1, freeNodePtr releases the node and the name and sets both pointers to null.
    // The call with 0 then ends the handle itself and has to accept that it is already empty.
    EXPECT_EQ(h->name, nullptr);
    EXPECT_EQ(h->node, nullptr);
    freeNodePtr(h, 0);

    // This constructor returns a finished handle, not a bare node, so the kind is already set and
    // create_node_ptr is not needed.
    NodePtr *e = createErrorNode("err", 42, "a", "b");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type, NODE_ERROR);
    EXPECT_EQ(static_cast<ErrorNode *>(e->node)->code, 42);
    freeNodePtr(e, 0);

    // A request for 3 is raised to the minimum capacity of 10, while 25 is kept as asked. A last
    // index of -1 marks an empty array.
    NodeArray *a = createNodeArray(3);
    EXPECT_EQ(a->capacity, 10);
    EXPECT_EQ(a->last, -1);
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(a->slots[i], nullptr);
    NodeArray *b = createNodeArray(25);
    EXPECT_EQ(b->capacity, 25);
    // This node is put together by hand from zeroed memory, so fields that are not set here are
    // zero when it is released. Both arrays go with it and are not freed separately.
    StatusNode *st = static_cast<StatusNode *>(Malloc(sizeof(StatusNode)));
    st->array1 = a;
    st->array2 = b;
    freeNodePtr(create_node_ptr(NODE_STATUS, st, "status"), 0);

    /* A static node is not released through a handle; its owner does it. */
    StaticNode *s = create_static_node("a", "b", "c");
    NodePtr *sh = create_node_ptr(NODE_STATIC, s, "static");
    freeNodePtr(sh, 0);
    freeStaticNode(s);

    // Nothing is read back from these nodes; the calls run the release path of further kinds,
    // where a wrong free would crash or show up in a memory checker.
    freeNodePtr(create_node_ptr(NODE_FUNCTION, createFunctionNode("f", "g", 1, 2, 3), "f"), 0);
    freeNodePtr(create_node_ptr(NODE_INDEX, createIndexNode("i", "j", 4), "i"), 0);
    freeNodePtr(create_node_ptr(NODE_END_ARRAY, createEndArrayNode("e", "f"), "e"), 0);
    // A list node is wrapped under NODE_SCLIST2 here, so that kind has to release it as a list.
    // The description and help are null.
    freeNodePtr(create_node_ptr(NODE_SCLIST2, createListNode("l", 0, "t", 0, 0, 1), "l"), 0);
    freeNodePtr(nullptr, 0);
}

TEST(OwnerOptionLists, FindChangeDelete)
{
    // New records go to the end and the head is returned, so the result must be kept: with a null
    // list the new record is itself the head.
    OptionList *l = addOptionValue("a", "1", nullptr);
    l = addOptionValue("b", "2", l);
    // A null key is an ordinary key that matches a null lookup, in line with cmpstr treating two
    // nulls as equal.
    l = addOptionValue(nullptr, "3", l);
    EXPECT_STREQ(l->key, "a");
    EXPECT_STREQ(l->next->key, "b");
    EXPECT_STREQ(getOptionValue("b", l), "2");
    EXPECT_STREQ(getOptionValue(nullptr, l), "3");
    EXPECT_EQ(getOptionValue("zz", l), nullptr);
    // An existing key gets its new value in place and the head stays the same. A missing key, such
    // as "c" below, is added as a new record.
    EXPECT_EQ(changeOptionList("b", "22", l), l);
    EXPECT_STREQ(getOptionValue("b", l), "22");
    l = changeOptionList("c", "4", l);
    EXPECT_STREQ(findOptionList("c", l)->value, "4");

    // The address of the head is passed because removing the first record moves it, here from "a"
    // to "b". The value is handed to the caller, who must free it; null means that nothing was
    // found.
    char *v = deleteOptionList("a", &l);
    EXPECT_STREQ(v, "1");
    Free(v);
    EXPECT_STREQ(l->key, "b");
    v = deleteOptionList("c", &l);
    EXPECT_STREQ(v, "4");
    Free(v);
    EXPECT_EQ(deleteOptionList("zz", &l), nullptr);
    OptionList *empty = nullptr;
    EXPECT_EQ(deleteOptionList("a", &empty), nullptr);
    OptionList *one = createOptionList(nullptr, nullptr);
    EXPECT_EQ(one->key, nullptr);
    EXPECT_EQ(one->value, nullptr);
    EXPECT_EQ(one->next, nullptr);
    freeOptionList(one);
    freeOptionList(l);
}
