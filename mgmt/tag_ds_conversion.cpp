/*
 * Tag values: the tag value stream (a u16 count, then each entry's tag
 * index and its value in the form its definition's type gives), the value
 * encoders, and tag entries built and checked against their definitions.
 *
 * The stream carries no types: both sides must have the same definitions
 * loaded.  A tag index without a loaded definition stands for an entry of
 * a type without a value.
 */
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/common.h"
#include "mgmt/tag_internal.h"

namespace {

// The texts for encoder failures go to stderr, while those for a refused index or value are
// formatted into the error entry itself.
const char out_of_memory_msg[] = "Out of memory\n";
const char no_room_msg[] = "put_tag_vars: no room for tag %u in %lu bytes\n";
const char too_long_msg[] = "put_tag_vars: tag %u holds a string of %lu bytes, more than %d\n";
const char bad_index_msg[] = "\nINCORRECT TAG INDEX : %u\nThis tag index does not exist.";
const char range_msg[] = "\nTAG OUT OF RANGE   : [%s].\nThe valid range is : (%d,%d)\nTag type           : %s";
// Positive LONG limits can exceed the largest int and need %u. Positive INTEGER limits are 16 bits
// wide, fit an int, and so share the signed format above.
const char range_msg_unsigned[] =
    "\nTAG OUT OF RANGE   : [%s].\nThe valid range is : (%u,%u)\nTag type           : %s";
const char entry_oom_msg[] = "\nOUT OF MEMORY.\nmalloc Failed:  when trying to allocate memory for TAG[%s].";

const char get_start[] = "----------------- Start of get_tag_vars() ---------------------\n";
const char get_end[] = "--------------- End of get_tag_vars() ---------------------\n";
const char put_start[] = "----------------- Start of put_tag_vars() ---------------------\n";
const char put_end[] = "----------------- End of put_tag_vars() ---------------------\n";
const char results_line[] = " -------------------- results -----------\n";
const char count_line[] = " Number of Tag entris = '%d'.\n";
const char size_line[] = " Buffer size of DS    = '%d'.\n";

/* A message formatted in full, whatever the length of the name in it. */
char *format_text(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// The caller owns the returned text and frees it. Null comes back when formatting or allocation
// fails.
char *format_text(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    // The text is formatted twice, once to measure it and once to write it. The first pass uses up
    // ap, so the second needs its own copy of the arguments.
    va_list again;
    va_copy(again, ap);
    int n = vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    char *text = n >= 0 ? static_cast<char *>(malloc(static_cast<size_t>(n) + 1)) : nullptr;
    if (text)
        vsnprintf(text, static_cast<size_t>(n) + 1, fmt, again);
    va_end(again);
    return text;
}

/* Read one entry's value by its definition's type. */
bool read_value(ks_reader *r, unsigned type, tag_entry *e)
{
    // The type must come from the definitions, since the stream does not name it. A type handled
    // here has to take exactly the bytes put_entry writes for it; otherwise every later entry is
    // read from the wrong place.
    switch (type) {
    case TAG_TYPE_INFO:
    case TAG_TYPE_INFO_PARAM:
    case TAG_TYPE_END_ARRAY:
        /* An empty counted string stands in for the value. */
        return tag_read_skip(r, 2);
    case TAG_TYPE_STRING:
        return tag_read_text(r, &e->value.text);
    case TAG_TYPE_BYTE:
    case TAG_TYPE_ENUM_BYTE:
    case TAG_TYPE_MASK_BYTE:
    case TAG_TYPE_INDEX_OF_ARRAY:
        return ks_get_byte(r, &e->value.byte) != 0;
    case TAG_TYPE_INTEGER:
    case TAG_TYPE_P_INTEGER:
    case TAG_TYPE_ENUM_WORD:
    case TAG_TYPE_MASK_WORD:
        // Signed integers are read through the unsigned member too, while put_entry takes them
        // from value.integer. This works because the members of the value overlay each other.
        return ks_get_word(r, &e->value.word) != 0;
    case TAG_TYPE_LONG:
    case TAG_TYPE_P_LONG:
    case TAG_TYPE_ENUM_LONG:
    case TAG_TYPE_MASK_LONG:
        return ks_get_ulong(r, &e->value.ulong) != 0;
    case TAG_TYPE_IP_ADDRESS:
        return ks_get_netl(r, &e->value.ip) != 0;
    default:
        // No value bytes follow the index for such a type, including the type 0 that callers pass
        // for an index without a definition, so nothing is read and this is not a failure.
        return true;
    }
}

/* A writer at target holding the tag index, written ahead of every value. */
ks_writer put_index(unsigned char *target, size_t room, uint16_t tag_index)
{
    // The writer is returned by value with its position after the index, and with its failed flag
    // if even the index did not fit. The encoders below append the value and leave the check to
    // written.
    ks_writer w;
    ks_writer_init(&w, target, room);
    ks_put_word(&w, tag_index);
    return w;
}

// Gives the bytes used including the two of the index, or -1 if anything did not fit. A byte tag
// takes 3 bytes, a word tag 4 and a long tag 6.
int written(const ks_writer &w)
{
    return w.failed ? -1 : static_cast<int>(w.pos);
}

int put_u16_tag(unsigned char *target, size_t room, uint16_t tag_index, int value)
{
    // One path serves signed and unsigned words, as the cast keeps the low 16 bits: -5 is sent as
    // 65531, and a reader taking it as a signed word gets -5 back.
    ks_writer w = put_index(target, room, tag_index);
    ks_put_word(&w, static_cast<uint16_t>(value));
    return written(w);
}

int put_u32_tag(unsigned char *target, size_t room, uint16_t tag_index, uint32_t value)
{
    ks_writer w = put_index(target, room, tag_index);
    ks_put_ulong(&w, value);
    return written(w);
}

int put_u8_tag(unsigned char *target, size_t room, uint16_t tag_index, uint8_t value)
{
    ks_writer w = put_index(target, room, tag_index);
    ks_put_byte(&w, value);
    return written(w);
}

/* An entry of a type without a value: its tag index alone. */
int put_index_tag(unsigned char *target, size_t room, uint16_t tag_index)
{
    ks_writer w = put_index(target, room, tag_index);
    return written(w);
}

/* Encode one entry by the type of its definition. */
int put_entry(const tag_entry *e, unsigned char *target, size_t room)
{
    const tag_definition *def = tag_def_at(e->tag_index);
    // A missing definition becomes type 0 and ends in the default case, which writes the index
    // alone. get_tag_vars treats such an index the same way, so the two stay in step.
    unsigned type = def ? def->type : 0;
    tag_trace("Adding tag type: ");
    tag_trace_type(tag_put_lines, type);
    uint16_t i = e->tag_index;
    const tag_value &v = e->value;
    switch (type) {
    case TAG_TYPE_INFO:
    case TAG_TYPE_INFO_PARAM:
    case TAG_TYPE_END_ARRAY:
        // The empty string adds its two count bytes, which are the two bytes read_value skips for
        // these types.
        return add_string_tag(target, room, i, "");
    case TAG_TYPE_STRING:
        return add_string_tag(target, room, i, v.text);
    case TAG_TYPE_BYTE:
    case TAG_TYPE_ENUM_BYTE:
        return add_enum_byte_tag(target, room, i, v.byte);
    case TAG_TYPE_MASK_BYTE:
        return add_mask_byte_tag(target, room, i, v.byte);
    case TAG_TYPE_INDEX_OF_ARRAY:
        return add_index_of_array_tag(target, room, i, v.byte);
    case TAG_TYPE_INTEGER:
        return add_integer_tag(target, room, i, v.integer);
    case TAG_TYPE_P_INTEGER:
        return add_p_integer_tag(target, room, i, v.word);
    case TAG_TYPE_ENUM_WORD:
        return add_enum_word_tag(target, room, i, v.word);
    case TAG_TYPE_MASK_WORD:
        return add_mask_word_tag(target, room, i, v.word);
    case TAG_TYPE_LONG:
        return add_long_tag(target, room, i, v.ulong);
    case TAG_TYPE_P_LONG:
        return add_p_long_tag(target, room, i, v.ulong);
    case TAG_TYPE_ENUM_LONG:
        return add_enum_long_tag(target, room, i, v.ulong);
    case TAG_TYPE_MASK_LONG:
        return add_mask_long_tag(target, room, i, v.ulong);
    case TAG_TYPE_IP_ADDRESS:
        return add_ip_address_tag(target, room, i, v.ip);
    default:
        return put_index_tag(target, room, i);
    }
}

/* The length of a String entry's text; 0 for an entry of another type. */
size_t string_length(const tag_entry *e)
{
    // put_tag_vars calls this only after an entry has failed to encode, to tell a string that is
    // too long from a buffer that is too small.
    const tag_definition *def = tag_def_at(e->tag_index);
    if (!def || def->type != TAG_TYPE_STRING || !e->value.text)
        return 0;
    return strlen(e->value.text);
}

/* Turn an entry into an error entry carrying the message. */
void make_error(tag_entry *e, char *message)
{
    // The entry takes over the message, so the caller must not free it. The text replaces the
    // value, and put_tag_vars leaves out any entry with the error flag set. The message may be
    // null if it could not be formatted.
    e->tag_index = 0;
    e->error = 1;
    e->value.text = message;
}

/* The name of a definition for the messages. */
const char *def_name(const tag_definition *def)
{
    return tag_text(def->name);
}

} // namespace

/*
 * Decode a tag value stream of length bytes into a new list at *list.
 * 0 when every entry was read; -1 when the stream ends early or an entry
 * cannot be allocated, and then the list is released and *list left empty.
 */
int get_tag_vars(tag_entry **list, const unsigned char *stream, size_t length)
{
    *list = nullptr;
    ks_reader r;
    ks_reader_init(&r, stream, length);
    // The start value keeps the loop from running when the stream is too short for its count; the
    // failed reader then gives -1. A stream that does hold a count of 0 is valid and gives an
    // empty list and 0.
    uint16_t count = 0;
    ks_get_word(&r, &count);
    tag_trace("%s", get_start);
    // link points to the place where the next entry has to be hung, first the caller's list and
    // then the last entry's next field. Entries are so appended in stream order without a special
    // case for the first.
    tag_entry **link = list;
    for (unsigned n = 0; n < count && !r.failed; n++) {
        // calloc leaves next null, so the list is properly ended after each step and can be
        // released from any point of a failure.
        tag_entry *e = static_cast<tag_entry *>(calloc(1, sizeof(tag_entry)));
        if (!e) {
            fputs(out_of_memory_msg, stderr);
            r.failed = 1;
            break;
        }
        *link = e;
        // The entry is already linked before its index and value are read, so an entry cut short
        // is released with the rest of the list below.
        link = &e->next;
        if (!ks_get_word(&r, &e->tag_index))
            break;
        const tag_definition *def = tag_def_at(e->tag_index);
        unsigned type = def ? def->type : 0;
        tag_trace("Getting tag type: ");
        tag_trace_type(tag_get_lines, type);
        if (!read_value(&r, type, e))
            r.failed = 1;
    }
    // A partial list is never handed out. Bytes left over after the last entry are no failure; the
    // trace below dumps only the r.pos bytes that were used.
    if (r.failed) {
        free_tag_entries(*list);
        *list = nullptr;
        tag_trace("%s", get_end);
        return -1;
    }
    if (tag_tracing()) {
        fputs(results_line, debug_file);
        fprintf(debug_file, count_line, count);
        fprintf(debug_file, size_line, static_cast<int>(r.pos));
        fputs(" This is the response received by the client :\n", debug_file);
        fputs(" ----------------  START OF GET  ------------------\n", debug_file);
        print_hex_on(debug_file, stream, static_cast<int>(r.pos), 1);
        fputs(" ----------------  End of GET    ------------------\n", debug_file);
        fputs(get_end, debug_file);
    }
    return 0;
}

/*
 * Encode a tag entry list into buffer (size bytes of room) and store the
 * stream's length.  Error entries are left out.  0, or -1 with a length
 * of 0 when the stream does not fit.
 */
int put_tag_vars(const tag_entry *list, unsigned char *buffer, size_t size, int *length)
{
    *length = 0;
    tag_trace("%s", put_start);
    // Even an empty list needs two bytes for its count.
    if (!buffer || size < 2) {
        fprintf(stderr, no_room_msg, list ? list->tag_index : 0u, static_cast<unsigned long>(size));
        return -1;
    }
    // The first two bytes are kept free for the count, which is known only at the end because
    // error entries are left out. A byte entry and a word entry end at 2 + 3 + 4 = 9 with a count
    // of 2, with or without an error entry between them.
    size_t offset = 2;
    unsigned count = 0;
    for (const tag_entry *e = list; e; e = e->next) {
        if (e->error)
            continue;
        // The count travels as a 16-bit word, so entry 65536 is refused as if there were no room.
        // Each entry is given only the space that remains after those before it.
        int n = count < 0xFFFF ? put_entry(e, buffer + offset, size - offset) : -1;
        if (n < 0) {
            size_t text_len = string_length(e);
            if (text_len > TAG_MAX_STRING)
                fprintf(stderr, too_long_msg, e->tag_index, static_cast<unsigned long>(text_len),
                        TAG_MAX_STRING);
            else
                fprintf(stderr, no_room_msg, e->tag_index, static_cast<unsigned long>(size));
            // The buffer may already hold earlier entries at this point, but *length is still 0
            // and no count has been written.
            return -1;
        }
        count++;
        offset += static_cast<size_t>(n);
    }
    ks_writer head;
    ks_writer_init(&head, buffer, 2);
    ks_put_word(&head, static_cast<uint16_t>(count));
    *length = static_cast<int>(offset);
    if (tag_tracing()) {
        fputs(results_line, debug_file);
        fprintf(debug_file, count_line, count);
        fprintf(debug_file, size_line, *length);
        fputs(" This is the response back to the client :\n", debug_file);
        fputs(" -----------------  START OF PUT  --------------------\n", debug_file);
        print_hex_on(debug_file, buffer, *length, 1);
        fputs(" -----------  End of PUT    ------------------\n", debug_file);
        fputs(put_end, debug_file);
    }
    return 0;
}

int add_string_tag(unsigned char *target, size_t room, uint16_t tag_index, const char *value)
{
    ks_writer w = put_index(target, room, tag_index);
    ks_put_string(&w, value);
    return written(w);
}

int add_integer_tag(unsigned char *target, size_t room, uint16_t tag_index, int value)
{
    // The word types share one layout and have a function each only so that put_entry can call
    // them by type. The value arrives as an int and is cut to 16 bits without a range check;
    // ranges are checked in make_tag_entry.
    return put_u16_tag(target, room, tag_index, value);
}

int add_p_integer_tag(unsigned char *target, size_t room, uint16_t tag_index, int value)
{
    return put_u16_tag(target, room, tag_index, value);
}

int add_enum_word_tag(unsigned char *target, size_t room, uint16_t tag_index, int value)
{
    return put_u16_tag(target, room, tag_index, value);
}

int add_mask_word_tag(unsigned char *target, size_t room, uint16_t tag_index, int value)
{
    return put_u16_tag(target, room, tag_index, value);
}

int add_long_tag(unsigned char *target, size_t room, uint16_t tag_index, uint32_t value)
{
    // A signed LONG is passed as its unsigned bit pattern, so negative values keep their 32 bits.
    return put_u32_tag(target, room, tag_index, value);
}

int add_p_long_tag(unsigned char *target, size_t room, uint16_t tag_index, uint32_t value)
{
    return put_u32_tag(target, room, tag_index, value);
}

int add_enum_long_tag(unsigned char *target, size_t room, uint16_t tag_index, uint32_t value)
{
    return put_u32_tag(target, room, tag_index, value);
}

int add_mask_long_tag(unsigned char *target, size_t room, uint16_t tag_index, uint32_t value)
{
    return put_u32_tag(target, room, tag_index, value);
}

/* The address word's four bytes as held: network byte order. */
int add_ip_address_tag(unsigned char *target, size_t room, uint16_t tag_index, uint32_t address)
{
    ks_writer w = put_index(target, room, tag_index);
    // The netl writer is used in place of the ulong one that the long types go through, and it
    // pairs with ks_get_netl in read_value.
    ks_put_netl(&w, address);
    return written(w);
}

int add_enum_byte_tag(unsigned char *target, size_t room, uint16_t tag_index, uint8_t value)
{
    return put_u8_tag(target, room, tag_index, value);
}

int add_mask_byte_tag(unsigned char *target, size_t room, uint16_t tag_index, uint8_t value)
{
    return put_u8_tag(target, room, tag_index, value);
}

int add_index_of_array_tag(unsigned char *target, size_t room, uint16_t tag_index, uint8_t value)
{
    return put_u8_tag(target, room, tag_index, value);
}

/*
 * A new entry for a tag index and a value in its type's width (the
 * characters of a String).  A refused index or value makes an error entry
 * that carries the message; null only when no entry can be allocated.
 */
tag_entry *make_tag_entry(uint16_t tag_index, const void *value)
{
    tag_trace("mak_tag_entry:\tAdding ");
    // Index 0 is refused without a lookup; it is also the index make_error gives to error entries.
    const tag_definition *def = tag_index >= 1 ? tag_def_at(tag_index) : nullptr;
    // Allocated before the index is checked, because a refused index is reported through an entry
    // as well.
    tag_entry *e = static_cast<tag_entry *>(calloc(1, sizeof(tag_entry)));
    if (!e) {
        char *msg = format_text(entry_oom_msg, def ? def_name(def) : "");
        // If the message cannot be allocated either, the fixed text is printed instead.
        fprintf(stderr, "%s\n", msg ? msg : out_of_memory_msg);
        free(msg);
        return nullptr;
    }
    e->tag_index = tag_index;
    if (!def) {
        make_error(e, format_text(bad_index_msg, tag_index));
        return e;
    }
    unsigned type = def->type;
    tag_trace_type(tag_get_lines, type);

    // Copying the value by bytes lets the caller's pointer have any alignment. A null value is
    // taken as 0 and still goes through the range check, so with a range of 1 to 10 it gives an
    // error entry.
    unsigned char raw[4] = {0, 0, 0, 0};
    // Taken from the definition alone: the caller must supply at least this many bytes, in the
    // machine's own byte order. It stays 0 for strings, which are read up to their terminator, and
    // for types without a value.
    size_t width = 0;
    switch (type) {
    case TAG_TYPE_BYTE: case TAG_TYPE_ENUM_BYTE: case TAG_TYPE_MASK_BYTE: case TAG_TYPE_INDEX_OF_ARRAY:
        width = 1;
        break;
    case TAG_TYPE_INTEGER: case TAG_TYPE_P_INTEGER: case TAG_TYPE_ENUM_WORD: case TAG_TYPE_MASK_WORD:
        width = 2;
        break;
    case TAG_TYPE_LONG: case TAG_TYPE_P_LONG: case TAG_TYPE_ENUM_LONG: case TAG_TYPE_MASK_LONG:
    case TAG_TYPE_IP_ADDRESS:
        width = 4;
        break;
    default:
        break;
    }
    if (width && value)
        memcpy(raw, value, width);

    const char *name = def_name(def);
    switch (type) {
    case TAG_TYPE_STRING: {
        const char *text = value ? static_cast<const char *>(value) : "";
        size_t len = strlen(text);
        size_t min = def->param.string_type.min_size, max = def->param.string_type.max_size;
        if (len < min || len > max) {
            /* Cut to the longest length; a short text stays whole. */
            tag_trace("string length if out of range\n");
            // Strings are shortened where numbers would be refused: with a maximum of 8, a text of
            // 12 characters keeps its first 8. A text below the minimum is only traced.
            if (len > max)
                len = max;
        }
        // The entry gets its own copy, so the caller's text may change or go away afterwards.
        e->value.text = strndup(text, len);
        if (!e->value.text)
            make_error(e, format_text(entry_oom_msg, name));
        break;
    }
    case TAG_TYPE_INTEGER: {
        int16_t v;
        // The same two bytes mean different values by type: 0xFFFF is -1 here and 65535 for a
        // Positive INTEGER, so each case compares in its own signedness.
        memcpy(&v, raw, 2);
        int16_t lo = def->param.integer_type.min_size, hi = def->param.integer_type.max_size;
        if (v < lo || v > hi) {
            tag_trace("Integer value is out of range\n");
            make_error(e, format_text(range_msg, name, lo, hi, "INTEGER."));
        } else {
            e->value.integer = v;
        }
        break;
    }
    case TAG_TYPE_P_INTEGER: {
        uint16_t v;
        memcpy(&v, raw, 2);
        uint16_t lo = def->param.p_integer_type.min_size, hi = def->param.p_integer_type.max_size;
        if (v < lo || v > hi) {
            tag_trace("Positive Integer value is out of range\n");
            make_error(e, format_text(range_msg, name, lo, hi, "Positive INTEGER."));
        } else {
            e->value.word = v;
        }
        break;
    }
    case TAG_TYPE_LONG: {
        int32_t v;
        memcpy(&v, raw, 4);
        int32_t lo = def->param.long_type.min_size, hi = def->param.long_type.max_size;
        if (v < lo || v > hi) {
            tag_trace("Long value is out of range\n");
            make_error(e, format_text(range_msg, name, lo, hi, "LONG."));
        } else {
            e->value.long_value = v;
        }
        break;
    }
    case TAG_TYPE_P_LONG: {
        uint32_t v;
        // Compared unsigned, so 3000000000 can pass here, while as a LONG the same bytes would be
        // -1294967296.
        memcpy(&v, raw, 4);
        uint32_t lo = def->param.p_long_type.min_size, hi = def->param.p_long_type.max_size;
        if (v < lo || v > hi) {
            tag_trace("Positive Long value is out of range\n");
            make_error(e, format_text(range_msg_unsigned, name, lo, hi, "Positive LONG."));
        } else {
            e->value.ulong = v;
        }
        break;
    }
    case TAG_TYPE_END_ARRAY:
        e->value.byte = 0;
        break;
    default:
        // Bytes, enumerations, masks, array indexes and addresses are stored as given, without a
        // check against the definition. With a width of 0 the value stays zero from calloc.
        if (width == 1)
            e->value.byte = raw[0];
        else if (width == 2)
            memcpy(&e->value.word, raw, 2);
        else if (width == 4)
            memcpy(&e->value.ulong, raw, 4);
        break;
    }
    return e;
}
