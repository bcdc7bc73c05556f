/*
 * The management client's three tables: sessions (one per command, with
 * its callback), the sent queue (commands whose reply has not begun) and
 * the active replies.  Each is an array of record pointers sorted by an
 * unsigned 16-bit key and searched by halving.
 */
#ifndef MGMT_CLI_TABLES_H
#define MGMT_CLI_TABLES_H

#include <cstdint>
#include <ctime>

#include "common/printer_address.h"
#include "mgmt/ks_packet.h"

#define KS_TABLE_GROWTH 50
#define KS_MAX_REPLIES 32   /* replies in reception at once */
#define KS_SESSION_KEEP 0x1 /* session flag: keep the session after its reply */

/* Debug bits of the tables' traces. */
#define KS_TRACE_TABLES 0x2
#define KS_TRACE_TABLE_DUMP 0x4

struct ks_active;
struct ks_response;

/* A command's callback: the raw reply record, or the decoded response. */
typedef void (*ks_raw_callback)(ks_active *record);
typedef void (*ks_resp_callback)(ks_response *response, void *arg);

/* Which of the two shapes a command is answered with is fixed when it is sent. */
struct ks_callback {
    ks_raw_callback raw;
    ks_resp_callback resp;
};

struct ks_session {
    uint8_t command;
    uint8_t subcommand;
    uint16_t session_flags; /* KS_SESSION_KEEP */
    uint16_t cli_ident;     /* the key */
    uint16_t srv_ident;     /* not filled by the client */
    ks_callback callback;
    void *callback_arg;
    uint8_t keep;           /* copied into the reply's active record */
};

struct ks_sentq {
    uint8_t command;
    uint8_t subcommand;
    uint16_t cli_ident;     /* the key */
    uint32_t length;
    unsigned char *data;    /* owned copy, or null when length is 0 */
    uint16_t acked;
    uint16_t packets;
    time_t command_deadline;
    time_t ack_deadline;
    unsigned char ack[KS_MAX_PACKETS]; /* 1 = that packet is acknowledged */
    time_t fin_deadline;
};

struct ks_active {
    PrinterAddress peer;    /* kind 2: where the reply's first packet came from */
    uint8_t command;
    uint8_t subcommand;
    uint16_t flags;         /* of the reply's first data packet */
    uint16_t cli_ident;
    uint16_t srv_ident;     /* the key */
    uint16_t received;
    uint16_t last_sequence; /* 0xFFFF until the packet without CONTINUE */
    uint16_t length;        /* the length field of the reply's first packet */
    uint32_t kept;          /* data bytes of the blocks kept */
    unsigned char got[KS_MAX_PACKETS]; /* 1 = a block of that sequence is kept */
    ks_data_blk *data;
    ks_callback callback;
    void *callback_arg;
    uint8_t status;         /* above 0 means failure to the raw callbacks */
    uint8_t keep;
    time_t command_deadline;
    time_t done_deadline;
};

/* Commands in flight (see the flow control of the sender). */
extern int outstanding_ksp_commands;

int cli_find_sentq(uint16_t key, int *position);
int cli_find_session(uint16_t key, int *position);
int cli_find_active(uint16_t key, int *position);

/* Find or insert; null only when memory runs out. */
ks_sentq *cli_mk_sentq(uint16_t key);
ks_session *cli_mk_session(uint16_t key, uint16_t session_flags, ks_callback callback, void *arg);
ks_active *cli_mk_active(uint16_t key);

int cli_rm_sentq(uint16_t key);
int cli_rm_session(uint16_t key, int force);
int cli_rm_active(uint16_t key);

ks_sentq *cli_sentq(uint16_t key);
ks_session *cli_session(uint16_t key);
ks_active *cli_active_session(uint16_t key);

void print_sentq_table();
void print_session_table();
void print_active_table();

int get_sentq_size();

/* The records in table order, for the passes that walk a table. */
int get_active_size();
ks_sentq *cli_sentq_at(int position);
ks_active *cli_active_at(int position);

/* Drop every record of the three tables (for a client that starts again). */
void cli_clear_tables();

#endif
