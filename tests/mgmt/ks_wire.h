/* Small builders of management wire bytes for the tests. */
#ifndef TESTS_MGMT_KS_WIRE_H
#define TESTS_MGMT_KS_WIRE_H

#include <cstdint>
#include <initializer_list>
#include <string>

inline std::string wire_bytes(std::initializer_list<int> b)
{
    std::string s;
    for (int c : b)
        s.push_back(static_cast<char>(c));
    return s;
}

inline std::string wire_u8(int v) { return std::string(1, static_cast<char>(v)); }

inline std::string wire_word(unsigned v)
{
    return wire_bytes({static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF)});
}

inline std::string wire_ulong(uint32_t v) { return wire_word(v >> 16) + wire_word(v & 0xFFFF); }

/* A counted string: length byte, characters, NUL. */
inline std::string wire_str(const std::string &s)
{
    return wire_u8(static_cast<int>(s.size())) + s + std::string(1, '\0');
}

/* A kind-1 printer address with its port character. */
inline std::string wire_addr1(int a, int b, int c, int d, char port)
{
    return wire_bytes({1, a, b, c, d, port});
}

#endif
