/*
 * What the tag files share among themselves: bounded readers and writers
 * over stream bytes (on top of the management field codecs), the trace
 * lines of the tag types and the lookup of a definition by tag index.
 */
#ifndef MGMT_TAG_INTERNAL_H
#define MGMT_TAG_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include "mgmt/tags.h"

/* Stream bytes being read; any read past the end fails and sets bad. */
struct tag_reader {
    const unsigned char *data;
    size_t len;
    size_t pos;
    bool bad;
};

tag_reader tag_reader_at(const unsigned char *data, size_t len, size_t pos);
bool tag_read_skip(tag_reader &r, size_t n);
bool tag_read_u8(tag_reader &r, uint8_t *value);
bool tag_read_word(tag_reader &r, uint16_t *value);
bool tag_read_ulong(tag_reader &r, uint32_t *value);
bool tag_read_netl(tag_reader &r, uint32_t *value);
/* A counted string into an owned copy; its end byte must be NUL. */
bool tag_read_string(tag_reader &r, char **text);

/* A buffer being written; a write that does not fit fails and sets bad. */
struct tag_writer {
    unsigned char *data;
    size_t room;
    size_t pos;
    bool bad;
};

tag_writer tag_writer_at(unsigned char *data, size_t room, size_t pos);
bool tag_write_u8(tag_writer &w, uint8_t value);
bool tag_write_word(tag_writer &w, uint16_t value);
bool tag_write_ulong(tag_writer &w, uint32_t value);
bool tag_write_netl(tag_writer &w, uint32_t value);
/* A counted string; null writes the empty one, over 255 bytes fails. */
bool tag_write_string(tag_writer &w, const char *text);

/* Trace lines per tag type (index 1-18), as each operation writes them. */
extern const char *const tag_read_lines[19];
extern const char *const tag_get_lines[19];
extern const char *const tag_put_lines[19];

/* Write the type's line from lines when the tag traces are on. */
void tag_trace_type(const char *const *lines, unsigned type);
/* Write a text to the debug stream when the tag traces are on. */
void tag_trace(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
bool tag_tracing();

/* The loaded definition of a tag index, or null when there is none. */
const tag_definition *tag_def_at(unsigned tag_index);

/* Release an item list and empty its head. */
void tag_free_items(tag_item **head);
/* Release what a slot owns and clear it. */
void tag_clear_slot(tag_definition *slot);

/* A text that is safe to print: "" for null. */
inline const char *tag_text(const char *s) { return s ? s : ""; }

#endif
