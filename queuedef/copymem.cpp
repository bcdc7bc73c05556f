/* Deep copies of the definition model's records. */
#include "queuedef/copymem.h"

#include <cstring>
#include <set>

#include "common/common.h"

namespace {

const char module_name[] = "copymem";
const char malloc_failed_line[] = "Malloc failed in file %s at line %d\n";
const char alloc_error[] = "INTERNAL ERROR: Memory allocation error in file %s at line %d\n";

/* An allocation failure of a copy, told only when tracing is on. */
void malloc_failed(int line)
{
    if (debug)
        fprintf(qd_messages(), malloc_failed_line, module_name, line);
}

/* The same, and told always as an internal error. */
void alloc_error_at(int line)
{
    malloc_failed(line);
    fprintf(qd_messages(), alloc_error, module_name, line);
}

/* Menus on the path of the copy in progress: a menu that lists itself,
 * directly or through its items, gets a null node instead of a copy. */
std::set<const MenuNode *> menus_copying;

/* A copy of a node of the given kind; null for kinds that are not copied. */
void *copy_by_kind(int type, const void *node)
{
    if (!node)
        return nullptr;
    switch (type) {
    case NODE_MENU:
        return copyMenuNode(static_cast<const MenuNode *>(node));
    case NODE_SCLIST:
    case NODE_SCLIST2:
        return copyListNode(static_cast<const ListNode *>(node));
    case NODE_STRING:
        return copyStringNode(static_cast<const StringNode *>(node));
    case NODE_NUMBER:
        return copyNumberNode(static_cast<const NumberNode *>(node));
    default:
        return nullptr;
    }
}

/* Release a copy made by copy_by_kind. */
void free_by_kind(int type, void *node)
{
    switch (type) {
    case NODE_MENU: freeMenuNode(static_cast<MenuNode *>(node), 1); break;
    case NODE_SCLIST:
    case NODE_SCLIST2: freeListNode(static_cast<ListNode *>(node)); break;
    case NODE_STRING: freeStringNode(static_cast<StringNode *>(node)); break;
    case NODE_NUMBER: freeNumberNode(static_cast<NumberNode *>(node)); break;
    default: break;
    }
}

/*
 * Fill dest from the fields of a resolver-shaped entry.  The new name and
 * address are made before the old ones go, so an entry copied onto itself
 * stays whole and a failed copy leaves dest as it was.
 */
int copy_host_fields(HostEntry *dest, const char *name, int type, int length, char *const *addresses)
{
    if (!dest->addresses) {
        dest->addresses = static_cast<char **>(Malloc(2 * sizeof(char *)));
        if (!dest->addresses) {
            alloc_error_at(__LINE__);
            return -1;
        }
    }
    char *addr = nullptr;
    if (addresses && addresses[0]) {
        addr = static_cast<char *>(Malloc(5));
        if (!addr) {
            alloc_error_at(__LINE__);
            return -1;
        }
        memcpy(addr, addresses[0], 4);
    }
    char *copy = dupstr(name);
    Free(dest->name);
    dest->name = copy;
    dest->aliases = nullptr;
    dest->address_type = type;
    dest->address_length = length;
    Free(dest->addresses[0]);
    dest->addresses[0] = addr;
    dest->addresses[1] = nullptr;
    return 0;
}

/* One status entry with its own text; next empty. */
ExtStatusBlock *copy_status_entry(const ExtStatusBlock *src)
{
    ExtStatusBlock *b = static_cast<ExtStatusBlock *>(Malloc(sizeof(ExtStatusBlock)));
    if (!b)
        return nullptr;
    *b = *src;
    b->next = nullptr;
    if (src->value_type == KS_VALUE_STRING && src->value.text) {
        b->value.text = dupstr(src->value.text);
        if (!b->value.text) {
            Free(b);
            return nullptr;
        }
    }
    return b;
}

} // namespace

/* A new handle of the same name and type with a copy of its node. */
NodePtr *copyNodePtr(const NodePtr *handle)
{
    if (!handle)
        return nullptr;
    void *node = copy_by_kind(handle->type, handle->node);
    NodePtr *h = create_node_ptr(handle->type, node, handle->name);
    if (!h)
        free_by_kind(handle->type, node);
    return h;
}

/* A new menu with copies of its texts and, in depth, of its items' nodes. */
MenuNode *copyMenuNode(const MenuNode *menu)
{
    if (!menu || menus_copying.count(menu))
        return nullptr;
    MenuNode *m = create_menu_node(menu->label, menu->tag, menu->prompt, menu->help, menu->next,
                                   menu->no_of_items, nullptr);
    if (!m)
        return nullptr;
    menus_copying.insert(menu);
    for (int i = 0; i < menu->no_of_items && menu->items; i++) {
        const NodePtr &item = menu->items[i];
        addMenuNode(m, i, item.name, item.type, copy_by_kind(item.type, item.node));
    }
    menus_copying.erase(menu);
    return m;
}

/* A new list with the source's definition and copies of its items. */
ListNode *copyListNode(const ListNode *list)
{
    if (!list)
        return nullptr;
    ListNode *l = createListNode(list->label, list->description, list->tag, list->help,
                                 list->defaultItem, list->no_of_items);
    if (!l)
        return nullptr;
    for (int i = 0; i < list->no_of_items && list->items; i++) {
        const ListItem &it = list->items[i];
        addListItem(l, i, it.label, it.description, it.value, it.printer_code, it.next_ptr);
    }
    return l;
}

/* A new string option from the source's definition; it starts from its default. */
StringNode *copyStringNode(const StringNode *node)
{
    if (!node)
        return nullptr;
    return createStringNode(node->title, node->description, node->tag, node->help, node->next,
                            node->default_string, node->valid_type, node->includeCharSet,
                            node->excludeCharSet, node->maximum_length, node->validation_function,
                            node->p_code);
}

/* A new number option from the source's definition; it starts from its default. */
NumberNode *copyNumberNode(const NumberNode *node)
{
    if (!node)
        return nullptr;
    return createNumberNode(node->title, node->description, node->tag, node->help, node->next,
                            node->default_number, node->decimal_place, node->min_range,
                            node->max_range, node->validation_function, node->printer_code,
                            node->number_type);
}

StaticNode *copyStaticNode(const StaticNode *node)
{
    if (!node)
        return nullptr;
    return create_static_node(node->text1, node->text2, node->text3);
}

/* The kind, and the address and port of the kinds that have them. */
void copyAddress(PrinterAddress *dest, const PrinterAddress *src)
{
    if (!dest || !src)
        return;
    dest->kind = src->kind;
    switch (src->kind) {
    case PRINTER_ADDR_PORT:
        dest->ip = src->ip;
        dest->port = src->port;
        break;
    case PRINTER_ADDR_UDP:
        dest->ip = src->ip;
        dest->udp_port = src->udp_port;
        break;
    case PRINTER_ADDR_IP:
        dest->ip = src->ip;
        break;
    default:
        break;
    }
}

/* Fill a host entry from the resolver's: name, type, length and first address. */
int copyHostEntry(HostEntry *dest, const struct hostent *src)
{
    if (!dest || !src)
        return -1;
    return copy_host_fields(dest, src->h_name, src->h_addrtype, src->h_length, src->h_addr_list);
}

int copyHostEntry(HostEntry *dest, const HostEntry *src)
{
    if (!dest || !src)
        return -1;
    return copy_host_fields(dest, src->name, src->address_type, src->address_length, src->addresses);
}

/*
 * Copies of a status chain, each put in front of the ones before, so the
 * new chain runs in the reverse order of the source.
 */
ExtStatusBlock *copy_extStatus_block(const ExtStatusBlock *block)
{
    ExtStatusBlock *copies = nullptr;
    for (const ExtStatusBlock *b = block; b; b = b->next) {
        ExtStatusBlock *c = copy_status_entry(b);
        if (!c) {
            malloc_failed(__LINE__);
            free_extStatus_block(copies);
            return nullptr;
        }
        c->next = copies;
        copies = c;
    }
    return copies;
}

/*
 * A copy of one tag entry.  It owns its own text (a String value or an
 * error message) and starts a chain of its own, so the source and the copy
 * are released independently.
 */
tag_entry *copyTagEntryType(const tag_entry *entry)
{
    if (!entry)
        return nullptr;
    tag_entry *e = static_cast<tag_entry *>(Malloc(sizeof(tag_entry)));
    if (!e) {
        alloc_error_at(__LINE__);
        return nullptr;
    }
    *e = *entry;
    e->next = nullptr;
    bool owns_text = entry->error;
    if (!entry->error && entry->tag_index < no_of_tags && entry->tag_index < TAGS_TABLE_SIZE)
        owns_text = tags_table_array[entry->tag_index].type == TAG_TYPE_STRING;
    if (owns_text && entry->value.text) {
        e->value.text = dupstr(entry->value.text);
        if (!e->value.text) {
            alloc_error_at(__LINE__);
            Free(e);
            return nullptr;
        }
    }
    return e;
}

/*
 * A new chain with copies of every key and value, in order.  A record that
 * cannot be copied releases the whole copy: a shorter list is no copy.
 */
OptionList *copyOptionList(const OptionList *list)
{
    OptionList *head = nullptr;
    OptionList **tail = &head;
    for (const OptionList *o = list; o; o = o->next) {
        OptionList *c = createOptionList(o->key, o->value);
        if (!c || (o->key && !c->key) || (o->value && !c->value)) {
            freeOptionList(c);
            freeOptionList(head);
            return nullptr;
        }
        *tail = c;
        tail = &c->next;
    }
    return head;
}

/*
 * Fill an existing printer entry from another: the address, copies of the
 * texts (a missing or unknown description becomes "Unknown printer") and
 * the types.  The destination keeps its own general information.
 */
void copyPrinterEntry(PrinterEntry *dest, const PrinterEntry *src)
{
    if (!dest || !src)
        return;
    copyAddress(&dest->address, &src->address);
    /* The copies come first, so an entry may be copied onto itself. */
    bool unknown = !src->desc || !*src->desc || strcmp(src->desc, "Unknown Printer") == 0;
    char *name = dupstr(src->name);
    char *desc = dupstr(unknown ? "Unknown printer" : src->desc);
    char *community = dupstr(src->community);
    char *community_write = dupstr(src->community_write);
    Free(dest->name);
    Free(dest->desc);
    Free(dest->community);
    Free(dest->community_write);
    dest->name = name;
    dest->desc = desc;
    dest->community = community;
    dest->community_write = community_write;
    dest->printer_type = src->printer_type;
    dest->adapter_type = src->adapter_type;
    dest->features = src->features;
}
