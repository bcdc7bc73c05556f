/*
 * Reader of tag definition streams into the process-wide tag table.
 *
 * A stream is a u16 count and that many definitions: command, subcommand
 * and tag index (u16 each), name and description (counted strings), the
 * type and access bytes, then the type's parameters: a data string (u8
 * length, the bytes, a zero byte) or an item list (a data string holding
 * the item count, then each item's value and text).  Every read is held
 * against the stream's length; a stream that ends early is refused.
 */
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/common.h"
#include "mgmt/tag_internal.h"

tag_definition tags_table_array[TAGS_TABLE_SIZE];
uint16_t no_of_tags = 0;
unsigned char *data_buff = nullptr;
size_t data_buff_size = 0;

const char *const tag_read_lines[19] = {
    "",
    "Information\n",
    "Information with parameter\n",
    "String.\n",
    "byte.\n",
    "Integer.\n",
    "Positive Integer.\n",
    "Long.\n",
    "Positive Long.\n",
    "IP address.\n",
    "Float.\n",
    "enum_byte.\n",
    "enum_long.\n",
    "enum_word.\n",
    "Mask_byte_type.\n",
    "Mask_long_type.\n",
    "Mask_word_type.\n",
    "Index of array.\n",
    "End array.\n",
};

const char *const tag_get_lines[19] = {
    "",
    "Information\n",
    "Information with parameter\n",
    "String.\n",
    "byte.\n",
    "Integer.\n",
    "Positive Integer.\n",
    "Long.\n",
    "Positive Long.\n",
    "IP address.\n",
    "Float.\n",
    "enum_byte.\n",
    "enum_long.\n",
    "enum_word.\n",
    "Mask Byte Type.\n",
    "Mask Long Type.\n",
    "Mask Word Type.\n",
    "Index of array.\n",
    "End array.\n",
};

const char *const tag_put_lines[19] = {
    "",
    "Information\n",
    "Information with parameter\n",
    "String.\n",
    "byte.\n",
    "Integer.\n",
    "Positive Integer.\n",
    "Long.\n",
    "Positive Long.\n",
    "IP index += address.\n",
    "Float.\n",
    "enum_byte.\n",
    "enum_long.\n",
    "enum_word.\n",
    "mask_byte.\n",
    "mask_long.\n",
    "mask_word.\n",
    "Index of array.\n",
    "End array.\n",
};

namespace {

const char out_of_memory_msg[] = "Out of memory\n";

/*
 * A data string whose first need bytes go to params; a longer one is
 * skipped whole, a shorter one is refused.
 */
int read_params(int offset, unsigned char *params, size_t need)
{
    ks_reader r = tag_stream_at(offset);
    if (r.failed)
        return -1;
    int n = ks_get_data_string(r.data + r.pos, ks_reader_left(&r), params, need);
    if (n < 0 || static_cast<size_t>(n) - 2 < need)
        return -1;
    return offset + n;
}

/* Big-endian numbers out of a data string's bytes. */
uint16_t be16(const unsigned char *p)
{
    ks_reader r;
    ks_reader_init(&r, p, 2);
    uint16_t v;
    ks_get_word(&r, &v);
    return v;
}

uint32_t be32(const unsigned char *p)
{
    ks_reader r;
    ks_reader_init(&r, p, 4);
    uint32_t v;
    ks_get_ulong(&r, &v);
    return v;
}

/* An item list of values width bytes wide into *head, in stream order. */
int read_items(tag_definition *slot, int offset, size_t width, tag_item **head)
{
    unsigned char count[2];
    offset = read_params(offset, count, 2);
    if (offset < 0)
        return -1;
    slot->param.item_count = be16(count);
    ks_reader r = tag_stream_at(offset);
    tag_item **link = head;
    for (unsigned i = 0; i < slot->param.item_count; i++) {
        tag_item *item = static_cast<tag_item *>(calloc(1, sizeof(tag_item)));
        if (!item) {
            fputs(out_of_memory_msg, stderr);
            return -1;
        }
        *link = item;
        link = &item->next;
        uint8_t b = 0;
        uint16_t w = 0;
        uint32_t l = 0;
        int ok = width == 1 ? ks_get_byte(&r, &b) : width == 2 ? ks_get_word(&r, &w) : ks_get_ulong(&r, &l);
        if (!ok || !tag_read_text(&r, &item->text))
            return -1;
        item->value = width == 1 ? b : width == 2 ? w : l;
    }
    return tag_offset_of(r);
}

/* The count and the definitions behind it, from data_buff. */
int read_table()
{
    ks_reader r = tag_stream_at(0);
    uint16_t count = 0;
    if (!ks_get_word(&r, &count) || count > TAGS_TABLE_SIZE)
        return -1;
    int offset = tag_offset_of(r);
    for (unsigned i = 0; i < count; i++) {
        offset = translate_ds_to_tag(&tags_table_array[i], offset);
        if (offset < 0) {
            tag_clear_slot(&tags_table_array[i]);
            return -1;
        }
        no_of_tags = static_cast<uint16_t>(i + 1);
    }
    /* An empty name after the last slot ends the table for its walkers. */
    if (count < TAGS_TABLE_SIZE)
        memset(&tags_table_array[count], 0, sizeof tags_table_array[count]);
    return 0;
}

} // namespace

/* Copy a data string's bytes (at most room of them); L+2, or -1 when it is cut short. */
int ks_get_data_string(const unsigned char *source, size_t avail, unsigned char *target, size_t room)
{
    if (!source || avail < 1)
        return -1;
    size_t len = source[0];
    if (avail < len + 2)
        return -1;
    memcpy(target, source + 1, len < room ? len : room);
    return static_cast<int>(len + 2);
}

/* The fields every definition has; the offset behind the access byte. */
int translate_common_ds_fields(tag_definition *slot, int offset)
{
    ks_reader r = tag_stream_at(offset);
    ks_get_word(&r, &slot->command);
    ks_get_word(&r, &slot->subcommand);
    ks_get_word(&r, &slot->tag_index);
    if (!tag_read_text(&r, &slot->name) || !tag_read_text(&r, &slot->description))
        return -1;
    ks_get_byte(&r, &slot->type);
    ks_get_byte(&r, &slot->access);
    return tag_offset_of(r);
}

int make_tag_info_type(tag_definition *slot, int offset)
{
    unsigned char p[1];
    offset = read_params(offset, p, sizeof p);
    if (offset >= 0)
        slot->param.info.info_area = p[0];
    return offset;
}

int make_tag_info_param_type(tag_definition *slot, int offset)
{
    unsigned char p[3];
    offset = read_params(offset, p, sizeof p);
    if (offset >= 0) {
        slot->param.info.info_area = p[0];
        slot->param.info.param_tag_index = be16(p + 1);
    }
    return offset;
}

int make_tag_string_type(tag_definition *slot, int offset)
{
    unsigned char p[2];
    offset = read_params(offset, p, sizeof p);
    if (offset >= 0) {
        slot->param.string_type.min_size = p[0];
        slot->param.string_type.max_size = p[1];
    }
    return offset;
}

/* A range definition: the low and the high bound, each as wide as the
 * type's values, big-endian; T gives their width and sign. */
namespace {
template <typename T> int read_bounds(int offset, T *min, T *max)
{
    unsigned char p[2 * sizeof(T)];
    offset = read_params(offset, p, sizeof p);
    if (offset >= 0) {
        *min = static_cast<T>(sizeof(T) == 2 ? be16(p) : be32(p));
        *max = static_cast<T>(sizeof(T) == 2 ? be16(p + 2) : be32(p + 4));
    }
    return offset;
}
} // namespace

int make_tag_integer_type(tag_definition *slot, int offset)
{
    return read_bounds(offset, &slot->param.integer_type.min_size, &slot->param.integer_type.max_size);
}

int make_tag_p_integer_type(tag_definition *slot, int offset)
{
    return read_bounds(offset, &slot->param.p_integer_type.min_size, &slot->param.p_integer_type.max_size);
}

int make_tag_long_type(tag_definition *slot, int offset)
{
    return read_bounds(offset, &slot->param.long_type.min_size, &slot->param.long_type.max_size);
}

int make_tag_p_long_type(tag_definition *slot, int offset)
{
    return read_bounds(offset, &slot->param.p_long_type.min_size, &slot->param.p_long_type.max_size);
}

/* An IP address definition is followed by one byte. */
int make_tag_ip_address_type(tag_definition *, int offset)
{
    ks_reader r = tag_stream_at(offset);
    tag_read_skip(&r, 1);
    return tag_offset_of(r);
}

int make_tag_float_type(tag_definition *, int offset)
{
    return offset;
}

int make_tag_enum_byte_type(tag_definition *slot, int offset)
{
    return read_items(slot, offset, 1, &slot->enum_byte_list);
}

int make_tag_enum_long_type(tag_definition *slot, int offset)
{
    return read_items(slot, offset, 4, &slot->enum_long_list);
}

int make_tag_enum_word_type(tag_definition *slot, int offset)
{
    return read_items(slot, offset, 2, &slot->enum_word_list);
}

int make_tag_mask_byte_type(tag_definition *slot, int offset)
{
    return read_items(slot, offset, 1, &slot->mask_byte_list);
}

int make_tag_mask_long_type(tag_definition *slot, int offset)
{
    return read_items(slot, offset, 4, &slot->mask_long_list);
}

int make_tag_mask_word_type(tag_definition *slot, int offset)
{
    return read_items(slot, offset, 2, &slot->mask_word_list);
}

/* One definition into a cleared slot; the offset behind it, or -1. */
int translate_ds_to_tag(tag_definition *slot, int offset)
{
    memset(slot, 0, sizeof *slot);
    offset = translate_common_ds_fields(slot, offset);
    if (offset < 0)
        return -1;
    static int (*const readers[19])(tag_definition *, int) = {
        nullptr,
        make_tag_info_type,
        make_tag_info_param_type,
        make_tag_string_type,
        make_tag_enum_byte_type,
        make_tag_integer_type,
        make_tag_p_integer_type,
        make_tag_long_type,
        make_tag_p_long_type,
        make_tag_ip_address_type,
        make_tag_float_type,
        make_tag_enum_byte_type,
        make_tag_enum_long_type,
        make_tag_enum_word_type,
        make_tag_mask_byte_type,
        make_tag_mask_long_type,
        make_tag_mask_word_type,
        nullptr,
        nullptr,
    };
    unsigned type = slot->type;
    if (type < 1 || type > TAG_TYPE_END_ARRAY)
        return offset;
    tag_trace_type(tag_read_lines, type);
    return readers[type] ? readers[type](slot, offset) : offset;
}

/*
 * Load a definition stream of length bytes into the table from slot 0.
 * A stream that declares more slots than the table has is refused; a
 * definition cut short or not allocated ends the load.  no_of_tags counts
 * the definitions read whole.  0 for a whole load, -1 otherwise.
 */
int convert_ds_to_tag_table_array(const unsigned char *stream, size_t length)
{
    data_buff = const_cast<unsigned char *>(stream);
    data_buff_size = length < INT_MAX ? length : INT_MAX;
    no_of_tags = 0;
    int result = read_table();
    /* The stream is the caller's and read-only: no writer may fill it. */
    data_buff = nullptr;
    data_buff_size = 0;
    return result;
}
