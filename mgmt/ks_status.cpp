/* The wire form of printer status records. */
#include "mgmt/ks_status.h"

#include <cstdlib>

namespace {

// Reads one status record from a reader into a ks_status and releases what that status owns. The
// type byte decides which union member is live: a code, a list of blocks or a list of rows, and
// both reading and freeing branch on it. Fields are fetched in groups, with the reader's failed
// flag checked after the group rather than after each call. The list builders leave partial lists
// attached to the status, so ks_read_status can clean up through ks_free_status in one place.
void free_blocks(ExtStatusBlock *b)
{
    while (b) {
        ExtStatusBlock *next = b->next;
        if (b->value_type == KS_VALUE_STRING)
            free(b->value.text);
        free(b);
        b = next;
    }
}

void free_rows(EscapeStatusRow *row)
{
    while (row) {
        EscapeStatusRow *next = row->next;
        free(row->text);
        free(row);
        row = next;
    }
}

/* One extended status block and its value; null when cut short or out of memory. */
ExtStatusBlock *read_block(ks_reader *r)
{
    // Zeroed memory leaves next null, which the failure path below relies on, and gives a block of
    // unknown value type a zero value.
    ExtStatusBlock *b = static_cast<ExtStatusBlock *>(calloc(1, sizeof *b));
    if (!b)
        return nullptr;
    ks_get_byte(r, &b->area);
    ks_get_byte(r, &b->location);
    ks_get_byte(r, &b->id);
    ks_get_byte(r, &b->alert_code);
    ks_get_byte(r, &b->value_type);
    switch (b->value_type) {
    case KS_VALUE_BYTE:
        ks_get_byte(r, &b->value.byte);
        break;
    case KS_VALUE_WORD:
        ks_get_word(r, &b->value.word);
        break;
    case KS_VALUE_ULONG:
        ks_get_ulong(r, &b->value.ulong);
        break;
    case KS_VALUE_STRING:
        ks_get_dup_string(r, &b->value.text);
        break;
    default:
        break;
    }
    if (r->failed) {
        // The block is not linked yet, so this releases it alone; blocks read earlier hang on the
        // status and are released by ks_read_status.
        free_blocks(b);
        return nullptr;
    }
    return b;
}

/* The alert-table rows: zeroed rows first, then the column groups fill them. */
int read_rows(ks_reader *r, ks_status *s)
{
    uint16_t columns, nrows;
    ks_get_word(r, &columns);
    ks_get_word(r, &nrows);
    if (r->failed)
        return -1;
    // tail points at the link to fill next, so rows keep wire order and those already made stay
    // reachable from s->rows if calloc fails.
    EscapeStatusRow **tail = &s->rows;
    for (unsigned i = 0; i < nrows; i++) {
        *tail = static_cast<EscapeStatusRow *>(calloc(1, sizeof **tail));
        if (!*tail)
            return -1;
        tail = &(*tail)->next;
    }
    for (unsigned c = 0; c < columns && !r->failed; c++) {
        uint16_t id, count;
        ks_get_word(r, &id);
        ks_get_word(r, &count);
        if (id < 1 || id > ESCAPE_COLUMNS + 1)
            continue;
        EscapeStatusRow *row = s->rows;
        for (unsigned k = 0; k < count && !r->failed; k++) {
            /* Values past the last row are read and dropped. */
            if (id <= ESCAPE_COLUMNS) {
                // Column ids start at 1 and the array at 0: id 3, the alert group, lands in
                // column[2], which is ESCAPE_ALERT_GROUP.
                uint32_t v;
                ks_get_ulong(r, &v);
                if (row)
                    row->column[id - 1] = v;
            } else {
                char *text;
                ks_get_dup_string(r, &text);
                if (row) {
                    // A text column that occurs twice replaces the earlier text, which has to be
                    // freed because the row owns it.
                    free(row->text);
                    row->text = text;
                } else {
                    free(text);
                }
            }
            if (row)
                row = row->next;
        }
    }
    return r->failed ? -1 : 0;
}

} // namespace

int ks_read_status(ks_reader *r, ks_status *s, unsigned *block_count)
{
    s->type = 0;
    s->flags = 0;
    s->blocks = nullptr;
    s->rows = nullptr;
    if (block_count)
        *block_count = 0;
    ks_get_byte(r, &s->type);
    ks_get_word(r, &s->flags);
    if (r->failed)
        return -1;
    int result = 0;
    switch (s->type) {
    case KS_STATUS_CODE:
    case KS_STATUS_CVN:
    case KS_STATUS_HP:
    case KS_STATUS_CODE2:
        s->code = 0;
        ks_get_word(r, &s->code);
        result = r->failed ? -1 : 0;
        break;
    case KS_STATUS_NPA_EXT:
    case KS_STATUS_NPA_INFO: {
        uint16_t n;
        if (!ks_get_word(r, &n))
            return -1;
        if (block_count)
            *block_count = n;
        for (unsigned i = 0; i < n; i++) {
            ExtStatusBlock *b = read_block(r);
            if (!b) {
                result = -1;
                break;
            }
            b->next = s->blocks;
            s->blocks = b;
        }
        break;
    }
    case KS_STATUS_ESCAPE:
        result = read_rows(r, s);
        break;
    default:
        break;
    }
    // The type has been stored by now, so ks_free_status picks the matching list; for the code
    // types it frees nothing.
    if (result < 0)
        ks_free_status(s);
    return result;
}

// The union must not be treated as a pointer for code types, hence the check of the type. Clearing
// the list makes a second call harmless.
void ks_free_status(ks_status *s)
{
    if (s->type == KS_STATUS_NPA_EXT || s->type == KS_STATUS_NPA_INFO) {
        free_blocks(s->blocks);
        s->blocks = nullptr;
    } else if (s->type == KS_STATUS_ESCAPE) {
        free_rows(s->rows);
        s->rows = nullptr;
    }
}
