/*
 * Compares the dumps of nodes with their exact text. The tests build nodes with the create
 * functions, print them while messages are captured, and release them at the end. Ordinary dump
 * lines arrive as messages, and trace lines go to the debug capture if the trace mask allows them,
 * so the two are checked apart. Menus can hold other menus, and the last test checks that shared
 * ones are not expanded again and again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "node_fixtures.h"

namespace {

// Only the next name varies, so two dumps of such nodes can differ in nothing but the last line.
StringNode *string_option(const char *next)
{
    return createStringNode("Job Name", "Name of job", "jobname", "Help", next, "abc", 7, "-_",
                            "%", 10, "valid_text", "@PJL");
}

// The dump of an option without a next name. The prompt line repeats the description, as the node
// is created without a prompt of its own.
const char string_dump[] = "Printing -------  STRING NODE ---------------\n"
                           "title\t\t\t:Job Name \n"
                           "tag\t\t\t:jobname \n"
                           "description\t\t:Name of job \n"
                           "help\t\t\t:Help \n"
                           "prompt\t\t\t:Name of job \n"
                           "valid Type\t\t:7 \n"
                           "default string\t\t:abc \n"
                           "excludeCharSet\t\t:% \n"
                           "includeCharSet\t\t:-_ \n"
                           "Maximum Length\t\t:10 \n"
                           "validation Function\t:valid_text \n"
                           "p_code \t\t\t:@PJL \n";

} // namespace

TEST(NodeDumps, StringNextOnlyWhenSet)
{
    StringNode *without = string_option(nullptr);
    StringNode *with = string_option("copies");
    MessageCapture msgs;
    print_string_node(without);
    EXPECT_EQ(msgs.text(), string_dump);
    print_string_node(with);
    // The capture keeps collecting, so the text now holds the first dump, the second one, and the
    // line for the next name, which is left out when there is none.
    EXPECT_EQ(msgs.text(), std::string(string_dump) + string_dump + "Next Node Ptr\t\t:copies \n");
    freeStringNode(without);
    freeStringNode(with);
}

TEST(NodeDumps, NumberListPddDdd)
{
    NumberNode *n = createNumberNode("Copies", "How many", "copies", "Help", "nx", 2, 1, -3, 99,
                                     "vf", "pc", 1);
    // The list is created with room for 2 items and with item 1 as the default; the items are then
    // filled in by index.
    ListNode *l = createListNode("Paper", "Size", "paper", "Help", 1, 2);
    // An item without a next name is still dumped with that line, as "(null)", unlike the string
    // option above.
    addListItem(l, 0, "Letter", "US", "letter", "L", nullptr);
    addListItem(l, 1, "A4", "ISO", "a4", "A", "tray");
    // The texts are heap copies that the test does not keep, so they are the node's from here on.
    // "banner" does not appear in the expected dump.
    PddNode *p = create_pdd_node(dupstr("pcl"), dupstr("a,b"), dupstr("banner"), dupstr("init"),
                                 dupstr("end"), dupstr("s1"), dupstr("s2"), dupstr("s3"), 'A',
                                 66, 'z');
    // Only the transport is given here, so the tag is dumped as "(null)".
    DddNode *d = create_ddd_node("wirefeed");
    MessageCapture msgs;
    print_number_node(n);
    print_list_node(l);
    print_pdd_node(p);
    print_ddd_node(d);
    // One capture spans all four calls, so their order is part of the expected text.
    EXPECT_EQ(msgs.text(),
              "Printing -------  NUMBER NODE ---------------\n"
              "title\t\t\t:Copies \n"
              "tag\t\t\t:copies \n"
              "description\t\t:How many \n"
              "help\t\t\t:Help \n"
              "Default Number\t\t:2 \n"
              "decimal Place\t\t:1 \n"
              "Mim Range\t\t:-3 \n"
              "Max Range\t\t:99 \n"
              "Number Type\t\t:1 \n"
              "Validation Function\t:vf \n"
              "Printer Code\t\t:pc \n"
              "Next Ptr\t\t:nx \n"
              "Printing -------  SCLIST NODE ---------------\n"
              "label\t\t\t:Paper \n"
              "tag\t\t\t:paper \n"
              "description\t\t:Size \n"
              "help\t\t\t:Help \n"
              "defaultItem\t\t:1 \n"
              "no_of_items\t\t:2 \n"
              "\tPrinting -------  SCLIST STRUCTURE ---------------\n"
              "\tlabel\t\t\t:Letter \n"
              "\tvalue\t\t\t:letter \n"
              "\tprinter_code\t\t:L \n"
              "\tdescription\t\t:US \n"
              "\tnext_ptr\t\t:(null) \n"
              "\tPrinting -------  SCLIST STRUCTURE ---------------\n"
              "\tlabel\t\t\t:A4 \n"
              "\tvalue\t\t\t:a4 \n"
              "\tprinter_code\t\t:A \n"
              "\tdescription\t\t:ISO \n"
              "\tnext_ptr\t\t:tray \n"
              "Printing -------  PDD NODE ---------------\n"
              "tag\t\t\t:pcl \n"
              "Initializaiton Sequence :a,b \n"
              "Initializaiton Mode \t:init \n"
              "End String              :end \n"
              "string1                 :s1 \n"
              "string2                 :s2 \n"
              "string3                 :s3 \n"
              "special char1   :A     special char1 (int) 65\n"
              "special char2   :B     special char2 (int) 66\n"
              "special char3   :z     special char3 (int) 122\n"
              "Printing -------  DDD NODE ---------------\n"
              "tag\t\t\t:(null) \n"
              "Transport \t\t:wirefeed \n");
    freeNumberNode(n);
    freeListNode(l);
    freePddNode(p);
    freeDddNode(d);
}

TEST(NodeDumps, MenuSummaryAndTraces)
{
    MenuNode *m = create_menu_node("Main", "main", "Choose", "Help", "nx", 5, nullptr);
    // The last type, NODE_PDD, is no kind of menu item that the summary knows, so its line reads
    // "Unknown". The items get no node, so even the submenu is shown by its summary line alone.
    int types[] = {NODE_MENU, NODE_SCLIST, NODE_STRING, NODE_NUMBER, NODE_PDD};
    const char *names[] = {"sub", "paper", "jobname", "copies", "pcl"};
    for (int i = 0; i < 5; i++)
        addMenuNode(m, i, names[i], types[i], nullptr);
    NodePtr *h = create_node_ptr(NODE_MENU, m, "main");
    NodePtr *err = createErrorNode("oops", 1, "a", "b");
    std::string out, trace;
    // The inner capture takes the dump and the outer one returns the trace, which keeps the two
    // texts apart.
    trace = capture_debug([&] { out = messages([&] { print_node_ptr(h, 1); }); }, QD_TRACE_NODES);
    EXPECT_EQ(out, "Printing -------  MENU NODE ---------------\n"
               "label\t\t\t:Main \n"
               "tag\t\t\t:main \n"
               "prompt\t\t\t:Choose \n"
               "help\t\t\t:Help \n"
               "no_of_items\t\t:5 \n"
               "Next Ptr\t\t:nx \n"
               "value is = 1\n\tMENU\tsub\n"
               "value is = 3\n\tSCLIST\tpaper\n"
               "value is = 5\n\tSTRING\tjobname\n"
               "value is = 6\n\tNUMBER\tcopies\n"
               "value is = 8\n\tUnknown\tpcl\n");
    EXPECT_EQ(trace, "print_nodes: print_node_ptr()\n"
                     "MENU\t\tmain\n"
                     "print_nodes: print_menu_node()\n"
                     "print_menu_node: numOfItems= 5\n"
                     "Done with printing label prompt help and no_of_items\n");

    /* An ERROR handle writes only its trace line. */
    NodePtr *list[] = {err, h, nullptr};
    trace = capture_debug(
        [&] { out = messages([&] { EXPECT_EQ(print_parsed_node_ptr(list, 1, 0), 1); }); },
        QD_TRACE_NODES);
    EXPECT_EQ(out, "");
    // Only err is dumped although h follows it in the list. The heading has no line end, so the
    // trace of print_node_ptr() continues on the same line.
    EXPECT_EQ(trace, "______ NODE PTR #0print_nodes: print_node_ptr()\n");

    /* Only menus through the structure dump; no traces without bit 4. */
    trace = capture_debug([&] { out = messages([&] { print_menu_structure(list, 1); }); }, 0);
    // rfind() with position 0 can match only at the very start. The ERROR handle stands first in
    // the list, so it must have been passed over without output.
    EXPECT_EQ(out.rfind("Printing -------  MENU NODE", 0), 0u);
    EXPECT_EQ(trace, "");

    char a[] = "first", b[] = "second";
    char *texts[] = {a, b, nullptr};
    EXPECT_EQ(messages([&] { print_parsed_node_block_list(texts); }),
              "Parsed Node Block # 0 = first\nParsed Node Block # 1 = second\n");

    // The menu goes first and the handle's pointer is then cleared, so releasing the handle cannot
    // reach the freed menu.
    freeMenuNode(m, 0);
    h->node = nullptr;
    freeNodePtr(h, 0);
    freeNodePtr(err, 0);
}

/* Menus that each name the one before twice: within one dump every menu
 * is dumped in full once and by its summary line after that, so the dump
 * grows with the number of menus, not exponentially. */
TEST(NodeDumps, SharedMenusDumpedInFullOnce)
{
    // Each menu names the one before twice, so without the limit the lowest would be reached 2^39
    // times and the whole dump would have 2^40 - 1 headings instead of 40.
    const int depth = 40;
    std::vector<MenuNode *> menus;
    MenuNode *leaf = create_menu_node("L0", "m0", "p", "h", "n", 1, nullptr);
    ASSERT_NE(leaf, nullptr);
    addMenuNode(leaf, 0, "x", NODE_STRING, nullptr);
    menus.push_back(leaf);
    for (int i = 1; i < depth; i++) {
        MenuNode *m = create_menu_node("L", "m", "p", "h", "n", 2, nullptr);
        std::string prev = "m" + std::to_string(i - 1);
        // Both items point to the same menu, not to two equal copies, so it can be recognised the
        // second time.
        addMenuNode(m, 0, prev.c_str(), NODE_MENU, menus.back());
        addMenuNode(m, 1, prev.c_str(), NODE_MENU, menus.back());
        menus.push_back(m);
    }
    std::string out = messages([&] { print_menu_node(menus.back(), 0); });
    const std::string head = "Printing -------  MENU NODE ---------------\n";
    size_t heads = 0;
    // Searching on from at + 1 steps past the heading just found, or the loop would find it
    // forever.
    for (size_t at = out.find(head); at != std::string::npos; at = out.find(head, at + 1))
        heads++;
    EXPECT_EQ(heads, static_cast<size_t>(depth));
    /* the second naming of each menu below the top is its summary line */
    EXPECT_NE(out.find("value is = 1\n\tMENU\tm0\n"), std::string::npos);
    /* a second dump starts afresh */
    EXPECT_EQ(messages([&] { print_menu_node(menus.back(), 0); }), out);
    for (MenuNode *m : menus) {
        for (int i = 0; i < m->no_of_items; i++)
            m->items[i].node = nullptr; /* each menu is released once, below */
        freeMenuNode(m, 1);
    }
}
