/* Printer codes: the escape scanner, the expression evaluator, code
 * lookup with its gates and job commands, and the override checks. */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "builders/pdd_builder.h"
#include "formatter/code_eval.h"
#include "formatter/code_lookup.h"
#include "formatter/pcode.h"
#include "queuedef/queuedef.h"
#include "support/capture.h"

namespace {

/* The queue's options for one case: the store holds exactly these. */
void set_options(const std::vector<std::pair<std::string, std::string>> &opts)
{
    // Emptying the store first keeps names set by an earlier case out of this one. A leftover
    // pcl_copies would turn an expected 0 into some other number.
    clear_options();
    for (const auto &kv : opts)
        option_add(kv.first.c_str(), kv.second.c_str());
}

// These flags are globals that lookups change as a side effect, so they outlive a test. Three
// start closed. Gray correction starts at 1, because brightness codes are available until the
// choice "no" has been looked up.
void reset_gates()
{
    fax_page_on = 0;
    color_correction_manual = 0;
    manual_balance_on = 0;
    gray_correction_on = 1;
}

} // namespace

// The table marks the edge of what counts as an escape: a decimal number from 0 to 255 with one or
// two digits, or three digits without a leading zero. Thus ${09} becomes a tab, while ${099},
// ${256} and ${ 10} pass through unchanged.
TEST(PrinterCodeScanner, EscapesAndPlainCharacters)
{
    struct Case {
        // Expected bytes are a std::string because some hold a NUL, which would cut a C string
        // short. Literals such as "\x1b" "E" are split because a hex escape takes in every hex
        // digit after it, and E is one.
        std::string code, bytes;
    } cases[] = {
        {"${27}E", "\x1b" "E"},
        {"@PJL SET JOBNAME = \"x\"${10}", "@PJL SET JOBNAME = \"x\"\n"},
        {"${0}", std::string(1, '\0')},
        {"${00}", std::string(1, '\0')},
        {"${09}", "\t"},
        {"${255}", "\xff"},
        {"${100}", "d"},
        {"${249}", "\xf9"},
        {"${256}", "${256}"},
        {"${099}", "${099}"},
        {"${007}", "${007}"},
        {"${000}", "${000}"},
        {"${010}", "${010}"},
        {"${1000}", "${1000}"},
        {"${ 10}", "${ 10}"},
        {"${ESC}", "${ESC}"},
        {"${}", "${}"},
        {"${-1}", "${-1}"},
        {"$${10}", "$\n"},
        {"${10}}", "\n}"},
        {"${1", "${1"},
        {"$", "$"},
        {"a\nb", "a\nb"},
        {"\xe9", "\xe9"},
        {"", ""},
        {"${27}&l${0}${1}A$", "\x1b&l" + std::string(1, '\0') + "\x01" "A$"},
    };
    // A dollar sign that opens no escape is copied and scanning goes on at the next character, so
    // $${10} gives a dollar and a newline. Likewise ${10}} leaves its second brace as text.
    for (const Case &c : cases)
        EXPECT_EQ(pcode_bytes(c.code.c_str()), c.bytes) << c.code;

    /* write_codes writes on descriptor 1 from a copy of its own */
    char code[] = "${27}E${10}";
    // The argument is a writable array, so the comparison after the call would show any edit made
    // in place.
    std::string out = capture_fd(1, [&] { EXPECT_EQ(write_codes(code), 0); });
    EXPECT_EQ(out, "\x1b" "E\n");
    EXPECT_STREQ(code, "${27}E${10}");
    EXPECT_EQ(capture_fd(1, [] { write_codes(""); }), "");
}

// Having a value and having an error are separate outcomes. "2 3" yields 2 and still reports a
// syntax error, while "(1" reports the same error and yields nothing. Division by zero reports and
// keeps the dividend, so 4/0+1 gives 5.
TEST(CodeEvaluator, OperatorsNamesAndErrors)
{
    using Opts = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        // Names may contain a hyphen, so a-1 is one name and a - 1 is a subtraction. An exponent
        // is read only after a decimal point: 1.5e5 is 150000, but 1e5 stops at 1 with an error. A
        // closing brace ends the input quietly, so 1}2 gives 1.
        const char *expr;
        // Names take their value from these options. An unset name counts as 0, and other text is
        // read as a leading integer, so " -12abc" gives -12. The exact text 16.67 is special: it
        // becomes the whole result even in pcl_pitch*2, whereas 16.670 is read as 16 and doubles
        // to 32.
        Opts opts;
        // Tells whether a complete expression was reduced before the input ended or went wrong;
        // the result is compared with the table only in that case.
        bool made;
        // The result is text with six significant digits, so 2/3*4 gives 2.66667 and
        // 1000000*1000000 gives 1e+12. The err text must match in full and in order: (4/0 5
        // reports the division first, then the syntax error.
        std::string result, err;
    } cases[] = {
        {"8-2-3", {}, true, "3", ""},
        {"8/2/2", {}, true, "2", ""},
        {"2/3*4", {}, true, "2.66667", ""},
        {"2+3*4", {}, true, "14", ""},
        {"(2+3)*4", {}, true, "20", ""},
        {"-2+3", {}, true, "1", ""},
        {"2*-3", {}, true, "-6", ""},
        {"2- -3", {}, true, "5", ""},
        {"--2", {}, true, "2", ""},
        {"-(2+3)", {}, true, "-5", ""},
        {"-2*3", {}, true, "-6", ""},
        {"7/2", {}, true, "3.5", ""},
        {"0.1+0.2", {}, true, "0.3", ""},
        {"1000000*1000000", {}, true, "1e+12", ""},
        {".5", {}, true, "0.5", ""},
        {"1.5e5", {}, true, "150000", ""},
        {"1.5e6", {}, true, "1.5e+06", ""},
        {"1.5E-1", {}, true, "0.15", ""},
        {" \t2 *\t3 ", {}, true, "6", ""},
        {"4/0", {}, true, "4", "divide by zero\n"},
        {"4/0+1", {}, true, "5", "divide by zero\n"},
        {"pcl_copies*2", {{"pcl_copies", "3"}}, true, "6", ""},
        {"pcl_copies*2", {}, true, "0", ""},
        {"pcl_copies", {{"pcl_copies", " -12abc"}}, true, "-12", ""},
        {"a - 1", {{"a", "5"}}, true, "4", ""},
        {"a-1", {{"a", "5"}, {"a-1", "9"}}, true, "9", ""},
        {"pcl_pitch", {{"pcl_pitch", "16.67"}}, true, "16.67", ""},
        {"pcl_pitch*2", {{"pcl_pitch", "16.67"}}, true, "16.67", ""},
        {"pcl_pitch*2", {{"pcl_pitch", "12"}}, true, "24", ""},
        {"pcl_pitch*2", {{"pcl_pitch", "16.670"}}, true, "32", ""},
        {"1}2", {}, true, "1", ""},
        /* a complete expression, then a token that cannot follow it */
        {"1e5", {}, true, "1", "syntax error\n"},
        {"2 3", {}, true, "2", "syntax error\n"},
        {"3.", {}, true, "3", "syntax error\n"},
        {"2)", {}, true, "2", "syntax error\n"},
        {"1\n", {}, true, "1", "syntax error\n"},
        {"2+3 4", {}, true, "5", "syntax error\n"},
        /* no complete expression: no result */
        {"(1", {}, false, "", "syntax error\n"},
        {"", {}, false, "", "syntax error\n"},
        {"2+", {}, false, "", "syntax error\n"},
        {"*2", {}, false, "", "syntax error\n"},
        {"_a", {}, false, "", "syntax error\n"},
        {"(4/0 5", {}, false, "", "divide by zero\nsyntax error\n"},
        {"\xe9", {}, false, "", "syntax error\n"},
    };
    for (const Case &c : cases) {
        set_options(c.opts);
        /* an earlier result must never stand in for a failed one */
        ASSERT_TRUE(fw_evaluate("99", nullptr));
        // No expression can produce this word, so finding it afterwards proves that a failed
        // evaluation left the caller's string alone.
        std::string result = "unset";
        bool made = false;
        // Messages go to descriptor 2, so the call runs inside the capture and hands its return
        // value out through the reference.
        std::string err = capture_fd(2, [&] { made = fw_evaluate(c.expr, &result); });
        EXPECT_EQ(made, c.made) << c.expr;
        if (c.made)
            EXPECT_EQ(result, c.result) << c.expr;
        else
            EXPECT_EQ(result, "unset") << c.expr;
        EXPECT_EQ(err, c.err) << c.expr;
    }
    clear_options();
}

TEST(CodeEvaluator, TokensAndDeepNesting)
{
    // The global owns a heap string: the old one is freed before it is replaced, and the new one
    // must come from strdup so that it can be freed in turn. The scan is started after the
    // assignment and before the first yylex call.
    free(eval_string);
    eval_string = strdup("ab_-9 12.5 ( + }");
    eval_scan_start();
    // Digits, underscores and hyphens all continue a name, so this is one token and not a
    // subtraction. Its text is checked before the next yylex call because yylval is shared by all
    // tokens.
    EXPECT_EQ(yylex(), VAR);
    EXPECT_STREQ(yylval.name, "ab_-9");
    EXPECT_EQ(yylex(), NUMBER);
    EXPECT_EQ(yylval.val, 12.5);
    EXPECT_EQ(yylex(), '(');
    EXPECT_EQ(yylex(), '+');
    // The closing brace yields 0, which a yacc parser takes as the end of input. This lets an
    // expression stop at the brace that closes it in a printer code.
    EXPECT_EQ(yylex(), 0);
    EXPECT_EQ(yywrap(), 1);

    /* the parser stacks are bounded: no crash on deep nesting */
    std::string deep = std::string(20000, '(') + "1" + std::string(20000, ')');
    // Starting from true makes the later check meaningful: the false has to come from the call.
    bool made = true;
    std::string err = capture_fd(2, [&] { made = fw_evaluate(deep.c_str(), nullptr); });
    EXPECT_FALSE(made);
    EXPECT_EQ(err, "yacc stack overflow\n");
    // The stack limit must still leave room for 500 levels. The factor after the last parenthesis
    // shows that parsing went on past the nesting, since 2*3 gives 6.
    std::string nested = std::string(500, '(') + "2" + std::string(500, ')') + "*3";
    std::string result;
    EXPECT_TRUE(fw_evaluate(nested.c_str(), &result));
    EXPECT_EQ(result, "6");
    /* the marker of a failed evaluation does not reach the next one */
    set_options({{"pcl_pitch", "16.67"}});
    // The parser has already read the 16.67 name when the missing parenthesis makes it fail. If
    // that state survived, the plain 2 evaluated next would come out as 16.67.
    capture_fd(2, [] { fw_evaluate("(pcl_pitch", nullptr); });
    EXPECT_TRUE(fw_evaluate("2", &result));
    EXPECT_EQ(result, "2");
    clear_options();
}

namespace {

// The default is an index counted from zero: with the choices letter and a4, def 1 means a4. An
// index past the end, such as 5 for a list of one, means that the list has no default.
pdd::ListRecord list(const std::string &tag, std::vector<pdd::ListItemRecord> items,
                     int def = 0)
{
    pdd::ListRecord r;
    r.tag = tag;
    r.label = tag;
    r.defaultItem = def;
    r.items = std::move(items);
    return r;
}

// The value fills both the first and the third field, and the code fills the fourth. The
// initialiser goes by position, so the order must match the record.
pdd::ListItemRecord item(const std::string &value, const std::string &code)
{
    return {value, "", value, code, ""};
}

// The range is in units of the last decimal place: 44 to 9999 with two places means 0.44 to 99.99.
// Type 1 turns the value into a one-byte escape and type 0 inserts it as text. The lower bound
// also serves as the default.
pdd::NumberRecord number(const std::string &tag, const std::string &code, int type, int lo,
                         int hi, int places = 0)
{
    pdd::NumberRecord r;
    r.tag = tag;
    r.printer_code = code;
    r.number_type = type;
    r.min_range = lo;
    r.max_range = hi;
    r.default_number = lo;
    r.decimal_place = places;
    return r;
}

// The fixed STRCODE is a marker. Lookups of string options are expected not to return it, so its
// appearance in a result would show that the option's own code had been used.
pdd::StringRecord text(const std::string &tag, int valid_type, int max_len,
                       const std::string &include = "", const std::string &exclude = "")
{
    pdd::StringRecord r;
    r.tag = tag;
    r.valid_type = valid_type;
    r.maximum_length = max_len;
    r.include_set = include;
    r.exclude_set = exclude;
    r.p_code = "STRCODE";
    return r;
}

/* One definition with an option of every kind the lookups meet. */
class CodeLookup : public ::testing::Test {
protected:
    // Builds the definition as bytes and reads it back through the parser, so lookups run on a
    // parsed tree. The gates and the option store are process-wide and have to be reset before
    // each test.
    void SetUp() override
    {
        reset_gates();
        clear_options();
        // Each block string has a text of its own, so returning the string of the wrong kind
        // cannot pass the block checks.
        pdd::PddRecord pcl;
        pcl.tag = "pcl";
        pcl.init_sequence = "pcl_jobname,pcl_copies";
        pcl.banner_init_sequence = "pcl_user";
        pcl.ds_init_string = "${27}E";
        pcl.ds_end_string = "END";
        pcl.string1 = "S1";
        pcl.string2 = "S2";
        pcl.string3 = "S3";
        pdd::DddRecord dev;
        dev.tag = "dev";
        dev.Transport = "wirefeed";
        pdd::PddBuilder b;
        // Several codes are built for edge cases: pcl_bad holds a failing, a good and an unclosed
        // expression, pcl_pin repeats one expression without a gap, and pcl_count uses an
        // expression twice.
        b.add(list("pcl_jobname", {item("on", "@PJL SET JOBNAME = "), item("off", "none")}))
            .add(list("pcl_user", {item("plain", "@PJL SET USERNAME = "),
                                   item("info", "@PJL SET USERNAME AND LJOBINFO")}))
            .add(list("ps_fax_page", {item("on", "FAXON"), item("off", "FAXOFF")}))
            .add(text("ps_fax_no", 1, 20))
            .add(text("forms_style_name", 2, 20))
            .add(list("pcl_color_correction", {item("manual", "CCM"), item("auto", "CCA")}))
            .add(list("pcl_rgb_image", {item("a", "RGB")}))
            .add(list("pcl_manual_balance", {item("yes", "MB"), item("no", "MBN")}))
            .add(list("pcl_balance_cyan", {item("a", "CY")}))
            .add(list("pcl_gray_correction", {item("no", "GN"), item("yes", "GY")}))
            .add(list("pcl_brightness", {item("a", "BR")}))
            .add(list("pcl_paper", {item("letter", "${27}&l2A"), item("a4", "${27}&l26A")}, 1))
            .add(list("pcl_tray", {item("1", "T1")}, 5))
            .add(list("pcl_pin", {item("on", "@PJL PIN=$${pcl_pin_no}$${pcl_pin_no} $${pcl_x}")}))
            .add(list("pcl_bad", {item("on", "A$${(}B$${2*3}C$${1")}))
            .add(number("pcl_copies", "$${pcl_copies}", 1, 1, 999))
            .add(number("pcl_count", "${27}&l$${pcl_count*2}X$${pcl_count*2}", 0, 1, 99))
            .add(number("pcl_pitch", "${27}(s$${pcl_pitch}H", 0, 44, 9999, 2))
            .add(number("pcl_offset", "O", 0, -50, 50))
            .add(pcl)
            .add(dev);
        // This buffer ends with SetUp while the tests go on using the tree, so the tree must not
        // point into it.
        std::string bytes = b.bytes();
        top = read_parsed_node_data(reinterpret_cast<const unsigned char *>(bytes.data()),
                                    bytes.size());
        ASSERT_NE(top, nullptr);
        menu = static_cast<MenuNode *>(top->node);
    }
    // The order matters: the menu is freed first, then its pointer in top is cleared so that
    // freeing top does not reach the released menu again.
    void TearDown() override
    {
        freeMenuNode(menu, 0);
        top->node = nullptr;
        freeNodePtr(top, 0);
        clear_options();
        reset_gates();
    }

    /* The finished code of a key with the queue value the store holds. */
    std::string code(const char *key, const char *title = "\"Report\"",
                     const char *user = "\"ann\"", const char *host = "\"hostA\"")
    {
        // A key that is not in the store is passed as null, which differs from an option holding
        // an empty string. The default title, user and host carry their own quotes, and those
        // quotes end up in the PJL line.
        const char *value = find_option(key) ? option_value(key) : nullptr;
        // The caller owns the returned string and frees it. A missing code becomes the text
        // <null>, so every expectation can be a plain string comparison, and free accepts the
        // null.
        char *c = get_printer_code(key, value, top, BLOCK_NONE, title, user, host);
        std::string s = c ? c : "<null>";
        free(c);
        return s;
    }
    // Asks for one of the strings of the pcl block itself, selected by kind. No option value or
    // job text takes part.
    std::string block(int kind)
    {
        char *c = get_printer_code("pcl", nullptr, top, kind, nullptr, nullptr, nullptr);
        std::string s = c ? c : "<null>";
        free(c);
        return s;
    }

    // Owns the tree. The menu member below points at the same node that top->node holds.
    NodePtr *top = nullptr;
    MenuNode *menu = nullptr;
};

} // namespace

// The job text is appended to the choice's code, followed by ${10} still in escaped form. The code
// "none" means no command at all, whereas an empty or null title still gives the command with
// nothing after the equals sign.
TEST_F(CodeLookup, JobCommandsOfListChoices)
{
    option_add("pcl_jobname", "on");
    EXPECT_EQ(code("pcl_jobname"), "@PJL SET JOBNAME = \"Report\"${10}");
    EXPECT_EQ(code("pcl_jobname", ""), "@PJL SET JOBNAME = ${10}");
    EXPECT_EQ(code("pcl_jobname", nullptr), "@PJL SET JOBNAME = ${10}");
    option_change("pcl_jobname", "off");
    EXPECT_EQ(code("pcl_jobname"), "<null>");

    option_add("pcl_user", "plain");
    EXPECT_EQ(code("pcl_user"), "@PJL SET USERNAME = \"ann\"${10}");
    // The info choice expands into two PJL lines, the second carrying both user and host.
    option_change("pcl_user", "info");
    EXPECT_EQ(code("pcl_user"), "@PJL SET USERNAME = \"ann\"${10}"
                                "@PJL LJOBINFO USERID = \"ann\" HOSTID = \"hostA\"${10}");
    // Without a host the second line cannot be built, and the choice's code comes back unexpanded.
    EXPECT_EQ(code("pcl_user", "\"ann\"", "\"ann\"", nullptr), "@PJL SET USERNAME AND LJOBINFO");

    /* the same lookup twice gives the same code */
    EXPECT_EQ(code("pcl_user"), code("pcl_user"));
    EXPECT_EQ(code("pcl_nothing"), "<null>");
}

// Most results are decoded with pcode_bytes before comparison, because what matters is the bytes
// sent: text that looks like an escape has to survive decoding as the same characters.
TEST_F(CodeLookup, JobTextsGoInLiterally)
{
    option_add("pcl_jobname", "on");
    /* escapes and expressions in a title are not read; quotes and control
     * bytes cannot end the PJL line */
    std::string c = code("pcl_jobname", "\"a${27}E$${pcl_copies}\"\r\n@PJL x\"");
    // The outer quotes stay. The inner quote, the carriage return and the newline each become one
    // space, which gives the three spaces before @PJL.
    EXPECT_EQ(pcode_bytes(c.c_str()), "@PJL SET JOBNAME = \"a${27}E$${pcl_copies}   @PJL x\"\n");
    option_add("pcl_user", "info");
    // The delete byte counts as a control byte, so the two inner quotes and \x7f leave three
    // spaces after h.
    c = code("pcl_user", "", "\"${0}\"", "\"h\"\"\x7f\"");
    EXPECT_EQ(pcode_bytes(c.c_str()), "@PJL SET USERNAME = \"${0}\"\n"
                                      "@PJL LJOBINFO USERID = \"${0}\" HOSTID = \"h   \"\n");
    option_add("ps_fax_page", "on");
    // Called for its side effect: this lookup opens the fax gate, without which the number below
    // would give no code.
    code("ps_fax_page");
    option_add("ps_fax_no", "5\"${10}5");
    c = code("ps_fax_no");
    EXPECT_EQ(pcode_bytes(c.c_str()), "@PJL LFAX PHONENUMBER = \"5 ${10}5\" STATIONID = \"ann\"\n");
    /* an option value is not a quoted text: its own quotes are blanked too */
    option_change("ps_fax_no", "\"555\"");
    c = code("ps_fax_no");
    EXPECT_EQ(pcode_bytes(c.c_str()), "@PJL LFAX PHONENUMBER = \" 555 \" STATIONID = \"ann\"\n");
    option_add("forms_style_name", "F$${1}\x1b");
    EXPECT_EQ(pcode_bytes(code("forms_style_name").c_str()), "F$${1} ");
    option_change("forms_style_name", "\"Memo\"");
    EXPECT_EQ(pcode_bytes(code("forms_style_name").c_str()), " Memo ");
}

// Both options are in the store from the start, so the gate depends on the order of lookups and
// not on the options being set. Looking up the fax page returns no code of its own, even though
// its choice has one.
TEST_F(CodeLookup, FaxCodeNeedsTheFaxPageFirst)
{
    option_add("ps_fax_page", "on");
    option_add("ps_fax_no", "555");
    /* the fax number first: no code yet */
    EXPECT_EQ(code("ps_fax_no"), "<null>");
    EXPECT_EQ(code("ps_fax_page"), "<null>");
    EXPECT_EQ(code("ps_fax_no"), "@PJL LFAX PHONENUMBER = \"555\" STATIONID = \"ann\"${10}");
    // A null user still yields the command, with nothing after STATIONID.
    EXPECT_EQ(code("ps_fax_no", "", nullptr), "@PJL LFAX PHONENUMBER = \"555\" STATIONID = ${10}");
}

TEST_F(CodeLookup, ColourGatesOpenOnlyAfterTheirControl)
{
    // The steps share one gate state and must run in this order. RGB opens after the manual choice
    // and cyan after manual balance. Brightness works the other way round: it is available from
    // the start and stops once gray correction is "no".
    struct Step {
        const char *key, *value, *want;
    } steps[] = {
        {"pcl_rgb_image", "a", "<null>"},
        {"pcl_color_correction", "auto", "CCA"},
        {"pcl_rgb_image", "a", "<null>"},
        {"pcl_color_correction", "manual", "CCM"},
        {"pcl_rgb_image", "a", "RGB"},
        {"pcl_balance_cyan", "a", "<null>"},
        {"pcl_manual_balance", "yes", "MB"},
        {"pcl_balance_cyan", "a", "CY"},
        {"pcl_brightness", "a", "BR"},
        {"pcl_gray_correction", "yes", "GY"},
        {"pcl_brightness", "a", "BR"},
        {"pcl_gray_correction", "no", "GN"},
        {"pcl_brightness", "a", "<null>"},
        /* the gates are never closed again in a run */
        {"pcl_color_correction", "auto", "CCA"},
        {"pcl_rgb_image", "a", "RGB"},
    };
    for (const Step &s : steps) {
        // Most keys are not in the store yet, so this call has to add a missing option as well as
        // replace an existing one.
        option_change(s.key, s.value);
        EXPECT_EQ(code(s.key), s.want) << s.key << "=" << s.value;
    }
}

TEST_F(CodeLookup, ListDefaultsAndArithmetic)
{
    option_add("pcl_paper", "letter");
    EXPECT_EQ(code("pcl_paper"), "${27}&l2A");
    option_change("pcl_paper", "legal");
    EXPECT_EQ(code("pcl_paper"), "${27}&l26A"); /* the default choice */
    option_add("pcl_tray", "9");
    EXPECT_EQ(code("pcl_tray"), "<null>"); /* the list has no default */

    /* number type 1: the value as one byte; type 0: as text */
    option_add("pcl_copies", "3");
    // The lookup leaves the byte as the escape ${3}; it becomes the single byte 3 only when
    // decoded.
    EXPECT_EQ(code("pcl_copies"), "${3}");
    EXPECT_EQ(pcode_bytes(code("pcl_copies").c_str()), "\x03");
    option_add("pcl_count", "4");
    // Both expressions are evaluated separately, 4*2 each time, and the text between them is kept.
    EXPECT_EQ(code("pcl_count"), "${27}&l8X8");
    option_add("pcl_pitch", "16.67");
    EXPECT_EQ(code("pcl_pitch"), "${27}(s16.67H");

    /* pin numbers padded to four digits, each expression on its own */
    option_add("pcl_pin", "on");
    option_add("pcl_pin_no", "42");
    option_add("pcl_x", "7");
    // The pin 42 becomes 0042 at both places, while pcl_x stays an unpadded 7. A longer number
    // such as 12345 is not cut to four digits.
    EXPECT_EQ(code("pcl_pin"), "@PJL PIN=00420042 7");
    option_change("pcl_pin_no", "12345");
    EXPECT_EQ(code("pcl_pin"), "@PJL PIN=1234512345 7");

    /* a failed expression leaves nothing; an unclosed one stays text */
    option_add("pcl_bad", "on");
    // The lone parenthesis fails and leaves A directly before B, 2*3 becomes 6, and the unclosed
    // part is copied. One error line shows that the other pieces raised none.
    std::string err = capture_fd(2, [&] { EXPECT_EQ(code("pcl_bad"), "AB6C$${1"); });
    EXPECT_EQ(err, "syntax error\n");

    /* a replacement never forms a new expression that is evaluated again
     * (a definition in memory: a file cannot hold "$$$" in a text) */
    for (int i = 0; i < menu->no_of_items; i++)
        if (strcmp(menu->items[i].name, "pcl_copies") == 0) {
            // The node owns its code on the heap and the fixture frees it later, so the
            // replacement comes from strdup.
            auto *n = static_cast<NumberNode *>(menu->items[i].node);
            free(n->printer_code);
            n->printer_code = strdup("$$${pcl_copies}|$$${pcl_copies}");
        }
    // The first dollar is plain text and the rest becomes ${3}; joined, they look like the
    // expression $${3}. Scanning must continue after the inserted text, or this would be evaluated
    // once more.
    EXPECT_EQ(code("pcl_copies"), "$${3}|$${3}");
}

TEST_F(CodeLookup, BlockCodes)
{
    EXPECT_EQ(block(BLOCK_NONE), "<null>");
    EXPECT_EQ(block(BLOCK_DS_INIT), "${27}E");
    EXPECT_EQ(block(BLOCK_INIT_SEQUENCE), "pcl_jobname,pcl_copies");
    EXPECT_EQ(block(BLOCK_BANNER_INIT_SEQUENCE), "pcl_user");
    // The transport belongs to the device block, so pcl has none. The reverse holds for dev, which
    // has no init string.
    EXPECT_EQ(block(BLOCK_TRANSPORT), "<null>");
    EXPECT_EQ(block(BLOCK_DS_END), "END");
    EXPECT_EQ(block(BLOCK_STRING1), "S1");
    EXPECT_EQ(block(BLOCK_STRING2), "S2");
    EXPECT_EQ(block(BLOCK_STRING3), "S3");
    EXPECT_EQ(block(9), "<null>");
    char *t = get_printer_code("dev", nullptr, top, BLOCK_TRANSPORT, nullptr, nullptr, nullptr);
    EXPECT_STREQ(t, "wirefeed");
    free(t);
    EXPECT_EQ(get_printer_code("dev", nullptr, top, BLOCK_DS_INIT, nullptr, nullptr, nullptr),
              nullptr);

    // These results, like those of get_code below, are not freed here, unlike the strings from
    // get_printer_code.
    EXPECT_STREQ(get_init_block_info(menu, "pcl", BLOCK_DS_END, NODE_PDD), "END");
    EXPECT_STREQ(get_init_block_info(menu, "dev", BLOCK_TRANSPORT, NODE_DDD), "wirefeed");
    /* an item is read only as the block kind it is */
    EXPECT_EQ(get_init_block_info(menu, "pcl_paper", BLOCK_DS_END, NODE_PDD), nullptr);
    EXPECT_EQ(get_init_block_info(menu, "pcl", BLOCK_DS_END, NODE_DDD), nullptr);
    EXPECT_EQ(get_init_block_info(menu, "pcl", BLOCK_DS_END, NODE_MENU), nullptr);

    /* a string option's own code is never used */
    int is_number = 7, number_type = 7;
    EXPECT_EQ(get_code("ps_fax_no", "1", menu, BLOCK_NONE, &is_number, &number_type, nullptr,
                       nullptr, nullptr),
              nullptr);
    EXPECT_EQ(is_number, 7);
    /* the form name's code is its value; without one there is none */
    EXPECT_STREQ(get_code("forms_style_name", "Memo", menu, BLOCK_NONE, &is_number,
                          &number_type, nullptr, nullptr, nullptr),
                 "Memo");
    EXPECT_EQ(get_code("forms_style_name", nullptr, menu, BLOCK_NONE, &is_number, &number_type,
                       nullptr, nullptr, nullptr),
              nullptr);
    // A number option fills both outputs: the flag becomes 1 and the type is copied from its
    // record, here also 1.
    EXPECT_NE(get_code("pcl_copies", "1", menu, BLOCK_NONE, &is_number, &number_type, nullptr,
                       nullptr, nullptr),
              nullptr);
    EXPECT_EQ(is_number, 1);
    EXPECT_EQ(number_type, 1);
}

// A return of 0 accepts the override and -1 refuses it, also when the message names a replacement
// value. Range errors print a message; an unknown choice, a bad character or an overlong text is
// refused silently.
TEST_F(CodeLookup, OverrideChecks)
{
    // With two decimal places 0.43 counts as 43, below the minimum of 44, and 16.675 has one digit
    // too many. The text abc reads as 0 and is too small. Twenty nines exceed a 64-bit integer and
    // must still be reported as too large. An empty text suits a string option but matches no list
    // choice.
    struct Case {
        const char *key, *value;
        int want;
        std::string msg;
    } cases[] = {
        {"pcl_paper", "a4", 0, ""},
        {"pcl_paper", "A4", -1, ""},
        {"pcl_paper", "", -1, ""},
        {"pcl_copies", "3", 0, ""},
        {"pcl_copies", "999", 0, ""},
        {"pcl_copies", "1000", -1,
         "The number is too large.\nUsing largest possible value instead: 999\n"},
        {"pcl_copies", "0", -1,
         "The number is too small.\nUsing the smallest possible value instead: 1\n"},
        {"pcl_copies", "abc", -1,
         "The number is too small.\nUsing the smallest possible value instead: 1\n"},
        {"pcl_copies", "99999999999999999999", -1,
         "The number is too large.\nUsing largest possible value instead: 999\n"},
        {"pcl_offset", "-51", -1,
         "The number is too small.\nUsing the smallest possible value instead: -50\n"},
        {"pcl_offset", "-50", 0, ""},
        {"pcl_pitch", "16.67", 0, ""},
        {"pcl_pitch", "0.43", -1,
         "The number is too small.\nUsing the smallest possible value instead: 0.44\n"},
        {"pcl_pitch", "16.675", -1, ""},
        {"ps_fax_no", "5551234", 0, ""},
        {"ps_fax_no", "555-1234", -1, ""},
        {"ps_fax_no", "", 0, ""},
        {"ps_fax_no", "123456789012345678901", -1, ""},
        {"forms_style_name", "Memo", 0, ""},
        {"pcl", "x", -1, ""},
        {"dev", "x", -1, ""},
        {"pcl_nothing", "x", -1, ""},
    };
    for (const Case &c : cases) {
        int got = 0;
        // The message stream is a global, pointed at the captured file just for this call and
        // cleared before the capture ends, so no later message goes to a stream that is gone.
        std::string msg = capture_stream([&](FILE *f) {
            qd_message_stream = f;
            got = verify_value(c.key, c.value, menu);
            qd_message_stream = nullptr;
        });
        EXPECT_EQ(got, c.want) << c.key << "=" << c.value;
        EXPECT_EQ(msg, c.msg) << c.key << "=" << c.value;
    }
}
