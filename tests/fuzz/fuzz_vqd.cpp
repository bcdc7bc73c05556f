/*
 * Virtual queue definitions of any bytes, as a user's own copy may hold:
 * the reader must load them without fault, and every entry keeps the shape
 * of a line: a key without "=" (unless the line had none) and a value
 * without a newline.
 */
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "queuedef/queuedef.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FILE *f = size ? fmemopen(const_cast<uint8_t *>(data), size, "r") : fopen("/dev/null", "r");
    if (!f)
        return 0;
    get_printer_info(f);
    size_t lines = 1;
    for (size_t i = 0; i < size; i++)
        lines += data[i] == '\n';
    size_t entries = 0;
    for (OptionList *e = option_list; e; e = e->next, entries++) {
        if (!e->key || !e->value || strchr(e->value, '\n'))
            abort();
        if (strchr(e->key, '=') || (*e->value && !*e->key))
            abort();
        if (strlen(e->key) + strlen(e->value) > OPTION_LINE_MAX)
            abort();
    }
    if (entries > lines)
        abort();
    clear_options();
    return 0;
}
