/* Field-by-field dumps of definition nodes. */
#ifndef QUEUEDEF_PRINT_NODES_H
#define QUEUEDEF_PRINT_NODES_H

#include "queuedef/nodes.h"

void print_node_ptr(const NodePtr *handle, int flag);
void print_menu_node(const MenuNode *menu, int flag);
void print_list_node(const ListNode *list);
void print_list_struct(const ListItem *item);
void print_string_node(const StringNode *node);
void print_number_node(const NumberNode *node);
void print_pdd_node(const PddNode *node);
void print_ddd_node(const DddNode *node);
int print_parsed_node_ptr(NodePtr **handles, int count, int flag);
void print_menu_structure(NodePtr **handles, int flag);
void print_parsed_node_block_list(char **list);

/* A trace line on the debug stream when the debug mask has bit 4. */
void qd_trace(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
/* A text field as dumps and traces show it ("(null)" for null). */
const char *qd_text(const char *s);
/* "Parsed Node Block" lines of a null-ended text list on a stream. */
void qd_print_block_list(FILE *out, char **list);

#endif
