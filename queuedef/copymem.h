/*
 * Deep copies of what the definition model holds: option nodes and menus
 * (rebuilt through their constructors, so a copy starts from its default
 * again), handles, addresses, host entries, status and tag chains and
 * option lists.  Each copy owns its records and texts.
 */
#ifndef QUEUEDEF_COPYMEM_H
#define QUEUEDEF_COPYMEM_H

#include "queuedef/nodes.h"
#include "queuedef/records.h"

NodePtr *copyNodePtr(const NodePtr *handle);
MenuNode *copyMenuNode(const MenuNode *menu);
ListNode *copyListNode(const ListNode *list);
StringNode *copyStringNode(const StringNode *node);
NumberNode *copyNumberNode(const NumberNode *node);
StaticNode *copyStaticNode(const StaticNode *node);

/* The kind, and for kinds with one the address and the port. */
void copyAddress(PrinterAddress *dest, const PrinterAddress *src);
/* Fill a host entry from a resolver's entry or another host entry: 0, or -1. */
int copyHostEntry(HostEntry *dest, const struct hostent *src);
int copyHostEntry(HostEntry *dest, const HostEntry *src);

/* Fill an existing printer entry from another; its general information stays its own. */
void copyPrinterEntry(PrinterEntry *dest, const PrinterEntry *src);
/* A chain of copies in the reverse order of the source; null when out of memory. */
ExtStatusBlock *copy_extStatus_block(const ExtStatusBlock *block);
/* A copy of one entry, its text copied and its next empty. */
tag_entry *copyTagEntryType(const tag_entry *entry);
/* A chain with copies of every key and value, in order. */
OptionList *copyOptionList(const OptionList *list);

#endif
