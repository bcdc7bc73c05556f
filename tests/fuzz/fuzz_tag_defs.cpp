/*
 * Fuzz target: the tag definition reader.  A stream it accepts is written
 * back and read again, and must give the same table.
 */
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mgmt/mgmt.h"

namespace {

// Reads a byte stream into the global tag table and, if it is accepted, checks that writing and
// rereading it loses nothing. snapshot copies the table into values of its own, so the first table
// can be freed before the second is loaded into the same globals; same then compares the two
// copies. unload ends both the rejected and the accepted path, so one input's table does not reach
// the next run.
struct item_copy {
    uint32_t value;
    std::string text;
    bool operator==(const item_copy &o) const { return value == o.value && text == o.text; }
};

struct def_copy {
    uint16_t command, subcommand, tag_index;
    std::string name, description;
    uint8_t type, access;
    unsigned char param[sizeof(tag_definition::param)];
    std::vector<item_copy> items[6];
};

std::vector<item_copy> items_of(const tag_item *i)
{
    std::vector<item_copy> v;
    for (; i; i = i->next)
        v.push_back({i->value, i->text});
    return v;
}

std::vector<def_copy> snapshot()
{
    std::vector<def_copy> out;
    for (unsigned i = 0; i < no_of_tags; i++) {
        const tag_definition &t = tags_table_array[i];
        def_copy c;
        c.command = t.command;
        c.subcommand = t.subcommand;
        c.tag_index = t.tag_index;
        c.name = t.name;
        c.description = t.description;
        c.type = t.type;
        c.access = t.access;
        // The bytes are copied whatever the type is, so same compares the whole of param and not
        // just the part a type uses.
        memcpy(c.param, &t.param, sizeof c.param);
        const tag_item *lists[6] = {t.enum_byte_list, t.enum_long_list, t.enum_word_list,
                                    t.mask_byte_list, t.mask_long_list, t.mask_word_list};
        for (int k = 0; k < 6; k++)
            c.items[k] = items_of(lists[k]);
        out.push_back(c);
    }
    return out;
}

bool same(const std::vector<def_copy> &a, const std::vector<def_copy> &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        const def_copy &x = a[i], &y = b[i];
        if (x.command != y.command || x.subcommand != y.subcommand || x.tag_index != y.tag_index ||
            x.name != y.name || x.description != y.description || x.type != y.type || x.access != y.access ||
            memcmp(x.param, y.param, sizeof x.param) != 0)
            return false;
        for (int k = 0; k < 6; k++)
            if (!(x.items[k] == y.items[k]))
                return false;
    }
    return true;
}

void unload()
{
    free_tags_db();
    no_of_tags = 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    /* The dumps go nowhere. */
    if (!freopen("/dev/null", "w", stdout))
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int rc = convert_ds_to_tag_table_array(data, size);
    // Checked before rc, because a rejected stream may leave entries in the table; the dump and
    // the lookup below run on those too.
    if (no_of_tags > TAGS_TABLE_SIZE)
        abort();
    print_tags(tags_table_array);
    if (no_of_tags)
        (void)get_tag_byname(tags_table_array[no_of_tags - 1].name);
    if (rc != 0) {
        unload();
        return 0;
    }
    std::vector<def_copy> before = snapshot();

    /* What the writer makes of it is never longer than what was read. */
    std::vector<unsigned char> buf(size + 2);
    init_tdd_data_buff(buf.data(), buf.size());
    // The first two bytes are left free for the count. Each call returns the offset for the next
    // definition, and a negative one ends the loop.
    int offset = 2;
    for (unsigned i = 0; i < no_of_tags && offset >= 0; i++)
        offset = translate_tag_to_ds(tags_table_array[i], offset);
    if (offset < 0)
        abort();
    ks_writer w;
    // This writer covers only those two bytes. The count has to be put before unload, which sets
    // no_of_tags to 0.
    ks_writer_init(&w, buf.data(), 2);
    ks_put_word(&w, no_of_tags);
    unload();

    // The order of the test matters: the second snapshot is taken only once the reread has
    // succeeded and filled the table.
    if (convert_ds_to_tag_table_array(buf.data(), static_cast<size_t>(offset)) != 0 || !same(before, snapshot()))
        abort();
    unload();
    return 0;
}
