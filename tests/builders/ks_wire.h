/* Management wire bytes built field by field: numbers, counted strings,
 * addresses and status records. */
#ifndef TESTS_BUILDERS_KS_WIRE_H
#define TESTS_BUILDERS_KS_WIRE_H

#include <cstdint>
#include <initializer_list>
#include <string>

struct ks_wire {
    std::string b;
    ks_wire &u8(unsigned v)
    {
        b += static_cast<char>(v);
        return *this;
    }
    ks_wire &u16(unsigned v) { return u8(v >> 8).u8(v & 0xFF); }
    ks_wire &u32(uint32_t v) { return u16(v >> 16).u16(v & 0xFFFF); }
    ks_wire &bytes(std::initializer_list<int> list)
    {
        for (int c : list)
            u8(static_cast<unsigned>(c));
        return *this;
    }
    /* A counted string: length byte, characters, NUL. */
    ks_wire &str(const std::string &s)
    {
        u8(static_cast<unsigned>(s.size()));
        b += s;
        return u8(0);
    }
    /* A kind-1 printer address with its port character. */
    ks_wire &addr1(int a, int b1, int c, int d, char port) { return bytes({1, a, b1, c, d, port}); }
    /* The head of a status record: type and flags. */
    ks_wire &status(unsigned type, unsigned flags = 0) { return u8(type).u16(flags); }
    /* The five bytes of an extended status block; its value follows. */
    ks_wire &blk(unsigned area, unsigned loc, unsigned id, unsigned code, unsigned value_type = 0)
    {
        return u8(area).u8(loc).u8(id).u8(code).u8(value_type);
    }
};

/* Single fields as strings, for expressions that join them with +. */
inline std::string wire_bytes(std::initializer_list<int> list) { return ks_wire().bytes(list).b; }
inline std::string wire_u8(int v) { return ks_wire().u8(static_cast<unsigned>(v)).b; }
inline std::string wire_word(unsigned v) { return ks_wire().u16(v).b; }
inline std::string wire_ulong(uint32_t v) { return ks_wire().u32(v).b; }
inline std::string wire_str(const std::string &s) { return ks_wire().str(s).b; }
inline std::string wire_addr1(int a, int b, int c, int d, char port)
{
    return ks_wire().addr1(a, b, c, d, port).b;
}

#endif
