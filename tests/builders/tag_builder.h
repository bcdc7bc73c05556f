/*
 * Writer of tag definition streams and tag value streams, byte by byte
 * from their formats: big-endian integers, counted strings (u8 length,
 * the characters, a NUL), data strings (u8 length, the bytes, a zero byte)
 * and item lists (a data string holding the u16 item count, then each
 * item's value and its text).
 */
#ifndef TESTS_BUILDERS_TAG_BUILDER_H
#define TESTS_BUILDERS_TAG_BUILDER_H

#include <cstdint>
#include <string>
#include <vector>

/* Bytes from hex text such as "00 04 f0"; blanks are ignored. */
std::string tag_hex(const char *hex);
/* Hex text of bytes, upper case, one blank between bytes. */
std::string tag_to_hex(const std::string &bytes);

std::string tag_u8(unsigned v);
std::string tag_u16(unsigned v);
std::string tag_u32(uint32_t v);
std::string tag_counted(const std::string &text);
std::string tag_data_string(const std::string &bytes);

struct TagItemSpec {
    uint32_t value;
    std::string text;
};

/* An item list with values width (1, 2 or 4) bytes wide. */
std::string tag_item_list(int width, const std::vector<TagItemSpec> &items);

struct TagDefSpec {
    uint16_t command;
    uint16_t subcommand;
    uint16_t tag_index;
    std::string name;
    std::string description;
    uint8_t type;
    uint8_t access;
    std::string params; /* the bytes after the access byte */
};

/* One definition, without the count word. */
std::string tag_definition_bytes(const TagDefSpec &d);
/* A count word and the definitions. */
std::string tag_definition_stream(const std::vector<TagDefSpec> &defs);

/*
 * A table of every type, slot = tag index (command 4, subcommand 242):
 *  0 sys_info Information (area 3)          1 printer_name String (2..4)
 *  2 timeout Positive Integer (10..600)     3 offset Integer (-100..100)
 *  4 delta Long (-100000..100000)           5 counter Positive Long (0..4000000000)
 *  6 gateway IP address                     7 ratio Float
 *  8 printer_warranty_2 Byte (items 1 one)  9 duplex enum_byte (1 off, 2 long, 3 short)
 * 10 speed enum_long (10 slow, 100000 fast) 11 tray enum_word (1 upper, 2 lower)
 * 12 options mask_byte (1 a, 2 b, 3 c)      13 features mask_long (1 x, 32 top)
 * 14 alerts mask_word (1 jam, 2 paper)      15 row Index of array
 * 16 row_end End array                      17 param_info Information with
 *    parameter (area 5, tag 1)              18 odd type 25
 */
std::vector<TagDefSpec> sample_tag_defs();

#endif
