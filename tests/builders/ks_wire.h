/* Management wire bytes built field by field: numbers, counted strings, status records. */
#ifndef TESTS_BUILDERS_KS_WIRE_H
#define TESTS_BUILDERS_KS_WIRE_H

#include <cstdint>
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
    /* A counted string: length byte, characters, NUL. */
    ks_wire &str(const std::string &s)
    {
        u8(static_cast<unsigned>(s.size()));
        b += s;
        return u8(0);
    }
    /* The head of a status record: type and flags. */
    ks_wire &status(unsigned type, unsigned flags = 0) { return u8(type).u16(flags); }
    /* The five bytes of an extended status block; its value follows. */
    ks_wire &blk(unsigned area, unsigned loc, unsigned id, unsigned code, unsigned value_type = 0)
    {
        return u8(area).u8(loc).u8(id).u8(code).u8(value_type);
    }
};

#endif
