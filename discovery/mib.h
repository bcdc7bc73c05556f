/*
 * The MIB tree that object names are resolved against and printed by, as
 * loaded from the compiled MIB file, and the name-handling settings.
 *
 * This header does not include the SNMP library, so it may be included
 * next to it; the file reader (read_mib) is declared in mib_reader.h.
 */
#ifndef DISCOVERY_MIB_H
#define DISCOVERY_MIB_H

#include <cstddef>
#include <string>
#include <vector>

struct variable_list; /* the SNMP library's variable */

/* Type codes of MIB nodes; each selects a value renderer. */
enum {
    MIB_TYPE_OBJID = 1,
    MIB_TYPE_OCTETSTR = 2,
    MIB_TYPE_INTEGER = 3,
    MIB_TYPE_NETADDR = 4,
    MIB_TYPE_IPADDR = 5,
    MIB_TYPE_COUNTER = 6,
    MIB_TYPE_GAUGE = 7,
    MIB_TYPE_TIMETICKS = 8,
    MIB_TYPE_OPAQUE = 9,
    MIB_TYPE_NULL = 10,
    MIB_TYPE_COUNTER64 = 11,
    MIB_TYPE_BITSTRING = 12,
    MIB_TYPE_NSAPADDRESS = 13,
    MIB_TYPE_UINTEGER = 14
};

#define MIB_LABEL_LEN 64     /* label field of a node record */
#define MIB_MAX_OID_LEN 128  /* sub-identifiers of a parsed name */
#define MIB_PREFIX_LEN 128   /* bytes of Prefix, the end mark included */

typedef unsigned long mib_subid; /* one sub-identifier, as the SNMP library keeps it */

struct mib_enum {
    mib_enum *next;
    int value;
    char *label;
};

/* Appends the text of a value to out. */
typedef void (*mib_printer)(std::string &out, const variable_list *var, const mib_enum *enums);

struct mib_node {
    mib_node *child_list;
    mib_node *next_peer;
    mib_node *back;                  /* parent for a first child, else previous sibling */
    char label[MIB_LABEL_LEN + 1];   /* always terminated */
    unsigned long subid;             /* 32-bit */
    int type;
    mib_enum *enums;
    mib_printer printer;
    char *description;
};

/*
 * Mib and init_mib are names the SNMP library exports with meanings of its
 * own.  Ours are kept out of the program's dynamic symbol table, so that
 * the library's code keeps binding to its own and never to these.
 */
#define MIB_OWN_SYMBOL __attribute__((visibility("hidden")))

extern MIB_OWN_SYMBOL mib_node *Mib;  /* root of the loaded tree */
extern char Prefix[MIB_PREFIX_LEN];   /* put in front of names without a leading dot */
extern int Suffix;                    /* 1: names are printed in their short form */
extern const char Standard_Prefix[];  /* ".1.3.6.1.2.1." */

/* Load the compiled MIB and set the name handling; exits 2 without the file. */
extern "C" MIB_OWN_SYMBOL void init_mib(void);

/* init_mib on a file of the caller's (init_mib uses the installed one). */
void mib_init_from(const char *path);

/* Set Prefix from a PREFIX value (null: the standard prefix). */
void mib_set_prefix(const char *value);

/* Give every node the renderer of its type code. */
void mib_set_printers(mib_node *root);

/* A tree from the bytes of a compiled MIB file; null when they are malformed. */
mib_node *mib_read_bytes(const unsigned char *data, size_t len);

/* Call fn on every node of a tree without recursion; fn may release the node. */
template <typename F>
void mib_for_each_node(mib_node *root, F fn)
{
    std::vector<mib_node *> todo;
    if (root)
        todo.push_back(root);
    while (!todo.empty()) {
        mib_node *n = todo.back();
        todo.pop_back();
        if (n->child_list)
            todo.push_back(n->child_list);
        if (n->next_peer)
            todo.push_back(n->next_peer);
        fn(n);
    }
}

/* Release a tree that did not become Mib (the loaded tree is kept). */
void mib_free_tree(mib_node *root);

/*
 * Parse a dotted name of labels and numbers against Mib into at most *len
 * sub-identifiers; a name without a leading dot gets Prefix in front.
 * Returns 1 and sets *len, or 0 when the name does not parse.
 */
int mib_read_objid(const char *name, mib_subid *out, size_t *len);

/* The printed name of an identifier: full ".a.b.c" form, or short with Suffix. */
std::string sprint_objid(const mib_subid *objid, size_t len);

/* The deepest node of the tree on the identifier's path, or null. */
const mib_node *mib_find_node(const mib_subid *objid, size_t len);

#endif
