/* Destructors of the definition nodes and of owner-held option lists. */
#include "queuedef/nodes.h"

#include <initializer_list>

namespace {

void free_texts(std::initializer_list<char *> texts)
{
    for (char *t : texts)
        Free(t);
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

/* The kinds a handle releases by type. */
void free_owned_node(int type, void *node)
{
    switch (type) {
    case NODE_MENU: freeMenuNode(static_cast<MenuNode *>(node), 1); break;
    case NODE_SCLIST:
    case NODE_SCLIST2: freeListNode(static_cast<ListNode *>(node)); break;
    case NODE_STRING: freeStringNode(static_cast<StringNode *>(node)); break;
    case NODE_NUMBER: freeNumberNode(static_cast<NumberNode *>(node)); break;
    case NODE_ERROR: freeErrorNode(static_cast<ErrorNode *>(node)); break;
    case NODE_PDD: freePddNode(static_cast<PddNode *>(node)); break;
    case NODE_DDD: freeDddNode(static_cast<DddNode *>(node)); break;
    case NODE_PANEL: freePanel(static_cast<PanelNode *>(node)); break;
    case NODE_STATUS: freeStatus(static_cast<StatusNode *>(node)); break;
    /* Printer hosts and full GUI records (14, 15) belong to the host
     * records, which release them; nothing here builds them. */
    case NODE_FUNCTION: freeFunctionNode(static_cast<FunctionNode *>(node)); break;
    case NODE_END_ARRAY: freeEndArrayNode(static_cast<EndArrayNode *>(node)); break;
    case NODE_INDEX: freeIndexNode(static_cast<IndexNode *>(node)); break;
    case NODE_SCREEN_LABEL: freeScreenLabel(static_cast<ScreenLabelNode *>(node)); break;
    case NODE_LED_LIGHT: freeLedLight(static_cast<LedLightNode *>(node)); break;
    default: break;
    }
}

} // namespace

/* Release a node held by a menu whose nodes may be shared with other
 * menus.  A sub-menu gives back only its own record, never its items'
 * nodes, so every node of a read definition is released exactly once. */
void qd_release_shared(int type, void *node)
{
    switch (type) {
    case NODE_MENU: free_menu_shell(static_cast<MenuNode *>(node)); break;
    case NODE_SCLIST:
    case NODE_SCLIST2: freeListNode(static_cast<ListNode *>(node)); break;
    case NODE_STRING: freeStringNode(static_cast<StringNode *>(node)); break;
    case NODE_NUMBER: freeNumberNode(static_cast<NumberNode *>(node)); break;
    case NODE_ERROR: freeErrorNode(static_cast<ErrorNode *>(node)); break;
    case NODE_PDD: freePddNode(static_cast<PddNode *>(node)); break;
    case NODE_DDD: freeDddNode(static_cast<DddNode *>(node)); break;
    case NODE_STATIC: freeStaticNode(static_cast<StaticNode *>(node)); break;
    case NODE_FUNCTION: freeFunctionNode(static_cast<FunctionNode *>(node)); break;
    case NODE_END_ARRAY: freeEndArrayNode(static_cast<EndArrayNode *>(node)); break;
    case NODE_INDEX: freeIndexNode(static_cast<IndexNode *>(node)); break;
    default: break;
    }
}

/* Release a handle's node by its type and its name; the handle too
 * unless keep is 1. */
void freeNodePtr(NodePtr *handle, int keep)
{
    if (!handle)
        return;
    free_owned_node(handle->type, handle->node);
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
        for (int i = 0; menu->items && i < menu->no_of_items; i++) {
            freeNodePtr(&menu->items[i], 1);
            menu->items[i].name = nullptr;
        }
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
    if (!node)
        return;
    free_texts({node->title, node->description, node->tag, node->help, node->next,
                node->current_value, node->initial_value, node->default_string,
                node->includeCharSet, node->excludeCharSet, node->validation_function,
                node->p_code});
    Free(node);
}

void freeNumberNode(NumberNode *node)
{
    if (!node)
        return;
    free_texts({node->title, node->description, node->next, node->tag, node->help,
                node->value_string, node->validation_function, node->printer_code});
    Free(node);
}

void freePddNode(PddNode *node)
{
    if (!node)
        return;
    free_texts({node->tag, node->init_sequence, node->banner_init_sequence,
                node->ds_init_string, node->ds_end_string, node->string1, node->string2,
                node->string3});
    Free(node);
}

void freeDddNode(DddNode *node)
{
    if (!node)
        return;
    free_texts({node->tag, node->Transport});
    Free(node);
}

void freeErrorNode(ErrorNode *node)
{
    if (!node)
        return;
    free_texts({node->text1, node->text2});
    Free(node);
}

void freeStaticNode(StaticNode *node)
{
    if (!node)
        return;
    free_texts({node->text1, node->text2, node->text3});
    Free(node);
}

void freeFunctionNode(FunctionNode *node)
{
    if (!node)
        return;
    free_texts({node->text1, node->text2});
    Free(node);
}

void freeIndexNode(IndexNode *node)
{
    if (!node)
        return;
    free_texts({node->text1, node->text2});
    Free(node);
}

void freeEndArrayNode(EndArrayNode *node)
{
    if (!node)
        return;
    free_texts({node->text1, node->text2});
    Free(node);
}

void freePanel(PanelNode *node)
{
    if (!node)
        return;
    free_texts({node->text1, node->text2, node->text3, node->text4});
    Free(node);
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
    if (!node)
        return;
    free_texts({node->text1, node->text2});
    Free(node);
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
