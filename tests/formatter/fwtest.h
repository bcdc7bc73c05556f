/* Small helpers shared by the formatter tests. */
#ifndef TESTS_FORMATTER_FWTEST_H
#define TESTS_FORMATTER_FWTEST_H

#include <iconv.h>
#include <string>
#include <vector>

#include "support/run.h"

/* A run of argv with bytes on standard input. */
inline RunSpec run_spec(std::vector<std::string> argv, std::string in = "")
{
    RunSpec s;
    s.argv = std::move(argv);
    s.in = std::move(in);
    return s;
}

/* What iconv itself makes of a text; empty on failure. */
inline std::string iconv_of(const char *from, const char *to, const std::string &in)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return "";
    std::string src = in, out(4 * in.size() + 16, '\0');
    char *ip = &src[0], *op = &out[0];
    size_t il = src.size(), ol = out.size();
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1))
        return "";
    out.resize(out.size() - ol);
    return out;
}

#endif
