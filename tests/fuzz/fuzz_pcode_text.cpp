/*
 * Printer-code text operations over arbitrary codes: the input is split at
 * its first two 0x01 bytes into code, pattern and replacement.  Each result
 * is checked against a plain std::string model of the operation.
 */
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "queuedef/queuedef.h"

namespace {

// Replaces from left to right without overlap and never searches inserted text again: "aaa" with
// "aa" replaced by "b" gives "ba". An empty pattern changes nothing.
std::string replace_model(const std::string &src, const std::string &pat, const std::string &rep)
{
    if (pat.empty())
        return src;
    std::string out;
    size_t at = 0, hit;
    while ((hit = src.find(pat, at)) != std::string::npos) {
        out += src.substr(at, hit - at) + rep;
        at = hit + pat.size();
    }
    return out + src.substr(at);
}

// The operations take a writable, NUL-terminated buffer, so each one gets a fresh copy.
std::vector<char> writable(const std::string &s)
{
    std::vector<char> v(s.begin(), s.end());
    v.push_back('\0');
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string in(reinterpret_cast<const char *>(data), size);
    in = in.c_str(); /* codes are texts: a NUL ends them */
    size_t a = in.find('\x01');
    size_t b = a == std::string::npos ? a : in.find('\x01', a + 1);
    std::string code = in.substr(0, a);
    // With no second separator, b is npos and the length is cut to the end of the text. Input ab,
    // 0x01, b, 0x01, X gives code "ab", pattern "b" and replacement "X".
    std::string pat = a == std::string::npos ? "" : in.substr(a + 1, b - a - 1);
    std::string rep = b == std::string::npos ? "" : in.substr(b + 1);

    std::vector<char> src = writable(code);
    if (replace_model(code, pat, rep) != insert_string(src.data(), pat.c_str(), rep.c_str()))
        abort();

    char c = pat.empty() ? '\0' : pat[0];
    src = writable(code);
    // Here rep is the text searched for and c takes its place; a NUL c deletes it.
    std::string as_code = insert_code(src.data(), rep.c_str(), c);
    if (as_code != replace_model(code, rep, c ? std::string(1, c) : std::string()))
        abort();

    src = writable(code);
    char *dep = extract_pcode_dependency(src.data(), "$${", "}");
    // In "a$${x}b" open is 1 and close is 5, so the name is "x". Without a closing brace the
    // result must be null.
    size_t open = code.find("$${");
    size_t close = open == std::string::npos ? open : code.find('}', open + 3);
    if ((dep != nullptr) != (close != std::string::npos))
        abort();
    if (dep && code.substr(open + 3, close - open - 3) != dep)
        abort();

    src = writable(code);
    std::string removed = remove_string_char(src.data(), c);
    std::string want = code;
    // A NUL character removes nothing.
    if (c)
        want.erase(std::remove(want.begin(), want.end(), c), want.end());
    if (removed != want)
        abort();
    return 0;
}
