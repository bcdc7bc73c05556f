/* Complete replies decoded and handed to their callbacks. */
#include "mgmt/ks_response.h"

#include <cstdlib>
#include <cstring>

#include "common/common.h"
#include "mgmt/ks_debug.h"
#include "mgmt/tags.h"

namespace {

const char rule[] = "+------------------------------------------------\n";
const char short_rule[] = "+-----------------------------------------------\n";

/* Texts of the errors the decoder makes itself. */
const char bad_reply[] = "Bad reply from server";
const char no_memory[] = "Out of memory";

/* The general information of the last printer entry, and its sections. */
GeneralInfo general_info;
// These statics back a single decoded entry at a time. GeneralInfo and its section pointers lead
// here, so whatever a callback wants to keep from a printer entry it must copy before it returns;
// process_response empties the whole set right after delivery.
ks_inputs inputs;
ks_outputs outputs;
ks_options options;
ks_supplies supplies;
ks_print_heads print_heads;

/* The format-100 panel's screen text and LED states. */
char panel_screen[KS_PANEL_SCREEN];
// Element 0 holds the number of LEDs and elements 1 to n hold one state each, hence the extra byte
// in the size.
unsigned char panel_leds[KS_MAX_LEDS + 1];

// Both the debug bit and an open debug file are required, so code behind this test may write to
// debug_file without checking it again.
bool tracing(int bit)
{
    return (debug & bit) && debug_file;
}

// print_hex takes an int length, so a longer buffer is cut to the largest int instead of turning
// negative in the cast.
void hex_dump(const void *data, size_t len)
{
    if (data && len)
        print_hex(data, static_cast<int>(len > 0x7FFFFFFF ? 0x7FFFFFFF : len), 1);
}

/* A counted string inside the reply, as the record's text field. */
bool get_text(ks_reader *r, char **text)
{
    // Nothing is copied: the field points into the reply's bytes and is valid only as long as they
    // are. On failure the field keeps its earlier value, which is null in a zeroed record.
    const char *t;
    if (!ks_get_string(r, &t))
        return false;
    *text = const_cast<char *>(t);
    return true;
}

// Changing the kind also steers the clean-up in process_response, which releases a payload only
// for the kind that owns it. The text is stored as a pointer, so it has to outlive the callback;
// callers pass static strings or text inside the reply.
void set_error(ks_response *resp, uint16_t code, const char *text)
{
    resp->kind = KS_RESP_ERROR;
    resp->code = code;
    resp->text = text;
}

/* Release the section records of the general information. */
void release_general_info()
{
    // Only the first count items are allocated. Names and descriptions lie in the reply, so just
    // the records are freed, and the options need no loop because their items are such texts
    // themselves.
    for (int i = 0; i < inputs.count; i++)
        free(inputs.item[i]);
    for (int i = 0; i < outputs.count; i++)
        free(outputs.item[i]);
    for (int i = 0; i < supplies.count; i++)
        free(supplies.item[i]);
    for (int i = 0; i < print_heads.count; i++)
        free(print_heads.item[i]);
    // Zeroing the counts makes a second call free nothing, which matters because this runs before
    // each decode, on a failed decode and after delivery.
    memset(&inputs, 0, sizeof inputs);
    memset(&outputs, 0, sizeof outputs);
    memset(&options, 0, sizeof options);
    memset(&supplies, 0, sizeof supplies);
    memset(&print_heads, 0, sizeof print_heads);
    memset(&general_info, 0, sizeof general_info);
}

/* A reader over the next n bytes of r; r moves past them. */
bool sub_reader(ks_reader *r, size_t n, ks_reader *sub)
{
    // When too few bytes are left, both readers are marked as failed and sub is left empty, so a
    // caller may go on reading from sub and check the flag later. With 5 bytes left and n = 8,
    // nothing is consumed.
    if (ks_reader_left(r) < n) {
        r->failed = 1;
        ks_reader_init(sub, nullptr, 0);
        sub->failed = 1;
        return false;
    }
    ks_reader_init(sub, r->data + r->pos, n);
    // r moves on by the whole n, however much of it the caller then reads from sub. Extra bytes at
    // the end of an entry are thereby skipped and the next entry starts at the right place.
    r->pos += n;
    return true;
}

template <typename T>
T *new_record()
{
    return static_cast<T *>(calloc(1, sizeof(T)));
}

// Keeps a malformed reply apart from a failed allocation, so that decode_printer_entry can choose
// the matching error text.
enum class section_result { ok, bad, no_memory };

/* One entry of a section, read from its own bounded reader. */
section_result read_entry(int section, ks_reader *e)
{
    switch (section) {
    case 0: {
        // A full array is no error. The caller has already moved past this entry's bytes, so
        // returning here simply drops it.
        if (inputs.count >= KS_MAX_INPUTS)
            return section_result::ok;
        ks_input *in = new_record<ks_input>();
        if (!in)
            return section_result::no_memory;
        // The record joins the array before its fields are read. If a read then fails,
        // release_general_info still finds the record and frees it.
        inputs.item[inputs.count++] = in;
        ks_get_byte(e, &in->first);
        ks_get_byte(e, &in->number);
        ks_get_byte(e, &in->third);
        ks_get_byte(e, &in->fourth);
        ks_get_word(e, &in->capacity);
        get_text(e, &in->name);
        ks_get_byte(e, &in->fifth);
        break;
    }
    case 1: {
        if (outputs.count >= KS_MAX_OUTPUTS)
            return section_result::ok;
        ks_output *out = new_record<ks_output>();
        if (!out)
            return section_result::no_memory;
        outputs.item[outputs.count++] = out;
        ks_get_word(e, &out->capacity);
        get_text(e, &out->name);
        ks_get_byte(e, &out->number);
        break;
    }
    case 2:
        if (options.count >= KS_MAX_OPTIONS)
            return section_result::ok;
        // The option takes its slot even if the text cannot be read; the zeroed slot then stays
        // null and the failed reader ends the decoding.
        get_text(e, &options.item[options.count++]);
        break;
    case 3: {
        if (supplies.count >= KS_MAX_SUPPLIES)
            return section_result::ok;
        ks_supply *s = new_record<ks_supply>();
        if (!s)
            return section_result::no_memory;
        supplies.item[supplies.count++] = s;
        ks_get_byte(e, &s->number);
        ks_get_byte(e, &s->further);
        get_text(e, &s->name);
        break;
    }
    default: {
        if (print_heads.count >= KS_MAX_PRINT_HEADS)
            return section_result::ok;
        ks_print_head *h = new_record<ks_print_head>();
        if (!h)
            return section_result::no_memory;
        print_heads.item[print_heads.count++] = h;
        ks_get_byte(e, &h->type);
        ks_get_byte(e, &h->location);
        get_text(e, &h->description);
        break;
    }
    }
    // The single reads above are not checked one by one; a read that ran past the entry's length
    // shows up here through the reader's flag.
    return e->failed ? section_result::bad : section_result::ok;
}

/* The five sections after the general information; entries past an array's size are skipped. */
section_result read_sections(ks_reader *r)
{
    // The sections come in a fixed order without an identifier: inputs, outputs, options,
    // supplies, print heads. Each starts with a word giving the size of its body, not counting
    // that word. A body of 13 bytes can hold the count byte, one entry's length word and 10 bytes
    // of entry.
    for (int section = 0; section < 5; section++) {
        uint16_t size;
        if (!ks_get_word(r, &size))
            return section_result::bad;
        // A section of size 0 leaves its pointer in general_info null, which readers take as
        // absent. A section that is present but lists no entries gets a pointer to a record with a
        // count of 0.
        if (size == 0)
            continue;
        ks_reader s;
        if (!sub_reader(r, size, &s))
            return section_result::bad;
        switch (section) {
        case 0:
            general_info.inputs = &inputs;
            break;
        case 1:
            general_info.outputs = &outputs;
            break;
        case 2:
            general_info.options = &options;
            break;
        case 3:
            general_info.supplies = &supplies;
            break;
        default:
            general_info.print_heads = &print_heads;
            break;
        }
        uint8_t count;
        if (!ks_get_byte(&s, &count))
            return section_result::bad;
        // Each entry is cut out by its own length word, so a bad field cannot read into the
        // following entry, and the section's reader keeps entries from running into the next
        // section.
        for (int i = 0; i < count; i++) {
            uint16_t length;
            ks_reader e;
            if (!ks_get_word(&s, &length) || !sub_reader(&s, length, &e))
                return section_result::bad;
            section_result res = read_entry(section, &e);
            if (res != section_result::ok)
                return res;
        }
    }
    return section_result::ok;
}

const char *head_type_text(uint8_t type)
{
    switch (type) {
    case STANDARD_BLACK:
        return "   STANDARD_BLACK\n";
    case STANDARD_COLOR:
        return "   STANDARD_COLOR\n";
    case STANDARD_PHOTO:
        return "   STANDARD_PHOTO\n";
    case HIGHCAP_BLACK:
        return "   HIGHCAP_BLACK\n";
    case HIGHCAP_COLOR:
        return "   HIGHCAP_COLOR\n";
    case HIGHCAP_PHOTO:
        return "   HIGHCAP_PHOTO\n";
    default:
        return "";
    }
}

/* The printer entry on the debug stream. */
void trace_printer_entry(const PrinterEntry *e)
{
    // The stream must be open, which the caller has checked with tracing. Sections are printed
    // only where their pointer is set, so an absent section leaves out its heading as well.
    FILE *f = debug_file;
    fputs(rule, f);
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
    if (const GeneralInfo *g = e->general_info) {
        fputs("+--- General Information ---\n", f);
        fprintf(f, "| Color         : %d\n", g->color);
        fprintf(f, "| Duplex        : %d\n", g->duplex);
        fprintf(f, "| Memory        : %d\n", static_cast<int>(g->memory));
        fprintf(f, "| Name          : %s\n", g->name);
        fprintf(f, "| NPA Revision  : %s\n", g->npa_revision);
        fprintf(f, "| Serial number : %s\n", g->serial_number ? g->serial_number : "N/A");
        if (g->inputs) {
            fputs("| Inputs :\n", f);
            for (int i = 0; i < g->inputs->count; i++) {
                const ks_input *in = g->inputs->item[i];
                fprintf(f, "|     %d: %s (capacity=%d)\n", in->number, in->name, in->capacity);
            }
        }
        if (g->outputs) {
            fputs("| Outputs :\n", f);
            for (int i = 0; i < g->outputs->count; i++) {
                const ks_output *o = g->outputs->item[i];
                fprintf(f, "|     %d: %s (capacity=%d)\n", o->number, o->name, o->capacity);
            }
        }
        if (g->options) {
            fputs("| Options :\n", f);
            for (int i = 0; i < g->options->count; i++)
                fprintf(f, "|     %s\n", g->options->item[i]);
        }
        if (g->supplies) {
            fputs("| Supplies :\n", f);
            for (int i = 0; i < g->supplies->count; i++)
                fprintf(f, "|     %d: %s\n", g->supplies->item[i]->number, g->supplies->item[i]->name);
        }
        if (g->print_heads) {
            fputs("| Print Heads :\n", f);
            fputs("|   ID    Location (Desc)   Type\n", f);
            for (int i = 0; i < g->print_heads->count; i++) {
                const ks_print_head *h = g->print_heads->item[i];
                fprintf(f, "|   %d:     %d       %s  ", h->type, h->location, h->description);
                fputs(head_type_text(h->type), f);
            }
        }
    }
    fputs(rule, f);
}

/* Reply 1/8: the printer entry and its optional general information. */
void decode_printer_entry(ks_reader *r, ks_response *resp)
{
    // Starts from empty sections, since read_entry appends at the current counts.
    release_general_info();
    PrinterEntry *e = &resp->entry;
    if (!ks_get_adapter(r, &e->address)) {
        set_error(resp, 0, bad_reply);
        return;
    }
    // These reads follow the order of the fields in the reply and must keep it. Their results are
    // collected in r->failed, tested once after the last of them.
    get_text(r, &e->name);
    get_text(r, &e->desc);
    get_text(r, &e->community);
    ks_get_word(r, &e->printer_type);
    ks_get_word(r, &e->adapter_type);
    ks_get_word(r, &e->features);
    get_text(r, &e->community_write);
    uint16_t g;
    ks_get_word(r, &g);
    if (r->failed) {
        set_error(resp, 0, bad_reply);
        return;
    }
    resp->kind = KS_RESP_PRINTER_ENTRY;
    // g is the byte length of the general information block. With 0 the reply is complete here,
    // the sections are not looked for, and the entry's pointer stays null from the zeroed
    // response.
    if (g != 0) {
        if (tracing(KS_TRACE_PRINTER_ENTRY)) {
            fputs(rule, debug_file);
            fputs("|PRINTER ENTRY: (data)\n|\n", debug_file);
            hex_dump(r->data, r->len);
            fputs("|\n", debug_file);
        }
        e->general_info = &general_info;
        ks_reader gi;
        bool ok = sub_reader(r, g, &gi);
        ks_get_byte(&gi, &general_info.color);
        ks_get_byte(&gi, &general_info.duplex);
        ks_get_ulong(&gi, &general_info.memory);
        get_text(&gi, &general_info.name);
        get_text(&gi, &general_info.npa_revision);
        get_text(&gi, &general_info.serial_number);
        // The block may end before these bytes do. Testing what is left first fills the missing
        // ones with 0xFF without marking the reader as failed: if 2 bytes remain, the first two
        // are taken from the reply and the others become 0xFF.
        for (uint8_t &b : general_info.further)
            if (!ks_reader_left(&gi) || !ks_get_byte(&gi, &b))
                b = 0xFF;
        // The sections follow the block, so they are read from r, which sub_reader has already
        // moved past it. They are tried only if the fixed fields were complete.
        section_result res = ok && !gi.failed ? read_sections(r) : section_result::bad;
        if (res != section_result::ok) {
            // The partly filled sections are released at once and the pointer is cleared, because
            // process_response cleans up only for a printer entry and the kind is about to become
            // an error.
            release_general_info();
            e->general_info = nullptr;
            set_error(resp, 0, res == section_result::no_memory ? no_memory : bad_reply);
            return;
        }
    }
    if (tracing(KS_TRACE_PRINTER_ENTRY))
        trace_printer_entry(e);
}

void trace_lock_state(uint16_t state)
{
    switch (state) {
    case KS_PANEL_NO_LOCKING:
        fputs("| Panel locking not supported\n", debug_file);
        break;
    case KS_PANEL_UNLOCKED:
        fputs("| Panel is currently unlocked\n", debug_file);
        break;
    case KS_PANEL_LOCKED:
        fputs("| Panel is currently locked\n", debug_file);
        break;
    default:
        fputs("| unknown locking state\n", debug_file);
        break;
    }
}

// size is the number of screen bytes to dump; the format 100 caller limits it to its buffer first.
// A size above 0 with a null screen prints the heading alone.
void trace_panel_head(const ks_panel *p, size_t size)
{
    fputs("|\n", debug_file);
    fputs("| Panel Info \n", debug_file);
    fprintf(debug_file, "|   format=%d  rows=%d   cols=%d\n", p->format, p->rows, p->cols);
    fputs("|\n", debug_file);
    fputs("| screen data\n", debug_file);
    if (size == 0)
        fputs("|  No Oppanel data.\n", debug_file);
    else if (p->screen)
        hex_dump(p->screen, size);
}

/* Reply 2/7: the operator panel picture. */
void decode_panel(ks_reader *r, ks_response *resp)
{
    ks_panel *p = &resp->panel;
    memset(p, 0, sizeof *p);
    bool trace = tracing(KS_TRACE_PANEL);
    if (trace) {
        fputs(rule, debug_file);
        fputs("| CURRENT PANEL: (KSAPI: process_response)\n", debug_file);
        fputs("| Data\n", debug_file);
        hex_dump(r->data, r->len);
        fputs("| \n", debug_file);
    }
    ks_get_word(r, &p->format);
    ks_get_word(r, &p->second);
    ks_get_word(r, &p->rows);
    ks_get_word(r, &p->cols);
    if (r->failed) {
        set_error(resp, 0, bad_reply);
        return;
    }
    // The cast comes before the multiplication because two words multiplied as int can overflow:
    // 65535 rows by 65535 columns give 4294836225.
    size_t size = static_cast<size_t>(p->rows) * p->cols;
    resp->kind = KS_RESP_PANEL;
    if (p->format != 100) {
        /* The other formats' diagnostics, after decoding. */
        auto trace_other = [&](size_t index) {
            if (!trace)
                return;
            trace_panel_head(p, size);
            fputs("|\n", debug_file);
            fprintf(debug_file, "| attribute data   len=%d    index=%d\n", static_cast<int>(r->len),
                    static_cast<int>(index));
            if (p->attributes)
                hex_dump(p->attributes, r->len - r->pos);
            fputs(rule, debug_file);
        };
        // A picture this large is not read. The callback still gets a panel, with format, rows and
        // columns set but screen and attributes null.
        if (size >= 100000) {
            trace_other(r->pos);
            return;
        }
        // Taken before the position moves, for the trace. If the four header words start the
        // reply, a 2 by 16 panel has its screen at offset 8 and its marker at 8 + 32 = 40.
        size_t marker_at = r->pos + size;
        if (size) {
            if (ks_reader_left(r) < size) {
                set_error(resp, 0, bad_reply);
                return;
            }
            p->screen = const_cast<char *>(reinterpret_cast<const char *>(r->data + r->pos));
            r->pos += size;
        }
        uint8_t marker;
        if (!ks_get_byte(r, &marker)) {
            set_error(resp, 0, bad_reply);
            return;
        }
        // A marker of 1 means no attributes follow, and the pointer stays null. Otherwise the
        // attributes are whatever remains of the reply; no length is stored for them in the panel
        // record.
        if (marker != 1)
            p->attributes = const_cast<unsigned char *>(r->data + r->pos);
        trace_other(marker_at);
        return;
    }

    /* Format 100: lines of text into the screen buffer, lock state and LEDs. */
    if (size >= 1 && size < 100000) {
        // Blanks fill the rows that get no text and the ends of short lines, so the buffer reads
        // as one unbroken grid of characters. With a size of 0 this block is skipped, screen stays
        // null and the lock state is read directly.
        memset(panel_screen, ' ', sizeof panel_screen - 1);
        panel_screen[sizeof panel_screen - 1] = '\0';
        uint16_t lines;
        ks_get_word(r, &lines);
        for (unsigned i = 0; i < lines && !r->failed; i++) {
            const char *text;
            size_t n;
            if (!ks_get_string(r, &text, &n))
                break;
            size_t at = static_cast<size_t>(i) * p->cols;
            /* Lines past the 255 characters of the buffer are cut. */
            if (at < sizeof panel_screen - 1) {
                if (n > sizeof panel_screen - 1 - at)
                    n = sizeof panel_screen - 1 - at;
                memcpy(panel_screen + at, text, n);
            }
        }
        // Ends the text after the last cell of the grid: at index 32 for 2 rows of 16, or at the
        // buffer's last byte when the grid is larger than the buffer.
        panel_screen[size < sizeof panel_screen - 1 ? size : sizeof panel_screen - 1] = '\0';
        p->screen = panel_screen;
    }
    ks_get_word(r, &p->lock_state);
    uint16_t leds;
    ks_get_word(r, &leds);
    if (r->failed) {
        set_error(resp, 0, bad_reply);
        return;
    }
    // A count beyond the arrays is treated as no LEDs. The panel is still delivered with its text
    // and lock state, and its attributes stay null.
    if (leds > KS_MAX_LEDS)
        leds = 0;
    if (trace) {
        trace_panel_head(p, size < sizeof panel_screen - 1 ? size : sizeof panel_screen - 1);
        fputs("|\n", debug_file);
        fprintf(debug_file, "| Number of LED's : %d\n", leds);
        trace_lock_state(p->lock_state);
    }
    if (leds == 0)
        return;
    panel_leds[0] = static_cast<unsigned char>(leds);
    uint32_t blink[KS_MAX_LEDS];
    // The reply holds the blink words of all LEDs first and the lit words of all LEDs after them,
    // so the first group has to be kept until the second is read.
    for (unsigned i = 0; i < leds; i++)
        ks_get_ulong(r, &blink[i]);
    for (unsigned i = 0; i < leds; i++) {
        uint32_t lit;
        ks_get_ulong(r, &lit);
        // An unlit LED is off whatever its blink word says. For three LEDs with blink 0, 1, 1 and
        // lit 1, 1, 0, the states are 1, 2, 0 and panel_leds holds 3, 1, 2, 0.
        panel_leds[i + 1] = !lit ? 0 : blink[i] ? 2 : 1;
    }
    if (r->failed) {
        set_error(resp, 0, bad_reply);
        return;
    }
    p->attributes = panel_leds;
    if (trace) {
        fputs("|\n", debug_file);
        fprintf(debug_file, "| attribute data   len=%d    index=%d\n", leds + 1, static_cast<int>(r->pos));
        hex_dump(panel_leds, leds + 1u);
        fputs("|\n", debug_file);
        fprintf(debug_file, "| LED information:            Number of LED's : %d\n", leds);
        fputs("|\n", debug_file);
        fputs("|     LED #        State:\n", debug_file);
        static const char *const states[] = {"Off\n", "On\n", "Blinking\n"};
        for (unsigned i = 0; i < leds; i++)
            fprintf(debug_file, "|     %d             %s", i, states[panel_leds[i + 1]]);
    }
}

/*
 * Reply 3/4: the printer status.  False when the decoder returns at once
 * (an empty block list or a failure), with the error in the response.
 */
bool decode_status(ks_reader *r, ks_response *resp)
{
    bool trace = tracing(KS_STATUS_TRACE);
    // The type byte is only looked at here, not consumed, so ks_read_status still starts at it.
    // The length test keeps that look inside the reply.
    if (trace && ks_reader_left(r) >= 3) {
        fputs("| process_response: CURRENT STATUS received:\n", debug_file);
        const char *raw = nullptr;
        switch (r->data[r->pos]) {
        case KS_STATUS_NPA_EXT:
            raw = "| Raw NPA extended status packet : \n";
            break;
        case KS_STATUS_NPA_INFO:
            raw = "| Raw NPA informational status packet : \n";
            break;
        case KS_STATUS_CODE:
        case KS_STATUS_ESCAPE:
        case KS_STATUS_CVN:
        case KS_STATUS_HP:
        case KS_STATUS_CODE2:
            raw = "| Raw SNMP status packet : \n";
            break;
        default:
            break;
        }
        if (raw) {
            fputs(raw, debug_file);
            fputs("|\n", debug_file);
            hex_dump(r->data, r->len);
            fputs("|\n", debug_file);
        }
    }
    unsigned count = 0;
    // Remembered so that the decoded trace below covers exactly the bytes ks_read_status consumed.
    size_t start = r->pos;
    if (ks_read_status(r, &resp->status, &count) < 0) {
        set_error(resp, 0, bad_reply);
        return false;
    }
    if ((resp->status.type == KS_STATUS_NPA_EXT || resp->status.type == KS_STATUS_NPA_INFO) &&
        count == 0) {
        if (debug && debug_file)
            fputs("| Ooops !! block size of zero - ignoring\n|\n", debug_file);
        set_error(resp, 0, bad_reply);
        return false;
    }
    // Set only on success: this kind is what makes process_response call ks_free_status after
    // delivery.
    resp->kind = KS_RESP_STATUS;
    if (trace) {
        debug_status(r->data + start, r->pos - start, 1);
        fputs("|\n", debug_file);
        fputs(short_rule, debug_file);
    }
    return true;
}

/* Replies that go to their callback as the raw record (1/1 as null). */
bool raw_reply(uint8_t command, uint8_t sub)
{
    return (command == 1 && (sub == 1 || sub == 9)) || (command == 5 && sub == 2) ||
           (command == 6 && (sub == 1 || sub == 3 || sub == 7));
}

/* Acknowledgement codes of the replies that carry nothing else. */
int ack_code(uint8_t command, uint8_t sub)
{
    // The code is a numbering of its own and may differ from the subcommand: 2/6 gives 4 and 1/10
    // gives 13. No entry may use 0, since 0 tells the caller that the reply is not an
    // acknowledgement.
    static const struct {
        uint8_t command, sub, code;
    } acks[] = {{1, 4, 1},  {1, 10, 13}, {2, 2, 2},  {2, 3, 3},  {2, 5, 5},   {2, 6, 4},
                {3, 6, 12}, {4, 2, 7},   {4, 4, 8},  {4, 241, 6}, {5, 1, 10}, {5, 241, 9},
                {6, 2, 11}, {7, 1, 14},  {8, 1, 15}};
    for (const auto &a : acks)
        if (a.command == command && a.sub == sub)
            return a.code;
    return 0;
}

/* Hand a decoded response to the callback; a raw callback gets its failure, null. */
void deliver(ks_active *rec, ks_response *resp)
{
    // The decoded form has precedence. With neither callback set, the response is dropped
    // silently.
    if (rec->callback.resp)
        rec->callback.resp(resp, rec->callback_arg);
    else if (rec->callback.raw)
        rec->callback.raw(nullptr);
}

} // namespace

// Reports a failure without any reply to decode. The response lives on this function's stack with
// code 0, so the callback must not keep a pointer to it.
void ks_deliver_failure(const ks_callback *callback, void *arg, const char *text)
{
    if (callback->resp) {
        ks_response resp{};
        set_error(&resp, 0, text);
        callback->resp(&resp, arg);
    } else if (callback->raw) {
        callback->raw(nullptr);
    }
}

void process_response(ks_active *rec)
{
    // Counted down before any callback runs, so a callback sees a count that no longer includes
    // the command it is being told about.
    outstanding_ksp_commands--;
    uint8_t command = rec->command, sub = rec->subcommand;
    // A record without data becomes an empty reader: commands that expect fields then fail on
    // their first read, while plain acknowledgements need none.
    const unsigned char *data = rec->data ? rec->data->data : nullptr;
    size_t len = rec->data ? rec->data->length : 0;

    if (raw_reply(command, sub)) {
        if (rec->callback.raw) {
            /* An error reply reaches a raw callback as a failed record. */
            if (rec->flags & KS_FLAG_ERROR)
                rec->status = 1;
            // Null normally tells a raw callback of a failure, but for 1/1 it is passed in every
            // case, so that callback cannot tell the outcome from its argument.
            rec->callback.raw(command == 1 && sub == 1 ? nullptr : rec);
        } else {
            ks_deliver_failure(&rec->callback, rec->callback_arg, bad_reply);
        }
        return;
    }

    ks_response resp{};
    ks_reader r;
    ks_reader_init(&r, data, len);
    if (rec->flags & KS_FLAG_ERROR) {
        uint16_t code;
        const char *text;
        // An error reply carries a code word and a text. If the text is missing, an empty one is
        // delivered with the code, so the callback never gets a null text here.
        ks_get_word(&r, &code);
        if (!ks_get_string(&r, &text))
            text = "";
        set_error(&resp, code, text);
        deliver(rec, &resp);
        return;
    }

    // This kind stands if no branch below replaces it, so a command without a decoder is reported
    // as a plain success and its data is ignored.
    resp.kind = KS_RESP_OK;
    if (int code = ack_code(command, sub)) {
        resp.kind = KS_RESP_ACK;
        resp.code = static_cast<uint16_t>(code);
        // For these two acknowledgements the session is removed before the callback hears of it.
        if ((command == 2 && sub == 5) || (command == 3 && sub == 6))
            cli_rm_session(rec->cli_ident, 1);
    } else if (command == 1 && sub == 8) {
        decode_printer_entry(&r, &resp);
    } else if (command == 2 && sub == 7) {
        decode_panel(&r, &resp);
    } else if (command == 3 && sub == 1) {
        resp.kind = KS_RESP_OLD_STATUS;
        ks_get_word(&r, &resp.old_status[0]);
        ks_get_word(&r, &resp.old_status[1]);
        if (r.failed)
            set_error(&resp, 0, bad_reply);
    } else if (command == 3 && sub == 4) {
        if (!decode_status(&r, &resp)) {
            deliver(rec, &resp);
            return;
        }
    } else if (command == 4 && sub == 3) {
        resp.kind = KS_RESP_RAW;
        if (ks_get_word(&r, &resp.code)) {
            // The word just read proves that len is at least 2, so the subtraction cannot wrap.
            // The data points into the reply and is not copied.
            resp.data = data + 2;
            resp.data_length = len - 2;
        } else {
            set_error(&resp, 0, bad_reply);
        }
    } else if (command == 5 && sub == 3) {
        resp.kind = KS_RESP_RAW;
        // The code carries only the low 16 bits of the length; data_length holds it in full.
        resp.code = static_cast<uint16_t>(len);
        resp.data = data;
        resp.data_length = len;
    } else if ((command == 4 || command == 5) && sub == 242) {
        if (tracing(KS_TRACE_TAGS)) {
            fputs(short_rule, debug_file);
            fputs("| process_response:\n", debug_file);
            fputs(command == 4 ? "| command=PRINTER      sub-command=TAG_VARS\n"
                               : "| command=ADAPTER      sub-command=TAG_VARS\n",
                  debug_file);
            hex_dump(data, len);
            fputs("|\n", debug_file);
            fputs(short_rule, debug_file);
        }
        resp.kind = KS_RESP_TAG_VARS;
        resp.tags = nullptr;
        /* A stream that ends early is a bad reply, not a printer without values. */
        if (get_tag_vars(&resp.tags, data, len) != 0)
            set_error(&resp, 0, bad_reply);
        // The tag list belongs to this function and is freed as soon as the callback returns, so
        // values needed later have to be copied. After a failed decode the list is null and there
        // is nothing to free.
        deliver(rec, &resp);
        if (resp.tags)
            free_tag_entries(resp.tags);
        return;
    }

    deliver(rec, &resp);

    // Clean-up waits until the callback is done with the record. A failed decode has changed the
    // kind to an error, so neither branch touches it.
    if (resp.kind == KS_RESP_PRINTER_ENTRY && resp.entry.general_info) {
        release_general_info();
        resp.entry.general_info = nullptr;
    } else if (resp.kind == KS_RESP_STATUS) {
        ks_free_status(&resp.status);
    }
}
