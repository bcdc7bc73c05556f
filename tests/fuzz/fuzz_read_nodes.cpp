/* Compiled printer definitions of arbitrary bytes through the reader. */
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
        freeMenuNode(static_cast<MenuNode *>(top->node), 0);
        top->node = nullptr;
        freeNodePtr(top, 0);
    }
    return 0;
}
