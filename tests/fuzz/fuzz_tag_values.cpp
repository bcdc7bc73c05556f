/*
 * Fuzz target: the tag value reader over a table of every type.  A list it
 * accepts is encoded again and decoded once more, and must come back the
 * same; the entry builder and the dump run on the way.
 */
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "builders/tag_builder.h"
#include "mgmt/mgmt.h"

namespace {

/* An entry's value as bytes of its type's width, or its text. */
std::string value_of(const tag_entry *e)
{
    unsigned type = e->tag_index < no_of_tags ? tags_table_array[e->tag_index].type : 0;
    switch (type) {
    case TAG_TYPE_STRING:
        return e->value.text;
    case TAG_TYPE_BYTE: case TAG_TYPE_ENUM_BYTE: case TAG_TYPE_MASK_BYTE: case TAG_TYPE_INDEX_OF_ARRAY:
        return std::string(1, static_cast<char>(e->value.byte));
    case TAG_TYPE_INTEGER: case TAG_TYPE_P_INTEGER: case TAG_TYPE_ENUM_WORD: case TAG_TYPE_MASK_WORD:
        return std::string(reinterpret_cast<const char *>(&e->value.word), 2);
    case TAG_TYPE_LONG: case TAG_TYPE_P_LONG: case TAG_TYPE_ENUM_LONG: case TAG_TYPE_MASK_LONG:
    case TAG_TYPE_IP_ADDRESS:
        return std::string(reinterpret_cast<const char *>(&e->value.ulong), 4);
    default:
        return "";
    }
}

std::vector<std::pair<unsigned, std::string>> entries_of(const tag_entry *e)
{
    std::vector<std::pair<unsigned, std::string>> v;
    for (; e; e = e->next)
        v.push_back({e->tag_index, value_of(e)});
    return v;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (!freopen("/dev/null", "w", stdout))
        abort();
    std::string table = tag_definition_stream(sample_tag_defs());
    if (convert_ds_to_tag_table_array(reinterpret_cast<const unsigned char *>(table.data()), table.size()) != 0)
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size >= 1) {
        /* The entry builder, given the rest of the input as the value. */
        std::string value(reinterpret_cast<const char *>(data + 1), size - 1);
        value.resize(value.size() < 4 ? 4 : value.size());
        tag_entry *e = make_tag_entry(data[0] % (no_of_tags + 2), value.c_str());
        print_tag_entries(e);
        free_tag_entries(e);
    }

    tag_entry *list = nullptr;
    if (get_tag_vars(&list, data, size) != 0) {
        if (list)
            abort();
        return 0;
    }
    print_tag_entries(list);
    std::vector<unsigned char> buf(size + 2);
    int len = 0;
    if (put_tag_vars(list, buf.data(), buf.size(), &len) != 0)
        abort();
    tag_entry *again = nullptr;
    if (get_tag_vars(&again, buf.data(), static_cast<size_t>(len)) != 0 || entries_of(list) != entries_of(again))
        abort();
    free_tag_entries(list);
    free_tag_entries(again);
    return 0;
}
