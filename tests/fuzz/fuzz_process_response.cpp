/*
 * Fuzz target: the decoding of complete replies.  The input is the reply's
 * command and subcommand, a flags byte (0x10 the error flag), then the
 * joined reply data; the callback reads everything the response points to.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/common.h"
#include "mgmt/ks_response.h"
#include "mgmt/tags.h"

namespace {

volatile size_t touched;

void touch(const void *p, size_t n)
{
    const unsigned char *b = static_cast<const unsigned char *>(p);
    for (size_t i = 0; i < n; i++)
        touched += b[i];
}

void text(const char *t)
{
    if (t)
        touch(t, strlen(t) + 1);
}

void walk(ks_response *r, void *)
{
    if (!r)
        return;
    switch (r->kind) {
    case KS_RESP_ERROR: text(r->error.text); break;
    case KS_RESP_RAW: touch(r->raw.data, r->raw.length); break;
    case KS_RESP_PANEL:
        if (r->panel.screen && r->panel.format == KS_PANEL_FORMAT_LINES && strlen(r->panel.screen) > 255)
            abort();
        if (r->panel.screen && r->panel.format != KS_PANEL_FORMAT_LINES)
            touch(r->panel.screen, static_cast<size_t>(r->panel.rows) * r->panel.cols);
        touch(r->panel.attributes, r->panel.attributes_length);
        break;
    case KS_RESP_PRINTER_ENTRY: {
        const PrinterEntry &e = r->entry;
        text(e.name);
        text(e.desc);
        text(e.community);
        text(e.community_write);
        if (const GeneralInfo *g = e.general_info) {
            text(g->name);
            text(g->npa_revision);
            text(g->serial_number);
            if (g->inputs)
                for (int i = 0; i < g->inputs->count; i++)
                    text(g->inputs->entry[i]->name);
            if (g->outputs)
                for (int i = 0; i < g->outputs->count; i++)
                    text(g->outputs->entry[i]->name);
            if (g->options)
                for (int i = 0; i < g->options->count; i++)
                    text(g->options->entry[i]);
            if (g->supplies)
                for (int i = 0; i < g->supplies->count; i++)
                    text(g->supplies->entry[i]->name);
            if (g->print_heads)
                for (int i = 0; i < g->print_heads->count; i++)
                    text(g->print_heads->entry[i]->description);
        }
        break;
    }
    case KS_RESP_STATUS:
        if (r->status.type == KS_STATUS_NPA_EXT || r->status.type == KS_STATUS_NPA_INFO)
            for (const ExtStatusBlock *b = r->status.blocks; b; b = b->next)
                if (b->value_type == KS_VALUE_STRING)
                    text(b->value.text);
        if (r->status.type == KS_STATUS_ESCAPE)
            for (const EscapeStatusRow *row = r->status.rows; row; row = row->next)
                text(row->text);
        break;
    case KS_RESP_TAG_VARS:
        for (const tag_entry *t = r->tags; t; t = t->next)
            touched += t->tag_index;
        break;
    default: break;
    }
}

void raw(ks_active *record)
{
    if (record && record->data)
        touch(record->data->data, record->data->length);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FILE *sink = fopen("/dev/null", "w");
    ks_message_stream = sink;
    debug = size > 3 && (data[2] & 0x80) ? -1 : 0;
    debug_file = sink;
    if (size < 3)
        return 0;
    size_t n = size - 3;
    ks_data_blk block;
    memset(&block, 0, sizeof block);
    block.length = static_cast<uint32_t>(n);
    /* An exact copy, so that a read past the reply is caught. */
    block.data = n ? static_cast<unsigned char *>(malloc(n)) : nullptr;
    if (n)
        memcpy(block.data, data + 3, n);
    ks_active record;
    memset(&record, 0, sizeof record);
    record.command = data[0];
    record.subcommand = data[1];
    record.flags = data[2] & KS_FLAG_ERROR;
    record.data = &block;
    record.callback.resp = walk;
    process_response(&record);
    record.callback.resp = nullptr;
    record.callback.raw = raw;
    process_response(&record);
    free(block.data);
    return 0;
}
