/* The scanner of printer codes: byte escapes and plain characters. */
#include "formatter/pcode.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "formatter/jobcopy.h"

char *convert_this_string = nullptr;
int pcode_write_errno = 0;
std::string *pcode_hold = nullptr;

namespace {

/*
 * Length of the byte escape at p ("${", a number, "}"), or 0 when there is
 * none; the byte goes to *value.  The number is one digit, two digits (a
 * leading zero allowed) or three digits from 100 to 255.
 */
size_t pcode_escape(const char *p, unsigned char *value)
{
    if (p[0] != '$' || p[1] != '{')
        return 0;
    const char *d = p + 2;
    size_t n = 0;
    while (n < 3 && d[n] >= '0' && d[n] <= '9')
        n++;
    if (n == 0 || d[n] != '}')
        return 0;
    if (n == 3 && !(d[0] == '1' || (d[0] == '2' && d[1] <= '4') ||
                    (d[0] == '2' && d[1] == '5' && d[2] <= '5')))
        return 0;
    int v = 0;
    for (size_t i = 0; i < n; i++)
        v = v * 10 + (d[i] - '0');
    *value = static_cast<unsigned char>(v);
    return n + 3;
}

} // namespace

std::string pcode_bytes(const char *code)
{
    std::string out;
    for (const char *p = code ? code : ""; *p;) {
        unsigned char byte;
        size_t len = pcode_escape(p, &byte);
        if (len) {
            out.push_back(static_cast<char>(byte));
            p += len;
        } else {
            out.push_back(*p++);
        }
    }
    return out;
}

/*
 * The bytes of one code leave in one direct write of descriptor 1, in
 * order with everything else written there, or join the held bytes; a
 * write error is only noted.
 */
int pcode_lex()
{
    std::string bytes = pcode_bytes(convert_this_string);
    if (pcode_hold)
        *pcode_hold += bytes;
    else
        pcode_write(bytes);
    return 0;
}

void pcode_write(const std::string &bytes)
{
    if (!bytes.empty() && fw_write_all(1, bytes.data(), bytes.size()) != 0 && !pcode_write_errno)
        pcode_write_errno = errno ? errno : EIO;
}

int write_codes(const char *code)
{
    free(convert_this_string);
    convert_this_string = strdup(code ? code : "");
    if (!convert_this_string)
        return 0;
    return pcode_lex();
}
