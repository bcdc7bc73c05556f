/*
 * Deep copies of what the definition model holds: option nodes, menus and
 * handles (rebuilt through the constructors, so they start from their
 * defaults again), extended status chains, tag entries and option lists.
 * Every copy owns its records and texts; the source keeps its own.
 */
#ifndef QUEUEDEF_COPYMEM_H
#define QUEUEDEF_COPYMEM_H

#include "mgmt/ks_status.h"
#include "mgmt/tags.h"
#include "queuedef/nodes.h"

/* A new handle of the same name and type; its node is a copy for menus,
 * lists, strings and numbers and null for every other kind. */
NodePtr *copyNodePtr(const NodePtr *handle);
/* A new menu with its items' nodes copied in depth; null when the menu
 * cannot be built. */
MenuNode *copyMenuNode(const MenuNode *menu);
ListNode *copyListNode(const ListNode *list);
StringNode *copyStringNode(const StringNode *node);
NumberNode *copyNumberNode(const NumberNode *node);
StaticNode *copyStaticNode(const StaticNode *node);

/* A new chain of copies of a status chain, in the reverse order; null for
 * a null chain or when memory runs out. */
ExtStatusBlock *copy_extStatus_block(const ExtStatusBlock *block);
/* A single new entry with the source's tag and value (its own copy of a
 * text) and no next; null when memory runs out. */
tag_entry *copyTagEntryType(const tag_entry *entry);
/* A new chain with copies of every key and value, in order; null for an
 * empty chain or when memory runs out. */
OptionList *copyOptionList(const OptionList *list);

#endif
