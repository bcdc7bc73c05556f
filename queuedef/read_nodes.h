/* The reader of compiled printer definitions. */
#ifndef QUEUEDEF_READ_NODES_H
#define QUEUEDEF_READ_NODES_H

#include <cstddef>

#include "queuedef/nodes.h"

/* Record types of a compiled printer definition. */
enum PddRecordType {
    PDD_REC_STRING = 1,
    PDD_REC_SCLIST = 2,
    PDD_REC_NUMBER = 3,
    PDD_REC_MENU = 4,
    PDD_REC_LIST_ITEM = 5,
    PDD_REC_DDD = 6,
    PDD_REC_PDD = 7
};

#define PDD_MAX_RECORDS 200 /* table slots; the last stays null */
#define PDD_MAX_STRINGS 100 /* strings of one string block */
/* Longest value a string option of a read definition may allow. */
#define PDD_MAX_FIELD_LENGTH 65535
/* Bytes of a definition file that are read; what lies beyond is not. */
#define PDD_MAX_FILE_BYTES (16u << 20)

/* The whole definition at a path as "The Top Menu", or null. */
NodePtr *read_parsed_node_ptr(const char *path);
/* The same over bytes already in memory (the file's whole contents). */
NodePtr *read_parsed_node_data(const unsigned char *data, size_t len);

char *extract_string(char *text);
int reset_string_array(char **array, int used, int size);
NodePtr *find_node0(NodePtr **table, const char *tag);
void read_parsed_node_block_list(char **list);
int read_string(int fd, char *buffer);

#endif
