/*
 * What the tag files share among themselves: readers over the definition
 * stream, the trace lines of the tag types and the lookup of a definition
 * by tag index.
 */
#ifndef MGMT_TAG_INTERNAL_H
#define MGMT_TAG_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include "mgmt/ks_packet.h"
#include "mgmt/tags.h"

/* A reader over data_buff from offset; a negative offset has failed already. */
ks_reader tag_stream_at(int offset);
/* The offset a reader stopped at, or -1 when it failed. */
int tag_offset_of(const ks_reader &r);

/* Step over n bytes. */
bool tag_read_skip(ks_reader *r, size_t n);
/* A counted string into an owned copy; "Out of memory\n" when none can be had. */
bool tag_read_text(ks_reader *r, char **text);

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
