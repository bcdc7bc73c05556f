/* Decoding of complete server replies for their callbacks. */
#include "mgmt/ks_response.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/common.h"
#include "mgmt/ks_debug.h"
#include "mgmt/tags.h"

GeneralInfo general_info;

namespace {

ks_input_list input_list;
ks_output_list output_list;
ks_option_list option_list_storage;
ks_supply_list supply_list;
ks_print_head_list print_head_list;

char panel_screen[KS_PANEL_SCREEN];
unsigned char panel_leds[KS_MAX_LEDS + 1];

const char RULE[] = "+------------------------------------------------\n";
const char SHORT_RULE[] = "+-----------------------------------------------\n";

bool tracing(int bit) { return (debug & bit) && debug_file; }

void dump(const void *p, size_t n)
{
    print_hex_on(debug_file, p, static_cast<int>(n), 1);
}

/* Move the reader to an offset inside its data; past the end fails it. */
void seek(ks_reader *r, size_t to)
{
    if (r->failed || to > r->len)
        r->failed = 1;
    else
        r->pos = to;
}

/* A string field: null when the reader failed. */
char *get_text(ks_reader *r)
{
    const char *t = nullptr;
    if (!ks_get_string(r, &t))
        return nullptr;
    return const_cast<char *>(t);
}

uint8_t get_u8(ks_reader *r)
{
    uint8_t v = 0;
    ks_get_byte(r, &v);
    return v;
}

uint16_t get_u16(ks_reader *r)
{
    uint16_t v = 0;
    ks_get_word(r, &v);
    return v;
}

uint32_t get_u32(ks_reader *r)
{
    uint32_t v = 0;
    ks_get_ulong(r, &v);
    return v;
}

void release_general_info()
{
    for (int i = 0; i < input_list.count; i++)
        free(input_list.entry[i]);
    for (int i = 0; i < output_list.count; i++)
        free(output_list.entry[i]);
    for (int i = 0; i < supply_list.count; i++)
        free(supply_list.entry[i]);
    for (int i = 0; i < print_head_list.count; i++)
        free(print_head_list.entry[i]);
    memset(&input_list, 0, sizeof input_list);
    memset(&output_list, 0, sizeof output_list);
    memset(&option_list_storage, 0, sizeof option_list_storage);
    memset(&supply_list, 0, sizeof supply_list);
    memset(&print_head_list, 0, sizeof print_head_list);
    memset(&general_info, 0, sizeof general_info);
}

/*
 * One section of the general information: a length S, a count and that
 * many entries, each a length L and its fields.  `entry` reads one entry's
 * fields and stores it when there is room (slot < limit).  Returns false
 * when the section is absent (S = 0).
 */
template <typename Entry>
bool read_section(ks_reader *r, Entry entry)
{
    uint16_t s = get_u16(r);
    if (r->failed || s == 0)
        return false;
    size_t section_end = r->pos + s;
    uint8_t count = get_u8(r);
    for (int i = 0; i < count && !r->failed; i++) {
        uint16_t l = get_u16(r);
        size_t entry_end = r->pos + l;
        entry(r, i);
        seek(r, entry_end);
    }
    seek(r, section_end);
    return true;
}

const char *head_type_text(uint8_t type)
{
    switch (type) {
    case KS_HEAD_STANDARD_BLACK: return "   STANDARD_BLACK\n";
    case KS_HEAD_STANDARD_COLOR: return "   STANDARD_COLOR\n";
    case KS_HEAD_STANDARD_PHOTO: return "   STANDARD_PHOTO\n";
    case KS_HEAD_HIGHCAP_BLACK: return "   HIGHCAP_BLACK\n";
    case KS_HEAD_HIGHCAP_COLOR: return "   HIGHCAP_COLOR\n";
    case KS_HEAD_HIGHCAP_PHOTO: return "   HIGHCAP_PHOTO\n";
    default: return "";
    }
}

void trace_entry(const PrinterEntry *e)
{
    FILE *f = debug_file;
    fputs(RULE, f);
    fputs("|PRINTER ENTRY:\n|\n", f);
    fprintf(f, "| name: %s\n", e->name);
    fprintf(f, "| desc: %s\n", e->desc);
    fprintf(f, "| community: %s\n", e->community);
    fprintf(f, "| community_write: %s\n", e->community_write);
    fputs("| Printer : ", f);
    print_printer_name(e->printer_type);
    fputs("| Adapter : ", f);
    print_adapter_name(e->adapter_type);
    fprintf(f, "| Features: %04X\n", e->features);
    fputs("| Features: ", f);
    print_features(e->features);
    const GeneralInfo *g = e->general_info;
    if (g) {
        fputs("+--- General Information ---\n", f);
        fprintf(f, "| Color         : %d\n", g->color);
        fprintf(f, "| Duplex        : %d\n", g->duplex);
        fprintf(f, "| Memory        : %d\n", static_cast<int>(g->memory));
        fprintf(f, "| Name          : %s\n", g->name);
        fprintf(f, "| NPA Revision  : %s\n", g->npa_revision);
        if (g->serial_number)
            fprintf(f, "| Serial number : %s\n", g->serial_number);
        else
            fputs("| Serial number : N/A\n", f);
        if (g->inputs) {
            fputs("| Inputs :\n", f);
            for (int i = 0; i < g->inputs->count; i++) {
                const ks_input *in = g->inputs->entry[i];
                fprintf(f, "|     %d: %s (capacity=%d)\n", in->number, in->name, in->capacity);
            }
        }
        if (g->outputs) {
            fputs("| Outputs :\n", f);
            for (int i = 0; i < g->outputs->count; i++) {
                const ks_output *out = g->outputs->entry[i];
                fprintf(f, "|     %d: %s (capacity=%d)\n", out->number, out->name, out->capacity);
            }
        }
        if (g->options) {
            fputs("| Options :\n", f);
            for (int i = 0; i < g->options->count; i++)
                fprintf(f, "|     %s\n", g->options->entry[i]);
        }
        if (g->supplies) {
            fputs("| Supplies :\n", f);
            for (int i = 0; i < g->supplies->count; i++)
                fprintf(f, "|     %d: %s\n", g->supplies->entry[i]->number,
                        g->supplies->entry[i]->name);
        }
        if (g->print_heads) {
            fputs("| Print Heads :\n", f);
            fputs("|   ID    Location (Desc)   Type\n", f);
            for (int i = 0; i < g->print_heads->count; i++) {
                const ks_print_head *h = g->print_heads->entry[i];
                fprintf(f, "|   %d:     %d       %s  ", h->type, h->location, h->description);
                fputs(head_type_text(h->type), f);
            }
        }
    }
    fputs(RULE, f);
}

/*
 * Reply 1/8.  Every jump (the general information length, section and
 * entry lengths) must land inside the reply; a reply that ends early
 * fails the whole entry.  Entries beyond an array's room are skipped.
 */
bool decode_printer_entry(ks_reader *r, PrinterEntry *e)
{
    release_general_info();
    if (!ks_get_adapter(r, &e->address))
        return false;
    e->name = get_text(r);
    e->desc = get_text(r);
    e->community = get_text(r);
    e->printer_type = get_u16(r);
    e->adapter_type = get_u16(r);
    e->features = get_u16(r);
    e->community_write = get_text(r);
    uint16_t g = get_u16(r);
    if (r->failed)
        return false;
    if (g != 0) {
        if (tracing(KS_TRACE_ENTRY)) {
            fputs(RULE, debug_file);
            fputs("|PRINTER ENTRY: (data)\n|\n", debug_file);
            dump(r->data, r->len);
            fputs("|\n", debug_file);
        }
        GeneralInfo *gi = &general_info;
        size_t start = r->pos;
        gi->color = get_u8(r);
        gi->duplex = get_u8(r);
        gi->memory = get_u32(r);
        gi->name = get_text(r);
        gi->npa_revision = get_text(r);
        gi->serial_number = get_text(r);
        if (!r->failed && r->pos - start < g) {
            gi->extra1 = get_u8(r);
            gi->extra2 = get_u8(r);
        } else {
            gi->extra1 = gi->extra2 = 0xFF;
        }
        seek(r, start + g);
        e->general_info = gi;

        if (read_section(r, [&](ks_reader *rr, int i) {
                ks_input in{};
                in.byte1 = get_u8(rr);
                in.number = get_u8(rr);
                in.byte3 = get_u8(rr);
                in.byte4 = get_u8(rr);
                in.capacity = get_u16(rr);
                in.name = get_text(rr);
                in.byte5 = get_u8(rr);
                if (!rr->failed && i < KS_MAX_INPUTS) {
                    ks_input *p = static_cast<ks_input *>(malloc(sizeof *p));
                    if (p) {
                        *p = in;
                        input_list.entry[input_list.count++] = p;
                    }
                }
            }))
            gi->inputs = &input_list;
        if (read_section(r, [&](ks_reader *rr, int i) {
                ks_output out{};
                out.capacity = get_u16(rr);
                out.name = get_text(rr);
                out.number = get_u8(rr);
                if (!rr->failed && i < KS_MAX_OUTPUTS) {
                    ks_output *p = static_cast<ks_output *>(malloc(sizeof *p));
                    if (p) {
                        *p = out;
                        output_list.entry[output_list.count++] = p;
                    }
                }
            }))
            gi->outputs = &output_list;
        if (read_section(r, [&](ks_reader *rr, int i) {
                char *t = get_text(rr);
                if (!rr->failed && i < KS_MAX_OPTIONS)
                    option_list_storage.entry[option_list_storage.count++] = t;
            }))
            gi->options = &option_list_storage;
        if (read_section(r, [&](ks_reader *rr, int i) {
                ks_supply s{};
                s.number = get_u8(rr);
                s.extra = get_u8(rr);
                s.name = get_text(rr);
                if (!rr->failed && i < KS_MAX_SUPPLIES) {
                    ks_supply *p = static_cast<ks_supply *>(malloc(sizeof *p));
                    if (p) {
                        *p = s;
                        supply_list.entry[supply_list.count++] = p;
                    }
                }
            }))
            gi->supplies = &supply_list;
        if (read_section(r, [&](ks_reader *rr, int i) {
                ks_print_head h{};
                h.type = get_u8(rr);
                h.location = get_u8(rr);
                h.description = get_text(rr);
                if (!rr->failed && i < KS_MAX_PRINT_HEADS) {
                    ks_print_head *p = static_cast<ks_print_head *>(malloc(sizeof *p));
                    if (p) {
                        *p = h;
                        print_head_list.entry[print_head_list.count++] = p;
                    }
                }
            }))
            gi->print_heads = &print_head_list;
    }
    if (r->failed) {
        release_general_info();
        e->general_info = nullptr;
        return false;
    }
    if (tracing(KS_TRACE_ENTRY))
        trace_entry(e);
    return true;
}

const char *lock_text(uint16_t state)
{
    switch (state) {
    case 0: return "| Panel locking not supported\n";
    case 3: return "| Panel is currently unlocked\n";
    case 4: return "| Panel is currently locked\n";
    default: return "| unknown locking state\n";
    }
}

void trace_panel_info(const ks_panel *p, uint32_t size)
{
    FILE *f = debug_file;
    fputs("|\n", f);
    fputs("| Panel Info \n", f);
    fprintf(f, "|   format=%d  rows=%d   cols=%d\n", p->format, p->rows, p->cols);
    fputs("|\n", f);
    fputs("| screen data\n", f);
    if (size == 0)
        fputs("|  No Oppanel data.\n", f);
    else if (p->screen)
        dump(p->screen, size);
}

/* Reply 2/7. */
bool decode_panel(ks_reader *r, ks_panel *p)
{
    bool trace = tracing(KS_TRACE_PANEL);
    if (trace) {
        fputs(RULE, debug_file);
        fputs("| CURRENT PANEL: (KSAPI: process_response)\n", debug_file);
        fputs("| Data\n", debug_file);
        dump(r->data, r->len);
        fputs("| \n", debug_file);
    }
    memset(p, 0, sizeof *p);
    p->format = get_u16(r);
    p->second = get_u16(r);
    p->rows = get_u16(r);
    p->cols = get_u16(r);
    if (r->failed)
        return false;
    uint32_t size = static_cast<uint32_t>(p->rows) * p->cols;
    if (p->format != KS_PANEL_FORMAT_LINES) {
        if (size >= KS_PANEL_MAX_CELLS)
            return true;
        if (size > 0) {
            if (ks_reader_left(r) < size)
                return false;
            p->screen = const_cast<char *>(reinterpret_cast<const char *>(r->data + r->pos));
            r->pos += size;
        }
        uint8_t marker = get_u8(r);
        if (r->failed)
            return false;
        if (marker != 1) {
            p->attributes = const_cast<unsigned char *>(r->data + r->pos);
            p->attributes_length = static_cast<uint32_t>(ks_reader_left(r));
        }
        if (trace) {
            trace_panel_info(p, size);
            fputs("|\n", debug_file);
            fprintf(debug_file, "| attribute data   len=%d    index=%d\n", static_cast<int>(r->len),
                    static_cast<int>(r->pos));
            if (p->attributes)
                dump(p->attributes, r->len - r->pos - 1);
            fputs(RULE, debug_file);
        }
        return true;
    }

    /* Format 100: lines of text placed row by row in a screen of our own;
     * cells beyond its 255 characters are dropped. */
    if (size >= 1 && size < KS_PANEL_MAX_CELLS) {
        uint32_t cells = size < KS_PANEL_SCREEN - 1 ? size : KS_PANEL_SCREEN - 1;
        memset(panel_screen, ' ', sizeof panel_screen);
        uint16_t lines = get_u16(r);
        for (uint32_t i = 0; i < lines && !r->failed; i++) {
            const char *t = nullptr;
            size_t n = 0;
            if (!ks_get_string(r, &t, &n))
                break;
            uint32_t at = i * p->cols;
            for (size_t k = 0; k < n && at + k < cells; k++)
                panel_screen[at + k] = t[k];
        }
        panel_screen[cells] = '\0';
        p->screen = panel_screen;
    }
    p->lock_state = get_u16(r);
    uint16_t n = get_u16(r);
    if (r->failed)
        return false;
    if (n > KS_MAX_LEDS)
        n = 0;
    if (trace) {
        trace_panel_info(p, size < KS_PANEL_SCREEN ? size : KS_PANEL_SCREEN - 1);
        fputs("|\n", debug_file);
        fprintf(debug_file, "| Number of LED's : %d\n", n);
        fputs(lock_text(p->lock_state), debug_file);
    }
    if (n == 0)
        return true;
    if (ks_reader_left(r) < 8u * n)
        return false;
    panel_leds[0] = static_cast<unsigned char>(n);
    uint32_t blink[KS_MAX_LEDS];
    for (int i = 0; i < n; i++)
        blink[i] = get_u32(r);
    for (int i = 0; i < n; i++) {
        uint32_t lit = get_u32(r);
        panel_leds[i + 1] = !lit ? 0 : blink[i] ? 2 : 1;
    }
    p->attributes = panel_leds;
    p->attributes_length = n + 1u;
    if (trace) {
        static const char *const state[] = {"Off\n", "On\n", "Blinking\n"};
        FILE *f = debug_file;
        fputs("|\n", f);
        fprintf(f, "| attribute data   len=%d    index=%d\n", n + 1, static_cast<int>(r->pos));
        dump(panel_leds, n + 1u);
        fputs("|\n", f);
        fprintf(f, "| LED information:            Number of LED's : %d\n", n);
        fputs("|\n", f);
        fputs("|     LED #        State:\n", f);
        for (int i = 0; i < n; i++) {
            fprintf(f, "|     %d             ", i + 1);
            fputs(state[panel_leds[i + 1]], f);
        }
    }
    return true;
}

} // namespace

namespace {

const char *raw_status_text(uint8_t type)
{
    switch (type) {
    case KS_STATUS_CODE:
    case KS_STATUS_ESCAPE:
    case KS_STATUS_CVN:
    case KS_STATUS_HP:
    case KS_STATUS_CODE2: return "| Raw SNMP status packet : \n";
    case KS_STATUS_NPA_EXT: return "| Raw NPA extended status packet : \n";
    case KS_STATUS_NPA_INFO: return "| Raw NPA informational status packet : \n";
    default: return nullptr;
    }
}

enum class Decoded { ok, error, zero_blocks };

/* Reply 3/4: the status record in its wire form. */
Decoded decode_status(ks_reader *r, ks_status *s)
{
    if (r->len < 3)
        return Decoded::error;
    bool trace = tracing(KS_STATUS_TRACE);
    if (trace) {
        fputs("| process_response: CURRENT STATUS received:\n", debug_file);
        if (const char *t = raw_status_text(r->data[0])) {
            fputs(t, debug_file);
            fputs("|\n", debug_file);
            dump(r->data, r->len);
            fputs("|\n", debug_file);
        }
    }
    unsigned blocks = 0;
    if (ks_read_status(r, s, &blocks) != 0)
        return Decoded::error;
    if ((s->type == KS_STATUS_NPA_EXT || s->type == KS_STATUS_NPA_INFO) && blocks == 0) {
        if (debug && debug_file) {
            fputs("| Ooops !! block size of zero - ignoring\n", debug_file);
            fputs("|\n", debug_file);
        }
        return Decoded::zero_blocks;
    }
    if (trace) {
        debug_status(r->data, r->pos, 1);
        fputs("|\n", debug_file);
        fputs(SHORT_RULE, debug_file);
    }
    return Decoded::ok;
}

void trace_tag_vars(const ks_reader *r, uint8_t command)
{
    FILE *f = debug_file;
    fputs(SHORT_RULE, f);
    fputs("| process_response:\n", f);
    fputs(command == 4 ? "| command=PRINTER      sub-command=TAG_VARS\n"
                       : "| command=ADAPTER      sub-command=TAG_VARS\n",
          f);
    dump(r->data, r->len);
    fputs("|\n", f);
    fputs(SHORT_RULE, f);
}

void set_ack(ks_response *resp, uint16_t code)
{
    resp->kind = KS_RESP_ACK;
    resp->ack.code = code;
}

void set_error(ks_response *resp, uint16_t code, const char *text)
{
    resp->kind = KS_RESP_ERROR;
    resp->error.code = code;
    resp->error.text = text;
}

void deliver(const ks_active *record, ks_response *resp)
{
    if (record->callback.resp)
        record->callback.resp(resp, record->callback_arg);
    else if (record->callback.raw)
        record->callback.raw(nullptr);
}

} // namespace

bool ks_is_raw_reply(uint8_t command, uint8_t subcommand)
{
    return (command == 1 && (subcommand == 1 || subcommand == 9)) ||
           (command == 5 && subcommand == 2) ||
           (command == 6 && (subcommand == 1 || subcommand == 3 || subcommand == 7));
}

void ks_deliver_failure(const ks_callback *callback, void *arg, const char *text)
{
    if (callback->resp) {
        ks_response resp;
        memset(&resp, 0, sizeof resp);
        set_error(&resp, 0, text);
        callback->resp(&resp, arg);
    } else if (callback->raw) {
        callback->raw(nullptr);
    }
}

void process_response(ks_active *record)
{
    outstanding_ksp_commands--;
    uint8_t cmd = record->command, sub = record->subcommand;
    const ks_data_blk *blk = record->data;
    ks_reader r;
    ks_reader_init(&r, blk && blk->length ? blk->data : nullptr, blk ? blk->length : 0);

    if (ks_is_raw_reply(cmd, sub)) {
        if (record->callback.raw)
            record->callback.raw(cmd == 1 && sub == 1 ? nullptr : record);
        else
            ks_deliver_failure(&record->callback, record->callback_arg, "Unexpected reply");
        return;
    }

    ks_response resp;
    memset(&resp, 0, sizeof resp);
    static const char empty[] = "";
    if (record->flags & KS_FLAG_ERROR) {
        uint16_t code = get_u16(&r);
        const char *text = get_text(&r);
        set_error(&resp, code, text ? text : empty);
        deliver(record, &resp);
        return;
    }

    resp.kind = KS_RESP_OK;
    bool ok = true;
    switch (cmd << 8 | sub) {
    case 0x0104: set_ack(&resp, 1); break;
    case 0x0108:
        resp.kind = KS_RESP_PRINTER_ENTRY;
        ok = decode_printer_entry(&r, &resp.entry);
        break;
    case 0x010A: set_ack(&resp, 13); break;
    case 0x0202: set_ack(&resp, 2); break;
    case 0x0203: set_ack(&resp, 3); break;
    case 0x0205:
        set_ack(&resp, 5);
        cli_rm_session(record->cli_ident, 1);
        break;
    case 0x0206: set_ack(&resp, 4); break;
    case 0x0207:
        resp.kind = KS_RESP_PANEL;
        ok = decode_panel(&r, &resp.panel);
        break;
    case 0x0301:
        resp.kind = KS_RESP_OLD_STATUS;
        resp.old_status[0] = get_u16(&r);
        resp.old_status[1] = get_u16(&r);
        ok = !r.failed;
        break;
    case 0x0304: {
        resp.kind = KS_RESP_STATUS;
        Decoded d = decode_status(&r, &resp.status);
        if (d != Decoded::ok) {
            /* Nothing of a failed status is handed on or kept. */
            memset(&resp, 0, sizeof resp);
            set_error(&resp, 0, d == Decoded::zero_blocks ? "Empty status" : "Short reply");
            deliver(record, &resp);
            return;
        }
        break;
    }
    case 0x0306:
        set_ack(&resp, 12);
        cli_rm_session(record->cli_ident, 1);
        break;
    case 0x0402: set_ack(&resp, 7); break;
    case 0x0403:
        resp.kind = KS_RESP_RAW;
        resp.raw.code = get_u16(&r);
        resp.raw.data = r.failed ? nullptr : r.data + r.pos;
        resp.raw.length = static_cast<uint32_t>(ks_reader_left(&r));
        ok = !r.failed;
        break;
    case 0x0404: set_ack(&resp, 8); break;
    case 0x04F1: set_ack(&resp, 6); break;
    case 0x04F2:
    case 0x05F2: {
        if (tracing(KS_TRACE_TAGS))
            trace_tag_vars(&r, cmd);
        resp.kind = KS_RESP_TAG_VARS;
        tag_entry *list = nullptr;
        get_tag_vars(&list, r.data, r.len);
        resp.tags = list;
        deliver(record, &resp);
        if (list)
            free_tag_entries(list);
        return;
    }
    case 0x0501: set_ack(&resp, 10); break;
    case 0x0503:
        resp.kind = KS_RESP_RAW;
        resp.raw.code = static_cast<uint16_t>(r.len);
        resp.raw.data = r.data;
        resp.raw.length = static_cast<uint32_t>(r.len);
        break;
    case 0x05F1: set_ack(&resp, 9); break;
    case 0x0602: set_ack(&resp, 11); break;
    case 0x0701: set_ack(&resp, 14); break;
    case 0x0801: set_ack(&resp, 15); break;
    default: break;
    }
    if (!ok) {
        memset(&resp, 0, sizeof resp);
        set_error(&resp, 0, "Short reply");
    }
    deliver(record, &resp);

    if (resp.kind == KS_RESP_PRINTER_ENTRY && resp.entry.general_info) {
        release_general_info();
        resp.entry.general_info = nullptr;
    } else if (resp.kind == KS_RESP_STATUS) {
        ks_free_status(&resp.status);
    }
}
