/*
 * Writer of tag definition streams and compiled tags files: the mirror of
 * the reader.  It writes into the caller's buffer, installed with its size
 * by init_tdd_data_buff, and never past it.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "common/common.h"
#include "mgmt/tag_internal.h"

namespace {

const char open_failed_msg[] = "open failed: can't open %s for writing.\n";
const char write_failed_msg[] = "write failed: can't write to %s\n";
const char translate_failed_msg[] = "translate failed: can't write tag '%s' into %lu bytes.\n";
const char failed_msg[] = "Failed.\n";
const char passed_msg[] = "Passed.\n";
const char writing_msg[] = "Writing compiled tags to output file ....";
const char wrote_msg[] = "Wrote '%d' bytes to '%s'.\n";

/* A writer over data_buff from offset; a negative offset has failed already. */
ks_writer buffer_at(int offset)
{
    ks_writer w;
    ks_writer_init(&w, data_buff, data_buff_size);
    if (offset < 0 || static_cast<size_t>(offset) > w.cap)
        w.failed = 1;
    else
        w.pos = static_cast<size_t>(offset);
    return w;
}

int offset_of(const ks_writer &w)
{
    return w.failed ? -1 : static_cast<int>(w.pos);
}

/* The stream written so far, for the traces. */
void trace_stream(int offset)
{
    if (tag_tracing() && offset > 0)
        print_hex_on(debug_file, data_buff, offset, 1);
}

/* A data string of the parameter bytes, traced before and after. */
int write_params(int offset, const unsigned char *params, uint8_t len)
{
    if (offset < 0)
        return -1;
    if (tag_tracing()) {
        print_hex_on(debug_file, params, len, 1);
        trace_stream(offset);
    }
    int n = ks_put_data_string(data_buff + offset, data_buff_size - static_cast<size_t>(offset), params, len);
    if (n < 0)
        return -1;
    trace_stream(offset + n);
    return offset + n;
}

/* Big-endian numbers into parameter bytes. */
void put16(unsigned char *p, uint16_t v)
{
    ks_writer w;
    ks_writer_init(&w, p, 2);
    ks_put_word(&w, v);
}

void put32(unsigned char *p, uint32_t v)
{
    ks_writer w;
    ks_writer_init(&w, p, 4);
    ks_put_ulong(&w, v);
}

/*
 * The item count and exactly that many items of the list, each value
 * width bytes wide; a list shorter than its count is refused.
 */
int write_items(const tag_definition &def, int offset, size_t width, const tag_item *item)
{
    unsigned char count[2];
    put16(count, def.param.item_count);
    offset = write_params(offset, count, sizeof count);
    ks_writer w = buffer_at(offset);
    for (unsigned i = 0; i < def.param.item_count && !w.failed; i++) {
        if (!item)
            return -1;
        if (width == 1)
            ks_put_byte(&w, static_cast<uint8_t>(item->value));
        else if (width == 2)
            ks_put_word(&w, static_cast<uint16_t>(item->value));
        else
            ks_put_ulong(&w, item->value);
        trace_stream(offset_of(w));
        ks_put_string(&w, item->text);
        trace_stream(offset_of(w));
        item = item->next;
    }
    return offset_of(w);
}

} // namespace

/* Install the buffer that the writer fills, with its size. */
void init_tdd_data_buff(unsigned char *buffer, size_t size)
{
    data_buff = buffer;
    data_buff_size = buffer ? (size < INT32_MAX ? size : INT32_MAX) : 0;
}

/* A data string: u8 length, the bytes, a zero byte; L+2, or -1 without room. */
int ks_put_data_string(unsigned char *target, size_t room, const unsigned char *source, uint8_t length)
{
    if (!target || room < static_cast<size_t>(length) + 2)
        return -1;
    target[0] = length;
    if (length)
        memcpy(target + 1, source, length);
    target[length + 1] = 0;
    return length + 2;
}

/* The fields every definition has; the offset behind the access byte. */
int translate_common_tag_fields(const tag_definition &def, int offset)
{
    ks_writer w = buffer_at(offset);
    ks_put_word(&w, def.command);
    ks_put_word(&w, def.subcommand);
    ks_put_word(&w, def.tag_index);
    ks_put_string(&w, def.name);
    ks_put_string(&w, def.description);
    ks_put_byte(&w, def.type);
    ks_put_byte(&w, def.access);
    return offset_of(w);
}

int translate_info_type(const tag_definition &def, int offset)
{
    unsigned char p[1] = {def.param.info.info_area};
    return write_params(offset, p, sizeof p);
}

int translate_info_param_type(const tag_definition &def, int offset)
{
    unsigned char p[3] = {def.param.info.info_area};
    put16(p + 1, def.param.info.param_tag_index);
    return write_params(offset, p, sizeof p);
}

int translate_string_type(const tag_definition &def, int offset)
{
    tag_trace("Printing type_string for %s (string type) : (%d,%d)\n", tag_text(def.name),
              def.param.string_type.min_size, def.param.string_type.max_size);
    unsigned char p[2] = {def.param.string_type.min_size, def.param.string_type.max_size};
    return write_params(offset, p, sizeof p);
}

int translate_integer_type(const tag_definition &def, int offset)
{
    tag_trace("Printing type_string for %s (integer type) : (%d,%d)\n", tag_text(def.name),
              def.param.integer_type.min_size, def.param.integer_type.max_size);
    unsigned char p[4];
    put16(p, static_cast<uint16_t>(def.param.integer_type.min_size));
    put16(p + 2, static_cast<uint16_t>(def.param.integer_type.max_size));
    return write_params(offset, p, sizeof p);
}

int translate_p_integer_type(const tag_definition &def, int offset)
{
    tag_trace("Printing type_string for %s (Positive integer type) : (%d,%d)\n", tag_text(def.name),
              def.param.p_integer_type.min_size, def.param.p_integer_type.max_size);
    unsigned char p[4];
    put16(p, def.param.p_integer_type.min_size);
    put16(p + 2, def.param.p_integer_type.max_size);
    return write_params(offset, p, sizeof p);
}

int translate_long_type(const tag_definition &def, int offset)
{
    unsigned char p[8];
    put32(p, static_cast<uint32_t>(def.param.long_type.min_size));
    put32(p + 4, static_cast<uint32_t>(def.param.long_type.max_size));
    return write_params(offset, p, sizeof p);
}

int translate_p_long_type(const tag_definition &def, int offset)
{
    unsigned char p[8];
    put32(p, def.param.p_long_type.min_size);
    put32(p + 4, def.param.p_long_type.max_size);
    return write_params(offset, p, sizeof p);
}

/* An IP address definition ends with one zero byte. */
int translate_ip_address_type(const tag_definition &, int offset)
{
    ks_writer w = buffer_at(offset);
    ks_put_byte(&w, 0);
    return offset_of(w);
}

int translate_float_type(const tag_definition &, int offset)
{
    return offset;
}

int translate_enum_byte_type(const tag_definition &def, int offset)
{
    return write_items(def, offset, 1, def.enum_byte_list);
}

int translate_enum_long_type(const tag_definition &def, int offset)
{
    return write_items(def, offset, 4, def.enum_long_list);
}

int translate_enum_word_type(const tag_definition &def, int offset)
{
    return write_items(def, offset, 2, def.enum_word_list);
}

int translate_mask_byte_type(const tag_definition &def, int offset)
{
    return write_items(def, offset, 1, def.mask_byte_list);
}

int translate_mask_long_type(const tag_definition &def, int offset)
{
    return write_items(def, offset, 4, def.mask_long_list);
}

int translate_mask_word_type(const tag_definition &def, int offset)
{
    return write_items(def, offset, 2, def.mask_word_list);
}

/* One definition; the offset behind it, or -1 when it does not fit. */
int translate_tag_to_ds(tag_definition def, int offset)
{
    offset = translate_common_tag_fields(def, offset);
    if (offset < 0)
        return -1;
    static int (*const writers[19])(const tag_definition &, int) = {
        nullptr,
        translate_info_type,
        translate_info_param_type,
        translate_string_type,
        translate_enum_byte_type,
        translate_integer_type,
        translate_p_integer_type,
        translate_long_type,
        translate_p_long_type,
        translate_ip_address_type,
        translate_float_type,
        translate_enum_byte_type,
        translate_enum_long_type,
        translate_enum_word_type,
        translate_mask_byte_type,
        translate_mask_long_type,
        translate_mask_word_type,
        nullptr,
        nullptr,
    };
    unsigned type = def.type;
    if (type < 1 || type >= TAG_TYPE_END_ARRAY)
        return offset;
    tag_trace_type(tag_read_lines, type);
    return writers[type] ? writers[type](def, offset) : offset;
}

/*
 * Write the named slots of a table (at most count of them, and at most
 * the table's size) into data_buff as a definition stream whose count
 * word is the number of slots written, then store the stream in path.
 */
int translate_tags_to_ds(const tag_definition *table, int count, const char *path)
{
    ks_writer w = buffer_at(0);
    if (ks_put_word(&w, 0) < 0) {
        fprintf(stderr, translate_failed_msg, "", static_cast<unsigned long>(data_buff_size));
        return -1;
    }
    int offset = offset_of(w);
    int limit = count < TAGS_TABLE_SIZE ? count : TAGS_TABLE_SIZE;
    uint16_t written = 0;
    for (int i = 0; table && i < limit && table[i].name; i++) {
        offset = translate_tag_to_ds(table[i], offset);
        if (offset < 0) {
            fprintf(stderr, translate_failed_msg, table[i].name, static_cast<unsigned long>(data_buff_size));
            return -1;
        }
        written++;
    }
    put16(data_buff, written);

    int fd = path ? open(path, O_RDWR | O_CREAT | O_TRUNC, 0755) : -1;
    if (!path)
        path = "";
    if (fd < 0) {
        fputs(failed_msg, stderr);
        fprintf(stderr, open_failed_msg, path);
        return -1;
    }
    fputs(writing_msg, stderr);
    size_t done = 0, total = static_cast<size_t>(offset);
    while (done < total) {
        ssize_t n = write(fd, data_buff + done, total - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    if (close(fd) != 0 || done < total) {
        fputs(failed_msg, stderr);
        fprintf(stderr, write_failed_msg, path);
        return -1;
    }
    fputs(passed_msg, stderr);
    fprintf(stderr, wrote_msg, offset, path);
    return 0;
}
