/*
 * Tag utilities: the stream readers the tag files share, lookups by name and in text lists, the value check against a
 * definition, the range test, the command setters and the releases.
 */
#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/common.h"
#include "mgmt/mgmt.h"
#include "mgmt/tag_internal.h"

namespace {

const char out_of_memory_msg[] = "Out of memory\n";
const char tag_not_found_msg[] = "%s: Tag not found\n";
const char unknown_type_line[] = "Unknown Type.\n";

/* The messages of a failed value check, per type. */
const char string_range_msg[] = "string length if out of range\n";
const char byte_range_msg[] = "Byte value is out of range\n";
const char integer_range_msg[] = "Integer value is out of range\n";
const char p_integer_range_msg[] = "Positive Integer value is out of range\n";
const char long_range_msg[] = "Long value is out of range\n";
const char p_long_range_msg[] = "Positive Long value is out of range\n";
const char ip_range_msg[] = "IP address out of range\n";

/*
 * The whole text as a decimal number: optional blanks and sign, then
 * digits and nothing else.  A text without digits, with anything after
 * them, or beyond the 64-bit range is no number.
 */
bool whole_number(const char *text, long long *out)
{
    if (!text)
        return false;
    const char *p = text;
    while (*p == ' ' || *p == '\t')
        p++;
    const char *digits = (*p == '+' || *p == '-') ? p + 1 : p;
    if (*digits < '0' || *digits > '9')
        return false;
    errno = 0;
    char *end = nullptr;
    long long v = strtoll(p, &end, 10);
    if (errno == ERANGE || *end != '\0')
        return false;
    *out = v;
    return true;
}

/* Whether a text is one of an item list's texts. */
bool item_text_in(const tag_item *item, const char *text)
{
    for (; item; item = item->next)
        if (item->text && strcmp(item->text, text) == 0)
            return true;
    return false;
}

/* Check a number against bounds; a failure writes the message. */
int number_in(const char *text, long long lo, long long hi, const char *msg)
{
    long long v;
    if (whole_number(text, &v) && v >= lo && v <= hi)
        return 0;
    fputs(msg, stderr);
    return -1;
}

} // namespace

ks_reader tag_stream_at(int offset)
{
    ks_reader r;
    ks_reader_init(&r, data_buff, data_buff_size);
    if (offset < 0 || static_cast<size_t>(offset) > r.len)
        r.failed = 1;
    else
        r.pos = static_cast<size_t>(offset);
    return r;
}

int tag_offset_of(const ks_reader &r)
{
    return r.failed ? -1 : static_cast<int>(r.pos);
}

bool tag_read_skip(ks_reader *r, size_t n)
{
    if (r->failed || n > ks_reader_left(r)) {
        r->failed = 1;
        return false;
    }
    r->pos += n;
    return true;
}

bool tag_read_text(ks_reader *r, char **text)
{
    /* Told apart from a string cut short: all of it was there. */
    size_t left = ks_reader_left(r);
    bool whole = left >= 1 && r->data[r->pos] + 2u <= left;
    if (ks_get_dup_string(r, text))
        return true;
    if (whole)
        fputs(out_of_memory_msg, stderr);
    return false;
}

bool tag_tracing()
{
    return (debug & TAG_DEBUG) && debug_file;
}

void tag_trace(const char *fmt, ...)
{
    if (!tag_tracing())
        return;
    va_list ap;
    va_start(ap, fmt);
    vfprintf(debug_file, fmt, ap);
    va_end(ap);
}

void tag_trace_type(const char *const *lines, unsigned type)
{
    if (type >= 1 && type <= TAG_TYPE_END_ARRAY && tag_tracing())
        fputs(lines[type], debug_file);
}

const tag_definition *tag_def_at(unsigned tag_index)
{
    if (tag_index >= no_of_tags || tag_index >= TAGS_TABLE_SIZE)
        return nullptr;
    return &tags_table_array[tag_index];
}

void tag_free_items(tag_item **head)
{
    tag_item *item = *head;
    while (item) {
        tag_item *next = item->next;
        free(item->text);
        free(item);
        item = next;
    }
    *head = nullptr;
}

void tag_clear_slot(tag_definition *slot)
{
    free(slot->name);
    free(slot->description);
    tag_free_items(&slot->enum_byte_list);
    tag_free_items(&slot->enum_long_list);
    tag_free_items(&slot->enum_word_list);
    tag_free_items(&slot->mask_byte_list);
    tag_free_items(&slot->mask_long_list);
    tag_free_items(&slot->mask_word_list);
    memset(slot, 0, sizeof *slot);
}

/* The tag index of the first loaded definition bearing the name, or -1. */
int get_tag_byname(const char *name)
{
    if (!name || no_of_tags == 0)
        return -1;
    for (unsigned i = 0; i < no_of_tags && i < TAGS_TABLE_SIZE; i++) {
        const char *n = tags_table_array[i].name;
        if (n && strcmp(n, name) == 0)
            return tags_table_array[i].tag_index;
    }
    return -1;
}

/* Whether a text is a valid value of the named tag: 0 valid, -1 not. */
int verify_tag_value(const tag_definition *table, const char *name, const char *value)
{
    int index = get_tag_byname(name);
    if (index < 0) {
        fprintf(stderr, tag_not_found_msg, tag_text(name));
        return -1;
    }
    /* A tag index past the loaded slots has no definition: a type without a value. */
    const tag_definition *loaded = tag_def_at(static_cast<unsigned>(index));
    if (!loaded) {
        tag_trace("%s", unknown_type_line);
        return -1;
    }
    const tag_definition &def = table ? table[index] : *loaded;
    const char *text = tag_text(value);
    unsigned type = def.type;
    if (type >= 1 && type <= TAG_TYPE_END_ARRAY)
        tag_trace_type(tag_get_lines, type);
    else
        tag_trace("%s", unknown_type_line);

    switch (type) {
    case TAG_TYPE_STRING: {
        size_t n = strlen(text);
        if (n >= def.param.string_type.min_size && n <= def.param.string_type.max_size)
            return 0;
        fputs(string_range_msg, stderr);
        return -1;
    }
    case TAG_TYPE_BYTE:
        return number_in(text, 0, 255, byte_range_msg);
    case TAG_TYPE_INTEGER:
        return number_in(text, def.param.integer_type.min_size, def.param.integer_type.max_size,
                         integer_range_msg);
    case TAG_TYPE_P_INTEGER:
        return number_in(text, def.param.p_integer_type.min_size, def.param.p_integer_type.max_size,
                         p_integer_range_msg);
    case TAG_TYPE_LONG:
        return number_in(text, def.param.long_type.min_size, def.param.long_type.max_size,
                         long_range_msg);
    case TAG_TYPE_P_LONG:
        return number_in(text, def.param.p_long_type.min_size, def.param.p_long_type.max_size,
                         p_long_range_msg);
    case TAG_TYPE_IP_ADDRESS: {
        struct in_addr a;
        if (inet_pton(AF_INET, text, &a) == 1)
            return 0;
        fputs(ip_range_msg, stderr);
        return -1;
    }
    case TAG_TYPE_ENUM_BYTE:
        return item_text_in(def.enum_byte_list, text) ? 0 : -1;
    case TAG_TYPE_ENUM_LONG:
        return item_text_in(def.enum_long_list, text) ? 0 : -1;
    case TAG_TYPE_ENUM_WORD:
        return item_text_in(def.enum_word_list, text) ? 0 : -1;
    default:
        return -1;
    }
}

/* Release a tag entry list with the texts its entries own. */
void free_tag_entries(tag_entry *list)
{
    while (list) {
        tag_entry *next = list->next;
        if (list->error) {
            free(list->value.text);
        } else {
            const tag_definition *def = tag_def_at(list->tag_index);
            if (def && def->type == TAG_TYPE_STRING)
                free(list->value.text);
        }
        free(list);
        list = next;
    }
}

/*
 * Release what the loaded definitions own: item lists, names and
 * descriptions.  Each pointer is emptied as it goes, so a second call
 * releases nothing twice; the types and bounds stay for the entries that
 * still refer to them.
 */
void free_tags_db()
{
    for (unsigned i = 0; i < no_of_tags && i < TAGS_TABLE_SIZE; i++) {
        tag_definition *slot = &tags_table_array[i];
        tag_free_items(&slot->enum_byte_list);
        tag_free_items(&slot->enum_long_list);
        tag_free_items(&slot->enum_word_list);
        tag_free_items(&slot->mask_byte_list);
        tag_free_items(&slot->mask_long_list);
        tag_free_items(&slot->mask_word_list);
        free(slot->name);
        slot->name = nullptr;
        free(slot->description);
        slot->description = nullptr;
    }
}

/*
 * The old range test: out of range when above max compared without sign,
 * or below min compared with sign.
 */
int verify_range(int32_t value, int32_t min, uint32_t max)
{
    if (static_cast<uint32_t>(value) > max || value < min)
        return -1;
    return 0;
}

/* -1 when an element of the list equals the name, 0 when none does. */
int search_tag(const char *name, char *const *list)
{
    return get_tag_index(name, list) >= 0 ? -1 : 0;
}

/* The position of the first element equal to the name, or -1. */
int get_tag_index(const char *name, char *const *list)
{
    if (!name || !list)
        return -1;
    for (int i = 0; list[i]; i++)
        if (strcmp(list[i], name) == 0)
            return i;
    return -1;
}

/* Clamp a slot range to the table. */
static void table_range(int *from, int *to)
{
    if (*from < 0)
        *from = 0;
    if (*to > TAGS_TABLE_SIZE)
        *to = TAGS_TABLE_SIZE;
}

/* Set the command of slots from .. to-1. */
void update_tag_command_field(tag_definition *table, int from, int to, uint16_t command)
{
    if (!table)
        return;
    table_range(&from, &to);
    for (int i = from; i < to; i++)
        table[i].command = command;
}

/* Set the subcommand of slots from .. to-1. */
void update_tag_sub_command_field(tag_definition *table, int from, int to, uint16_t subcommand)
{
    if (!table)
        return;
    table_range(&from, &to);
    for (int i = from; i < to; i++)
        table[i].subcommand = subcommand;
}

/* Put a new byte item at the head of an item list. */
int add_byte_item(uint8_t value, const char *text, tag_item **list)
{
    tag_item *item = static_cast<tag_item *>(calloc(1, sizeof(tag_item)));
    char *copy = item ? strdup(tag_text(text)) : nullptr;
    if (!copy) {
        free(item);
        fputs(out_of_memory_msg, stderr);
        return -1;
    }
    item->value = value;
    item->text = copy;
    item->next = *list;
    *list = item;
    return 0;
}
