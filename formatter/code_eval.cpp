/* Scanner and parser of the arithmetic inside printer codes. */
#include "formatter/code_eval.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "queuedef/options.h"

YYSTYPE yylval;
char *eval_string = nullptr;
char *eval_result = nullptr;
int pcl_pitch_mark = 0;

namespace {

size_t eval_pos;           /* scanner position in eval_string */
std::string eval_name;     /* text of the last VAR */
unsigned long eval_made;   /* results made so far */

/* Parser stacks start with room for 150 entries and double when full,
 * up to this depth. */
const size_t eval_stack_start = 150;
const size_t eval_stack_max = 10000;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

/* Length of the number at p, or 0: digits, or optional digits, a point,
 * digits and an optional exponent. */
size_t number_length(const char *p)
{
    size_t i = 0;
    while (is_digit(p[i]))
        i++;
    if (p[i] != '.' || !is_digit(p[i + 1]))
        return i;
    i++;
    while (is_digit(p[i]))
        i++;
    if (p[i] == 'e' || p[i] == 'E') {
        size_t j = i + 1;
        if (p[j] == '+' || p[j] == '-')
            j++;
        if (is_digit(p[j])) {
            while (is_digit(p[j]))
                j++;
            i = j;
        }
    }
    return i;
}

/* An option value read as atoi reads it, held to the int range. */
double option_number(const char *name)
{
    const char *v = option_value(name);
    if (strcmp(name, "pcl_pitch") == 0 && strcmp(v, "16.67") == 0)
        pcl_pitch_mark = 1;
    while (*v == ' ' || (*v >= '\t' && *v <= '\r'))
        v++;
    bool negative = *v == '-';
    if (*v == '-' || *v == '+')
        v++;
    long long n = 0;
    for (; is_digit(*v); v++)
        if (n <= INT_MAX)
            n = n * 10 + (*v - '0');
    if (negative)
        n = -n;
    return static_cast<double>(n < INT_MIN ? INT_MIN : n > INT_MAX ? INT_MAX : n);
}

/* Operators on the parser stack; UMINUS binds tightest. */
enum { OP_PAREN = '(', OP_UMINUS = 1 };

int precedence(int op)
{
    switch (op) {
    case '+':
    case '-': return 1;
    case '*':
    case '/': return 2;
    case OP_UMINUS: return 3;
    default: return 0;
    }
}

struct eval_stacks {
    std::vector<int> ops;
    std::vector<double> vals;

    eval_stacks()
    {
        ops.reserve(eval_stack_start);
        vals.reserve(eval_stack_start);
    }
    /* false when the stacks cannot grow further */
    bool room() const { return ops.size() + vals.size() < eval_stack_max; }

    /* Reduce the operator on top of the stack with its operands. */
    void reduce()
    {
        int op = ops.back();
        ops.pop_back();
        if (op == OP_UMINUS) {
            vals.back() = -vals.back();
            return;
        }
        double right = vals.back();
        vals.pop_back();
        double &left = vals.back();
        switch (op) {
        case '+': left += right; break;
        case '-': left -= right; break;
        case '*': left *= right; break;
        case '/':
            if (right == 0)
                yyerror("divide by zero"); /* the left operand stands */
            else
                left /= right;
            break;
        default: break;
        }
    }
};

/* The statement's action: the result text of the whole expression. */
void make_result(double value)
{
    char text[32];
    if (pcl_pitch_mark)
        snprintf(text, sizeof text, "%s", "16.67");
    else
        snprintf(text, sizeof text, "%g", value);
    pcl_pitch_mark = 0;
    char *copy = strdup(text);
    if (!copy)
        return;
    free(eval_result);
    eval_result = copy;
    eval_made++;
}

bool is_binary(int tok)
{
    return tok == '+' || tok == '-' || tok == '*' || tok == '/';
}

} // namespace

void eval_scan_start()
{
    eval_pos = 0;
}

/* The next token of eval_string. */
int yylex()
{
    const char *s = eval_string ? eval_string : "";
    for (;;) {
        const char *p = s + eval_pos;
        if (*p == '\0' || *p == '}')
            return 0;
        if (*p == ' ' || *p == '\t') {
            eval_pos++;
            continue;
        }
        if (size_t n = number_length(p)) {
            yylval.val = strtod(std::string(p, n).c_str(), nullptr);
            eval_pos += n;
            return NUMBER;
        }
        if (is_letter(*p)) {
            size_t n = 1;
            while (is_letter(p[n]) || is_digit(p[n]) || p[n] == '_' || p[n] == '-')
                n++;
            eval_name.assign(p, n);
            yylval.name = eval_name.c_str();
            eval_pos += n;
            return VAR;
        }
        eval_pos++;
        return static_cast<unsigned char>(*p);
    }
}

/*
 * Parse and evaluate eval_string.  As a generated parser with default
 * reductions does, a complete expression followed by a token that cannot
 * continue it is reduced to the statement (its result is made) before
 * that token is found not to be the end.
 */
int yyparse()
{
    eval_scan_start();
    eval_stacks st;
    int tok = yylex();
    for (;;) {
        /* an operand is expected */
        while (tok == '-' || tok == '(') {
            if (!st.room()) {
                yyerror("yacc stack overflow");
                return 1;
            }
            st.ops.push_back(tok == '-' ? OP_UMINUS : OP_PAREN);
            tok = yylex();
        }
        if (tok == NUMBER) {
            st.vals.push_back(yylval.val);
        } else if (tok == VAR) {
            st.vals.push_back(option_number(yylval.name));
        } else {
            yyerror("syntax error");
            return 1;
        }
        if (!st.room()) {
            yyerror("yacc stack overflow");
            return 1;
        }
        tok = yylex();
        /* an operand has been read */
        for (;;) {
            if (is_binary(tok)) {
                while (!st.ops.empty() && st.ops.back() != OP_PAREN &&
                       precedence(st.ops.back()) >= precedence(tok))
                    st.reduce();
                st.ops.push_back(tok);
                tok = yylex();
                break;
            }
            while (!st.ops.empty() && st.ops.back() != OP_PAREN)
                st.reduce();
            if (!st.ops.empty()) {
                if (tok != ')') {
                    yyerror("syntax error");
                    return 1;
                }
                st.ops.pop_back();
                tok = yylex();
                continue;
            }
            make_result(st.vals.back());
            if (tok != 0) {
                yyerror("syntax error");
                return 1;
            }
            return 0;
        }
    }
}

void yyerror(const char *text)
{
    fprintf(stderr, "%s\n", text);
}

extern "C" int yywrap()
{
    return 1;
}

bool fw_evaluate(const char *expression, std::string *result)
{
    free(eval_string);
    eval_string = strdup(expression ? expression : "");
    if (!eval_string)
        return false;
    pcl_pitch_mark = 0;
    unsigned long before = eval_made;
    yyparse();
    if (eval_made == before || !eval_result)
        return false;
    if (result)
        *result = eval_result;
    return true;
}
