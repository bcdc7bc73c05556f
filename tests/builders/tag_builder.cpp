/* Writer of tag definition and tag value streams. */
#include "tag_builder.h"

#include <cctype>
#include <cstdio>
#include <stdexcept>

// Collects two digits for each byte. Blanks are skipped before pairing, so "0 4" gives the same
// byte as "04". Unusable text throws instead of returning a shortened string.
std::string tag_hex(const char *hex)
{
    std::string out;
    // Holds the first digit of a pair until the second arrives; -1 means none is waiting, since 0
    // is a digit itself.
    int half = -1;
    for (const char *p = hex; *p; p++) {
        if (isspace(static_cast<unsigned char>(*p)))
            continue;
        // For letters, 'f' gives 102 - 97 + 10 = 15, while 'g' gives 16 and is refused below.
        int d = isdigit(static_cast<unsigned char>(*p)) ? *p - '0' : tolower(*p) - 'a' + 10;
        if (d < 0 || d > 15)
            throw std::invalid_argument("bad hex text");
        if (half < 0) {
            half = d;
        } else {
            out.push_back(static_cast<char>(half * 16 + d));
            half = -1;
        }
    }
    // A digit still waiting here has no partner, as in "00 4".
    if (half >= 0)
        throw std::invalid_argument("odd hex text");
    return out;
}

std::string tag_to_hex(const std::string &bytes)
{
    std::string out;
    // Room for the longest piece, a blank, two digits and the closing NUL.
    char buf[4];
    for (size_t i = 0; i < bytes.size(); i++) {
        // The cast stops a byte such as 0x80 from being sign-extended and printed as FFFFFF80. The
        // first byte gets no blank before it.
        snprintf(buf, sizeof buf, i ? " %02X" : "%02X", static_cast<unsigned char>(bytes[i]));
        out += buf;
    }
    return out;
}

// Keeps the low eight bits, so the wider writers can pass a shifted value without masking it:
// 0x1234 gives 34.
std::string tag_u8(unsigned v)
{
    return std::string(1, static_cast<char>(v & 0xFF));
}

// High byte first: 0x1234 gives 12 34. Bits above the sixteenth are dropped by tag_u8.
std::string tag_u16(unsigned v)
{
    return tag_u8(v >> 8) + tag_u8(v);
}

std::string tag_u32(uint32_t v)
{
    return tag_u16(v >> 16) + tag_u16(v & 0xFFFF);
}

// The length leaves out the closing NUL: "ab" gives 02 61 62 00. It is a single byte, so the text
// must stay within 255 characters.
std::string tag_counted(const std::string &text)
{
    return tag_u8(static_cast<unsigned>(text.size())) + text + std::string(1, '\0');
}

// Same layout as tag_counted, but for binary content: zero bytes inside are kept, because the size
// comes from the string object and not from a terminator.
std::string tag_data_string(const std::string &bytes)
{
    return tag_u8(static_cast<unsigned>(bytes.size())) + bytes + std::string(1, '\0');
}

// Three items start with 02 00 03 00, the count as a data string. With width 1, the item {1,
// "off"} then adds 01 03 6F 66 66 00. A width other than 1 or 2 is written as 4 bytes.
std::string tag_item_list(int width, const std::vector<TagItemSpec> &items)
{
    std::string out = tag_data_string(tag_u16(static_cast<unsigned>(items.size())));
    for (const TagItemSpec &i : items) {
        out += width == 1 ? tag_u8(i.value) : width == 2 ? tag_u16(i.value) : tag_u32(i.value);
        out += tag_counted(i.text);
    }
    return out;
}

// params is appended as it stands, so the caller has to give the bytes that suit d.type.
std::string tag_definition_bytes(const TagDefSpec &d)
{
    return tag_u16(d.command) + tag_u16(d.subcommand) + tag_u16(d.tag_index) + tag_counted(d.name) +
           tag_counted(d.description) + tag_u8(d.type) + tag_u8(d.access) + d.params;
}

std::string tag_definition_stream(const std::vector<TagDefSpec> &defs)
{
    std::string out = tag_u16(static_cast<unsigned>(defs.size()));
    for (const TagDefSpec &d : defs)
        out += tag_definition_bytes(d);
    return out;
}

// The position in the list must equal tag_index, because the header promises that a slot is the
// tag index. Insert new rows at the end or renumber those after them.
std::vector<TagDefSpec> sample_tag_defs()
{
    // Both limits share one data string, giving length byte 4 here and 8 in range32. Negative
    // limits are passed as two's complement: 0xFF9C is 65536 - 100, that is -100.
    auto range16 = [](unsigned lo, unsigned hi) { return tag_data_string(tag_u16(lo) + tag_u16(hi)); };
    auto range32 = [](uint32_t lo, uint32_t hi) { return tag_data_string(tag_u32(lo) + tag_u32(hi)); };
    std::vector<TagDefSpec> d = {
        {4, 242, 0, "sys_info", "system information", 1, 1, tag_data_string(tag_u8(3))},
        {4, 242, 1, "printer_name", "name of the printer", 3, 2, tag_data_string(tag_u8(2) + tag_u8(4))},
        {4, 242, 2, "timeout", "job time-out", 6, 3, range16(10, 600)},
        {4, 242, 3, "offset", "margin offset", 5, 2, range16(0xFF9C, 100)},
        {4, 242, 4, "delta", "clock delta", 7, 2, range32(static_cast<uint32_t>(-100000), 100000)},
        {4, 242, 5, "counter", "page counter", 8, 4, range32(0, 4000000000u)},
        {4, 242, 6, "gateway", "default gateway", 9, 2, tag_u8(0)},
        {4, 242, 7, "ratio", "scale ratio", 10, 1, ""},
        {4, 242, 8, "printer_warranty_2", "warranty year", 4, 2, tag_item_list(1, {{1, "one"}})},
        {4, 242, 9, "duplex", "duplex mode", 11, 2, tag_item_list(1, {{1, "off"}, {2, "long"}, {3, "short"}})},
        {4, 242, 10, "speed", "line speed", 12, 2, tag_item_list(4, {{10, "slow"}, {100000, "fast"}})},
        {4, 242, 11, "tray", "paper tray", 13, 2, tag_item_list(2, {{1, "upper"}, {2, "lower"}})},
        {4, 242, 12, "options", "installed options", 14, 1, tag_item_list(1, {{1, "a"}, {2, "b"}, {3, "c"}})},
        {4, 242, 13, "features", "feature bits", 15, 1, tag_item_list(4, {{1, "x"}, {32, "top"}})},
        {4, 242, 14, "alerts", "alert bits", 16, 1, tag_item_list(2, {{1, "jam"}, {2, "paper"}})},
        {4, 242, 15, "row", "table row", 17, 1, ""},
        {4, 242, 16, "row_end", "end of the table", 18, 1, ""},
        {4, 242, 17, "param_info", "information about a tag", 2, 1,
         tag_data_string(tag_u8(5) + tag_u16(1))},
        {4, 242, 18, "odd", "unknown type", 25, 1, ""},
    };
    return d;
}
