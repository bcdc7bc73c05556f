/*
 * Text operations over printer codes.  Each returns a buffer of its own
 * that the next call of the same operation overwrites; storage handed out
 * once stays valid until the process ends.  Each changes its source text
 * in place as it says.
 */
#ifndef QUEUEDEF_PCODE_TEXT_H
#define QUEUEDEF_PCODE_TEXT_H

#include "queuedef/nodes.h"

/* Text between the first opening marker and the first closing marker
 * after it; the source is cut at that closing marker.  Null when either
 * marker is missing. */
char *extract_pcode_dependency(char *source, const char *open, const char *close);

/* The source with every occurrence of the pattern replaced; "" for a
 * null source.  The source is cut at the first occurrence. */
char *insert_string(char *source, const char *pattern, const char *replacement);

/* As insert_string with the single character c (none for NUL). */
char *insert_code(char *source, const char *pattern, char c);

/* The text without every occurrence of the character. */
char *remove_string_char(char *text, char c);

#endif
