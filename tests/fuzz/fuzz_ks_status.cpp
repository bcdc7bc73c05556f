/* Fuzz target: the status record reader and the status texts on arbitrary replies. */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/common.h"
#include "mgmt/mgmt.h"

// Runs the status reader and the status text printer over the same bytes, with tracing on and sent
// to /dev/null.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FILE *sink = fopen("/dev/null", "w");
    debug = KS_STATUS_TRACE;
    debug_file = sink;
    ks_message_stream = sink;

    ks_reader r;
    ks_reader_init(&r, data, size);
    ks_status s{};
    unsigned count;
    // Zero means a record was read; its block list is then released with ks_free_status.
    if (ks_read_status(&r, &s, &count) == 0) {
        if (r.pos > size)
            abort();
        if (s.type == KS_STATUS_NPA_EXT || s.type == KS_STATUS_NPA_INFO) {
            // The list must be as long as the reported count.
            unsigned n = 0;
            for (const ExtStatusBlock *b = s.blocks; b; b = b->next, n++)
                if (b->value_type == KS_VALUE_STRING && strlen(b->value.text) > 255)
                    abort();
            if (n != count)
                abort();
        }
        ks_free_status(&s);
    }
    // Runs even when the reader rejected the input.
    debug_status(data, size, 1);
    // The text must leave room for its NUL.
    if (strlen(debug_status_line) >= sizeof debug_status_line)
        abort();
    debug = 0;
    debug_file = nullptr;
    return 0;
}
