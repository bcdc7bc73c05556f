/* Text operations over printer codes: expressions cut out and replaced. */
#include "queuedef/pcode_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/common.h"
#include "queuedef/nodes.h"
#include "queuedef/result_buffer.h"

namespace {

qd_result_buffer extract_result;
qd_result_buffer insert_result;
qd_result_buffer code_result;
qd_result_buffer remove_result;

/* Replace every occurrence of the pattern, cutting the source at each. */
char *replace_all(qd_result_buffer &result, char *source, const char *pattern,
                  const std::string &replacement)
{
    /* the source may be this operation's own last result: the new
     * result is built apart and put in place at the end */
    if (!source)
        return result.put("");
    if (!pattern || !*pattern)
        return result.put(source); /* nothing to look for */
    std::string out;
    const size_t plen = strlen(pattern);
    char *rest = source;
    while (char *hit = strstr(rest, pattern)) {
        out.append(rest, static_cast<size_t>(hit - rest));
        out += replacement;
        *hit = '\0';
        rest = hit + plen;
    }
    out += rest;
    return result.put(out);
}

} // namespace

/* The first "$${...}" style dependency between the two markers. */
char *extract_pcode_dependency(char *source, const char *open, const char *close)
{
    char *start = source && open && close ? strstr(source, open) : nullptr;
    char *end = start ? strstr(start + strlen(open), close) : nullptr;
    if (!end) {
        extract_result.put("");
        return nullptr;
    }
    start += strlen(open);
    std::string dep(start, static_cast<size_t>(end - start));
    *end = '\0';
    return extract_result.put(dep);
}

/* Replace every occurrence of a pattern in a printer code. */
char *insert_string(char *source, const char *pattern, const char *replacement)
{
    return replace_all(insert_result, source, pattern, replacement ? replacement : "");
}

/* Replace every occurrence of a pattern by one character. */
char *insert_code(char *source, const char *pattern, char c)
{
    return replace_all(code_result, source, pattern, c ? std::string(1, c) : std::string());
}

/* Remove a character from a text, cutting the source at each one. */
char *remove_string_char(char *text, char c)
{
    if (!text || !*text || !c)
        return remove_result.put(text ? text : ""); /* nothing to remove */
    std::string out;
    char *rest = text;
    while (*rest) {
        char *hit = strchr(rest, c);
        if (hit) {
            *hit = '\0';
            out += rest;
            rest = hit + 1;
        } else {
            out += rest;
            rest += strlen(rest);
        }
        if (debug)
            fprintf(qd_messages(), "result_string = %s\n", out.c_str());
    }
    return remove_result.put(out);
}
