/* Value checks of string and number options. */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "node_fixtures.h"

namespace {

NumberNode *number(int lo, int hi, int places = 0, int def = -100000)
{
    return createNumberNode("N", "d", "n", "h", nullptr, def == -100000 ? lo : def, places, lo,
                            hi, nullptr, "C", 0);
}

} // namespace

// An exclude hit wins over the type, so '5' fails with type 1 while '4' passes, and 'x' fails even
// with 1 + 2 + 4 + 8 + 16 = 31. An include hit is enough by itself, as '-' passes with type 0. The
// last row keeps character 0 from matching the terminator of the include text.
TEST(ValidChar, ClassesAndSets)
{
    struct Case {
        // Where plain char is signed, '\xe9' arrives here as 233 - 256 = -23 and must still match
        // the same byte in the include text.
        int c, type;
        const char *include, *exclude;
        int want;
    } cases[] = {
        {'5', 1, nullptr, "5", 0},
        {'4', 1, nullptr, "5", 1},
        {'-', 0, "-", nullptr, 1},
        {'a', 0, "-", nullptr, 0},
        {'a', 2, nullptr, nullptr, 1},
        {'Z', 1, nullptr, nullptr, 0},
        {' ', 4, nullptr, nullptr, 1},
        {'\t', 4, nullptr, nullptr, 1},
        {'!', 8, nullptr, nullptr, 1},
        {'a', 8, nullptr, nullptr, 0},
        {'\x01', 16, nullptr, nullptr, 1},
        {'\x7f', 16, nullptr, nullptr, 1},
        {'x', 31, nullptr, "x", 0},
        {'\xe9', 31, nullptr, nullptr, 0}, /* above 127: no class */
        {'\xe9', 0, "\xe9", nullptr, 1},
        {0, 0, "a", nullptr, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isValidChar(c.c, c.type, c.include, c.exclude), c.want)
            << c.c << " type " << c.type;
}

// A number out of range is replaced by the nearer bound, in current and in value_string; an
// accepted one keeps its text as typed. Too many decimals are refused without a message and the
// option keeps what it had. The long texts guard against wrapping: 4294967297 is 2^32 + 1 and
// -4294967295 is -2^32 + 1, and both would become a valid 1 in 32 bits.
TEST(ValidateResult, NumbersAgainstTheirRange)
{
    struct Case {
        int lo, hi, places;
        const char *text;
        int want;
        const char *msg;
        int current;
        const char *value_string;
    } cases[] = {
        {1, 10, 0, "7", 1, "", 7, "7"},
        {1, 10, 0, "11", 0,
         "The number is too large.\nUsing largest possible value instead: 10\n", 10, "10"},
        {1, 10, 0, "0", 0,
         "The number is too small.\nUsing the smallest possible value instead: 1\n", 1, "1"},
        {1, 10, 0, "abc", 0,
         "The number is too small.\nUsing the smallest possible value instead: 1\n", 1, "1"},
        {1, 10, 0, "  +8x", 1, "", 8, "  +8x"},
        {1, 10, 0, "0007", 1, "", 7, "0007"}, /* longer than the width: kept whole */
        {1, 10, 0, "4294967297", 0,
         "The number is too large.\nUsing largest possible value instead: 10\n", 10, "10"},
        {1, 10, 0, "-4294967295", 0,
         "The number is too small.\nUsing the smallest possible value instead: 1\n", 1, "1"},
        {-20, -5, 0, "-30", 0,
         "The number is too small.\nUsing the smallest possible value instead: -20\n", -20,
         "-20"},
        {-20, -5, 0, "-7", 1, "", -7, "-7"},
        {1, 10, 0, "2.5", 0, "", 1, "1"}, /* decimals the option does not have */
        /* two places: values in hundredths */
        {100, 1000, 2, "2.5", 1, "", 250, "2.5"},
        {100, 1000, 2, "10.01", 0,
         "The number is too large.\nUsing largest possible value instead: 10.00\n", 1000,
         "10.00"},
        {105, 1000, 2, "1", 0,
         "The number is too small.\nUsing the smallest possible value instead: 1.05\n", 105,
         "1.05"},
        {-1005, 0, 2, "-11", 0,
         "The number is too small.\nUsing the smallest possible value instead: -10.05\n", -1005,
         "-10.05"},
        {100, 1000, 2, "2.505", 0, "", 100, "1.00"},
    };
    for (const Case &c : cases) {
        NumberNode *n = number(c.lo, c.hi, c.places);
        ASSERT_NE(n, nullptr);
        // Options with decimals get their text form before the check: 100 with two places reads
        // "1.00", which the row "2.505" still expects after its refusal.
        if (c.places)
            numberToString(n);
        int got = -9;
        std::string msg = messages([&] { got = validateResultString(n, NODE_NUMBER, c.text); });
        EXPECT_EQ(got, c.want) << c.text;
        EXPECT_EQ(msg, c.msg) << c.text;
        EXPECT_EQ(n->current, c.current) << c.text;
        EXPECT_STREQ(n->value_string, c.value_string) << c.text;
        freeNumberNode(n);
    }
}

// The limit here is 5 characters. "hello!" has six and is refused, but unlike a number it is not
// replaced: the text stored before stays. An empty text is a valid value.
TEST(ValidateResult, StringsFitTheirMaximumLength)
{
    StringNode *s = createStringNode("T", "d", "t", "h", nullptr, "ab", 2, nullptr, nullptr, 5,
                                     nullptr, "P");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(validateResultString(s, NODE_STRING, "hello"), 1);
    EXPECT_STREQ(s->current_value, "hello");
    EXPECT_EQ(validateResultString(s, NODE_STRING, "hello!"), 0);
    EXPECT_STREQ(s->current_value, "hello");
    EXPECT_EQ(validateResultString(s, NODE_STRING, ""), 1);
    EXPECT_STREQ(s->current_value, "");
    freeStringNode(s);
}

TEST(ValidateResult, NumberTextsAndHelpers)
{
    struct Case {
        // The value is a long because 4000000000 does not fit a 32-bit int. The rows also need
        // zeros filled in after the point (7 with three places is 0.007) and a single leading
        // sign.
        long value;
        int places;
        const char *want;
    } cases[] = {
        {4000000000L, 0, "4000000000"}, {-5, 0, "-5"}, {105, 2, "1.05"}, {150, 2, "1.50"},
        {-105, 2, "-1.05"},             {7, 3, "0.007"}, {0, 1, "0.0"},
    };
    for (const Case &c : cases) {
        char *t = longPlusDecToString(c.value, c.places);
        EXPECT_STREQ(t, c.want) << c.value;
        // The text is on the heap and belongs to the caller.
        free(t);
    }
    EXPECT_EQ(power(10, 3), 1000);
    EXPECT_EQ(power(7, 0), 1);
    EXPECT_EQ(power(7, -2), 1);
    EXPECT_STREQ(getDecimalChar(), ".");
    // This compares the two pointers, not their texts: repeated calls hand out the same storage.
    EXPECT_EQ(getDecimalChar(), getDecimalChar());

    // With one decimal place the bounds count tenths, so 1 to 10 means 0.1 to 1.0. That puts
    // "0.05" below the range (-1), "1.1" above it (1) and "0.5" inside (0).
    NumberNode *n = number(1, 10, 1);
    EXPECT_EQ(stripDecimal("1.5", n), 1);
    EXPECT_EQ(stripDecimal("1.55", n), 0);
    EXPECT_EQ(stripDecimal("15", n), 1);
    EXPECT_EQ(stripDecimal("1", nullptr), 0);
    EXPECT_EQ(isValidNumber("0.05", n), -1);
    EXPECT_EQ(isValidNumber("1.1", n), 1);
    EXPECT_EQ(isValidNumber("0.5", n), 0);
    freeNumberNode(n);
}

namespace {

int refuse_all(char *) { return 0; }

} // namespace

TEST(ValidationFunctions, EmptyTablePassesEveryName)
{
    // The string option names a function that the table does not hold yet, and the number option
    // names none.
    StringNode *s = createStringNode("T", "d", "t", "h", nullptr, "ab", 2, nullptr, nullptr, 5,
                                     "valid_ip()", "P");
    NumberNode *n = createNumberNode("N", "d", "n", "h", nullptr, 1, 0, 1, 9, nullptr, "C", 0);
    EXPECT_EQ(findValidFunct("valid_ip()"), nullptr);
    EXPECT_EQ(findValidFunct(nullptr), nullptr); /* the first empty slot has no function */
    EXPECT_EQ(validateValidationFunctions(s, NODE_STRING), 1);
    EXPECT_EQ(validateValidationFunctions(n, NODE_NUMBER), 1);

    /* a function in the table decides on the stored value */
    ValidFunct *table = getValidFunctArray();
    char name[] = "valid_ip()";
    // Slot 3 is filled while slot 0 is still empty, so the search has to go on past empty slots.
    // The table keeps a pointer to the local array.
    table[3].name = name;
    table[3].funct = refuse_all;
    EXPECT_EQ(findValidFunct("valid_ip()"), &refuse_all);
    EXPECT_EQ(validateValidationFunctions(s, NODE_STRING), 0);
    EXPECT_EQ(validateValidationFunctions(n, NODE_NUMBER), 1);
    // The table outlives this test and name does not, so the slot must be emptied again before
    // returning.
    table[3].name = nullptr;
    table[3].funct = nullptr;
    freeStringNode(s);
    freeNumberNode(n);
}
