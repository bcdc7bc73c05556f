/*
 * Complete management replies decoded for their callbacks: acknowledgement
 * codes, errors, printer entries, the operator panel, printer status and
 * tag values.
 */
#ifndef MGMT_KS_RESPONSE_H
#define MGMT_KS_RESPONSE_H

#include <cstddef>
#include <cstdint>

#include "common/printer_address.h"
#include "mgmt/cli_tables.h"
#include "mgmt/ks_status.h"

struct tag_entry;

/* Kinds of response. */
#define KS_RESP_ACK 1
#define KS_RESP_PANEL 16
#define KS_RESP_OLD_STATUS 17
#define KS_RESP_ERROR 18
#define KS_RESP_PRINTER_ENTRY 19
#define KS_RESP_RAW 20
#define KS_RESP_OK 22
#define KS_RESP_TAG_VARS 23
#define KS_RESP_STATUS 24

/* Debug bits of the decoder's diagnostics. */
#define KS_TRACE_PRINTER_ENTRY 0x2
#define KS_TRACE_TAGS 0x80
#define KS_TRACE_PANEL 0x8000

#define KS_MAX_INPUTS 32
#define KS_MAX_OUTPUTS 16
#define KS_MAX_OPTIONS 16
#define KS_MAX_SUPPLIES 32
#define KS_MAX_PRINT_HEADS 8
#define KS_MAX_LEDS 50
#define KS_PANEL_SCREEN 256

struct ks_input {
    uint8_t first;
    uint8_t number;
    uint8_t third;
    uint8_t fourth;
    uint8_t fifth;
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
    uint8_t further;
    char *name;
};

/* Print head types. */
#define STANDARD_BLACK 7
#define STANDARD_COLOR 8
#define STANDARD_PHOTO 13
#define HIGHCAP_BLACK 55
#define HIGHCAP_PHOTO 61
#define HIGHCAP_COLOR 62

struct ks_print_head {
    uint8_t type;
    uint8_t location;
    char *description;
};

struct ks_inputs {
    uint8_t count;
    ks_input *item[KS_MAX_INPUTS];
};
struct ks_outputs {
    uint8_t count;
    ks_output *item[KS_MAX_OUTPUTS];
};
struct ks_options {
    uint8_t count;
    char *item[KS_MAX_OPTIONS];
};
struct ks_supplies {
    uint8_t count;
    ks_supply *item[KS_MAX_SUPPLIES];
};
struct ks_print_heads {
    uint8_t count;
    ks_print_head *item[KS_MAX_PRINT_HEADS];
};

/* The optional second half of a printer entry (process-wide storage). */
struct GeneralInfo {
    uint8_t color;
    uint8_t duplex;
    uint8_t further[2]; /* 0xFF each when the block has no room for them */
    uint32_t memory;
    char *name;
    char *npa_revision;
    char *serial_number;
    ks_inputs *inputs;
    ks_outputs *outputs;
    ks_options *options;
    ks_supplies *supplies;
    ks_print_heads *print_heads;
};

/* A printer record of the management protocol; decoded, its texts point into the reply. */
struct PrinterEntry {
    PrinterAddress address;
    char *name;
    char *desc;
    char *community;
    char *community_write;
    uint16_t printer_type;
    uint16_t adapter_type;
    uint16_t features;
    GeneralInfo *general_info;
};

/* Panel lock states. */
#define KS_PANEL_NO_LOCKING 0
#define KS_PANEL_UNLOCKED 3
#define KS_PANEL_LOCKED 4

struct ks_panel {
    uint16_t format;
    uint16_t second;
    uint16_t rows;
    uint16_t cols;
    uint16_t lock_state;
    char *screen;
    unsigned char *attributes;
};

struct ks_response {
    uint16_t kind;
    uint16_t code;              /* ACK, ERROR and RAW */
    const char *text;           /* ERROR: the server's text */
    const unsigned char *data;  /* RAW: bytes inside the reply */
    size_t data_length;         /* RAW: how many of them there are */
    uint16_t old_status[2];     /* OLD_STATUS */
    PrinterEntry entry;         /* PRINTER_ENTRY */
    ks_panel panel;             /* PANEL */
    ks_status status;           /* STATUS */
    tag_entry *tags;            /* TAG_VARS */
};

/* Decode a complete reply and hand it to its command's callback. */
void process_response(ks_active *record);

/* A command's failure to its callback: an error response with code 0 and
 * the text, or null to a raw-record callback. */
void ks_deliver_failure(const ks_callback *callback, void *arg, const char *text);

#endif
