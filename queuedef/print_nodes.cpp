/* Field-by-field dumps of definition nodes on the message stream. */
#include "queuedef/print_nodes.h"

#include <cstdarg>
#include <set>

#include "common/common.h"

/* Trace line of the reader and the dumps, on the debug stream at bit 4. */
void qd_trace(const char *fmt, ...)
{
    // Both conditions are needed: the mask can carry the bit while no debug stream is open, and
    // vfprintf needs a stream. Callers' arguments are still evaluated when tracing is off, so a
    // caller must check a pointer before it passes one of its fields.
    if (!(debug & QD_TRACE_NODES) || !debug_file)
        return;
    va_list ap;
    va_start(ap, fmt);
    // The text goes out as given, with no newline added; callers put "\n" in the format where a
    // line should end.
    vfprintf(debug_file, fmt, ap);
    va_end(ap);
}

/* A text field as a dump shows it. */
const char *qd_text(const char *s)
{
    // Printing null through %s is undefined in C, so dumps pass text fields through here. The
    // result is the argument itself or a literal, so there is nothing to free.
    return s ? s : "(null)";
}

/* One "Parsed Node Block" line per text of a null-ended list. */
void qd_print_block_list(FILE *out, char **list)
{
    // The stream is part of the loop condition because read_parsed_node_block_list passes
    // debug_file, which may be null. A null stream or list prints nothing; numbering starts at 0.
    for (int i = 0; out && list && list[i]; i++)
        fprintf(out, "Parsed Node Block # %d = %s\n", i, list[i]);
}

// One list item, indented a tab deeper than the list fields so that it reads as part of the list
// print_list_node is dumping.
void print_list_struct(const ListItem *item)
{
    qd_trace("print_nodes: print_list_struct()\n");
    if (!item)
        return;
    // Dumps write to the message stream whatever the debug mask says; only the qd_trace lines
    // depend on it.
    FILE *out = qd_messages();
    fputs("\tPrinting -------  SCLIST STRUCTURE ---------------\n", out);
    fprintf(out, "\tlabel\t\t\t:%s \n", qd_text(item->label));
    fprintf(out, "\tvalue\t\t\t:%s \n", qd_text(item->value));
    fprintf(out, "\tprinter_code\t\t:%s \n", qd_text(item->printer_code));
    fprintf(out, "\tdescription\t\t:%s \n", qd_text(item->description));
    fprintf(out, "\tnext_ptr\t\t:%s \n", qd_text(item->next_ptr));
}

void print_list_node(const ListNode *list)
{
    qd_trace("print_nodes: print_list_node()\n");
    if (!list)
        return;
    FILE *out = qd_messages();
    fputs("Printing -------  SCLIST NODE ---------------\n", out);
    fprintf(out, "label\t\t\t:%s \n", qd_text(list->label));
    fprintf(out, "tag\t\t\t:%s \n", qd_text(list->tag));
    fprintf(out, "description\t\t:%s \n", qd_text(list->description));
    fprintf(out, "help\t\t\t:%s \n", qd_text(list->help));
    // For a list read from a compiled definition, -1 here means no default: the reader stores that
    // for an index outside the items.
    fprintf(out, "defaultItem\t\t:%d \n", list->defaultItem);
    fprintf(out, "no_of_items\t\t:%d \n", list->no_of_items);
    // A null item array or a count of zero or less prints the header fields alone.
    for (int i = 0; list->items && i < list->no_of_items; i++)
        print_list_struct(&list->items[i]);
}

void print_string_node(const StringNode *node)
{
    qd_trace("print_nodes: print_string_node()\n");
    if (!node)
        return;
    FILE *out = qd_messages();
    fputs("Printing -------  STRING NODE ---------------\n", out);
    fprintf(out, "title\t\t\t:%s \n", qd_text(node->title));
    fprintf(out, "tag\t\t\t:%s \n", qd_text(node->tag));
    fprintf(out, "description\t\t:%s \n", qd_text(node->description));
    fprintf(out, "help\t\t\t:%s \n", qd_text(node->help));
    fprintf(out, "prompt\t\t\t:%s \n", qd_text(node->description));
    fprintf(out, "valid Type\t\t:%d \n", node->valid_type);
    fprintf(out, "default string\t\t:%s \n", qd_text(node->default_string));
    fprintf(out, "excludeCharSet\t\t:%s \n", qd_text(node->excludeCharSet));
    fprintf(out, "includeCharSet\t\t:%s \n", qd_text(node->includeCharSet));
    fprintf(out, "Maximum Length\t\t:%d \n", node->maximum_length);
    fprintf(out, "validation Function\t:%s \n", qd_text(node->validation_function));
    fprintf(out, "p_code \t\t\t:%s \n", qd_text(node->p_code));
    // Unlike the fields above, an unset next leaves its line out instead of showing "(null)".
    if (node->next)
        fprintf(out, "Next Node Ptr\t\t:%s \n", node->next);
}

void print_number_node(const NumberNode *node)
{
    qd_trace("print_nodes: print_number_node()\n");
    if (!node)
        return;
    FILE *out = qd_messages();
    fputs("Printing -------  NUMBER NODE ---------------\n", out);
    fprintf(out, "title\t\t\t:%s \n", qd_text(node->title));
    fprintf(out, "tag\t\t\t:%s \n", qd_text(node->tag));
    fprintf(out, "description\t\t:%s \n", qd_text(node->description));
    fprintf(out, "help\t\t\t:%s \n", qd_text(node->help));
    // The integers are printed as stored, without applying decimal_place: a default of 150 with 2
    // places shows as 150 and 2.
    fprintf(out, "Default Number\t\t:%d \n", node->default_number);
    fprintf(out, "decimal Place\t\t:%d \n", node->decimal_place);
    fprintf(out, "Mim Range\t\t:%d \n", node->min_range);
    fprintf(out, "Max Range\t\t:%d \n", node->max_range);
    fprintf(out, "Number Type\t\t:%d \n", node->number_type);
    fprintf(out, "Validation Function\t:%s \n", qd_text(node->validation_function));
    fprintf(out, "Printer Code\t\t:%s \n", qd_text(node->printer_code));
    if (node->next)
        fprintf(out, "Next Ptr\t\t:%s \n", node->next);
}

namespace {

/* Menus dumped in full by the dump in progress, and its nesting depth. */
std::set<const MenuNode *> menus_shown;
// Zero between dumps and above zero while print_menu_node is on the stack, which is how a nested
// call knows it belongs to a running dump.
int menu_depth = 0;

/* The summary line of one menu item. */
void print_item_summary(FILE *out, const NodePtr &item)
{
    // The raw number comes first, so a kind that falls to "Unknown" below, such as NODE_PDD or
    // NODE_DDD, can still be told apart.
    fprintf(out, "value is = %d\n", item.type);
    switch (item.type) {
    case NODE_MENU: fputs("\tMENU", out); break;
    case NODE_SCLIST: fputs("\tSCLIST", out); break;
    case NODE_STRING: fputs("\tSTRING", out); break;
    case NODE_NUMBER: fputs("\tNUMBER", out); break;
    default: fputs("\tUnknown", out); break;
    }
    fprintf(out, "\t%s\n", qd_text(item.name));
}

} // namespace

/*
 * A menu's fields, then its items in full (flag 0) or by their summary
 * lines.  Within one dump a menu shared by several menus is dumped in full
 * once and by its summary line after that, so a definition whose menus
 * each name the one before twice does not grow the dump exponentially.
 */
void print_menu_node(const MenuNode *menu, int flag)
{
    qd_trace("print_nodes: print_menu_node()\n");
    if (!menu)
        return;
    // Only the outermost call clears the set. Clearing in nested calls would forget the menus
    // already dumped, and never clearing would let addresses from an earlier dump suppress menus
    // in this one.
    if (menu_depth == 0)
        menus_shown.clear();
    // Entered before the items are visited, so a menu that reaches itself through its items gets a
    // summary line instead of endless recursion.
    menus_shown.insert(menu);
    // The destructor lowers the depth on every way out, including an exception from a nested
    // insert. A depth left above zero would keep later dumps from clearing the set.
    struct depth_guard {
        depth_guard() { menu_depth++; }
        ~depth_guard() { menu_depth--; }
    } guard;
    qd_trace("print_menu_node: numOfItems= %d\n", menu->no_of_items);
    FILE *out = qd_messages();
    fputs("Printing -------  MENU NODE ---------------\n", out);
    fprintf(out, "label\t\t\t:%s \n", qd_text(menu->label));
    fprintf(out, "tag\t\t\t:%s \n", qd_text(menu->tag));
    fprintf(out, "prompt\t\t\t:%s \n", qd_text(menu->prompt));
    fprintf(out, "help\t\t\t:%s \n", qd_text(menu->help));
    fprintf(out, "no_of_items\t\t:%d \n", menu->no_of_items);
    fprintf(out, "Next Ptr\t\t:%s \n", qd_text(menu->next));
    qd_trace("Done with printing label prompt help and no_of_items\n");
    for (int i = 0; menu->items && i < menu->no_of_items; i++) {
        const NodePtr &item = menu->items[i];
        // The kind is tested first because only a menu's node may be looked up as a MenuNode.
        // Lists, strings and numbers are not tracked and are dumped in full each time they occur.
        bool shown = item.type == NODE_MENU &&
                     menus_shown.count(static_cast<const MenuNode *>(item.node));
        // Example with flag 0: menu C lists B twice and B lists A twice. C, B and A are each
        // dumped once, and the second B and second A get summary lines: 3 full dumps instead of 1
        // + 2 + 4 = 7.
        if (flag == 0 && !shown)
            print_node_ptr(&item, 0);
        else
            print_item_summary(out, item);
    }
}

void print_pdd_node(const PddNode *node)
{
    qd_trace("print_nodes: print_pdd_node()\n");
    if (!node)
        return;
    FILE *out = qd_messages();
    fputs("Printing -------  PDD NODE ---------------\n", out);
    fprintf(out, "tag\t\t\t:%s \n", qd_text(node->tag));
    fprintf(out, "Initializaiton Sequence :%s \n", qd_text(node->init_sequence));
    fprintf(out, "Initializaiton Mode \t:%s \n", qd_text(node->ds_init_string));
    fprintf(out, "End String              :%s \n", qd_text(node->ds_end_string));
    fprintf(out, "string1                 :%s \n", qd_text(node->string1));
    fprintf(out, "string2                 :%s \n", qd_text(node->string2));
    fprintf(out, "string3                 :%s \n", qd_text(node->string3));
    // The value is shown both as a character and as a number, since a control code is unreadable
    // as a character: 27 sends a raw escape byte, then prints 27.
    fprintf(out, "special char1   :%c     special char1 (int) %d\n", node->special_char1,
            node->special_char1);
    fprintf(out, "special char2   :%c     special char2 (int) %d\n", node->special_char2,
            node->special_char2);
    fprintf(out, "special char3   :%c     special char3 (int) %d\n", node->special_char3,
            node->special_char3);
}

void print_ddd_node(const DddNode *node)
{
    qd_trace("print_nodes: print_ddd_node()\n");
    if (!node)
        return;
    FILE *out = qd_messages();
    fputs("Printing -------  DDD NODE ---------------\n", out);
    fprintf(out, "tag\t\t\t:%s \n", qd_text(node->tag));
    // A record read with a single string leaves Transport null, which shows as "(null)".
    fprintf(out, "Transport \t\t:%s \n", qd_text(node->Transport));
}

/* The dump of a handle's node by its kind. */
void print_node_ptr(const NodePtr *handle, int flag)
{
    qd_trace("print_nodes: print_node_ptr()\n");
    if (!handle)
        return;
    const char *name = qd_text(handle->name);
    // The type alone decides the cast of the untyped node pointer, so it must match what the node
    // really is. A null node is fine, as each dump function returns on null.
    switch (handle->type) {
    case NODE_MENU:
        qd_trace("MENU\t\t%s\n", name);
        // The flag matters only for menus. This call and print_menu_node recurse into each other
        // for nested menus.
        print_menu_node(static_cast<const MenuNode *>(handle->node), flag);
        break;
    case NODE_SCLIST:
        qd_trace("SCLIST\t%s\n", name);
        print_list_node(static_cast<const ListNode *>(handle->node));
        break;
    case NODE_STRING:
        qd_trace("STRING\t%s\n", name);
        print_string_node(static_cast<const StringNode *>(handle->node));
        break;
    case NODE_NUMBER:
        qd_trace("NUMBER\t%s\n", name);
        print_number_node(static_cast<const NumberNode *>(handle->node));
        break;
    case NODE_PDD:
        qd_trace("PDDNODE\t%s\n", name);
        print_pdd_node(static_cast<const PddNode *>(handle->node));
        break;
    case NODE_DDD:
        qd_trace("PDDNODE\t%s\n", name);
        print_ddd_node(static_cast<const DddNode *>(handle->node));
        break;
    // Other kinds print nothing here, not even an "Unknown" line.
    default: break;
    }
}

/* Dump the first count handles; gives the count back. */
int print_parsed_node_ptr(NodePtr **handles, int count, int flag)
{
    for (int i = 0; handles && i < count; i++) {
        qd_trace("______ NODE PTR #%d", i);
        // A null handle within the count is skipped by print_node_ptr, so gaps do not end the
        // loop.
        print_node_ptr(handles[i], flag);
    }
    // The count comes back unchanged even when handles is null or entries were skipped; it is not
    // a tally of nodes printed.
    return count;
}

/* Dump every menu of a null-ended handle array. */
void print_menu_structure(NodePtr **handles, int flag)
{
    // The first null ends the walk. Each menu handle starts a dump of its own, so with flag 0 a
    // menu shared by two entries is shown in full under both.
    for (int i = 0; handles && handles[i]; i++)
        if (handles[i]->type == NODE_MENU)
            print_node_ptr(handles[i], flag);
}

void print_parsed_node_block_list(char **list)
{
    // Same lines as read_parsed_node_block_list, but on the message stream instead of the debug
    // stream.
    qd_print_block_list(qd_messages(), list);
}
