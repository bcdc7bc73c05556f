/* Writer of compiled printer definitions for tests. */
#include "pdd_builder.h"

#include <cstdio>
#include <string>
#include <unistd.h>

namespace pdd {

// Takes the number apart with shifts instead of copying its memory, so the bytes are little-endian
// on hosts of either byte order. 1 becomes 01 00 00 00.
std::string le32(int32_t v)
{
    // Negative values go through their two's complement form: -1 becomes 0xffffffff and so four ff
    // bytes.
    uint32_t u = static_cast<uint32_t>(v);
    std::string s(4, '\0');
    for (int i = 0; i < 4; i++)
        s[i] = static_cast<char>((u >> (8 * i)) & 0xff);
    return s;
}

// The mark ends a string rather than separating two, so an empty string still takes its place:
// {"a", ""} gives "a$$$$$$", 7 bytes.
std::string strings_data(const std::vector<std::string> &strings)
{
    std::string d;
    for (const std::string &s : strings)
        d += s + "$$$";
    return d;
}

// Neither number is compared with data, which lets a caller declare a length or count that the
// block does not have.
std::string string_block_raw(int32_t total_strings_len, int32_t no_of_strings,
                             const std::string &data)
{
    return le32(total_strings_len) + le32(no_of_strings) + data;
}

// The length counts the end marks too: {"ab", "c"} is written as length 9, count 2 and
// "ab$$$c$$$".
std::string string_block(const std::vector<std::string> &strings)
{
    std::string d = strings_data(strings);
    return string_block_raw(static_cast<int32_t>(d.size()),
                            static_cast<int32_t>(strings.size()), d);
}

// Strings are told apart by position alone, so an unset field is still written as an empty string
// and the order here must stay the file order.
std::string encode(const StringRecord &r)
{
    return le32(REC_STRING) +
           string_block({r.title, r.tag, r.description, r.help, r.next, r.default_string,
                         r.exclude_set, r.include_set, r.validation_function, r.p_code}) +
           le32(r.valid_type) + le32(r.maximum_length);
}

std::string encode(const NumberRecord &r)
{
    return le32(REC_NUMBER) +
           string_block({r.title, r.tag, r.description, r.help, r.next, r.printer_code,
                         r.validation_function}) +
           le32(r.default_number) + le32(r.decimal_place) + le32(r.min_range) +
           le32(r.max_range) + le32(r.number_type);
}

std::string encode(const ListItemRecord &r)
{
    return le32(REC_LIST_ITEM) +
           string_block({r.label, r.description, r.value, r.printer_code, r.next_ptr});
}

// Stops after the item count and leaves r.items alone; the caller appends the items, as many as
// announced or not.
std::string list_head(const ListRecord &r, int32_t no_of_items)
{
    return le32(REC_SCLIST) + string_block({r.label, r.tag, r.description, r.help}) +
           le32(r.defaultItem) + le32(no_of_items);
}

// The items follow as whole records, each with its own REC_LIST_ITEM code.
std::string encode(const ListRecord &r)
{
    std::string s = list_head(r, static_cast<int32_t>(r.items.size()));
    for (const ListItemRecord &it : r.items)
        s += encode(it);
    return s;
}

std::string menu_head(const MenuRecord &r, int32_t no_of_items)
{
    return le32(REC_MENU) + string_block({r.label, r.tag, r.prompt, r.help, r.next}) +
           le32(no_of_items);
}

// The item tags form a second string block, so their count appears twice: once at the end of the
// head and once in that block.
std::string encode(const MenuRecord &r)
{
    return menu_head(r, static_cast<int32_t>(r.items.size())) + string_block(r.items);
}

std::string encode(const PddRecord &r)
{
    return le32(REC_PDD) +
           string_block({r.tag, r.init_sequence, r.banner_init_sequence, r.ds_init_string,
                         r.ds_end_string, r.string1, r.string2, r.string3}) +
           le32(r.special_char1) + le32(r.special_char2) + le32(r.special_char3);
}

std::string encode(const DddRecord &r)
{
    return le32(REC_DDD) + string_block({r.tag, r.Transport});
}

// Tests run as parallel processes that may lay the same fixture: write a
// temporary file and rename it, so a reader never sees half a definition.
bool PddBuilder::write(const std::string &path) const
{
    // The process id keeps parallel writers off each other's temporary file, and staying in the
    // target's folder keeps the rename within one file system.
    std::string tmp = path + ".tmp." + std::to_string(getpid());
    FILE *f = fopen(tmp.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(bytes_.data(), 1, bytes_.size(), f) == bytes_.size();
    // Closing flushes buffered bytes and can fail as well. fclose stands first in the condition so
    // that the file is closed even after a short write.
    ok = fclose(f) == 0 && ok;
    if (ok && rename(tmp.c_str(), path.c_str()) == 0)
        return true;
    unlink(tmp.c_str());
    return false;
}

} // namespace pdd
