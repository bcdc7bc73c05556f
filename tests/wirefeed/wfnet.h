/* The test printer's address and what the agent's network tests expect. */
#ifndef TESTS_WIREFEED_WFNET_H
#define TESTS_WIREFEED_WFNET_H

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

/* Gives the tests the address to use and the expected job bytes, job header and condition notice
   as plain strings, plus a polling wait for results that arrive later. */
inline const char *const PRINTER = "127.0.0.2";

inline std::string job_bytes(size_t n)
{
    std::string s(n, '\0');
    /* The i / 251 term shifts the pattern so that 256-byte blocks differ: byte 0 is 0, but byte
       256 is 1792 + 1, which leaves 1. */
    for (size_t i = 0; i < n; i++)
        s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return s;
}

/* Wait until cond holds, at most ms. */
template <typename F>
inline bool wait_for(F cond, int ms = 5000)
{
    for (int i = 0; i < ms / 10; i++) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return cond();
}

/* Wait until the agent's diagnostics (-x), in its standard error file at
 * path, have said text the given number of times; the file is read on
 * from where the last look stopped. */
inline bool agent_said(const std::string &path, const std::string &text, int times = 1, int ms = 20000)
{
    std::string tail;
    long off = 0;
    int said = 0;
    return wait_for([&] {
        if (FILE *f = fopen(path.c_str(), "r")) {
            char buf[65536];
            size_t n;
            fseek(f, off, SEEK_SET);
            while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
                tail.append(buf, n);
                off += static_cast<long>(n);
            }
            fclose(f);
        }
        for (size_t at; (at = tail.find(text)) != std::string::npos;) {
            said++;
            tail.erase(0, at + text.size());
        }
        /* what may be the start of the next one */
        if (tail.size() >= text.size())
            tail.erase(0, tail.size() - text.size() + 1);
        return said >= times;
    }, ms);
}

inline std::string header(const std::string &port_digit, const std::string &fields)
{
    std::string h = std::string("\0\0\0\x08", 4) + port_digit + std::string("\0\x01\0", 3) + fields +
                    std::string(6, '\xff') + std::string(1, '\0');
    /* The length leaves out the first four bytes and goes high byte first: with a one-digit port
       and default_fields, 23 bytes give 0 and 19. */
    h[0] = static_cast<char>((h.size() - 4) / 256);
    h[1] = static_cast<char>((h.size() - 4) % 256);
    return h;
}

inline const std::string default_fields = std::string(" \0 \0 \0 \0", 8);

inline std::string notice(const std::string &queue_part, const std::string &condition)
{
    return "Message from " + queue_part + " [ T ] ...\n"
           "Printer intervention required: " + PRINTER + "\n"
           "Printer condition:             " + condition;
}

#endif
