/*
 * Printer status records of the management protocol (reply "Current
 * status"): a type, flags, and a status code, a list of NPA extended status
 * blocks or the rows of the Printer MIB alert table; their wire form; and
 * their decoding into text on the debug stream.
 */
#ifndef MGMT_KS_STATUS_H
#define MGMT_KS_STATUS_H

#include <cstddef>
#include <cstdint>

#include "mgmt/ks_packet.h"

/* Status types. */
#define KS_STATUS_CODE 1     /* a code with no text of its own */
#define KS_STATUS_NPA_EXT 2  /* NPA extended status blocks */
#define KS_STATUS_NPA_INFO 3 /* NPA informational status blocks */
#define KS_STATUS_ESCAPE 4   /* Printer MIB alert-table rows */
#define KS_STATUS_CVN 5      /* the maker's SNMP status code */
#define KS_STATUS_HP 6       /* HP SNMP status bits */
#define KS_STATUS_CODE2 255  /* a code */

/* Status flags, compared as whole values. */
#define KS_STATUS_DOWN 0x1000
#define KS_STATUS_CHANGED 0x800

/* Value types of an extended status block. */
#define KS_VALUE_BYTE 1
#define KS_VALUE_WORD 2
#define KS_VALUE_ULONG 3
#define KS_VALUE_STRING 4

#define KS_STATUS_TRACE 0x80000 /* debug bit of the status texts */

struct ExtStatusBlock {
    uint8_t area;
    uint8_t location;
    uint8_t id;
    uint8_t alert_code;
    uint8_t value_type;
    union {
        uint8_t byte;
        uint16_t word;
        uint32_t ulong;
        char *text; /* owned */
    } value;
    ExtStatusBlock *next;
};

/* Columns 3, 4 and 6 are the alert group, group index and alert code. */
#define ESCAPE_COLUMNS 7
#define ESCAPE_ALERT_GROUP 2
#define ESCAPE_GROUP_INDEX 3
#define ESCAPE_ALERT_CODE 5

struct EscapeStatusRow {
    uint32_t column[ESCAPE_COLUMNS]; /* column ids 1 to 7 */
    char *text;                      /* column id 8; owned, or null */
    EscapeStatusRow *next;
};

struct ks_status {
    uint8_t type;
    uint16_t flags;
    union {
        uint16_t code;          /* types 1, 5, 6 and 255 */
        ExtStatusBlock *blocks; /* types 2 and 3 */
        EscapeStatusRow *rows;  /* type 4 */
    };
};

/*
 * Read a status in its wire form.  Each new block goes in front of the
 * list; rows are in wire order, and values of a column beyond the row count
 * are read and dropped.  `block_count`, when given, receives the count of a
 * type 2 or 3 status.  A status that ends early, or memory that runs out,
 * gives -1 with nothing left allocated; 0 on success.
 */
int ks_read_status(ks_reader *r, ks_status *s, unsigned *block_count = nullptr);
/* Release the lists of a status and leave it without them. */
void ks_free_status(ks_status *s);

/* The status that debug_status decoded last, and its text. */
extern ks_status status;
extern char debug_status_line[1024];

void debug_status(const void *data, size_t len, int flag);
void display_status();
void convert_ext_status();
void convert_info_status();
void convert_escape_status();
void convert_cvn_status();
void convert_hp_status();
const char *resolve_color(uint8_t color);
char *display_unknown_status(const ExtStatusBlock *b);

#endif
