/*
 * The tag database of the management client: typed printer and adapter
 * settings described by a definition stream (read into one process-wide
 * table) and carried by a value stream (read into tag entry lists).
 */
#ifndef MGMT_TAGS_H
#define MGMT_TAGS_H

#include <cstddef>
#include <cstdint>

/* Tag types: the type byte of a definition. */
#define TAG_TYPE_INFO 1
#define TAG_TYPE_INFO_PARAM 2
#define TAG_TYPE_STRING 3
#define TAG_TYPE_BYTE 4
#define TAG_TYPE_INTEGER 5
#define TAG_TYPE_P_INTEGER 6
#define TAG_TYPE_LONG 7
#define TAG_TYPE_P_LONG 8
#define TAG_TYPE_IP_ADDRESS 9
#define TAG_TYPE_FLOAT 10
#define TAG_TYPE_ENUM_BYTE 11
#define TAG_TYPE_ENUM_LONG 12
#define TAG_TYPE_ENUM_WORD 13
#define TAG_TYPE_MASK_BYTE 14
#define TAG_TYPE_MASK_LONG 15
#define TAG_TYPE_MASK_WORD 16
#define TAG_TYPE_INDEX_OF_ARRAY 17
#define TAG_TYPE_END_ARRAY 18

/* Access codes: the access byte of a definition. */
#define TAG_ACCESS_READ_ONLY 1
#define TAG_ACCESS_READ_WRITE 2
#define TAG_ACCESS_READ_WRITE_RESET 3
#define TAG_ACCESS_READ_WRITE_WARN_RESET 4

#define TAGS_TABLE_SIZE 250 /* slots of tags_table_array */
#define TAG_DEBUG 0x80      /* debug bit of the tag traces */
#define TAG_MAX_STRING 255  /* longest counted string on the wire */

/* One item of an enumeration or mask list. */
struct tag_item {
    uint32_t value; /* a byte or 16-bit value fills the low bits */
    char *text;     /* owned */
    tag_item *next;
};

/* One definition: a slot of the table. */
struct tag_definition {
    uint16_t command;
    uint16_t subcommand;
    uint16_t tag_index;
    char *name;        /* owned */
    uint8_t type;      /* TAG_TYPE_* */
    uint8_t access;    /* TAG_ACCESS_* */
    char *description; /* owned */
    tag_item *enum_byte_list; /* types 4 and 11 */
    tag_item *enum_long_list; /* 12 */
    tag_item *enum_word_list; /* 13 */
    tag_item *mask_byte_list; /* 14 */
    tag_item *mask_long_list; /* 15 */
    tag_item *mask_word_list; /* 16 */
    union {
        struct {
            uint8_t info_area;
            uint16_t param_tag_index;
        } info;                                  /* types 1, 2 */
        struct { uint8_t min_size, max_size; } string_type;      /* 3 */
        struct { int16_t min_size, max_size; } integer_type;     /* 5 */
        struct { uint16_t min_size, max_size; } p_integer_type;  /* 6 */
        struct { int32_t min_size, max_size; } long_type;        /* 7 */
        struct { uint32_t min_size, max_size; } p_long_type;     /* 8 */
        uint16_t item_count;                     /* 4, 11-16 */
    } param;
};

/* The value of a tag entry, in the width of its tag's type. */
union tag_value {
    uint8_t byte;       /* 4, 11, 14, 17, 18 */
    int16_t integer;    /* 5 */
    uint16_t word;      /* 6, 13, 16 */
    int32_t long_value; /* 7 */
    uint32_t ulong;     /* 8, 12, 15 */
    uint32_t ip;        /* 9: the address word in network byte order */
    char *text;         /* 3, and the message of an error entry: owned */
};

/* One typed tag value; error entries carry a message instead. */
struct tag_entry {
    uint16_t tag_index; /* the definition's slot; 0 in an error entry */
    uint8_t error;      /* 1: an error entry, value.text is its message */
    tag_value value;
    tag_entry *next;
};

extern tag_definition tags_table_array[TAGS_TABLE_SIZE];
extern uint16_t no_of_tags;        /* definitions loaded */
extern unsigned char *data_buff;   /* the definition stream being read or written */
extern size_t data_buff_size;      /* its length, or the room of the writer's buffer */

/* Reader of definition streams. */
int convert_ds_to_tag_table_array(const unsigned char *stream, size_t length);
int translate_ds_to_tag(tag_definition *slot, int offset);
int translate_common_ds_fields(tag_definition *slot, int offset);
int make_tag_info_type(tag_definition *slot, int offset);
int make_tag_info_param_type(tag_definition *slot, int offset);
int make_tag_string_type(tag_definition *slot, int offset);
int make_tag_integer_type(tag_definition *slot, int offset);
int make_tag_p_integer_type(tag_definition *slot, int offset);
int make_tag_long_type(tag_definition *slot, int offset);
int make_tag_p_long_type(tag_definition *slot, int offset);
int make_tag_ip_address_type(tag_definition *slot, int offset);
int make_tag_float_type(tag_definition *slot, int offset);
int make_tag_enum_byte_type(tag_definition *slot, int offset);
int make_tag_enum_long_type(tag_definition *slot, int offset);
int make_tag_enum_word_type(tag_definition *slot, int offset);
int make_tag_mask_byte_type(tag_definition *slot, int offset);
int make_tag_mask_long_type(tag_definition *slot, int offset);
int make_tag_mask_word_type(tag_definition *slot, int offset);
int ks_get_data_string(const unsigned char *source, size_t avail, unsigned char *target, size_t room);

/* Writer of definition streams and compiled tags files. */
void init_tdd_data_buff(unsigned char *buffer, size_t size);
int translate_tags_to_ds(const tag_definition *table, int count, const char *path);
int translate_tag_to_ds(tag_definition def, int offset);
int translate_common_tag_fields(const tag_definition &def, int offset);
int translate_info_type(const tag_definition &def, int offset);
int translate_info_param_type(const tag_definition &def, int offset);
int translate_string_type(const tag_definition &def, int offset);
int translate_integer_type(const tag_definition &def, int offset);
int translate_p_integer_type(const tag_definition &def, int offset);
int translate_long_type(const tag_definition &def, int offset);
int translate_p_long_type(const tag_definition &def, int offset);
int translate_ip_address_type(const tag_definition &def, int offset);
int translate_float_type(const tag_definition &def, int offset);
int translate_enum_byte_type(const tag_definition &def, int offset);
int translate_enum_long_type(const tag_definition &def, int offset);
int translate_enum_word_type(const tag_definition &def, int offset);
int translate_mask_byte_type(const tag_definition &def, int offset);
int translate_mask_long_type(const tag_definition &def, int offset);
int translate_mask_word_type(const tag_definition &def, int offset);
int ks_put_data_string(unsigned char *target, size_t room, const unsigned char *source, uint8_t length);

/* Tag values and the value stream. */
int get_tag_vars(tag_entry **list, const unsigned char *stream, size_t length);
int put_tag_vars(const tag_entry *list, unsigned char *buffer, size_t size, int *length);
tag_entry *make_tag_entry(uint16_t tag_index, const void *value);
int verify_range(int32_t value, int32_t min, uint32_t max);
int search_tag(const char *name, char *const *list);
int get_tag_index(const char *name, char *const *list);
void update_tag_command_field(tag_definition *table, int from, int to, uint16_t command);
void update_tag_sub_command_field(tag_definition *table, int from, int to, uint16_t subcommand);
int add_byte_item(uint8_t value, const char *text, tag_item **list);

/*
 * Value encoders: the tag index and the value at target.  Each returns the
 * bytes written, or -1 when they do not fit in room (or a text is longer
 * than a counted string can hold).
 */
int add_string_tag(unsigned char *target, size_t room, uint16_t tag_index, const char *value);
int add_integer_tag(unsigned char *target, size_t room, uint16_t tag_index, int value);
int add_p_integer_tag(unsigned char *target, size_t room, uint16_t tag_index, int value);
int add_enum_word_tag(unsigned char *target, size_t room, uint16_t tag_index, int value);
int add_mask_word_tag(unsigned char *target, size_t room, uint16_t tag_index, int value);
int add_long_tag(unsigned char *target, size_t room, uint16_t tag_index, uint32_t value);
int add_p_long_tag(unsigned char *target, size_t room, uint16_t tag_index, uint32_t value);
int add_enum_long_tag(unsigned char *target, size_t room, uint16_t tag_index, uint32_t value);
int add_mask_long_tag(unsigned char *target, size_t room, uint16_t tag_index, uint32_t value);
int add_ip_address_tag(unsigned char *target, size_t room, uint16_t tag_index, uint32_t address);
int add_enum_byte_tag(unsigned char *target, size_t room, uint16_t tag_index, uint8_t value);
int add_mask_byte_tag(unsigned char *target, size_t room, uint16_t tag_index, uint8_t value);
int add_index_of_array_tag(unsigned char *target, size_t room, uint16_t tag_index, uint8_t value);

/* Lookup, value check and release. */
int get_tag_byname(const char *name);
int verify_tag_value(const tag_definition *table, const char *name, const char *value);
void free_tag_entries(tag_entry *list);
void free_tags_db();

/* Dumps on standard output. */
int print_tags(const tag_definition *table);
void print_tag_entries(const tag_entry *list);

#endif
