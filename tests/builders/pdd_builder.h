/*
 * Writer of compiled printer definitions for tests: records of
 * little-endian 32-bit integers and "$$$"-ended strings, no header.
 *
 *   pdd::PddBuilder b;
 *   pdd::PddRecord ps;  ps.tag = "ps";  ps.ds_init_string = "${27}E";
 *   b.add(ps).add(menu);
 *   b.write(path);
 *
 * Every record kind has a struct with the fields in file order and an
 * encoder; the raw helpers build deliberately broken files.
 */
#ifndef TESTS_BUILDERS_PDD_BUILDER_H
#define TESTS_BUILDERS_PDD_BUILDER_H

#include <cstdint>
#include <string>
#include <vector>

namespace pdd {

/* Record type codes of the file. */
enum : int32_t {
    REC_STRING = 1,
    REC_SCLIST = 2,
    REC_NUMBER = 3,
    REC_MENU = 4,
    REC_LIST_ITEM = 5,
    REC_DDD = 6,
    REC_PDD = 7
};

struct StringRecord {
    std::string title, tag, description, help, next, default_string, exclude_set, include_set,
        validation_function, p_code;
    int32_t valid_type = 0;
    int32_t maximum_length = 0;
};

struct NumberRecord {
    std::string title, tag, description, help, next, printer_code, validation_function;
    int32_t default_number = 0;
    int32_t decimal_place = 0;
    int32_t min_range = 0;
    int32_t max_range = 0;
    int32_t number_type = 0;
};

struct ListItemRecord {
    std::string label, description, value, printer_code, next_ptr;
};

struct ListRecord {
    std::string label, tag, description, help;
    int32_t defaultItem = 0;
    std::vector<ListItemRecord> items;
};

struct MenuRecord {
    std::string label, tag, prompt, help, next;
    std::vector<std::string> items; /* tags of earlier records */
};

struct PddRecord {
    std::string tag, init_sequence, banner_init_sequence, ds_init_string, ds_end_string,
        string1, string2, string3;
    int32_t special_char1 = 0;
    int32_t special_char2 = 0;
    int32_t special_char3 = 0;
};

struct DddRecord {
    std::string tag, Transport;
};

/* Raw pieces. */
std::string le32(int32_t v);
/* Each string followed by "$$$". */
std::string strings_data(const std::vector<std::string> &strings);
/* A string block with a true length and count. */
std::string string_block(const std::vector<std::string> &strings);
/* A string block with the header values given as they are. */
std::string string_block_raw(int32_t total_strings_len, int32_t no_of_strings,
                             const std::string &data);

/* Whole records. */
std::string encode(const StringRecord &r);
std::string encode(const NumberRecord &r);
std::string encode(const ListItemRecord &r);
std::string encode(const ListRecord &r);
std::string encode(const MenuRecord &r);
std::string encode(const PddRecord &r);
std::string encode(const DddRecord &r);

/* The parts of records with a free header, for broken shapes. */
std::string list_head(const ListRecord &r, int32_t no_of_items);
std::string menu_head(const MenuRecord &r, int32_t no_of_items);

/* A whole definition, record by record. */
class PddBuilder {
public:
    template <typename R>
    PddBuilder &add(const R &record)
    {
        bytes_ += encode(record);
        return *this;
    }
    PddBuilder &raw(const std::string &bytes)
    {
        bytes_ += bytes;
        return *this;
    }
    const std::string &bytes() const { return bytes_; }
    /* Write the bytes to a file; false when it cannot be written. */
    bool write(const std::string &path) const;

private:
    std::string bytes_;
};

} // namespace pdd

#endif
