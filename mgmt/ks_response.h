/*
 * What a command's callback receives: complete server replies decoded into
 * a response (an acknowledgement, an error, a printer entry, the panel
 * picture, a status, tag values or raw data), or handed over as the raw
 * reply record.  A response and everything it points to live only while
 * the callback runs.
 */
#ifndef MGMT_KS_RESPONSE_H
#define MGMT_KS_RESPONSE_H

#include <cstdint>

#include "common/printer_address.h"
#include "mgmt/cli_tables.h"
#include "mgmt/ks_status.h"

struct tag_entry;

/* Response kinds. */
#define KS_RESP_ACK 1
#define KS_RESP_PANEL 16
#define KS_RESP_OLD_STATUS 17
#define KS_RESP_ERROR 18
#define KS_RESP_PRINTER_ENTRY 19
#define KS_RESP_RAW 20
#define KS_RESP_OK 22
#define KS_RESP_TAG_VARS 23
#define KS_RESP_STATUS 24

/* Debug bits of the decoder. */
#define KS_TRACE_ENTRY 0x2
#define KS_TRACE_TAGS 0x80
#define KS_TRACE_PANEL 0x8000

/* Limits of the general information arrays. */
#define KS_MAX_INPUTS 32
#define KS_MAX_OUTPUTS 16
#define KS_MAX_OPTIONS 16
#define KS_MAX_SUPPLIES 32
#define KS_MAX_PRINT_HEADS 8
#define KS_MAX_LEDS 50
#define KS_PANEL_SCREEN 256 /* format-100 screen: 255 characters and a NUL */
#define KS_PANEL_FORMAT_LINES 100
#define KS_PANEL_MAX_CELLS 100000

/* Print-head types. */
#define KS_HEAD_STANDARD_BLACK 7
#define KS_HEAD_STANDARD_COLOR 8
#define KS_HEAD_STANDARD_PHOTO 13
#define KS_HEAD_HIGHCAP_BLACK 55
#define KS_HEAD_HIGHCAP_PHOTO 61
#define KS_HEAD_HIGHCAP_COLOR 62

struct ks_input {
    uint8_t byte1;
    uint8_t number;
    uint8_t byte3;
    uint8_t byte4;
    uint8_t byte5;
    uint16_t capacity;
    char *name;
};

struct ks_output {
    uint8_t number;
    uint16_t capacity;
    char *name;
};

struct ks_supply {
    uint8_t number;
    uint8_t extra;
    char *name;
};

struct ks_print_head {
    uint8_t type;
    uint8_t location;
    char *description;
};

struct ks_input_list {
    uint8_t count;
    ks_input *entry[KS_MAX_INPUTS];
};
struct ks_output_list {
    uint8_t count;
    ks_output *entry[KS_MAX_OUTPUTS];
};
struct ks_option_list {
    uint8_t count;
    char *entry[KS_MAX_OPTIONS];
};
struct ks_supply_list {
    uint8_t count;
    ks_supply *entry[KS_MAX_SUPPLIES];
};
struct ks_print_head_list {
    uint8_t count;
    ks_print_head *entry[KS_MAX_PRINT_HEADS];
};

/* The optional second half of a printer entry; process-wide storage. */
struct GeneralInfo {
    uint8_t color;
    uint8_t duplex;
    uint8_t extra1; /* 0xFF when the block ends after the serial number */
    uint8_t extra2;
    uint32_t memory;
    char *name;
    char *npa_revision;
    char *serial_number;
    ks_input_list *inputs;
    ks_output_list *outputs;
    ks_option_list *options;
    ks_supply_list *supplies;
    ks_print_head_list *print_heads;
};

/* A printer as the management server holds it. */
struct PrinterEntry {
    PrinterAddress address;
    char *name;
    char *desc;            /* model description */
    char *community;       /* SNMP read community */
    char *community_write; /* SNMP write community */
    uint16_t printer_type;
    uint16_t adapter_type;
    uint16_t features;
    GeneralInfo *general_info;
};

/* The printer's operator panel. */
struct ks_panel {
    uint16_t format;
    uint16_t second;
    uint16_t rows;
    uint16_t cols;
    uint16_t lock_state; /* 0 not supported, 3 unlocked, 4 locked */
    char *screen;
    unsigned char *attributes;
    uint32_t attributes_length; /* bytes behind `attributes` */
};

/* Kinds 1, 18 and 20: a code and a text or data pointer. */
struct ks_code_payload {
    uint16_t code;
    union {
        const char *text;
        const unsigned char *data;
    };
    uint32_t length; /* kind 20: bytes behind `data` */
};

struct ks_response {
    uint16_t kind;
    union {
        ks_code_payload ack;
        ks_code_payload error;
        ks_code_payload raw;
        ks_panel panel;
        uint16_t old_status[2];
        PrinterEntry entry;
        tag_entry *tags;
        ks_status status;
    };
};

/* The general information that the last printer entry reply filled. */
extern GeneralInfo general_info;

/*
 * Hand a complete reply to its command's callback: raw replies as the
 * record, all others decoded.  A callback of the other shape than the
 * reply gets its failure value (null, or an error response).
 */
void process_response(ks_active *record);

/* Give a command's callback its failure value: null to a raw callback,
 * an error response with code 0 and the text to a response callback. */
void ks_deliver_failure(const ks_callback *callback, void *arg, const char *text);

/* True for the replies that reach their callback as the raw record. */
bool ks_is_raw_reply(uint8_t command, uint8_t subcommand);

#endif
