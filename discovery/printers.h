/*
 * The found-printer table: one record per printer address and port, kept
 * sorted by cmp_net, with the adapter names and the two line forms of the
 * found-printers file.
 */
#ifndef DISCOVERY_PRINTERS_H
#define DISCOVERY_PRINTERS_H

#include <cstdio>
#include <netinet/in.h>
#include <string>

#include "common/printer_address.h"

#define NUM_ADAPTER_STRINGS 32
#define INTERNAL_ETHERNET_ROW 21

struct printer_table_entry {
    PrinterAddress address; /* the key: kind 1, address, '0' + port */
    const char *adapter;    /* an adapter_string row */
    char *ip;               /* dotted address */
    char *model;            /* possibly empty */
    char *hostname;         /* or none */
    char *get;              /* SNMP get community */
    char *set;              /* SNMP set community */
    int flag;               /* 1 once a management server answered for it */
};

extern printer_table_entry **printer_table;
extern int num_of_printers;
extern int max_printers;
extern const char *const adapter_string[NUM_ADAPTER_STRINGS];

int cmp_net(const PrinterAddress *a, const PrinterAddress *b);
int find_printer_entry(const PrinterAddress *address, int *position);
printer_table_entry *insert_printer(const PrinterAddress *address);
printer_table_entry *insert_printer_entry(printer_table_entry *entry);
printer_table_entry *get_printer_entry(const struct sockaddr_in *peer, unsigned char port);
void resize_printer_table();
int add_printer(const char *ip, int port, const char *get, const char *set, int adapter,
                const char *hostname, const char *model);
void net_print(int kind, struct in_addr address, int port);
void print_net(int kind, struct in_addr address, int port);

/*
 * True when '0' + port is a printable, non-blank character the file can
 * name it by; in the colon form not ':', which would make a field of its own.
 */
bool printer_port_writable(int port, bool colon_form);

/* Drop every record; the table starts again with room for `slots`. */
void printer_table_clear(int slots);

/* The adapter column: "<model> Ethernet" for internal adapters, else the name. */
std::string adapter_column(const char *adapter, const char *model);
/* The printer class of an adapter name (0 when none applies). */
int adapter_class(const char *adapter);

/*
 * Printer-supplied text as it may stand in a line of the found-printers
 * file: control characters (and, for the colon form, ":") become "?".
 */
std::string printer_clean_text(const char *text, bool colon_form);

/*
 * One line of the found-printers file in the normal and in the colon form;
 * the colon form names an empty model "Unknown Printer".  The port is text:
 * the file's port character, or the port number of a line about a find.
 */
void printer_write_normal(FILE *out, const char *ip, const char *port, const char *get,
                          const char *set, const char *column, const char *hostname,
                          const char *model);
void printer_write_colon(FILE *out, const char *hostname, const char *ip, const char *model,
                         const char *column, const char *port, int klass);
/* A table record in either form. */
void printer_write_entry(FILE *out, const printer_table_entry *entry, int colon_form);

/* Load a found-printers file into the table: 0, or -1 when it cannot be opened or read. */
int read_dbfile(const char *name);

#endif
