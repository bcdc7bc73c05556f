/*
 * Adapter variables: the built-in table of the print-server adapter's
 * numbered settings, lists of variables to read or write, and the read and
 * write commands with the parsing and formatting of their values.
 */
#ifndef MGMT_KS_VARS_H
#define MGMT_KS_VARS_H

#include <cstddef>
#include <cstdint>

#include "common/printer_address.h"
#include "mgmt/ks_response.h"

/* Variable types. */
#define VAR_HEX 1
#define VAR_BYTE 2
#define VAR_STRING 3
#define VAR_ENABLE 4
#define VAR_IP 5
#define VAR_ENUM 6
#define VAR_WORD 7

#define VAR_READ_ONLY 1
#define VAR_READ_WRITE 2

#define VAR_VALUE_SIZE 258
#define VAR_DATA_SIZE 520 /* data of one read or write command */

struct var_enum {
    uint8_t value;
    const char *text; /* null ends a list */
};

struct var_row {
    uint8_t group;
    uint8_t index;
    const char *label;
    uint8_t access;
    uint8_t type;
    uint8_t length;
    const char *name;         /* null in the end row */
    const var_enum *values;   /* enumerated variables only */
};

extern const var_row var_table[];

struct ks_var_node {
    uint32_t row;                       /* position in var_table */
    const char *label;                  /* set when a read answer arrives */
    uint8_t format;                     /* how a read value is wanted */
    unsigned char value[VAR_VALUE_SIZE]; /* text or raw bytes */
    ks_var_node *next;
};

struct ks_var_list {
    uint8_t tag;
    ks_var_node *first;
    ks_var_node *last;
};

ks_var_list *new_var_list(uint8_t tag);
void free_var_list(ks_var_list **list);
int add_get_var(ks_var_list *list, const char *name, uint8_t format);
int add_get_var_comp_vid(ks_var_list *list, uint8_t group, uint8_t index, uint8_t format);
/* Ends the process (status -1) on a value it cannot parse. */
int add_set_var(ks_var_list *list, const char *name, const char *value);
int find_var_tag(const char *name);
int find_var(uint8_t group, uint8_t index);
ks_var_node *find_var_entry(ks_var_list *list, uint8_t group, uint8_t index);
char *get_enum(uint8_t value, const var_enum *values);
/* Exactly 2 * n hex digits into n bytes (the caller checks the length). */
void get_hex(unsigned char *out, const char *text, int n);
/* A dotted IPv4 address into 4 bytes; ends the process when it is not one. */
void get_ip(unsigned char *out, const char *text);

int ks_get_vars(const PrinterAddress *adapter, ks_var_list *list);
int ks_set_vars(const PrinterAddress *adapter, ks_var_list *list);
void got_data(ks_response *response, void *arg);
void got_set_data(ks_response *response, void *arg);

/* A hex dump on standard output, with the characters when asked. */
void print_data(const unsigned char *bytes, int count, int with_chars);

#endif
