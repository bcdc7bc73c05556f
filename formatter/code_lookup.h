/*
 * Printer-code lookup: the code that an option key and its queue value
 * stand for, or a code of a data stream's block, with the job's PJL
 * commands, the colour option gates and the arithmetic parts replaced;
 * and the checks of a command-line override against its option.
 */
#ifndef FORMATTER_CODE_LOOKUP_H
#define FORMATTER_CODE_LOOKUP_H

#include "queuedef/nodes.h"

/* Which code of a data stream block (or device block) is asked for. */
enum BlockKind {
    BLOCK_NONE = 0,                 /* an option's own code */
    BLOCK_DS_INIT = 1,              /* ds_init_string */
    BLOCK_INIT_SEQUENCE = 2,        /* init_sequence */
    BLOCK_BANNER_INIT_SEQUENCE = 3, /* banner_init_sequence */
    BLOCK_TRANSPORT = 4,            /* Transport of a device block */
    BLOCK_DS_END = 5,               /* ds_end_string */
    BLOCK_STRING1 = 6,
    BLOCK_STRING2 = 7,
    BLOCK_STRING3 = 8
};

/* Gates set while codes are looked up; never reset during a run. */
extern int fax_page_on;
extern int color_correction_manual;
extern int manual_balance_on;
extern int gray_correction_on;

/*
 * The code of key (and value) in the top menu, with every arithmetic part
 * replaced: a new text the caller releases with free, or null when the key
 * gives no code.  title, user and host are quoted texts or null; they are
 * put into PJL lines literally.
 */
char *get_printer_code(const char *key, const char *value, NodePtr *top, int kind,
                       const char *title, const char *user, const char *host);

/* The raw code: a text of the definition or the job's PJL command (valid
 * until the next lookup), or null. */
const char *get_code(const char *key, const char *value, MenuNode *menu, int kind,
                     int *is_number, int *number_type, const char *title, const char *user,
                     const char *host);

const char *parse_list_node(ListNode *list, const char *value);
const char *parse_string_node(StringNode *node);
const char *parse_number_node(NumberNode *node, int *number_type);
const char *get_pdd_block_string(PddNode *node, int kind);
const char *get_ddd_block_string(DddNode *node, int kind);
const char *get_init_block_info(MenuNode *menu, const char *key, int kind, int node_kind);

/* 0 when the value is accepted for the option, -1 when refused. */
int verify_value(const char *key, const char *value, MenuNode *menu);
int verify_list_node(ListNode *list, const char *value);
int verify_string_node(StringNode *node, const char *value);
int verify_number_node(NumberNode *node, const char *value);

#endif
