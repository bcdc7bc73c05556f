/*
 * Builds printer definition files record by record, reads them back and compares the tree, the
 * messages and the debug trace with what the bytes should give. The small functions at the top
 * make one record each; the tests change, encode and join them, then read the result from a file
 * or through read_bytes. The reader hangs the kept records in file order under a top menu, and
 * menus in the file point at those same nodes, so a record has to come before the menu that names
 * it. Captures must exist before the read they watch, and a tree is released after the last look
 * at its nodes. The final test compares the builder's output with bytes written by hand, so a
 * wrong layout there shows up apart from the reader.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "builders/pdd_builder.h"
#include "node_fixtures.h"
#include "support/run.h"

using pdd::le32;
using Items = std::vector<std::pair<std::string, int>>;

namespace {

// The valid base record for the string cases. Its default "abc" is 3 characters against a maximum
// of 10, which leaves room for tests to break one rule at a time, by a longer default or a huge
// maximum.
pdd::StringRecord job_name()
{
    pdd::StringRecord r;
    r.title = "Job Name";
    r.tag = "jobname";
    r.description = "Name of the job";
    r.help = "Shown on the panel";
    r.next = "copies";
    r.default_string = "abc";
    r.exclude_set = "%";
    r.include_set = "-_";
    r.validation_function = "valid_text";
    // The two dollar signs here are plain text: a string in the file ends at three in a row, so
    // this value must come back whole.
    r.p_code = "@PJL JOB NAME=\"$${jobname}\"";
    r.valid_type = 7;
    r.maximum_length = 10;
    return r;
}

// The default 1 sits right on the lower bound, so lowering it by one is enough to put it out of
// range; RecordsKeptAndDropped does that with 0.
pdd::NumberRecord copies()
{
    pdd::NumberRecord r;
    r.title = "Copies";
    r.tag = "copies";
    r.description = "Number of copies";
    r.help = "1 to 999";
    r.printer_code = "${27}&l$${copies}X";
    r.validation_function = "valid_num";
    r.default_number = 1;
    r.min_range = 1;
    r.max_range = 999;
    r.number_type = 1;
    return r;
}

// A list with two items, each given as label, description, value, printer code and next tag.
pdd::ListRecord paper()
{
    pdd::ListRecord r;
    r.label = "Paper";
    r.tag = "paper";
    r.description = "Paper size";
    r.help = "Pick one";
    // The default is an index counted from 0, so 1 selects A4, and 2 would already be outside the
    // list.
    r.defaultItem = 1;
    r.items = {{"Letter", "US letter", "letter", "${27}&l2A", ""},
               {"A4", "ISO A4", "a4", "${27}&l26A", "tray"}};
    return r;
}

// Sets the strings and special characters to values that can be told apart. The characters travel
// as integers, so 'A', 66 and 0 are all valid, zero included.
pdd::PddRecord pcl()
{
    pdd::PddRecord r;
    r.tag = "pcl";
    r.init_sequence = "paper,copies";
    r.banner_init_sequence = "paper";
    r.ds_init_string = "${27}E";
    r.ds_end_string = "${27}E";
    r.string1 = "s1";
    r.string2 = "s2";
    r.string3 = "s3";
    r.special_char1 = 'A';
    r.special_char2 = 66;
    r.special_char3 = 0;
    return r;
}

pdd::DddRecord net()
{
    pdd::DddRecord r;
    r.tag = "net";
    r.Transport = "wirefeed";
    return r;
}

// The items are tags, not records. The reader looks them up among the records it has already read,
// so the caller must put those records earlier in the file.
pdd::MenuRecord main_menu(std::vector<std::string> items)
{
    pdd::MenuRecord r;
    r.label = "Main";
    r.tag = "main";
    r.prompt = "Choose";
    r.help = "All options";
    r.next = "";
    r.items = std::move(items);
    return r;
}

// A record with just a tag, used where a test needs a neighbour that reads without trouble. With a
// two-letter tag it encodes to 50 bytes: 4 for the type, 8 for the string length and count, 2 + 8
// * 3 = 26 for eight ended strings, and 12 for three integers.
pdd::PddRecord stream(const std::string &tag)
{
    pdd::PddRecord r;
    r.tag = tag;
    return r;
}

// The menu goes in last because its three tags must already be known when it is read. pcl and net
// are left out of the menu but still appear under the top menu.
std::string full_definition()
{
    pdd::PddBuilder b;
    b.add(job_name()).add(copies()).add(paper()).add(pcl()).add(net());
    b.add(main_menu({"jobname", "copies", "paper"}));
    return b.bytes();
}

} // namespace

TEST(ReadDefinition, EveryRecordKind)
{
    std::string path = work_dir() + "/every_kind.pdd";
    pdd::PddBuilder b;
    b.raw(full_definition());
    ASSERT_TRUE(b.write(path));
    // Set up before the read, so the check for empty text near the end covers anything the reader
    // reports on the way.
    MessageCapture msgs;
    NodePtr *top = read_parsed_node_ptr(path.c_str());
    ASSERT_NE(top, nullptr);
    // The top node does not come from the file: its name and the strings below are fixed texts of
    // the reader, the same for any definition.
    EXPECT_STREQ(top->name, "The Top Menu");
    EXPECT_EQ(top->type, NODE_MENU);
    MenuNode *m = top_menu(top);
    EXPECT_STREQ(m->label, "wow");
    EXPECT_STREQ(m->tag, "we");
    EXPECT_STREQ(m->prompt, "did");
    EXPECT_STREQ(m->help, "it!");
    EXPECT_STREQ(m->next, "Really?");
    // Checks names and types in file order. The casts that follow pick nodes by these positions,
    // so a change to the order in full_definition() must be carried over to them.
    EXPECT_EQ(top_items(top), (Items{{"jobname", NODE_STRING},
                                     {"copies", NODE_NUMBER},
                                     {"paper", NODE_SCLIST},
                                     {"pcl", NODE_PDD},
                                     {"net", NODE_DDD},
                                     {"main", NODE_MENU}}));

    auto *s = static_cast<StringNode *>(m->items[0].node);
    EXPECT_STREQ(s->title, "Job Name");
    EXPECT_STREQ(s->tag, "jobname");
    EXPECT_STREQ(s->description, "Name of the job");
    EXPECT_STREQ(s->help, "Shown on the panel");
    EXPECT_STREQ(s->next, "copies");
    EXPECT_STREQ(s->default_string, "abc");
    // The file holds one default; the reader starts the current and the initial value from it as
    // well.
    EXPECT_STREQ(s->current_value, "abc");
    EXPECT_STREQ(s->initial_value, "abc");
    EXPECT_STREQ(s->excludeCharSet, "%");
    EXPECT_STREQ(s->includeCharSet, "-_");
    EXPECT_STREQ(s->validation_function, "valid_text");
    EXPECT_STREQ(s->p_code, "@PJL JOB NAME=\"$${jobname}\"");
    EXPECT_EQ(s->valid_type, 7);
    EXPECT_EQ(s->maximum_length, 10);

    auto *n = static_cast<NumberNode *>(m->items[1].node);
    EXPECT_STREQ(n->title, "Copies");
    EXPECT_STREQ(n->tag, "copies");
    EXPECT_STREQ(n->description, "Number of copies");
    EXPECT_STREQ(n->help, "1 to 999");
    EXPECT_STREQ(n->next, "");
    EXPECT_STREQ(n->printer_code, "${27}&l$${copies}X");
    EXPECT_STREQ(n->validation_function, "valid_num");
    EXPECT_EQ(n->default_number, 1);
    EXPECT_EQ(n->current, 1);
    EXPECT_EQ(n->min_range, 1);
    EXPECT_EQ(n->max_range, 999);
    EXPECT_EQ(n->number_type, 1);
    // The width is worked out by the reader, not stored in the file: the range 1 to 999 without
    // decimal places gives 3.
    EXPECT_EQ(n->width, 3);
    EXPECT_STREQ(n->value_string, "1");

    auto *l = static_cast<ListNode *>(m->items[2].node);
    EXPECT_STREQ(l->label, "Paper");
    EXPECT_STREQ(l->tag, "paper");
    EXPECT_STREQ(l->description, "Paper size");
    EXPECT_STREQ(l->help, "Pick one");
    EXPECT_EQ(l->defaultItem, 1);
    EXPECT_EQ(l->current_item, 1);
    EXPECT_EQ(l->initial_item, 1);
    // Stops the test on a wrong count, since the lines below index both items.
    ASSERT_EQ(l->no_of_items, 2);
    EXPECT_STREQ(l->items[0].label, "Letter");
    EXPECT_STREQ(l->items[0].description, "US letter");
    EXPECT_STREQ(l->items[0].value, "letter");
    EXPECT_STREQ(l->items[0].printer_code, "${27}&l2A");
    EXPECT_STREQ(l->items[0].next_ptr, "");
    EXPECT_STREQ(l->items[1].next_ptr, "tray");

    auto *p = static_cast<PddNode *>(m->items[3].node);
    EXPECT_STREQ(p->tag, "pcl");
    EXPECT_STREQ(p->init_sequence, "paper,copies");
    EXPECT_STREQ(p->banner_init_sequence, "paper");
    EXPECT_STREQ(p->ds_init_string, "${27}E");
    EXPECT_STREQ(p->ds_end_string, "${27}E");
    EXPECT_STREQ(p->string1, "s1");
    EXPECT_STREQ(p->string2, "s2");
    EXPECT_STREQ(p->string3, "s3");
    EXPECT_EQ(p->special_char1, 'A');
    EXPECT_EQ(p->special_char2, 66);
    EXPECT_EQ(p->special_char3, 0);

    auto *d = static_cast<DddNode *>(m->items[4].node);
    EXPECT_STREQ(d->tag, "net");
    EXPECT_STREQ(d->Transport, "wirefeed");

    /* The menu shares the nodes of the records it names. */
    auto *menu = static_cast<MenuNode *>(m->items[5].node);
    EXPECT_STREQ(menu->label, "Main");
    EXPECT_STREQ(menu->tag, "main");
    EXPECT_STREQ(menu->prompt, "Choose");
    EXPECT_STREQ(menu->help, "All options");
    EXPECT_STREQ(menu->next, "");
    ASSERT_EQ(menu->no_of_items, 3);
    for (int i = 0; i < 3; i++) {
        EXPECT_STREQ(menu->items[i].name, m->items[i].name);
        EXPECT_EQ(menu->items[i].type, m->items[i].type);
        // The pointers themselves are equal, so these nodes hang under two menus at once. Code
        // that frees or changes a node through one menu affects the other, and a release of the
        // tree must free each shared node once.
        EXPECT_EQ(menu->items[i].node, m->items[i].node);
    }
    EXPECT_EQ(msgs.text(), "");
    release_tree(top);
}

TEST(ReadDefinition, MissingFile)
{
    std::string path = work_dir() + "/no/such.pdd";
    // The outer check compares what is written to descriptor 2 while the lambda runs; the inner
    // one checks the null result during that same call.
    EXPECT_EQ(capture_fd(2, [&] { EXPECT_EQ(read_parsed_node_ptr(path.c_str()), nullptr); }),
              "ERROR !! \nAn error has occurred while trying to read : " + path +
                  "\nCan't open [ " + path + " ] for reading.\n");
}

/* Only the first PDD_MAX_FILE_BYTES of a file are read: a record that
 * ends there is kept, one that goes past it is not, and an endless file
 * ends too. */
TEST(ReadDefinition, FileReadUpToItsBound)
{
    // Each of these records is 50 bytes, so the padding is the bound less 100. It must be a
    // multiple of four, or the zero types would not end exactly where the last record starts.
    const std::string first = pdd::encode(stream("ps")), last = pdd::encode(stream("pv"));
    /* records of type 0 (four zero bytes each) fill the gap */
    const std::string pad(PDD_MAX_FILE_BYTES - first.size() - last.size(), '\0');
    // In the first row the file is exactly as long as the bound. The second adds one more zero
    // type, so the last record ends four bytes past it: its final integer is cut off, and the
    // whole record is dropped although its strings were within reach.
    struct {
        const char *name;
        std::string bytes;
        Items want;
    } rows[] = {
        {"last record ends at the bound", first + pad + last, {{"ps", NODE_PDD}, {"pv", NODE_PDD}}},
        {"last record past the bound", first + pad + le32(0) + last, {{"ps", NODE_PDD}}},
    };
    std::string path = work_dir() + "/bounded.pdd";
    for (auto &r : rows) {
        ASSERT_TRUE(pdd::PddBuilder().raw(r.bytes).write(path));
        NodePtr *top = read_parsed_node_ptr(path.c_str());
        EXPECT_EQ(top_items(top), r.want) << r.name;
        release_tree(top);
    }
    remove(path.c_str());
    // An endless run of zeros reads as type 0 records up to the bound. None of them leaves a node,
    // and without nodes there is no tree.
    EXPECT_EQ(read_parsed_node_ptr("/dev/zero"), nullptr);
}

/* Files the reader must survive: what stays in the tree, and what it says. */
TEST(ReadDefinition, RecordsKeptAndDropped)
{
    // Eleven characters against the maximum of 10 from job_name(), one more than allowed.
    pdd::StringRecord too_long = job_name();
    too_long.default_string = "abcdefghijk";
    pdd::ListRecord bad_default = paper();
    bad_default.defaultItem = 2;
    // The outer menu names "main" twice with "ps" between, and main itself names "ps" twice in its
    // row. Repeated tags and shared nodes are allowed, so releasing this tree meets the same node
    // along several paths.
    pdd::MenuRecord nested = main_menu({"main", "ps", "main"});
    nested.tag = "outer";
    // One string more than the 100 a block may hold.
    std::vector<std::string> many(101, "x");
    // The head promises two items, but an 8 stands where the second item's type, 5, belongs. The
    // list is dropped and reading picks up again in time for the record "after", which loses
    // nothing because type 8 has no body.
    std::string list_bad_item = pdd::list_head(paper(), 2) + pdd::encode(paper().items[0]) +
                                le32(8) + pdd::encode(stream("after"));
    // The largest file still accepted: tags s0 to s198, one record each.
    std::string records_199;
    for (int i = 0; i < 199; i++)
        records_199 += pdd::encode(stream("s" + std::to_string(i)));
    // One record more, s199. The limit refuses the file as a whole; it does not keep the first
    // 199.
    std::string records_200 = records_199 + pdd::encode(stream("s199"));

    // Each row is a whole file. A broken record is usually dropped alone: a menu with one unknown
    // tag goes, while the records it did find stay in the tree. With a huge list item count the
    // stream after the list is lost too, so that row expects no tree.
    struct {
        const char *name;
        // Blocks made with string_block_raw state their own length and count, which lets a row lie
        // about them. For example, length 6 and count 2 over "net$$$" promises two strings where
        // one is ended, and the record is dropped. Count 0 is accepted instead and gives a node
        // without a tag, listed as "(null)".
        std::string bytes;
        // An empty list stands for a null result, not for a top menu without items.
        Items want;  // empty: no tree at all
        // Text caught by MessageCapture, such as the complaints about defaults. Most kinds of
        // damage are dropped in silence, so empty text is part of what is checked.
        std::string out;
        // Text written to descriptor 2. In "integers cut short" the first record takes 50 bytes,
        // and the second has 12 bytes of head and "cut" plus eight end marks, 27 bytes, so its
        // integers start at offset 89, the number in the message. Cutting it to 40 bytes leaves
        // one byte of the first integer.
        std::string err;
    } rows[] = {
        {"empty file", "", {}, "", ""},
        {"only a data stream", pdd::encode(stream("ps")), {{"ps", NODE_PDD}}, "", ""},
        {"menu names a later tag",
         pdd::encode(stream("ps")) + pdd::encode(main_menu({"later"})) +
             pdd::encode(stream("later")),
         {{"ps", NODE_PDD}, {"later", NODE_PDD}}, "", ""},
        {"menu names a missing tag after a found one",
         pdd::encode(stream("ps")) + pdd::encode(main_menu({"ps", "gone"})),
         {{"ps", NODE_PDD}}, "", ""},
        {"menu of menus",
         pdd::encode(stream("ps")) + pdd::encode(main_menu({"ps", "ps"})) +
             pdd::encode(nested),
         {{"ps", NODE_PDD}, {"main", NODE_MENU}, {"outer", NODE_MENU}}, "", ""},
        {"default longer than its field",
         pdd::encode(too_long) + pdd::encode(stream("ps")), {{"ps", NODE_PDD}},
         "Error: Maximum length of this field is less than the length of the default string.\n",
         ""},
        {"number default out of range",
         [] { auto r = copies(); r.default_number = 0; return pdd::encode(r); }(), {},
         "Error: Default value is out of range.\n", ""},
        {"second list item of another type", list_bad_item, {{"after", NODE_PDD}}, "", ""},
        {"types 5 and 8 have no body",
         le32(5) + le32(8) + pdd::encode(stream("ps")), {{"ps", NODE_PDD}}, "", ""},
        {"extra strings are dropped",
         le32(6) + pdd::string_block({"net", "wirefeed", "more", "and more"}) +
             pdd::encode(stream("ps")),
         {{"net", NODE_DDD}, {"ps", NODE_PDD}}, "", ""},
        {"no strings at all",
         le32(6) + pdd::string_block_raw(4, 0, "x$$$"), {{"(null)", NODE_DDD}}, "", ""},
        {"string without its end mark",
         le32(6) + pdd::string_block_raw(6, 2, "net$$$") + pdd::encode(stream("ps")),
         {{"ps", NODE_PDD}}, "", ""},
        {"NUL inside a string",
         le32(6) + pdd::string_block_raw(7, 1, std::string("n\0t$$$", 6) + "x") +
             pdd::encode(stream("ps")),
         {{"ps", NODE_PDD}}, "", ""},
        {"negative string length",
         le32(6) + pdd::string_block_raw(-5, 1, "") + pdd::encode(stream("ps")),
         {{"ps", NODE_PDD}}, "", ""},
        {"string length past the end",
         pdd::encode(stream("ps")) + le32(6) + pdd::string_block_raw(0x7fffffff, 1, "net$$$"),
         {{"ps", NODE_PDD}}, "", ""},
        {"more than 100 strings",
         le32(6) + pdd::string_block(many) + pdd::encode(stream("ps")), {{"ps", NODE_PDD}}, "",
         ""},
        {"negative string count",
         le32(6) + pdd::string_block_raw(3, -1, "$$$") + pdd::encode(stream("ps")),
         {{"ps", NODE_PDD}}, "", ""},
        {"huge list item count",
         pdd::list_head(paper(), 0x7fffffff) + pdd::encode(paper().items[0]) +
             pdd::encode(stream("ps")),
         {}, "", ""},
        {"huge menu item count",
         pdd::encode(stream("ps")) + pdd::menu_head(main_menu({}), 0x7fffffff) +
             pdd::string_block({"ps"}),
         {{"ps", NODE_PDD}}, "", ""},
        {"menu item count above its tags",
         pdd::encode(stream("ps")) + pdd::menu_head(main_menu({}), 2) +
             pdd::string_block({"ps"}) + pdd::encode(stream("pv")),
         {{"ps", NODE_PDD}, {"pv", NODE_PDD}}, "", ""},
        {"huge maximum length",
         [] { auto r = job_name(); r.maximum_length = 0x7fffffff; return pdd::encode(r); }() +
             pdd::encode(stream("ps")),
         {{"ps", NODE_PDD}}, "", ""},
        {"integers cut short",
         pdd::encode(stream("ps")) + pdd::encode(stream("cut")).substr(0, 40), {{"ps", NODE_PDD}},
         "", "manage_binary: read_int(): \nread failed on:  89"},
        {"type cut short", pdd::encode(stream("ps")) + "\x07\x00", {{"ps", NODE_PDD}}, "", ""},
    };
    // The capture is made anew for each row, so text from one file cannot count for the next.
    for (auto &r : rows) {
        MessageCapture msgs;
        NodePtr *top = nullptr;
        EXPECT_EQ(capture_fd(2, [&] { top = read_bytes(r.bytes); }), r.err) << r.name;
        EXPECT_EQ(msgs.text(), r.out) << r.name;
        // top_items is called just for rows that expect a tree; for the others the null pointer
        // itself is the result.
        if (r.want.empty())
            EXPECT_EQ(top, nullptr) << r.name;
        else
            EXPECT_EQ(top_items(top), r.want) << r.name;
        // Also reached with a null tree, in the rows that expect none.
        release_tree(top);
    }

    /* A default outside the items leaves the list without default. */
    for (int def : {2, -1}) {
        // paper() has items 0 and 1, so 2 is one past the end and -1 is below the start.
        pdd::ListRecord lr = paper();
        lr.defaultItem = def;
        NodePtr *top = read_bytes(pdd::encode(lr));
        ASSERT_NE(top, nullptr);
        auto *l = static_cast<ListNode *>(top_menu(top)->items[0].node);
        // -1 means that nothing is selected. Unlike a number with a default out of range, the list
        // itself is kept, so code that indexes items by these fields has to check for -1 first.
        EXPECT_EQ(l->defaultItem, -1);
        EXPECT_EQ(l->current_item, -1);
        release_tree(top);
    }

    /* The table holds 199 records; a file of more is refused, without a
     * message of its own. */
    NodePtr *top = read_bytes(records_199);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top_menu(top)->no_of_items, 199);
    // The last of 199 records has index 198, and its name shows that none was skipped on the way.
    EXPECT_STREQ(top_menu(top)->items[198].name, "s198");
    release_tree(top);
    // The old tree has been released by now, so top can be assigned again inside the lambda.
    EXPECT_EQ(capture_fd(2, [&] { top = read_bytes(records_200); }), "");
    EXPECT_EQ(top, nullptr);

    /* Two records of one tag: a menu takes the first. */
    pdd::PddRecord second = stream("ps");
    // Both records have the tag "ps"; this string is what tells them apart. Neither replaces the
    // other: the tree holds both and the menu, three items in all.
    second.string1 = "second";
    top = read_bytes(pdd::encode(stream("ps")) + pdd::encode(second) +
                     pdd::encode(main_menu({"ps"})));
    ASSERT_NE(top, nullptr);
    MenuNode *m = top_menu(top);
    ASSERT_EQ(m->no_of_items, 3);
    // Compares the menu's node with the first record's by address, since the equal tags would not
    // show which one was taken.
    EXPECT_EQ(static_cast<MenuNode *>(m->items[2].node)->items[0].node, m->items[0].node);
    release_tree(top);

    /* Fewer strings than the kind uses: the rest stay null. */
    top = read_bytes(le32(7) + pdd::string_block({"ps", "a,b"}) + le32(1) + le32(2) + le32(3));
    // The block holds two of the eight strings, and the three integers still follow it directly.
    // The count in the block, not the kind of record, decides where the strings end.
    ASSERT_NE(top, nullptr);
    auto *p = static_cast<PddNode *>(top_menu(top)->items[0].node);
    EXPECT_STREQ(p->init_sequence, "a,b");
    // A string that is absent gives a null pointer, while one that is present but empty gives "".
    // Code that uses these fields must allow for both.
    EXPECT_EQ(p->banner_init_sequence, nullptr);
    EXPECT_EQ(p->string3, nullptr);
    EXPECT_EQ(p->special_char3, 3);
    release_tree(top);

    /* Empty strings between terminators. */
    top = read_bytes(le32(6) + pdd::string_block_raw(9, 2, "$$$$$$net"));
    // The nine characters are two end marks and a leftover "net". Two ended strings satisfy the
    // count of 2, so both fields are empty, and the rest is passed over without spoiling the
    // record.
    ASSERT_NE(top, nullptr);
    auto *d = static_cast<DddNode *>(top_menu(top)->items[0].node);
    EXPECT_STREQ(d->tag, "");
    EXPECT_STREQ(d->Transport, "");
    release_tree(top);
}

TEST(ReadDefinition, TraceAndMenuDumps)
{
    // A stream and a menu naming it: the smallest file that makes the reader look up a tag and
    // dump a menu.
    std::string bytes = pdd::encode(stream("ps")) + pdd::encode([] {
                            pdd::MenuRecord r;
                            r.label = "M";
                            r.tag = "m";
                            r.items = {"ps"};
                            return r;
                        }());
    MessageCapture msgs;
    NodePtr *top = nullptr;
    std::string trace = capture_debug([&] { top = read_bytes(bytes); }, QD_TRACE_NODES);
    ASSERT_NE(top, nullptr);
    // Appears twice in the expected trace, once for the dump of the menu itself and once for the
    // dump through its node pointer.
    const std::string menu_dump_trace =
        "print_nodes: print_menu_node()\n"
        "print_menu_node: numOfItems= 1\n"
        "Done with printing label prompt help and no_of_items\n"
        "print_nodes: print_node_ptr()\n"
        "PDDNODE\tps\n"
        "print_nodes: print_pdd_node()\n";
    // The seek pointers give where each block's text starts. The stream's is 4 + 8 = 12; the menu
    // record starts at 50, so its text is at 62. From there 17 bytes of strings, 4 of item count
    // and 8 of the next length and count lead to 91, where the menu's one tag stands.
    EXPECT_EQ(trace, "read_nodes: read_node_ptr()\n"
                     "\tNode type = PDD\n"
                     "read_nodes: read_pdd_node()\n"
                     "current seek pointer = 12\n"
                     "no_of_strings = 8\n"
                     "total_strings_len = 26\n"
                     "read_nodes: read_node_ptr()\n"
                     "\tNode type = MENU\n"
                     "read_nodes: read_menu_node()\n"
                     "current seek pointer = 62\n"
                     "no_of_strings = 5\n"
                     "total_strings_len = 17\n"
                     "current seek pointer = 91\n"
                     "no_of_strings = 1\n"
                     "total_strings_len = 5\n"
                     "node_list[0] = ps\n"
                     "Found a match\n" +
                         menu_dump_trace +
                         "print_nodes: print_node_ptr()\n"
                         "MENU\t\tm\n" +
                         menu_dump_trace + "read_nodes: read_node_ptr()\n");
    // The special characters are zero and are printed as real NUL bytes. The last part is
    // therefore built with an explicit length, three lines of 45 bytes making 135; without it the
    // string would end at the first NUL.
    const std::string menu_dump = "Printing -------  MENU NODE ---------------\n"
                                  "label\t\t\t:M \n"
                                  "tag\t\t\t:m \n"
                                  "prompt\t\t\t: \n"
                                  "help\t\t\t: \n"
                                  "no_of_items\t\t:1 \n"
                                  "Next Ptr\t\t: \n"
                                  "Printing -------  PDD NODE ---------------\n"
                                  "tag\t\t\t:ps \n"
                                  "Initializaiton Sequence : \n"
                                  "Initializaiton Mode \t: \n"
                                  "End String              : \n"
                                  "string1                 : \n"
                                  "string2                 : \n"
                                  "string3                 : \n" +
                                  std::string("special char1   :\0     special char1 (int) 0\n"
                                              "special char2   :\0     special char2 (int) 0\n"
                                              "special char3   :\0     special char3 (int) 0\n",
                                              135);
    // The dumps arrive as messages and the trace on the debug stream, so neither text contains the
    // other.
    EXPECT_EQ(msgs.text(), menu_dump + menu_dump);
    release_tree(top);
}

/* Debug bit 4 dumps every menu as it is built: here the main menu with
 * its string, number and list options, twice. */
TEST(ReadDefinition, FullDefinitionMenuDump)
{
    MessageCapture msgs;
    NodePtr *top = nullptr;
    capture_debug([&] { top = read_bytes(full_definition()); }, QD_TRACE_NODES);
    ASSERT_NE(top, nullptr);
    // The text is compared byte for byte, spelling and trailing blanks included. A string record
    // has no prompt of its own, so its prompt line repeats the description. The pcl and net
    // records are missing because the menu does not name them.
    const std::string once =
        "Printing -------  MENU NODE ---------------\n"
        "label\t\t\t:Main \n"
        "tag\t\t\t:main \n"
        "prompt\t\t\t:Choose \n"
        "help\t\t\t:All options \n"
        "no_of_items\t\t:3 \n"
        "Next Ptr\t\t: \n"
        "Printing -------  STRING NODE ---------------\n"
        "title\t\t\t:Job Name \n"
        "tag\t\t\t:jobname \n"
        "description\t\t:Name of the job \n"
        "help\t\t\t:Shown on the panel \n"
        "prompt\t\t\t:Name of the job \n"
        "valid Type\t\t:7 \n"
        "default string\t\t:abc \n"
        "excludeCharSet\t\t:% \n"
        "includeCharSet\t\t:-_ \n"
        "Maximum Length\t\t:10 \n"
        "validation Function\t:valid_text \n"
        "p_code \t\t\t:@PJL JOB NAME=\"$${jobname}\" \n"
        "Next Node Ptr\t\t:copies \n"
        "Printing -------  NUMBER NODE ---------------\n"
        "title\t\t\t:Copies \n"
        "tag\t\t\t:copies \n"
        "description\t\t:Number of copies \n"
        "help\t\t\t:1 to 999 \n"
        "Default Number\t\t:1 \n"
        "decimal Place\t\t:0 \n"
        "Mim Range\t\t:1 \n"
        "Max Range\t\t:999 \n"
        "Number Type\t\t:1 \n"
        "Validation Function\t:valid_num \n"
        "Printer Code\t\t:${27}&l$${copies}X \n"
        "Next Ptr\t\t: \n"
        "Printing -------  SCLIST NODE ---------------\n"
        "label\t\t\t:Paper \n"
        "tag\t\t\t:paper \n"
        "description\t\t:Paper size \n"
        "help\t\t\t:Pick one \n"
        "defaultItem\t\t:1 \n"
        "no_of_items\t\t:2 \n"
        "\tPrinting -------  SCLIST STRUCTURE ---------------\n"
        "\tlabel\t\t\t:Letter \n"
        "\tvalue\t\t\t:letter \n"
        "\tprinter_code\t\t:${27}&l2A \n"
        "\tdescription\t\t:US letter \n"
        "\tnext_ptr\t\t: \n"
        "\tPrinting -------  SCLIST STRUCTURE ---------------\n"
        "\tlabel\t\t\t:A4 \n"
        "\tvalue\t\t\t:a4 \n"
        "\tprinter_code\t\t:${27}&l26A \n"
        "\tdescription\t\t:ISO A4 \n"
        "\tnext_ptr\t\t:tray \n";
    EXPECT_EQ(msgs.text(), once + once);
    release_tree(top);
}

/* The older length-prefixed string: as many characters as the buffer's
 * text holds are read, and two bytes after them are dropped. */
TEST(ReadDefinition, LengthPrefixedString)
{
    std::string path = work_dir() + "/prefixed.bin";
    pdd::PddBuilder b;
    // Two prefixed strings, 15 bytes in all. The first is followed by the two bytes that get
    // dropped; the second claims 9 characters but has two left before the end of the file.
    b.raw(le32(3) + "abc\r\n" + le32(9) + "de");
    ASSERT_TRUE(b.write(path));
    int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // The text already in the buffer sets how much is read, so it must be filled before the call;
    // here it asks for three characters.
    char buf[] = "xxx";
    EXPECT_EQ(read_string(fd, buf), 0);
    EXPECT_STREQ(buf, "abc");
    // The buffer holds "abc" from the first call, so three characters are wanted again. The two
    // that remain overwrite its start, and the message shows the mix, "dec".
    EXPECT_EQ(capture_fd(2, [&] { EXPECT_EQ(read_string(fd, buf), -1); }),
              "manage_binary: read_int(): \nread failed on:  dec");
    close(fd);

    // Three dollar signs end a string and are cut off. Two do not, so the second text has no end
    // mark and gives null.
    char text[] = "a$$$b";
    EXPECT_STREQ(extract_string(text), "a");
    char none[] = "a$$b";
    EXPECT_EQ(extract_string(none), nullptr);
}

namespace {

/* Every field of every record kind holds a value of its own, so a field
 * read into the wrong place shows. */
std::string distinct_definition()
{
    /* aggregate order is file order */
    pdd::StringRecord s{"T1", "str", "D1", "H1", "N1", "dflt", "!", "+", "VF1", "PC1", 3, 12};
    // The five numbers are default, decimal places, minimum, maximum and number type. The default
    // has to lie between -3 and 700, or the record would be dropped.
    pdd::NumberRecord n{"T2", "num", "D2", "H2", "N2", "PC2", "VF2", 5, 2, -3, 700, 4};
    pdd::ListRecord l{"L3", "lst", "D3", "H3", 1,
                      {{"IL1", "ID1", "IV1", "IP1", "IN1"}, {"IL2", "ID2", "IV2", "IP2", "IN2"}}};
    pdd::PddRecord p{"pcl", "lst,num", "str", "DSI", "DSE", "S1", "S2", "S3", 'x', 'y', 'z'};
    pdd::DddRecord d{"dev", "TR"};
    // Names its items in another order than the file has them, so a menu that simply followed file
    // order would fail.
    pdd::MenuRecord m{"L6", "mnu", "P6", "H6", "N6", {"lst", "dev", "str"}};
    // A menu that holds a menu: "mnu" has to be in the file before this record.
    pdd::MenuRecord outer{"L7", "out", "P7", "H7", "N7", {"mnu", "pcl"}};
    return pdd::PddBuilder().add(s).add(n).add(l).add(p).add(d).add(m).add(outer).bytes();
}

// The dump texts for the records of distinct_definition(); a value changed there must be changed
// here too. The prompt line shows D1, the description.
const char string_dump[] = "Printing -------  STRING NODE ---------------\n"
                           "title\t\t\t:T1 \n"
                           "tag\t\t\t:str \n"
                           "description\t\t:D1 \n"
                           "help\t\t\t:H1 \n"
                           "prompt\t\t\t:D1 \n"
                           "valid Type\t\t:3 \n"
                           "default string\t\t:dflt \n"
                           "excludeCharSet\t\t:! \n"
                           "includeCharSet\t\t:+ \n"
                           "Maximum Length\t\t:12 \n"
                           "validation Function\t:VF1 \n"
                           "p_code \t\t\t:PC1 \n"
                           "Next Node Ptr\t\t:N1 \n";
const char number_dump[] = "Printing -------  NUMBER NODE ---------------\n"
                           "title\t\t\t:T2 \n"
                           "tag\t\t\t:num \n"
                           "description\t\t:D2 \n"
                           "help\t\t\t:H2 \n"
                           "Default Number\t\t:5 \n"
                           "decimal Place\t\t:2 \n"
                           "Mim Range\t\t:-3 \n"
                           "Max Range\t\t:700 \n"
                           "Number Type\t\t:4 \n"
                           "Validation Function\t:VF2 \n"
                           "Printer Code\t\t:PC2 \n"
                           "Next Ptr\t\t:N2 \n";
const char list_dump[] = "Printing -------  SCLIST NODE ---------------\n"
                         "label\t\t\t:L3 \n"
                         "tag\t\t\t:lst \n"
                         "description\t\t:D3 \n"
                         "help\t\t\t:H3 \n"
                         "defaultItem\t\t:1 \n"
                         "no_of_items\t\t:2 \n"
                         "\tPrinting -------  SCLIST STRUCTURE ---------------\n"
                         "\tlabel\t\t\t:IL1 \n"
                         "\tvalue\t\t\t:IV1 \n"
                         "\tprinter_code\t\t:IP1 \n"
                         "\tdescription\t\t:ID1 \n"
                         "\tnext_ptr\t\t:IN1 \n"
                         "\tPrinting -------  SCLIST STRUCTURE ---------------\n"
                         "\tlabel\t\t\t:IL2 \n"
                         "\tvalue\t\t\t:IV2 \n"
                         "\tprinter_code\t\t:IP2 \n"
                         "\tdescription\t\t:ID2 \n"
                         "\tnext_ptr\t\t:IN2 \n";
// The sequence line holds the init sequence and the mode line the init string. The banner sequence
// "str" is not printed at all, so the test checks it on the node instead. 120 to 122 are the codes
// of x, y and z.
const char pdd_dump[] = "Printing -------  PDD NODE ---------------\n"
                        "tag\t\t\t:pcl \n"
                        "Initializaiton Sequence :lst,num \n"
                        "Initializaiton Mode \t:DSI \n"
                        "End String              :DSE \n"
                        "string1                 :S1 \n"
                        "string2                 :S2 \n"
                        "string3                 :S3 \n"
                        "special char1   :x     special char1 (int) 120\n"
                        "special char2   :y     special char2 (int) 121\n"
                        "special char3   :z     special char3 (int) 122\n";
const char ddd_dump[] = "Printing -------  DDD NODE ---------------\n"
                        "tag\t\t\t:dev \n"
                        "Transport \t\t:TR \n";

// Gives the head of a menu dump alone. The caller appends the dumps of the items in menu order,
// which is how nested menus are put together below.
std::string menu_head_dump(const char *label, const char *tag, const char *prompt,
                           const char *help, int items, const char *next)
{
    return std::string("Printing -------  MENU NODE ---------------\n") + "label\t\t\t:" + label +
           " \n" + "tag\t\t\t:" + tag + " \n" + "prompt\t\t\t:" + prompt + " \n" +
           "help\t\t\t:" + help + " \n" + "no_of_items\t\t:" + std::to_string(items) + " \n" +
           "Next Ptr\t\t:" + next + " \n";
}

} // namespace

/* One record of every kind, each field distinct: the tree holds every
 * field where its kind keeps it, the menus share the nodes they name in
 * their own order, and the whole tree dumps byte for byte. */
TEST(ReadDefinition, EveryKindDistinctFieldsAndWholeDump)
{
    // Made before the read, so the first check shows that reading is silent without debug; the
    // same capture later takes the dump.
    MessageCapture msgs;
    NodePtr *top = read_bytes(distinct_definition());
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(msgs.text(), "");
    MenuNode *m = top_menu(top);
    EXPECT_EQ(top_items(top), (Items{{"str", NODE_STRING},
                                     {"num", NODE_NUMBER},
                                     {"lst", NODE_SCLIST},
                                     {"pcl", NODE_PDD},
                                     {"dev", NODE_DDD},
                                     {"mnu", NODE_MENU},
                                     {"out", NODE_MENU}}));

    auto *s = static_cast<StringNode *>(m->items[0].node);
    EXPECT_STREQ(s->excludeCharSet, "!");
    EXPECT_STREQ(s->includeCharSet, "+");
    EXPECT_STREQ(s->current_value, "dflt");
    EXPECT_EQ(s->valid_type, 3);
    EXPECT_EQ(s->maximum_length, 12);
    EXPECT_EQ(s->flag, 0);

    auto *n = static_cast<NumberNode *>(m->items[1].node);
    EXPECT_EQ(n->default_number, 5);
    EXPECT_EQ(n->current, 5);
    EXPECT_EQ(n->initial, 5);
    EXPECT_EQ(n->decimal_place, 2);
    EXPECT_EQ(n->min_range, -3);
    EXPECT_EQ(n->max_range, 700);
    EXPECT_EQ(n->number_type, 4);
    // One wider than for copies(): here the range is -3 to 700 with two decimal places, there 1 to
    // 999 with none.
    EXPECT_EQ(n->width, 4);
    // The text is the plain integer; the two decimal places do not change it.
    EXPECT_STREQ(n->value_string, "5");
    EXPECT_STREQ(n->validation_function, "VF2");
    EXPECT_STREQ(n->printer_code, "PC2");
    EXPECT_EQ(n->flag, 0);

    auto *l = static_cast<ListNode *>(m->items[2].node);
    EXPECT_EQ(l->defaultItem, 1);
    EXPECT_EQ(l->current_item, 1);
    EXPECT_EQ(l->initial_item, 1);
    EXPECT_EQ(l->no_of_items, 2);

    auto *p = static_cast<PddNode *>(m->items[3].node);
    EXPECT_STREQ(p->banner_init_sequence, "str");
    EXPECT_STREQ(p->ds_init_string, "DSI");
    EXPECT_STREQ(p->ds_end_string, "DSE");

    auto *mnu = static_cast<MenuNode *>(m->items[5].node);
    ASSERT_EQ(mnu->no_of_items, 3);
    // Positions under the top menu for the menu's tags: lst is item 2, dev item 4 and str item 0.
    const int order[] = {2, 4, 0};
    for (int i = 0; i < 3; i++) {
        EXPECT_STREQ(mnu->items[i].name, m->items[order[i]].name) << i;
        EXPECT_EQ(mnu->items[i].type, m->items[order[i]].type) << i;
        EXPECT_EQ(mnu->items[i].node, m->items[order[i]].node) << i;
    }
    auto *out = static_cast<MenuNode *>(m->items[6].node);
    ASSERT_EQ(out->no_of_items, 2);
    EXPECT_EQ(out->items[0].node, mnu);
    EXPECT_EQ(out->items[1].node, p);

    // The expected dumps are nested like the menus: first mnu with its three items, then out with
    // all of mnu and pcl inside.
    const std::string mnu_dump = menu_head_dump("L6", "mnu", "P6", "H6", 3, "N6") + list_dump +
                                 ddd_dump + string_dump;
    const std::string out_dump =
        menu_head_dump("L7", "out", "P7", "H7", 2, "N7") + mnu_dump + pdd_dump;
    // A second argument of 0 asks for the full dump and 1 for one summary entry per item. Within
    // one full dump a menu is written out once, while other nodes such as lst and pcl are repeated
    // wherever they are named.
    print_node_ptr(top, 0);
    /* out names mnu, already dumped in full by this dump: its summary line */
    EXPECT_EQ(msgs.text(), menu_head_dump("wow", "we", "did", "it!", 7, "Really?") +
                               string_dump + number_dump + list_dump + pdd_dump + ddd_dump +
                               mnu_dump + menu_head_dump("L7", "out", "P7", "H7", 2, "N7") +
                               "value is = 1\n\tMENU\tmnu\n" + pdd_dump);
    /* a dump of its own shows mnu in full again */
    MessageCapture again;
    // Shows that the memory of menus already dumped does not outlast a call; otherwise mnu would
    // shrink to its summary line here as well.
    print_node_ptr(&m->items[6], 0);
    EXPECT_EQ(again.text(), out_dump);

    MessageCapture summary;
    print_node_ptr(top, 1);
    // The numbers go with the kind of node in memory and differ from the type numbers in the file:
    // a string is 5 here but 1 there. The pcl and dev records have no name for their kind in this
    // form and show as Unknown.
    EXPECT_EQ(summary.text(), menu_head_dump("wow", "we", "did", "it!", 7, "Really?") +
                                  "value is = 5\n\tSTRING\tstr\n"
                                  "value is = 6\n\tNUMBER\tnum\n"
                                  "value is = 3\n\tSCLIST\tlst\n"
                                  "value is = 8\n\tUnknown\tpcl\n"
                                  "value is = 9\n\tUnknown\tdev\n"
                                  "value is = 1\n\tMENU\tmnu\n"
                                  "value is = 1\n\tMENU\tout\n");
    release_tree(top);
}

/* At debug bit 4 the menus are dumped as they are built even when no
 * debug stream is open: the dumps do not go there. */
TEST(ReadDefinition, MenuDumpsWithoutDebugStream)
{
    MessageCapture msgs;
    // Sets the two globals directly, because the case needs tracing switched on with no stream
    // behind it.
    debug = QD_TRACE_NODES;
    debug_file = nullptr;
    NodePtr *top = read_bytes(distinct_definition());
    // Reset before the assertion below, which leaves the test when it fails and would otherwise
    // let tracing run on into later tests.
    debug = 0;
    ASSERT_NE(top, nullptr);
    const std::string mnu_dump = menu_head_dump("L6", "mnu", "P6", "H6", 3, "N6") + list_dump +
                                 ddd_dump + string_dump;
    const std::string out_dump =
        menu_head_dump("L7", "out", "P7", "H7", 2, "N7") + mnu_dump + pdd_dump;
    // Each menu is dumped twice as soon as it is built, in file order. These are separate dumps,
    // so mnu appears in full inside both dumps of out.
    EXPECT_EQ(msgs.text(), mnu_dump + mnu_dump + out_dump + out_dump);
    release_tree(top);
}

/* The builder's bytes, spelled out by hand from the file format: type,
 * string block (length, count, "$$$"-ended strings), then the integers,
 * all little-endian. */
TEST(PddBuilderBytes, EveryRecordKind)
{
    // Takes the length along, since the expected bytes contain zeros that would end an ordinary C
    // string.
    auto bytes = [](const char *s, size_t n) { return std::string(s, n); };
// sizeof counts the zeros inside the literal and its closing NUL; the - 1 removes the latter. It
// works on literals and arrays, not on pointers.
#define B(lit) bytes(lit, sizeof(lit) - 1)
    // Ten strings, of which three have one character: 3 + 10 * 3 = 33, the length 0x21. Fields
    // left unset still take an end mark each, which keeps the later strings in their places.
    pdd::StringRecord s;
    s.title = "a";
    s.exclude_set = "x";
    s.include_set = "i";
    s.valid_type = 1;
    // Two different bytes, so the order shows: 02 comes before 01 in the file.
    s.maximum_length = 0x0102;
    EXPECT_EQ(pdd::encode(s), B("\x01\0\0\0"
                                "\x21\0\0\0\x0a\0\0\0"
                                "a$$$$$$$$$$$$$$$$$$x$$$i$$$$$$$$$"
                                "\x01\0\0\0\x02\x01\0\0"));
    // Seven strings with two characters in all give 2 + 21 = 23, or 0x17. The integers cover a
    // negative value, where -1 is four ff bytes, and one that needs the third byte, where 0x10000
    // is 00 00 01 00.
    pdd::NumberRecord n;
    n.tag = "n";
    n.printer_code = "p";
    n.default_number = 2;
    n.decimal_place = 3;
    n.min_range = -1;
    n.max_range = 0x10000;
    n.number_type = 4;
    EXPECT_EQ(pdd::encode(n), B("\x03\0\0\0"
                                "\x17\0\0\0\x07\0\0\0"
                                "$$$n$$$$$$$$$$$$p$$$$$$"
                                "\x02\0\0\0\x03\0\0\0\xff\xff\xff\xff\0\0\x01\0\x04\0\0\0"));
    // The list's own block is 1 + 4 * 3 = 13 bytes, then come the default and the item count. The
    // item follows as a record of its own, with type 5 and a block of five strings, 2 + 15 = 17
    // bytes or 0x11.
    pdd::ListRecord l;
    l.tag = "l";
    l.defaultItem = 0;
    l.items = {{"L", "", "v", "", ""}};
    EXPECT_EQ(pdd::encode(l), B("\x02\0\0\0"
                                "\x0d\0\0\0\x04\0\0\0"
                                "$$$l$$$$$$$$$"
                                "\0\0\0\0\x01\0\0\0"
                                "\x05\0\0\0"
                                "\x11\0\0\0\x05\0\0\0"
                                "L$$$$$$v$$$$$$$$$"));
    // After the five strings and the item count the tags follow in a second block. Unlike list
    // items they have no type in front: the block starts at once with its length 8 and count 2.
    pdd::MenuRecord m;
    m.tag = "m";
    m.items = {"l", "n"};
    EXPECT_EQ(pdd::encode(m), B("\x04\0\0\0"
                                "\x10\0\0\0\x05\0\0\0"
                                "$$$m$$$$$$$$$$$$"
                                "\x02\0\0\0"
                                "\x08\0\0\0\x02\0\0\0"
                                "l$$$n$$$"));
    // Eight strings, 3 + 24 = 27 bytes or 0x1b. The second special character is left unset and
    // still takes its four zero bytes, so the third stays in place.
    pdd::PddRecord p;
    p.tag = "ps";
    p.ds_end_string = "e";
    p.special_char1 = 'A';
    p.special_char3 = 0x7f;
    EXPECT_EQ(pdd::encode(p), B("\x07\0\0\0"
                                "\x1b\0\0\0\x08\0\0\0"
                                "ps$$$$$$$$$$$$e$$$$$$$$$$$$"
                                "A\0\0\0\0\0\0\0\x7f\0\0\0"));
    // The shortest kind: two strings in 8 bytes and no integers after them, so the next record
    // would start right behind the last end mark.
    pdd::DddRecord d;
    d.tag = "d";
    d.Transport = "t";
    EXPECT_EQ(pdd::encode(d), B("\x06\0\0\0"
                                "\x08\0\0\0\x02\0\0\0"
                                "d$$$t$$$"));
#undef B
}
