/* Destructors of the definition nodes and of owner-held option lists. */
#include "queuedef/nodes.h"

#include <initializer_list>

#include "queuedef/records.h"

namespace {

void free_texts(std::initializer_list<char *> texts)
{
    for (char *t : texts)
        Free(t);
}

/* A record's texts, then the record. */
void free_record(void *record, std::initializer_list<char *> texts)
{
    free_texts(texts);
    Free(record);
}

/* A menu's own record: texts, item names and item array, not the nodes. */
void free_menu_shell(MenuNode *menu)
{
    if (!menu)
        return;
    free_texts({menu->label, menu->prompt, menu->tag, menu->help, menu->next});
    for (int i = 0; menu->items && i < menu->no_of_items; i++)
        Free(menu->items[i].name);
    Free(menu->items);
    Free(menu);
}

/* Release a node by its kind.  A handle owns its node (shared false); an
 * item of a menu whose nodes are shared with other menus (shared true)
 * gives back a sub-menu's own record only, and the display kinds are
 * left to their owners, so every node of a read definition is released
 * exactly once. */
void release_by_kind(int type, void *node, bool shared)
{
    switch (type) {
    case NODE_MENU:
        if (shared)
            free_menu_shell(static_cast<MenuNode *>(node));
        else
            freeMenuNode(static_cast<MenuNode *>(node), 1);
        break;
    case NODE_SCLIST:
    case NODE_SCLIST2: freeListNode(static_cast<ListNode *>(node)); break;
    case NODE_STRING: freeStringNode(static_cast<StringNode *>(node)); break;
    case NODE_NUMBER: freeNumberNode(static_cast<NumberNode *>(node)); break;
    case NODE_ERROR: freeErrorNode(static_cast<ErrorNode *>(node)); break;
    case NODE_PDD: freePddNode(static_cast<PddNode *>(node)); break;
    case NODE_DDD: freeDddNode(static_cast<DddNode *>(node)); break;
    case NODE_STATIC:
        if (shared)
            freeStaticNode(static_cast<StaticNode *>(node));
        break;
    case NODE_PANEL:
        if (!shared)
            freePanel(static_cast<PanelNode *>(node));
        break;
    case NODE_STATUS:
        if (!shared)
            freeStatus(static_cast<StatusNode *>(node));
        break;
    case NODE_PRINTER_HOST:
        if (!shared)
            freePhnp(static_cast<PrinterHost *>(node));
        break;
    case NODE_PRINTER_FULL_GUI:
        if (!shared)
            freePrinterFullGUI(static_cast<PrinterFullGUI *>(node));
        break;
    case NODE_FUNCTION: freeFunctionNode(static_cast<FunctionNode *>(node)); break;
    case NODE_END_ARRAY: freeEndArrayNode(static_cast<EndArrayNode *>(node)); break;
    case NODE_INDEX: freeIndexNode(static_cast<IndexNode *>(node)); break;
    case NODE_SCREEN_LABEL:
        if (!shared)
            freeScreenLabel(static_cast<ScreenLabelNode *>(node));
        break;
    case NODE_LED_LIGHT:
        if (!shared)
            freeLedLight(static_cast<LedLightNode *>(node));
        break;
    default: break;
    }
}

} // namespace

/* Release one item node of a menu whose nodes may be shared. */
void qd_release_shared(int type, void *node)
{
    release_by_kind(type, node, true);
}

/* Release a handle's node by its type and its name; the handle too
 * unless keep is 1. */
void freeNodePtr(NodePtr *handle, int keep)
{
    if (!handle)
        return;
    release_by_kind(handle->type, handle->node, false);
    handle->node = nullptr;
    Free(handle->name);
    handle->name = nullptr;
    if (keep != 1)
        Free(handle);
}

/* Release a menu.  Flag 0 is for a top menu whose sub-menus share their
 * nodes with it; any other flag follows every item as an owned handle. */
void freeMenuNode(MenuNode *menu, int flag)
{
    if (!menu)
        return;
    if (flag == 0) {
        for (int i = 0; menu->items && i < menu->no_of_items; i++)
            qd_release_shared(menu->items[i].type, menu->items[i].node);
    } else {
        /* keep 1: the inline item stays, its name released and cleared */
        for (int i = 0; menu->items && i < menu->no_of_items; i++)
            freeNodePtr(&menu->items[i], 1);
    }
    free_menu_shell(menu);
}

void freeListNode(ListNode *list)
{
    if (!list)
        return;
    free_texts({list->label, list->description, list->tag, list->help});
    for (int i = 0; list->items && i < list->no_of_items; i++) {
        ListItem &it = list->items[i];
        free_texts({it.label, it.description, it.value, it.printer_code, it.next_ptr});
    }
    Free(list->items);
    Free(list);
}

void freeStringNode(StringNode *node)
{
    if (node)
        free_record(node, {node->title, node->description, node->tag, node->help,
                           node->next, node->current_value, node->initial_value,
                           node->default_string, node->includeCharSet, node->excludeCharSet,
                           node->validation_function, node->p_code});
}

void freeNumberNode(NumberNode *node)
{
    if (node)
        free_record(node, {node->title, node->description, node->next, node->tag,
                           node->help, node->value_string, node->validation_function,
                           node->printer_code});
}

void freePddNode(PddNode *node)
{
    if (node)
        free_record(node, {node->tag, node->init_sequence, node->banner_init_sequence,
                           node->ds_init_string, node->ds_end_string, node->string1,
                           node->string2, node->string3});
}

void freeDddNode(DddNode *node)
{
    if (node)
        free_record(node, {node->tag, node->Transport});
}

void freeErrorNode(ErrorNode *node)
{
    if (node)
        free_record(node, {node->text1, node->text2});
}

void freeStaticNode(StaticNode *node)
{
    if (node)
        free_record(node, {node->text1, node->text2, node->text3});
}

void freeFunctionNode(FunctionNode *node)
{
    if (node)
        free_record(node, {node->text1, node->text2});
}

void freeIndexNode(IndexNode *node)
{
    if (node)
        free_record(node, {node->text1, node->text2});
}

void freeEndArrayNode(EndArrayNode *node)
{
    if (node)
        free_record(node, {node->text1, node->text2});
}

void freePanel(PanelNode *node)
{
    if (node)
        free_record(node, {node->text1, node->text2, node->text3, node->text4});
}

void freeStatus(StatusNode *node)
{
    if (!node)
        return;
    freeNodeArray(node->array1);
    freeNodeArray(node->array2);
    Free(node);
}

void freeScreenLabel(ScreenLabelNode *node)
{
    if (node)
        free_record(node, {node->text1, node->text2});
}

void freeLedLight(LedLightNode *node)
{
    Free(node);
}

/* The slot table and the record; the handles in it stay. */
void freeNodeArray(NodeArray *array)
{
    if (!array)
        return;
    Free(array->slots);
    Free(array);
}

/* Every record of an owner's option chain from the given one. */
void freeOptionList(OptionList *list)
{
    while (list) {
        OptionList *next = list->next;
        Free(list->key);
        Free(list->value);
        Free(list);
        list = next;
    }
}

/* A host entry: its name, its address, the address list and the record. */
void freeHostEntry(HostEntry *host)
{
    if (!host)
        return;
    if (host->addresses)
        Free(host->addresses[0]);
    free_record(host, {host->name, reinterpret_cast<char *>(host->addresses)});
}

/* Every entry of a tag chain, with the texts of String entries and messages of error entries. */
void freeTagEntryType(tag_entry *list)
{
    free_tag_entries(list);
}

/* Every entry of an extended status chain, with the texts of value type 4. */
void free_extStatus_block(ExtStatusBlock *block)
{
    while (block) {
        ExtStatusBlock *next = block->next;
        if (block->value_type == KS_VALUE_STRING)
            Free(block->value.text);
        Free(block);
        block = next;
    }
}

/* A printer host: its host entry, printer entry, every handle of its node array, the array, the record. */
void freePhnp(PrinterHost *host)
{
    if (!host)
        return;
    freeHostEntry(host->host);
    freePrinterEntry(host->printer);
    if (host->nodes) {
        for (int i = 0; host->nodes->slots && i <= host->nodes->last && i < host->nodes->capacity; i++)
            freeNodePtr(host->nodes->slots[i], 0);
        freeNodeArray(host->nodes);
    }
    Free(host);
}

/* A printer entry's texts and the record; its general information is not its own. */
void freePrinterEntry(PrinterEntry *entry)
{
    if (entry)
        free_record(entry, {entry->name, entry->desc, entry->community, entry->community_write});
}

/* A printer full GUI record: its node array, its general information, the record. */
void freePrinterFullGUI(PrinterFullGUI *gui)
{
    if (!gui)
        return;
    freeNodeArray(gui->nodes);
    freeGeneralInfo(gui->info);
    Free(gui);
}

/*
 * General information: its input, output and option lists with their
 * texts, its own texts and the record.  The supply and print-head lists
 * are not released here.
 */
void freeGeneralInfo(GeneralInfo *info)
{
    if (!info)
        return;
    if (ks_inputs *in = info->inputs) {
        for (int i = 0; i < in->count && i < KS_MAX_INPUTS; i++)
            if (in->item[i])
                free_record(in->item[i], {in->item[i]->name});
        Free(in);
    }
    if (ks_outputs *out = info->outputs) {
        for (int i = 0; i < out->count && i < KS_MAX_OUTPUTS; i++)
            if (out->item[i])
                free_record(out->item[i], {out->item[i]->name});
        Free(out);
    }
    if (ks_options *opt = info->options) {
        for (int i = 0; i < opt->count && i < KS_MAX_OPTIONS; i++)
            Free(opt->item[i]);
        Free(opt);
    }
    free_record(info, {info->name, info->npa_revision, info->serial_number});
}
