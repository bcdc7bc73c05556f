/*
 * Fuzz target: decoding of complete replies.  The first two bytes pick the
 * command and subcommand, the third the header flags; the rest is the reply.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/common.h"
#include "mgmt/mgmt.h"

namespace {

size_t sum;

// Optional texts may be null. For others strlen reads up to the NUL, so a missing terminator shows
// as a bad read.
void touch(const char *text)
{
    if (text)
        sum += strlen(text);
}

/* Read everything the response points to, so ASan sees any bad pointer. */
void on_response(ks_response *r, void *)
{
    touch(r->text);
    if (r->data)
        for (size_t i = 0; i < r->data_length; i++)
            sum += r->data[i];
    // The entry's nested lists are optional, so each pointer is tested before its count is used.
    if (r->kind == KS_RESP_PRINTER_ENTRY) {
        touch(r->entry.name);
        touch(r->entry.desc);
        touch(r->entry.community);
        touch(r->entry.community_write);
        if (const GeneralInfo *g = r->entry.general_info) {
            touch(g->name);
            touch(g->serial_number);
            if (g->inputs)
                for (int i = 0; i < g->inputs->count; i++)
                    touch(g->inputs->item[i]->name);
            if (g->options)
                for (int i = 0; i < g->options->count; i++)
                    touch(g->options->item[i]);
            if (g->print_heads)
                for (int i = 0; i < g->print_heads->count; i++)
                    touch(g->print_heads->item[i]->description);
        }
    }
    if (r->kind == KS_RESP_PANEL && r->panel.format == 100) {
        touch(r->panel.screen);
        // Byte 0 holds the number of attribute bytes after it, so the loop includes that index: a
        // count of 3 reads bytes 0 to 3.
        if (r->panel.attributes)
            for (unsigned i = 0; i <= r->panel.attributes[0]; i++)
                sum += r->panel.attributes[i];
    }
    if (r->kind == KS_RESP_STATUS && r->status.type == KS_STATUS_ESCAPE)
        for (const EscapeStatusRow *row = r->status.rows; row; row = row->next)
            touch(row->text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FILE *sink = fopen("/dev/null", "w");
    // Without three bytes there is no command, subcommand and flag to set.
    if (size < 3)
        return 0;
    // Turning the traces on makes the trace printers handle the same reply bytes.
    debug = KS_TRACE_PRINTER_ENTRY | KS_TRACE_TAGS | KS_TRACE_PANEL | KS_STATUS_TRACE;
    debug_file = sink;
    ks_message_stream = sink;
    ks_active rec{};
    rec.command = data[0];
    rec.subcommand = data[1];
    // Only the lowest bit counts, so 3 sets the error flag and 2 does not.
    rec.flags = data[2] & 1 ? KS_FLAG_ERROR : 0;
    // An input of exactly three bytes leaves the data null, which is the empty reply.
    if (size > 3 && !add_data(&rec.data, data + 3, static_cast<uint32_t>(size - 3), 0))
        abort();
    // Only the response callback is set, so the decoded form is delivered.
    rec.callback = ks_callback{nullptr, on_response};
    process_response(&rec);
    // The record is on the stack, so just its data list is freed.
    free_data(rec.data);
    debug = 0;
    debug_file = nullptr;
    return 0;
}
