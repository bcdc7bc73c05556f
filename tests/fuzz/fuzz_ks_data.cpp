/*
 * Fuzz target: the reassembly of reply packets and the field readers.
 * The input is a run of packets, each a 16-bit sequence, a length byte and
 * that many data bytes; the joined reply is then read field by field.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "mgmt/mgmt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FILE *sink = fopen("/dev/null", "w");
    ks_message_stream = sink;
    ks_data_blk *list = nullptr;
    size_t sum = 0;
    int blocks = 0;
    for (size_t off = 0; off + 3 <= size;) {
        uint16_t seq = static_cast<uint16_t>(data[off] << 8 | data[off + 1]);
        size_t n = data[off + 2];
        off += 3;
        if (n > size - off)
            n = size - off;
        if (!add_data(&list, data + off, static_cast<uint32_t>(n), seq))
            abort();
        sum += n;
        blocks++;
        off += n;
    }
    uint32_t total;
    int count;
    compute_data(list, &total, &count);
    if (total != sum || count != blocks)
        abort();
    if (combine_data(&list)) {
        /* A repeated packet counts once, so the join is never longer than the blocks. */
        if (list->length > sum || list->next)
            abort();
        ks_reader r;
        ks_reader_init(&r, list->data, list->length);
        while (ks_reader_left(&r)) {
            uint8_t pick;
            ks_get_byte(&r, &pick);
            const char *s;
            char *dup = nullptr;
            uint16_t w;
            uint32_t u;
            PrinterAddress a;
            switch (pick % 5) {
            case 0:
                if (ks_get_string(&r, &s) && strlen(s) > 255)
                    abort();
                break;
            case 1:
                ks_get_dup_string(&r, &dup);
                free(dup);
                break;
            case 2:
                ks_get_word(&r, &w);
                break;
            case 3:
                ks_get_ulong(&r, &u);
                break;
            default:
                if (!ks_get_adapter(&r, &a) && !r.failed)
                    ks_get_byte(&r, &pick);
                break;
            }
        }
    }
    free_data(list);
    return 0;
}
