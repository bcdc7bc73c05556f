/* Consistency checks of a parsed definition and their name list helpers. */
#ifndef QUEUEDEF_BLOCK_CHECKS_H
#define QUEUEDEF_BLOCK_CHECKS_H

#include "queuedef/darray.h"
#include "queuedef/nodes.h"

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
