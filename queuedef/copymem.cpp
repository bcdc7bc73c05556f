/* Deep copies of definition nodes, status chains, tag entries and option lists. */
#include "queuedef/copymem.h"

#include <cstring>
#include <set>

#include "common/common.h"

namespace {

const char module_name[] = "copymem";
const char malloc_failed_line[] = "Malloc failed in file %s at line %d\n";
const char alloc_error[] = "INTERNAL ERROR: Memory allocation error in file %s at line %d\n";

/* A copy's allocation failure, told only when tracing is on. */
void malloc_failed(int line)
{
    if (debug)
        fprintf(qd_messages(), malloc_failed_line, module_name, line);
}

/* Menus on the path of the copy in progress: a menu that lists itself,
 * directly or through its items, gets a null node instead of a copy. */
std::set<const MenuNode *> menus_copying;

/* A copy of a node by its kind; null for the kinds that are not copied. */
void *copy_by_kind(int type, const void *node)
{
    switch (type) {
    case NODE_MENU: return copyMenuNode(static_cast<const MenuNode *>(node));
    case NODE_SCLIST:
    case NODE_SCLIST2: return copyListNode(static_cast<const ListNode *>(node));
    case NODE_STRING: return copyStringNode(static_cast<const StringNode *>(node));
    case NODE_NUMBER: return copyNumberNode(static_cast<const NumberNode *>(node));
    default: return nullptr;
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

/* Whether a tag entry owns the text in its value. */
bool owns_text(const tag_entry *e)
{
    if (e->error)
        return true;
    return e->tag_index < no_of_tags && e->tag_index < TAGS_TABLE_SIZE &&
           tags_table_array[e->tag_index].type == TAG_TYPE_STRING;
}

/* One status entry with its own value text, not linked. */
ExtStatusBlock *copy_status_entry(const ExtStatusBlock *src)
{
    ExtStatusBlock *b = static_cast<ExtStatusBlock *>(Malloc(sizeof(ExtStatusBlock)));
    if (!b) {
        malloc_failed(__LINE__);
        return nullptr;
    }
    *b = *src;
    b->next = nullptr;
    if (src->value_type == KS_VALUE_STRING && src->value.text) {
        b->value.text = dupstr(src->value.text);
        if (!b->value.text) {
            malloc_failed(__LINE__);
            Free(b);
            return nullptr;
        }
    }
    return b;
}

/* Release a chain of status copies. */
void free_status_copies(ExtStatusBlock *b)
{
    while (b) {
        ExtStatusBlock *next = b->next;
        if (b->value_type == KS_VALUE_STRING)
            Free(b->value.text);
        Free(b);
        b = next;
    }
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

/* A new menu whose items hold copies of the source's nodes. */
MenuNode *copyMenuNode(const MenuNode *menu)
{
    if (!menu || menus_copying.count(menu))
        return nullptr;
    MenuNode *m = create_menu_node(menu->label, menu->tag, menu->prompt, menu->help,
                                   menu->next, menu->no_of_items, nullptr);
    if (!m)
        return nullptr;
    menus_copying.insert(menu);
    for (int i = 0; menu->items && i < menu->no_of_items; i++) {
        const NodePtr &item = menu->items[i];
        addMenuNode(m, i, item.name, item.type, copy_by_kind(item.type, item.node));
    }
    menus_copying.erase(menu);
    return m;
}

/* A new list with the source's texts and items; its choice starts at the default. */
ListNode *copyListNode(const ListNode *list)
{
    if (!list)
        return nullptr;
    ListNode *l = createListNode(list->label, list->description, list->tag, list->help,
                                 list->defaultItem, list->no_of_items);
    if (!l)
        return nullptr;
    for (int i = 0; list->items && i < list->no_of_items; i++) {
        const ListItem &it = list->items[i];
        addListItem(l, i, it.label, it.description, it.value, it.printer_code, it.next_ptr);
    }
    return l;
}

/* A new string option from the source's definition; its value is the default again. */
StringNode *copyStringNode(const StringNode *node)
{
    if (!node)
        return nullptr;
    return createStringNode(node->title, node->description, node->tag, node->help, node->next,
                            node->default_string, node->valid_type, node->includeCharSet,
                            node->excludeCharSet, node->maximum_length,
                            node->validation_function, node->p_code);
}

/* A new number option from the source's definition; its value is the default again. */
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

/*
 * Each copy goes in front of the copies made so far, so the new chain
 * holds the entries in the reverse order of the source.  When memory runs
 * out the copies made so far are released.
 */
ExtStatusBlock *copy_extStatus_block(const ExtStatusBlock *block)
{
    ExtStatusBlock *head = nullptr;
    for (const ExtStatusBlock *src = block; src; src = src->next) {
        ExtStatusBlock *b = copy_status_entry(src);
        if (!b) {
            free_status_copies(head);
            return nullptr;
        }
        b->next = head;
        head = b;
    }
    return head;
}

/* One entry of the source's tag and value, standing alone. */
tag_entry *copyTagEntryType(const tag_entry *entry)
{
    if (!entry)
        return nullptr;
    tag_entry *e = static_cast<tag_entry *>(Malloc(sizeof(tag_entry)));
    if (e) {
        *e = *entry;
        e->next = nullptr;
        if (!owns_text(entry) || !entry->value.text)
            return e;
        e->value.text = dupstr(entry->value.text);
        if (e->value.text)
            return e;
        Free(e);
    }
    malloc_failed(__LINE__);
    fprintf(qd_messages(), alloc_error, module_name, __LINE__);
    return nullptr;
}

/* A new option chain with copies of every record, in the same order. */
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
