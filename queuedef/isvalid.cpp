/* Checks of option values against their string and number nodes. */
#include "queuedef/isvalid.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

/* The validation function table; every slot starts empty. */
ValidFunct valid_functs[QD_VALID_FUNCT_SLOTS];

const char decimal_separator[] = ".";
const char *decimal_char = nullptr;

const char too_small[] = "The number is too small.\nUsing the smallest possible value instead: %s\n";
const char too_large[] = "The number is too large.\nUsing largest possible value instead: %s\n";

/* Classes of the POSIX locale, 7-bit characters only: a byte above 127
 * belongs to no class and is allowed only by the include set. */
bool in_class(unsigned char c, int valid_type)
{
    if (c > 127)
        return false;
    if ((valid_type & QD_VALID_DIGIT) && c >= '0' && c <= '9')
        return true;
    if ((valid_type & QD_VALID_ALPHA) && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
        return true;
    if ((valid_type & QD_VALID_SPACE) && (c == ' ' || (c >= '\t' && c <= '\r')))
        return true;
    if ((valid_type & QD_VALID_PUNCT) && c > ' ' && c < 127 &&
        !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
        return true;
    if ((valid_type & QD_VALID_CNTRL) && (c < ' ' || c == 127))
        return true;
    return false;
}

bool in_set(unsigned char c, const char *set)
{
    return c && set && strchr(set, c);
}

/* Largest magnitude a number text is read to; beyond it every value is
 * out of any node's range, and nothing wraps. */
const long long read_cap = 1000000000000000000LL;

/*
 * The value of a number text in units of the node's last decimal place:
 * leading blanks skipped, an optional sign, the digits of the whole part
 * and, after the separator, up to decimal_place digits of the fraction
 * (padded with zeros).  Reading stops at the first other character, so an
 * empty or non-numeric text reads as 0.
 */
long long read_digit(long long v, int digit)
{
    return v >= read_cap / 10 ? read_cap : v * 10 + digit;
}

long long read_scaled(const char *text, int decimal_place)
{
    const char *p = text ? text : "";
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        p++;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        p++;
    long long v = 0;
    for (; *p >= '0' && *p <= '9'; p++)
        v = read_digit(v, *p - '0');
    int places = decimal_place > 0 ? (decimal_place > 18 ? 18 : decimal_place) : 0;
    int taken = 0;
    if (places && *p == *getDecimalChar())
        for (p++; taken < places && *p >= '0' && *p <= '9'; p++, taken++)
            v = read_digit(v, *p - '0');
    for (; taken < places; taken++)
        v = read_digit(v, 0);
    return negative ? -v : v;
}

/* Replace an owned text of the node by a copy of the given one. */
void set_text(char *&field, const std::string &text)
{
    char *copy = dupstr(text.c_str());
    if (!copy)
        return;
    Free(field);
    field = copy;
}

} // namespace

/* Whether a character may stand in a string option's value. */
int isValidChar(int c, int valid_type, const char *includeCharSet, const char *excludeCharSet)
{
    unsigned char uc = static_cast<unsigned char>(c);
    bool ok = in_class(uc, valid_type) || in_set(uc, includeCharSet);
    if (in_set(uc, excludeCharSet))
        ok = false;
    return ok ? 1 : 0;
}

/*
 * Store a value in its node.  A string value must fit the option's
 * maximum length; a number value is checked against the range and a value
 * outside it leaves the node at the nearer bound with a message.
 */
int validateResultString(void *node, int kind, const char *value)
{
    if (!node)
        return 0;
    const char *text = value ? value : "";
    if (kind == NODE_STRING) {
        StringNode *s = static_cast<StringNode *>(node);
        size_t len = strlen(text);
        if (!s->current_value || s->maximum_length < 0 ||
            len > static_cast<size_t>(s->maximum_length))
            return 0;
        memcpy(s->current_value, text, len + 1);
        return 1;
    }
    NumberNode *n = static_cast<NumberNode *>(node);
    if (!stripDecimal(text, n))
        return 0;
    int where = isValidNumber(text, n);
    if (where != 0) {
        n->current = where < 0 ? n->min_range : n->max_range;
        numberToString(n);
        fprintf(qd_messages(), where < 0 ? too_small : too_large, n->value_string);
        return 0;
    }
    set_text(n->value_string, text);
    numberToLong(n);
    return 1;
}

/* Run the node's named validation function on its stored value. */
int validateValidationFunctions(void *node, int kind)
{
    if (!node)
        return 1;
    const char *name;
    char *value;
    if (kind == NODE_STRING) {
        StringNode *s = static_cast<StringNode *>(node);
        name = s->validation_function;
        value = s->current_value;
    } else {
        NumberNode *n = static_cast<NumberNode *>(node);
        name = n->validation_function;
        value = n->value_string;
    }
    int (*f)(char *) = findValidFunct(name);
    if (!f)
        return 1;
    char empty[1] = "";
    return f(value ? value : empty);
}

/* Where a number text lies against the node's range. */
int isValidNumber(const char *value, NumberNode *node)
{
    if (!node)
        return 0;
    long long v = read_scaled(value, node->decimal_place);
    if (v < node->min_range)
        return -1;
    if (v > node->max_range)
        return 1;
    return 0;
}

/* 0 when the text has more characters after its separator than the node
 * has decimal places. */
int stripDecimal(const char *value, NumberNode *node)
{
    if (!node)
        return 0;
    const char *sep = strchr(value ? value : "", *getDecimalChar());
    size_t count = sep ? strlen(sep + 1) : 0;
    return count > static_cast<size_t>(node->decimal_place < 0 ? 0 : node->decimal_place) ? 0 : 1;
}

/* current from value_string, held to the int range. */
void numberToLong(NumberNode *node)
{
    if (!node)
        return;
    long long v = read_scaled(node->value_string, node->decimal_place);
    node->current = static_cast<int>(v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : v);
}

/* value_string from current, signed, with its decimals. */
void numberToString(NumberNode *node)
{
    if (!node)
        return;
    char *text = longPlusDecToString(node->current, node->decimal_place);
    if (!text)
        return;
    Free(node->value_string);
    node->value_string = text;
}

/* The value as whole part, separator and a fraction of decimal_place
 * digits; negative values keep their sign. */
char *longPlusDecToString(long value, int decimal_place)
{
    char buf[100];
    int places = decimal_place > 18 ? 18 : decimal_place;
    if (places <= 0) {
        snprintf(buf, sizeof buf, "%ld", value);
    } else {
        unsigned long long mag = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                           : static_cast<unsigned long long>(value);
        unsigned long long scale = static_cast<unsigned long long>(power(10, places));
        snprintf(buf, sizeof buf, "%s%llu%s%0*llu", value < 0 ? "-" : "", mag / scale,
                 getDecimalChar(), places, mag % scale);
    }
    return dupstr(buf);
}

/* The function of the first slot whose name equals the given one. */
int (*findValidFunct(const char *name))(char *)
{
    for (ValidFunct &slot : valid_functs)
        if (cmpstr(slot.name, name) == 0)
            return slot.funct;
    return nullptr;
}

ValidFunct *getValidFunctArray()
{
    return valid_functs;
}

const char *getDecimalChar()
{
    if (!decimal_char)
        decimal_char = decimal_separator;
    return decimal_char;
}

/* base to the exponent by repeated multiplication; 1 for an exponent of
 * 0 or less. */
long power(long base, int exponent)
{
    /* unsigned arithmetic: a result too large for long wraps, it does
     * not overflow */
    unsigned long r = 1;
    for (int i = 0; i < exponent; i++)
        r *= static_cast<unsigned long>(base);
    return static_cast<long>(r);
}
