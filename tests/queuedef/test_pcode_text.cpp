/*
 * Checks the text operations that fill expressions into printer codes, the helpers for lists of
 * names, and the check that every required block was parsed. The text operations cut the source
 * they are given, so each test passes a writable Text and can look at what is left of it. Their
 * results stay in storage of the operations and are not freed here. List does own its entries, as
 * the list helpers shorten and reorder them in place. Messages and debug traces are captured and
 * compared character by character.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/common.h"
#include "node_fixtures.h"
#include "queuedef/queuedef.h"

namespace {

/* A writable copy of a text, as the operations cut their source. */
struct Text {
    std::vector<char> buf;
    // The terminator is added by hand, since a vector of characters has none.
    explicit Text(const std::string &s) : buf(s.begin(), s.end()) { buf.push_back('\0'); }
    char *get() { return buf.data(); }
    // Reads up to the first NUL, so a source that was cut shows only the part before the cut.
    std::string str() const { return buf.data(); }
};

/* A null-ended list of heap texts, as the list helpers take. */
struct List {
    std::vector<char *> v;
    explicit List(const std::vector<std::string> &s)
    {
        for (auto &t : s)
            v.push_back(strdup(t.c_str()));
        v.push_back(nullptr);
    }
    // Frees every slot of the vector, also those behind a null that a helper wrote to shorten the
    // list. A helper must therefore not leave one pointer in two slots, or it would be freed
    // twice.
    ~List()
    {
        for (char *p : v)
            free(p);
    }
    char **get() { return v.data(); }
    std::vector<std::string> texts() const
    {
        // Stops at the first null, so it shows the list as the helpers see it.
        std::vector<std::string> out;
        for (size_t i = 0; v[i]; i++)
            out.push_back(v[i]);
        return out;
    }
};

using Strings = std::vector<std::string>;

/*
 * Replace every "$${expr}" of a code by the value that `eval` gives,
 * the way the code lookup does it: the first expression of a scratch
 * copy, then all its occurrences in the code.
 */
template <typename Eval>
std::string substitute(const std::string &code, Eval eval)
{
    std::string current = code;
    for (;;) {
        // Extraction cuts its source at the closing mark; working on a copy keeps the code whole
        // for the replacement below.
        Text scratch(current);
        char *dep = extract_pcode_dependency(scratch.get(), "$${", "}");
        if (!dep)
            return current;
        std::string pattern = std::string("$${") + dep + "}";
        std::string value = eval(std::string(dep));
        Text src(current);
        // All occurrences go in one step, so an equal expression is evaluated once.
        // "$${pcl_copies}/$${pcl_copies*2}/$${pcl_copies}" becomes "3/$${pcl_copies*2}/3" and then
        // "3/6/3". The loop ends only if the values do not keep bringing in new expressions.
        current = insert_string(src.get(), pattern.c_str(), value.c_str());
    }
}

} // namespace

// The closing mark is searched for behind the opening one, so the first brace of "a}$${b}c}" does
// not count. On success the source ends where the closing mark stood; when either mark is missing
// it stays as it was. An empty opening mark matches at the start, and an empty closing mark
// matches at once and gives an empty text.
TEST(PcodeText, ExtractDependency)
{
    struct {
        std::string source;
        const char *open, *close;
        const char *want; /* null: not found */
        std::string source_after;
    } rows[] = {
        {"${27}&l$${pcl_copies}X", "$${", "}", "pcl_copies", "${27}&l$${pcl_copies"},
        {"a}$${b}c}", "$${", "}", "b", "a}$${b"},
        {"$${}", "$${", "}", "", "$${"},
        {"$${first}$${second}", "$${", "}", "first", "$${first"},
        {"abc$${x", "$${", "}", nullptr, "abc$${x"},
        {"plain", "$${", "}", nullptr, "plain"},
        {"", "$${", "}", nullptr, ""},
        {"ab}c", "", "}", "ab", "ab"},
        {"ab}c", "a", "", "", "a"},
    };
    for (auto &r : rows) {
        Text src(r.source);
        char *got = extract_pcode_dependency(src.get(), r.open, r.close);
        // An empty expression and a missing one are different results: "" for "$${}" and null when
        // nothing was found.
        if (r.want)
            EXPECT_STREQ(got, r.want) << r.source;
        else
            EXPECT_EQ(got, nullptr) << r.source;
        EXPECT_EQ(src.str(), r.source_after) << r.source;
    }
    EXPECT_EQ(extract_pcode_dependency(nullptr, "$${", "}"), nullptr);

    /* an expression longer than any fixed buffer comes back whole */
    std::string expr(5000, 'e');
    Text src("$${" + expr + "}tail");
    EXPECT_EQ(std::string(extract_pcode_dependency(src.get(), "$${", "}")), expr);
}

// Matches are taken from left to right without overlap: in "aaa" the first two characters become
// "b" and the last stays, giving "ba". Replaced text is not searched again, or "xx" with "x" to
// "xx" would never end. The source is cut at its first match, and stays whole if there is none.
TEST(PcodeText, InsertString)
{
    struct {
        const char *name;
        std::string source, pattern;
        const char *replacement;
        std::string want, source_after;
    } rows[] = {
        {"twice", "A$${x}B$${x}C", "$${x}", "7", "A7B7C", "A"},
        {"not present", "${27}E", "$${x}", "7", "${27}E", "${27}E"},
        {"at both ends", "pp-pp", "pp", "Q", "Q-Q", ""},
        {"overlapping", "aaa", "aa", "b", "ba", ""},
        {"replacement holds pattern", "xx", "x", "xx", "xxxx", ""},
        {"removal", "a--b--", "--", "", "ab", "a"},
        {"empty pattern", "abc", "", "Z", "abc", "abc"},
        {"empty source", "", "x", "y", "", ""},
    };
    for (auto &r : rows) {
        Text src(r.source);
        EXPECT_STREQ(insert_string(src.get(), r.pattern.c_str(), r.replacement), r.want.c_str())
            << r.name;
        EXPECT_EQ(src.str(), r.source_after) << r.name;
    }
    // A null source gives an empty text, a null replacement removes the matches, and a null
    // pattern matches nothing.
    EXPECT_STREQ(insert_string(nullptr, "x", "y"), "");
    Text src("a.b");
    EXPECT_STREQ(insert_string(src.get(), ".", nullptr), "ab");
    Text nopat("abc");
    EXPECT_STREQ(insert_string(nopat.get(), nullptr, "y"), "abc");
}

TEST(PcodeText, InsertStringLongResultsAndReuse)
{
    /* 300 occurrences, each replaced by 100 characters: 30000 in all */
    std::string source, want, rep(100, 'r');
    // Each round adds 7 characters to the source and 102 to the result, so 2100 characters grow to
    // 30600 and the source length is no guide for the space needed.
    for (int i = 0; i < 300; i++) {
        source += "<$${v}>";
        want += "<" + rep + ">";
    }
    Text src(source);
    std::string got = insert_string(src.get(), "$${v}", rep.c_str());
    EXPECT_EQ(got, want);

    /* the previous result may be the next source */
    Text first("a-b");
    char *r1 = insert_string(first.get(), "-", "=+=");
    // r1 is "a=+=b" and lies in the operation's own storage, so the new result must not be written
    // over it while it is still being read.
    char *r2 = insert_string(r1, "+", "plus");
    EXPECT_STREQ(r2, "a=plus=b");

    /* each operation has a buffer of its own */
    Text s1("x"), s2("y");
    char *ri = insert_string(s1.get(), "x", "1");
    char *rc = insert_code(s2.get(), "y", '2');
    // Both are read only after the second call, which would show if the two operations shared a
    // buffer.
    EXPECT_STREQ(ri, "1");
    EXPECT_STREQ(rc, "2");
}

// Works like insert_string() with a single character as replacement. The character '\0' means
// removal; writing it would end the text at the first match.
TEST(PcodeText, InsertCode)
{
    Text a("a,b,c");
    EXPECT_STREQ(insert_code(a.get(), ",", '\n'), "a\nb\nc");
    EXPECT_EQ(a.str(), "a");
    Text b("a,b,c");
    EXPECT_STREQ(insert_code(b.get(), ",", '\0'), "abc");
    Text c("abc");
    EXPECT_STREQ(insert_code(c.get(), "", 'x'), "abc");
    EXPECT_STREQ(insert_code(nullptr, ",", 'x'), "");
}

// Unknown expressions evaluate to "?", so a wrongly extracted one shows up in the result. An
// expression that is never closed is not found, which ends the loop and leaves it in the code.
TEST(PcodeText, SubstitutesExpressionsInCodes)
{
    auto eval = [](const std::string &e) -> std::string {
        if (e == "pcl_copies")
            return "3";
        if (e == "pcl_copies*2")
            return "6";
        if (e == "long")
            return std::string(400, '9');
        return "?";
    };
    EXPECT_EQ(substitute("${27}&l$${pcl_copies}X", eval), "${27}&l3X");
    EXPECT_EQ(substitute("$${pcl_copies}/$${pcl_copies*2}/$${pcl_copies}", eval), "3/6/3");
    EXPECT_EQ(substitute("no expression ${27}E", eval), "no expression ${27}E");
    EXPECT_EQ(substitute("open $${pcl_copies", eval), "open $${pcl_copies");
    /* a code that grows past 255 characters is neither cut nor overrun */
    std::string code = "${27}&l$${long}A$${long}B";
    EXPECT_EQ(substitute(code, eval),
              "${27}&l" + std::string(400, '9') + "A" + std::string(400, '9') + "B");
}

TEST(PcodeText, RemoveStringChar)
{
    struct {
        std::string text;
        char c;
        std::string want;
    } rows[] = {
        {"pcl_copies,pcl_duplex,none", ',', "pcl_copiespcl_duplexnone"},
        {"", ',', ""},
        {",,", ',', ""},
        {"abc", ',', "abc"},
        {"abc", '\0', "abc"},
        {",a,", ',', "a"},
    };
    for (auto &r : rows) {
        Text t(r.text);
        EXPECT_STREQ(remove_string_char(t.get(), r.c), r.want.c_str()) << r.text;
    }
    EXPECT_STREQ(remove_string_char(nullptr, ','), "");

    std::string longtext, want;
    for (int i = 0; i < 3000; i++) {
        longtext += "key" + std::to_string(i) + ",";
        want += "key" + std::to_string(i);
    }
    Text t(longtext);
    EXPECT_EQ(std::string(remove_string_char(t.get(), ',')), want);
}

TEST(PcodeText, RemoveStringCharTraces)
{
    std::string out;
    // The trace lines come out as messages, but only while debugging is on, hence the message
    // capture inside the debug capture. There is one line for each piece joined: a, ab, abc.
    capture_debug([&] {
        out = messages([] {
            Text t("a,b,c");
            remove_string_char(t.get(), ',');
        });
    });
    EXPECT_EQ(out, "result_string = a\nresult_string = ab\nresult_string = abc\n");
    out = messages([] {
        Text t("a,b");
        remove_string_char(t.get(), ',');
    });
    EXPECT_EQ(out, "");
}

TEST(NameLists, SortUniqRemove)
{
    List l({"pcl_tray", "b()", "none", "pcl_duplex", "pcl_tray", "a", "pcl_tray", "nonexistent"});
    // The count leaves out the closing null, which must stay last for the helpers that follow.
    sort_array(l.get(), 8);
    EXPECT_EQ(l.texts(), Strings({"a", "b()", "none", "nonexistent", "pcl_duplex", "pcl_tray",
                                  "pcl_tray", "pcl_tray"}));
    uniq_array(l.get());
    EXPECT_EQ(l.texts(), Strings({"a", "b()", "none", "nonexistent", "pcl_duplex", "pcl_tray"}));
    // Drops names with parentheses and "none". "nonexistent" goes too, as it begins with the same
    // four letters, so the match is not on the whole name.
    remove_function_array(l.get());
    EXPECT_EQ(l.texts(), Strings({"a", "pcl_duplex", "pcl_tray"}));

    List part({"c", "b", "a"});
    sort_array(part.get(), 2); /* only the first two */
    EXPECT_EQ(part.texts(), Strings({"b", "c", "a"}));
    List empty({});
    uniq_array(empty.get());
    remove_function_array(empty.get());
    sort_array(empty.get(), 0);
    EXPECT_EQ(empty.texts(), Strings({}));
}

TEST(NameLists, Printing)
{
    List l({"one", "two"});
    EXPECT_EQ(messages([&] { print_array(l.get()); }),
              "\nArray Sorted in ascending order:\n\tone\n\ttwo\n");
    darray *a = nullptr;
    // The array is created through the address of the pointer. Its pieces are printed one after
    // another with nothing between them, so line ends must be part of the pieces.
    darray_new(&a);
    darray_add(a, "ab");
    darray_add(a, "c\n");
    EXPECT_EQ(messages([&] { print_darray(a); }), "abc\n");
    darray_free(&a);
}

TEST(NameLists, OrderingFunctions)
{
    EXPECT_LT(compare1("a", "b"), 0);
    EXPECT_GT(compare2("a", "b"), 0);
    EXPECT_EQ(compare1("x", "x"), 0);
    int32_t lo = INT32_MIN, hi = INT32_MAX, one = 1, five = 5;
    // The result is the plain difference, 5 - 1 = 4, where it fits. INT32_MIN - 1 does not fit an
    // int, yet the sign still has to be right.
    EXPECT_EQ(compare_int(&five, &one), 4);
    EXPECT_EQ(compare_int(&one, &five), -4);
    EXPECT_LT(compare_int(&lo, &one), 0); /* no overflow */
    EXPECT_GT(compare_int(&hi, &lo), 0);
    EXPECT_EQ(get_valid_type_value('A'), 65);
    // The byte value counts, not the char value, which is -23 where plain char is signed.
    EXPECT_EQ(get_valid_type_value('\xe9'), 0xe9);
    jump_her();
}

TEST(DefinitionChecks, NodeBlocksAllFound)
{
    List parsed({"pcl_tray", "pcl"});
    // Function names and "none" are no blocks, so they need no match among the parsed names, and a
    // name may be required more than once.
    List required({"pcl_tray", "check_tray()", "none", "pcl_tray"});
    int result = 1;
    EXPECT_EQ(messages([&] { result = verify_node_blocks(parsed.get(), required.get()); }), "");
    EXPECT_EQ(result, 0);
    /* the caller's list is left as it was */
    EXPECT_EQ(required.texts(), Strings({"pcl_tray", "check_tray()", "none", "pcl_tray"}));
    EXPECT_EQ(verify_node_blocks(parsed.get(), nullptr), 0);
}

// "b" is required twice but reported once, because duplicates are removed before the comparison.
// Without a parsed list no required block can be found, so the result is -1 again.
TEST(DefinitionChecks, NodeBlocksMissing)
{
    List parsed({"a", "x"});
    List required({"b", "a", "b", "f()", "none", "c"});
    int result = 0;
    std::string out = messages([&] { result = verify_node_blocks(parsed.get(), required.get()); });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(out, "\n\nERROR: Unrefrenced blocks\n"
                   "The following blocks are reference by the next_ptr but not found:\n\n"
                   "\tb \n\tc \n");
    EXPECT_EQ(verify_node_blocks(nullptr, required.get()), -1);
}

// The trace follows the steps of the check: sort, drop duplicates, drop function names and "none",
// then compare. The longest name is "none" with 4 characters. Two names remain, a and b, and only
// a is found, so the counters end at 2 and 1 and the check fails.
TEST(DefinitionChecks, NodeBlocksTrace)
{
    List parsed({"a", "x"});
    List required({"b", "a", "b", "f()", "none"});
    std::string out;
    capture_debug([&] {
        out = messages([&] { EXPECT_EQ(verify_node_blocks(parsed.get(), required.get()), -1); });
    });
    EXPECT_EQ(out, "maximum string length = 4 \n"
                   "Total num of nodes    = 5 \n"
                   "\nRequired_blocks_list after sorting:\n"
                   "Element #0:a \nElement #1:b \nElement #2:b \nElement #3:f() \nElement #4:none \n"
                   "\nRequired_blocks_list after uniq:\n"
                   "Element #0:a \nElement #1:b \nElement #2:f() \nElement #3:none \n"
                   "\nRequired_blocks_list after remove:\n"
                   "Element #0:a \nElement #1:b \n"
                   "\nArray Sorted in ascending order:\n\ta\n\tb\n"
                   "\nRequired_blocks_list :\n"
                   "Element #0:a \nElement #1:b \n"
                   "\nParsed_blocks_list :\n"
                   "Element #0:a\nElement #1:x\n"
                   "\n\n"
                   "Found a match\n\tparsed a\trequired a\n"
                   "\n\nERROR: Unrefrenced blocks\n"
                   "The following blocks are reference by the next_ptr but not found:\n\n"
                   "\tb \n"
                   "required_counter = 2\n"
                   "found_counter = 1\n");
}

TEST(DefinitionChecks, NodeBlocksBeyondTwoHundred)
{
    std::vector<std::string> names;
    // Sorting puts "block10" before "block2" while the parsed list stays in counting order, so a
    // name cannot be matched by its position.
    for (int i = 0; i < 450; i++)
        names.push_back("block" + std::to_string(i));
    List parsed(names), required(names);
    EXPECT_EQ(verify_node_blocks(parsed.get(), required.get()), 0);
    names.push_back("absent");
    List more(names);
    int result = 0;
    std::string out = messages([&] { result = verify_node_blocks(parsed.get(), more.get()); });
    EXPECT_EQ(result, -1);
    EXPECT_NE(out.find("\tabsent \n"), std::string::npos);
}

/* A result handed out stays readable after later, longer results of the
 * same operation: its storage is kept until the process ends. */
TEST(PcodeText, EarlierResultsStayReadable)
{
    Text a("a-b");
    char *kept = insert_string(a.get(), "-", "+");
    // 1 << 20 is 1048576 characters, which forces the operation to get more room. If it moved or
    // released its old storage for that, the pointer in kept would no longer be valid.
    std::string big(1 << 20, 'x'); /* longer than any earlier result */
    Text b(big + "-");
    char *longer = insert_string(b.get(), "-", "!");
    EXPECT_EQ(std::string(longer), big + "!");
    EXPECT_STREQ(kept, "a+b");

    Text c("$${v}");
    char *dep = extract_pcode_dependency(c.get(), "$${", "}");
    Text d("$${" + big + "}");
    EXPECT_EQ(std::string(extract_pcode_dependency(d.get(), "$${", "}")), big);
    // Read after the long extraction, as the earlier expression must survive it just like the
    // replaced text above.
    EXPECT_STREQ(dep, "v");

    Text e("a,b");
    char *removed = remove_string_char(e.get(), ',');
    Text f(big + ",");
    EXPECT_EQ(std::string(remove_string_char(f.get(), ',')), big);
    EXPECT_STREQ(removed, "ab");
}
