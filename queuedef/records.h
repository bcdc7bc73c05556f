/*
 * Records a management display keeps about printers: the model's own
 * resolver host entry and the typed tag entries of the management tag
 * table, with their constructors and destructors.
 */
#ifndef QUEUEDEF_RECORDS_H
#define QUEUEDEF_RECORDS_H

#include <netdb.h>
#include <netinet/in.h>

#include "mgmt/tags.h"

/* A resolver host entry of the model's own, laid out as the resolver's. */
struct HostEntry {
    char *name;          /* host name, or the text it was made from */
    char **aliases;      /* always null */
    int address_type;    /* AF_INET */
    int address_length;  /* 4 */
    char **addresses;    /* one owned address (5 bytes, the last 0), then null */
};

/* An entry with one IPv4 address (network byte order). */
HostEntry *createHostEntry(const char *name, in_addr_t address);
/* An entry for a host name or dotted quad; null when the text names no host. */
HostEntry *createHostEntryFromString(const char *text);
void freeHostEntry(HostEntry *host);

#endif
