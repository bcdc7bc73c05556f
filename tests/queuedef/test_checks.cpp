/*
 * Runs the consistency checks of a definition over small handle lists and compares the return
 * value and the exact text they print. The builders in the unnamed namespace make one node each
 * and wrap it in a handle; Handles collects the handles, ends the list with a null for the checks
 * to walk, and releases them when the test ends. Output goes two ways: the errors of
 * verify_init_string and the type warnings of find_sub_item are read from descriptor 2, while the
 * trace of find_sub_item and the report of verify_node_blocks go through qd_message_stream.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/common.h"
#include "node_fixtures.h"
#include "queuedef/queuedef.h"

namespace {

/* A null-ended list of handles built with the node constructors, released
 * with the handles' destructor. */
struct Handles {
    std::vector<NodePtr *> v;
    ~Handles()
    {
        for (NodePtr *h : v)
            freeNodePtr(h, 0);
    }
    void add(NodePtr *h)
    {
        // A null would end the list early for the checks, so it is refused here. The assertion
        // leaves add() but not the test, which runs on with a shorter list.
        ASSERT_NE(h, nullptr);
        v.push_back(h);
    }
    NodePtr **get()
    {
        // The ending null stays in v, so call this once, after the last add(): a handle added
        // later would lie behind the null, and the push could move the array the caller holds. The
        // destructor hands that null to freeNodePtr as well.
        v.push_back(nullptr);
        return v.data();
    }
};

NodePtr *pdd(const char *name, const char *init, const char *banner)
{
    // The PDD constructor gets heap copies of its texts, while the other constructors here get
    // literals. A null is passed on as null because strdup must not be given one.
    auto own = [](const char *s) { return s ? strdup(s) : nullptr; };
    PddNode *p = create_pdd_node(own(name), own(init), own(banner), own("${27}E"), own(""),
                                 nullptr, nullptr, nullptr, 0, 0, 0);
    return p ? create_node_ptr(NODE_PDD, p, name) : nullptr;
}

NodePtr *list(const char *name)
{
    ListNode *l = createListNode("Tray", "Paper tray", name, "help", 0, 2);
    if (!l)
        return nullptr;
    addListItem(l, 0, "Upper", "", "upper", "${27}&l1H", nullptr);
    addListItem(l, 1, "Lower", "", "lower", "${27}&l4H", nullptr);
    return create_node_ptr(NODE_SCLIST, l, name);
}

NodePtr *number(const char *name)
{
    NumberNode *n = createNumberNode("Copies", "Copies", name, "", nullptr, 1, 0, 1, 999,
                                     nullptr, "${27}&l$${pcl_copies}X", 0);
    return n ? create_node_ptr(NODE_NUMBER, n, name) : nullptr;
}

NodePtr *string_option(const char *name)
{
    StringNode *s = createStringNode("Title", "Job title", name, "", nullptr, " ", 1, "", "", 40,
                                     nullptr, "@PJL SET JOBNAME = ");
    return s ? create_node_ptr(NODE_STRING, s, name) : nullptr;
}

NodePtr *menu(const char *name, const char *item)
{
    MenuNode *m = create_menu_node("Main", name, "", "", nullptr, 1, nullptr);
    if (!m)
        return nullptr;
    // The item is a name and a kind with a null node, so the menu has no hold on the list of that
    // name, which is released through its own handle.
    addMenuNode(m, 0, item, NODE_SCLIST, nullptr);
    return create_node_ptr(NODE_MENU, m, name);
}

std::string missing_block(const std::string &key, const char *field)
{
    return "Failed.\n\nERROR !! Block '" + key + "' is refrenced in '" + field +
           "' field.\nThis block is not found in this file.\n\n";
}

} // namespace

TEST(DefinitionChecks, InitSequences)
{
    char known1[] = "pcl_copies", known2[] = "pcl_tray";
    char *names[] = {known1, known2, nullptr};
    char *no_names[] = {nullptr};
    // A sequence is split at the separator and its pieces are looked up in blocks.
    // "pcl_copies,,pcl_tray" has an empty piece in the middle, reported as key '', yet a wholly
    // empty sequence and the trailing comma of "pcl_tray," pass. The piece "none" needs no block.
    // With two unknown keys, pcl_duplex and pcl_nup, the first alone is reported.
    struct {
        const char *name;
        const char *init, *banner;
        char **blocks;
        int want;
        std::string err;
    } rows[] = {
        {"none and a known key", "none,pcl_copies", nullptr, names, 0, ""},
        {"both sequences known", "pcl_copies,pcl_tray", "pcl_tray,", names, 0, ""},
        {"empty sequence", "", "", names, 0, ""},
        {"unknown job key", "pcl_copies,pcl_duplex,pcl_nup", "none", names, -1,
         missing_block("pcl_duplex", "init_sequence")},
        {"unknown banner key", "none", "pcl_tray,pcl_banner", names, -1,
         missing_block("pcl_banner", "banner_init_sequence")},
        {"empty piece", "pcl_copies,,pcl_tray", nullptr, names, -1,
         missing_block("", "init_sequence")},
        {"no known blocks", "pcl_copies", nullptr, no_names, -1,
         missing_block("pcl_copies", "init_sequence")},
        {"no known blocks, only none", "none", "none", no_names, 0, ""},
    };
    for (auto &r : rows) {
        Handles h;
        // The list handle comes first, so the check has to pass over a handle without sequences to
        // reach the PDD one.
        h.add(list("pcl_tray"));
        h.add(pdd("pcl", r.init, r.banner));
        int got = 1;
        std::string err = capture_fd(2, [&] { got = verify_init_string(h.get(), r.blocks, ','); });
        EXPECT_EQ(got, r.want) << r.name;
        EXPECT_EQ(err, r.err) << r.name;
    }
}

TEST(DefinitionChecks, InitSequencesStopAtTheFirstUnknownKey)
{
    char known[] = "pcl_copies";
    char *names[] = {known, nullptr};
    Handles h;
    h.add(pdd("pcl", "pcl_copies", nullptr));
    // Both sequences of this handle and the one of the next are unknown. The expected text holds a
    // single block, for ps_one, so the walk ends there.
    h.add(pdd("ps", "ps_one", "ps_two"));
    h.add(pdd("pv", "pv_three", nullptr));
    int got = 0;
    std::string err = capture_fd(2, [&] { got = verify_init_string(h.get(), names, ','); });
    EXPECT_EQ(got, -1);
    EXPECT_EQ(err, missing_block("ps_one", "init_sequence"));
    /* another separator */
    Handles semi;
    // Split at ';' this gives "none" and "pcl_copies", both accepted; split at ',' it would be one
    // unknown key.
    semi.add(pdd("pcl", "none;pcl_copies", nullptr));
    EXPECT_EQ(verify_init_string(semi.get(), names, ';'), 0);
    EXPECT_EQ(verify_init_string(nullptr, names, ','), 0);
}

TEST(DefinitionChecks, FindSubItem)
{
    char skipped[] = "pcl_skipped";
    char *skip[] = {skipped, nullptr};
    const char *warn = "\n\n Warning: block 'pcl_tray' seems to have incorrect TYPE,\n"
                       " I think it should be: ";
    // The warning names the kind asked for, not the kind of the handle found: pcl_tray is a list,
    // and asking for NODE_MENU prints MENU. A name without a handle gives -1 silently, unless it
    // is in the skip list, which turns the result into 0.
    struct {
        const char *name;
        int kind;
        char **skip;
        int want;
        std::string err;
    } rows[] = {
        {"pcl_tray", NODE_SCLIST, nullptr, 0, ""},
        {"pcl_copies", NODE_NUMBER, nullptr, 0, ""},
        {"main", NODE_MENU, nullptr, 0, ""},
        {"title", NODE_STRING, skip, 0, ""},
        {"pcl_tray", NODE_STRING, nullptr, -1, std::string(warn) + "STRING\n"},
        {"pcl_tray", NODE_MENU, nullptr, -1, std::string(warn) + "MENU\n"},
        {"pcl_tray", NODE_NUMBER, nullptr, -1, std::string(warn) + "NUMBER\n"},
        {"pcl_tray", NODE_PDD, nullptr, -1, std::string(warn) + "Unknown\n"},
        {"absent", NODE_SCLIST, nullptr, -1, ""},
        {"pcl_skipped", NODE_SCLIST, skip, 0, ""},
    };
    Handles h;
    h.add(menu("main", "pcl_tray"));
    h.add(list("pcl_tray"));
    h.add(number("pcl_copies"));
    h.add(string_option("title"));
    NodePtr **handles = h.get();
    for (auto &r : rows) {
        int got = 1;
        std::string out, err;
        out = messages([&] {
            err = capture_fd(2, [&] { got = find_sub_item(r.name, handles, r.kind, r.skip); });
        });
        EXPECT_EQ(got, r.want) << r.name << " " << r.kind;
        EXPECT_EQ(err, r.err) << r.name << " " << r.kind;
        EXPECT_EQ(out, "") << r.name; /* no trace without the debug mask */
    }
}

TEST(DefinitionChecks, FindSubItemWalksOnPastAWrongKind)
{
    Handles h;
    // The number comes first under the same name, so the search meets the wrong kind, warns, and
    // still returns 0 for the list behind it. The trace shows "dup" once for each handle visited.
    h.add(number("dup"));
    h.add(list("dup"));
    NodePtr **handles = h.get();
    int got = 1;
    std::string out, err;
    capture_debug([&] {
        out = messages([&] {
            err = capture_fd(2, [&] { got = find_sub_item("dup", handles, NODE_SCLIST, nullptr); });
        });
    });
    EXPECT_EQ(got, 0);
    EXPECT_EQ(err, "\n\n Warning: block 'dup' seems to have incorrect TYPE,\n"
                   " I think it should be: LIST\n");
    EXPECT_EQ(out, "------ FILE = utils \t\tFUNCTION: find_sub_item\n"
                   "\tLOOKING FOR :dup\n"
                   "dup\n"
                   "dup\n"
                   "\tFOUND ========= >dup\n");
}

TEST(DefinitionChecks, MessagesFollowTheMessageStream)
{
    char a[] = "a";
    char *parsed[] = {nullptr};
    char *required[] = {a, nullptr};
    /* a stream of the program's choosing takes the report */
    std::string out = messages([&] { EXPECT_EQ(verify_node_blocks(parsed, required), -1); });
    EXPECT_EQ(out, "\n\nERROR: Unrefrenced blocks\n"
                   "The following blocks are reference by the next_ptr but not found:\n\n"
                   "\ta \n");
    /* null means standard output */
    ASSERT_EQ(qd_message_stream, nullptr);
    // The capture above has set the stream back to null on its way out, so the same report now has
    // to reach descriptor 1 unchanged.
    EXPECT_EQ(capture_fd(1, [&] { EXPECT_EQ(verify_node_blocks(parsed, required), -1); }), out);
}
