/* Compiled printer definitions of arbitrary bytes through the reader,
 * then through the dumps (menus by their summary, so a chain of menus
 * that name each other twice stays linear). */
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "queuedef/queuedef.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FILE *sink = fopen("/dev/null", "w");
    qd_message_stream = sink;
    NodePtr *top = read_parsed_node_data(data, size);
    if (top) {
        MenuNode *menu = static_cast<MenuNode *>(top->node);
        print_node_ptr(top, 1);
        for (int i = 0; i < menu->no_of_items; i++)
            print_node_ptr(&menu->items[i], 1);
        freeMenuNode(menu, 0);
        top->node = nullptr;
        freeNodePtr(top, 0);
    }
    return 0;
}
