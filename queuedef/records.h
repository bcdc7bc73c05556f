/*
 * Records a management display keeps about printers: the model's own
 * resolver host entry, printer addresses, the typed tag entries of the
 * management tag table and extended status entries, with their
 * constructors and destructors.
 */
#ifndef QUEUEDEF_RECORDS_H
#define QUEUEDEF_RECORDS_H

#include <netdb.h>
#include <netinet/in.h>

#include "common/printer_address.h"
#include "mgmt/ks_response.h"
#include "mgmt/ks_status.h"
#include "mgmt/tags.h"
#include "queuedef/nodes.h"

/* A resolver host entry of the model's own, laid out as the resolver's. */
struct HostEntry {
    char *name;          /* host name, or the text it was made from */
    char **aliases;      /* always null */
    int address_type;    /* AF_INET */
    int address_length;  /* 4 */
    char **addresses;    /* one owned address (5 bytes, the last 0), then null */
};

/* A printer host (node kind 14): a host entry, a management printer entry
 * and a node array, all owned. */
struct PrinterHost {
    int id;
    int flag;
    HostEntry *host;
    PrinterEntry *printer;
    NodeArray *nodes;
};

/* A printer full GUI record (node kind 15). */
struct PrinterFullGUI {
    GeneralInfo *info; /* owned */
    NodeArray *nodes;  /* owned */
};

/* An entry with one IPv4 address (network byte order). */
HostEntry *createHostEntry(const char *name, in_addr_t address);
/* An entry for a host name or dotted quad; null when the text names no host. */
HostEntry *createHostEntryFromString(const char *text);
void freeHostEntry(HostEntry *host);

/* A printer host with a zeroed printer entry and an empty node array. */
PrinterHost *createPrinterHost();
/* A printer host for an address, its host entry made from the address. */
PrinterHost *createPrinterFromAddr(const PrinterAddress *addr, int id);
/* A printer host that takes over a host entry, for its first address and a port. */
PrinterHost *createPrinterFromHostEntry(HostEntry *host, int id, char port);
void freePhnp(PrinterHost *host);
/* A printer entry's owned texts and the record, not its general information. */
void freePrinterEntry(PrinterEntry *entry);
void freePrinterFullGUI(PrinterFullGUI *gui);
void freeGeneralInfo(GeneralInfo *info);

/* The address bytes (network order) of an address and a NUL, in a buffer
 * of 5 bytes that the next call overwrites; zeros for an unknown kind. */
unsigned char *getAddress(const PrinterAddress *addr);

/*
 * A tag entry for a tag name and its value as text, converted by the
 * tag's type; next is kept as given.  Null for a name the tag table does
 * not hold, or an IP address whose host cannot be resolved.
 */
tag_entry *createTagEntryType(const char *name, const char *value, tag_entry *next);
/* Append the chain that entry heads to the end of list; the list's head. */
tag_entry *addTagEntry(tag_entry *entry, tag_entry *list);
/* Every entry of a chain with the texts it owns. */
void freeTagEntryType(tag_entry *list);
/* Every entry of an extended status chain with its value texts. */
void free_extStatus_block(ExtStatusBlock *block);

#endif
