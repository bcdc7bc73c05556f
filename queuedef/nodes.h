/*
 * The printer definition node model: typed handles over menus, lists,
 * string and number options, data stream and device blocks, with their
 * constructors and destructors and the allocation and text helpers the
 * whole model uses.
 */
#ifndef QUEUEDEF_NODES_H
#define QUEUEDEF_NODES_H

#include <cstddef>
#include <cstdio>

#include "queuedef/options.h"

/* Where the model's messages go (allocation warnings, refusals, dumps).
 * Null means standard output; formwright points it at standard error. */
extern FILE *qd_message_stream;
FILE *qd_messages();

#define QD_TRACE_NODES 0x4 /* debug bit of the reader and dump traces */

/* Node kinds held by a handle and by a menu item. */
enum NodeType {
    NODE_MENU = 1,
    NODE_SCLIST = 3,
    NODE_SCLIST2 = 4, /* second list code; nothing builds it */
    NODE_STRING = 5,
    NODE_NUMBER = 6,
    NODE_ERROR = 7,
    NODE_PDD = 8,
    NODE_DDD = 9,
    NODE_STATIC = 10,
    NODE_PANEL = 11,
    NODE_STATUS = 12,
    NODE_PRINTER_HOST = 14,
    NODE_PRINTER_FULL_GUI = 15,
    NODE_FUNCTION = 16,
    NODE_END_ARRAY = 20,
    NODE_INDEX = 21,
    NODE_SCREEN_LABEL = 23,
    NODE_LED_LIGHT = 24
};

/* The handle of one node; a menu item has the same three fields. */
struct NodePtr {
    char *name;
    int type;
    void *node;
};

struct MenuNode {
    char *label;
    char *prompt;
    char *help;
    char *next;
    int no_of_items;
    char *tag;
    NodePtr *items; /* no_of_items entries, inline; nodes shared */
};

/* One choice of a list. */
struct ListItem {
    char *label;
    char *description;
    char *value;
    char *printer_code;
    char *next_ptr;
};

/* A single choice out of a list.  A defaultItem outside the items means
 * the list has no default. */
struct ListNode {
    char *label;
    char *description;
    char *tag;
    char *help;
    int current_item;
    int initial_item;
    int defaultItem;
    int no_of_items;
    ListItem *items; /* no_of_items entries, inline */
};

/* A free text option. */
struct StringNode {
    char *title;
    char *description;
    char *tag;
    char *help;
    char *next;
    char *current_value; /* maximum_length + 1 characters */
    char *initial_value; /* maximum_length + 1 characters */
    char *default_string;
    int valid_type;
    char *includeCharSet;
    char *excludeCharSet;
    int maximum_length;
    char *validation_function;
    char *p_code;
    unsigned char flag;
};

/* A number option, possibly with decimals. */
struct NumberNode {
    char *title;
    char *description;
    char *next;
    char *tag;
    char *help;
    char *value_string; /* width + 1 characters */
    int current;
    int initial;
    int default_number;
    int decimal_place;
    int min_range;
    int max_range;
    char *validation_function;
    char *printer_code;
    int width;
    unsigned char flag;
    int number_type;
};

/* The codes of one data stream of the printer. */
struct PddNode {
    char *tag;
    char *init_sequence;
    char *banner_init_sequence;
    char *ds_init_string;
    char *ds_end_string;
    int special_char1;
    int special_char2;
    int special_char3;
    char *string1;
    char *string2;
    char *string3;
};

/* A device block. */
struct DddNode {
    char *tag;
    char *Transport;
};

/* Kinds of the management display; nothing in the system builds them. */
struct ErrorNode {
    int code;
    char *text1;
    char *text2;
};

struct StaticNode {
    char *text1;
    char *text2;
    char *text3;
};

struct FunctionNode {
    char *text1;
    char *text2;
    int value1;
    int value2;
    int value3;
};

struct IndexNode {
    char *text1;
    char *text2;
    int index;
};

struct EndArrayNode {
    char *text1;
    char *text2;
};

/* A growable table of handles. */
struct NodeArray {
    int last;     /* index of the last slot in use; -1 when empty */
    int capacity; /* at least 10 */
    NodePtr **slots;
};

struct PanelNode {
    char *text1;
    char *text2;
    char *text3;
    char *text4;
};

struct StatusNode {
    NodeArray *array1;
    NodeArray *array2;
};

struct ScreenLabelNode {
    char *text1;
    char *text2;
};

struct LedLightNode {
    int state;
};

/* Allocation and text helpers. */
void *Malloc(size_t size);
void Free(void *p);
char *dupstr(const char *s);
int cmpstr(const char *a, const char *b);
int lenstr(const char *s);
char *createString(int n, const char *src);
void *cpymem(const void *src, int n);
int *createNumList(int n);

/* Constructors: the new record, or null when refused or out of memory. */
NodePtr *create_node_ptr(int type, void *node, const char *name);
MenuNode *create_menu_node(const char *label, const char *tag, const char *prompt,
                           const char *help, const char *next, int no_of_items,
                           NodePtr **items);
int addMenuNode(MenuNode *menu, int index, const char *name, int type, void *node);
ListNode *createListNode(const char *label, const char *description, const char *tag,
                         const char *help, int defaultItem, int no_of_items);
ListNode *create_list_node(const char *label, const char *description, const char *help,
                           int defaultItem, int no_of_items, ListItem **items);
ListItem *create_list_struct(const char *label, const char *description, const char *value,
                             const char *printer_code, const char *next_ptr);
int addListItem(ListNode *list, int index, const char *label, const char *description,
                const char *value, const char *printer_code, const char *next_ptr);
StringNode *createStringNode(const char *title, const char *description, const char *tag,
                             const char *help, const char *next, const char *default_string,
                             int valid_type, const char *includeCharSet,
                             const char *excludeCharSet, int maximum_length,
                             const char *validation_function, const char *p_code);
StringNode *create_string_option(int valid_type, const char *default_string,
                                 const char *excludeCharSet, const char *includeCharSet,
                                 int maximum_length, const char *validation_function,
                                 const char *p_code);
StringNode *create_string_node(StringNode *node, const char *title, const char *description,
                               const char *help, const char *next);
NumberNode *createNumberNode(const char *title, const char *description, const char *tag,
                             const char *help, const char *next, int default_number,
                             int decimal_place, int min_range, int max_range,
                             const char *validation_function, const char *printer_code,
                             int number_type);
NumberNode *create_number_option(int default_number, int decimal_place, int min_range,
                                 int max_range, const char *validation_function,
                                 const char *printer_code, int number_type);
NumberNode *create_number_node(NumberNode *node, const char *title, const char *description,
                               const char *help, const char *next);
/* Takes over the eight texts: they are released whatever the outcome. */
PddNode *create_pdd_node(char *tag, char *init_sequence, char *banner_init_sequence,
                         char *ds_init_string, char *ds_end_string, char *string1,
                         char *string2, char *string3, int special_char1, int special_char2,
                         int special_char3);
DddNode *create_ddd_node(const char *Transport);
NodePtr *createErrorNode(const char *name, int code, const char *text1, const char *text2);
StaticNode *create_static_node(const char *text1, const char *text2, const char *text3);
FunctionNode *createFunctionNode(const char *text1, const char *text2, int value1, int value2,
                                 int value3);
IndexNode *createIndexNode(const char *text1, const char *text2, int index);
EndArrayNode *createEndArrayNode(const char *text1, const char *text2);
NodeArray *createNodeArray(int n);
OptionList *createOptionList(const char *key, const char *value);
OptionList *addOptionValue(const char *key, const char *value, OptionList *list);

/* Destructors; each does nothing for null. */
void freeNodePtr(NodePtr *handle, int keep);
void freeMenuNode(MenuNode *menu, int flag);
void freeListNode(ListNode *list);
void freeStringNode(StringNode *node);
void freeNumberNode(NumberNode *node);
void freePddNode(PddNode *node);
void freeDddNode(DddNode *node);
void freeErrorNode(ErrorNode *node);
void freeStaticNode(StaticNode *node);
void freeFunctionNode(FunctionNode *node);
void freeIndexNode(IndexNode *node);
void freeEndArrayNode(EndArrayNode *node);
void freePanel(PanelNode *node);
void freeStatus(StatusNode *node);
void freeScreenLabel(ScreenLabelNode *node);
void freeLedLight(LedLightNode *node);
void freeNodeArray(NodeArray *array);
void freeOptionList(OptionList *list);
/* Release one item node of a menu whose nodes are shared with other menus
 * (a read definition): a sub-menu gives back only its own record. */
void qd_release_shared(int type, void *node);

/* Option lists held by an owner (not the process-wide store). */
OptionList *findOptionList(const char *key, OptionList *list);
char *getOptionValue(const char *key, OptionList *list);
OptionList *changeOptionList(const char *key, const char *value, OptionList *list);
char *deleteOptionList(const char *key, OptionList **list);

#endif
