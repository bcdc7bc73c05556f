/*
 * Printer-code strings and definition checks.  The text operations return
 * a buffer of their own that the next call of the same operation
 * overwrites, and change their source text in place as each one says.
 */
#ifndef QUEUEDEF_UTILS_H
#define QUEUEDEF_UTILS_H

#include "queuedef/darray.h"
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

/* Null-ended lists of owned texts. */
void sort_array(char **list, int count);
void uniq_array(char **list);
void remove_function_array(char **list);
void print_array(char **list);
void print_darray(darray *array);

/* 0 when every required block name is among the parsed ones, else -1. */
int verify_node_blocks(char **parsed_blocks, char **required_blocks);

/* 0 when every key of the data stream blocks' initialization sequences
 * is a known block name or "none", -1 at the first that is not. */
int verify_init_string(NodePtr **list, char **block_names, char separator);

/* 0 when the name is in the skip list (may be null) or a handle of that
 * name and kind is in the list, else -1. */
int find_sub_item(const char *name, NodePtr **list, int kind, char **skip);

int compare1(const void *a, const void *b);
int compare2(const void *a, const void *b);
int compare_int(const void *a, const void *b);
int get_valid_type_value(char c);
void jump_her();

#endif
