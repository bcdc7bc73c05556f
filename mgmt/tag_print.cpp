/*
 * Plain-text dumps of a tag definition table and of a tag entry list on
 * standard output.  The "%ul" lines print the number and then the letter l.
 */
#include <arpa/inet.h>
#include <cstdio>

#include "common/common.h"
#include "mgmt/tag_internal.h"

namespace {

// Writes readable text for two structures: the definitions in a tag table, and the entries of a
// list whose values those definitions describe. The table walk hands each named slot to a printer
// that switches on the slot's type to choose the parameters or item list to show. The entry walk
// skips error entries and looks up each remaining entry's definition by tag index, because an
// entry doesn't record its own type. Entries therefore have to be dumped while the definitions
// they were built or decoded with are still loaded. Nothing here changes or releases the table or
// the list.
const char *const access_lines[5] = {
    nullptr,
    "Access\t\t\t: read-only\n",
    "Access\t\t\t: read-write\n",
    "Access\t\t\t: read-write/Reset\n",
    "Access\t\t\t: read-write/Warn/Reset\n",
};

/* The heading and one line per item of an enumeration or mask list. */
void print_items(const char *heading, const tag_item *item, const char *fmt)
{
    // The heading and the rule below it are printed even for an empty list. The caller's fmt must
    // take the item's number first and its text second.
    printf("%s", heading);
    printf("\t----\t-----------\n");
    for (; item; item = item->next)
        printf(fmt, item->value, tag_text(item->text));
}

const char enum_heading[] = "\tENUM\tDescription\n";
const char mask_heading[] = "\tMASK\tDescription\n";

/* One definition of the table dump. */
void print_tag(const tag_definition &t)
{
    printf("-------------------------------------------------\n");
    printf("Tag Name\t\t: %s\n", tag_text(t.name));
    printf("Tag Description\t\t: %s\n", tag_text(t.description));
    printf("Command\t\t\t: %d\n", t.command);
    printf("Sub Command\t\t: %d\n", t.subcommand);
    printf("Tag index\t\t: %d\n", t.tag_index);
    // Slot 0 of access_lines is null and the array ends at 4, so this range check must come before
    // the lookup. Any other access byte gives no Access line.
    if (t.access >= 1 && t.access <= 4)
        printf("%s", access_lines[t.access]);
    // This line is left open, and the case for the type finishes it with the type's name.
    printf("Tag type \t\t: ");
    switch (t.type) {
    case TAG_TYPE_INFO:
        printf("Information\n");
        printf("\tinformation area: %d\n", t.param.info.info_area);
        break;
    case TAG_TYPE_INFO_PARAM:
        printf("Information with parameter\n");
        printf("\tinformation area: %d\n", t.param.info.info_area);
        printf("\ttag_index\t:  %d\n", t.param.info.param_tag_index);
        break;
    case TAG_TYPE_STRING:
        printf("String.\n");
        printf("\tmin_size\t: %d\n", t.param.string_type.min_size);
        printf("\tmax_size\t: %d\n", t.param.string_type.max_size);
        break;
    // The definition reader loads type 4, traced as "byte.", through the enum byte reader, so
    // enum_byte_list can hold items here; the dump doesn't list them.
    case TAG_TYPE_BYTE:
        printf("Byte.\n");
        break;
    case TAG_TYPE_INTEGER:
        printf("Integer.\n");
        printf("\tmin_size\t: %d\n", t.param.integer_type.min_size);
        printf("\tmax_size\t: %d\n", t.param.integer_type.max_size);
        break;
    case TAG_TYPE_P_INTEGER:
        printf("Positive Integer.\n");
        printf("\tmin_size\t: %d\n", t.param.p_integer_type.min_size);
        printf("\tmax_size\t: %d\n", t.param.p_integer_type.max_size);
        break;
    case TAG_TYPE_LONG:
        printf("Long.\n");
        printf("\tmin_size\t: %d\n", t.param.long_type.min_size);
        printf("\tmax_size\t: %d\n", t.param.long_type.max_size);
        break;
    case TAG_TYPE_P_LONG:
        printf("Positive Long.\n");
        printf("\tmin_size\t: %ul\n", t.param.p_long_type.min_size);
        printf("\tmax_size\t: %ul\n", t.param.p_long_type.max_size);
        break;
    case TAG_TYPE_IP_ADDRESS:
        printf("IP address.\n");
        break;
    case TAG_TYPE_FLOAT:
        printf("Float.\n");
        break;
    case TAG_TYPE_INDEX_OF_ARRAY:
        printf("Index of array.\n");
        break;
    case TAG_TYPE_END_ARRAY:
        printf("End array.\n");
        break;
    // Each enumeration and mask type has its own list pointer in the definition, so the case has
    // to pass the list that the reader filled for that type.
    case TAG_TYPE_ENUM_BYTE:
        printf("enum_byte.\n");
        print_items(enum_heading, t.enum_byte_list, "\t%d\t%s\n");
        break;
    case TAG_TYPE_ENUM_LONG:
        printf("enum_long.\n");
        print_items(enum_heading, t.enum_long_list, "\t%ul\t%s\n");
        break;
    case TAG_TYPE_ENUM_WORD:
        printf("enum_word.\n");
        print_items(enum_heading, t.enum_word_list, "\t%d\t%s\n");
        break;
    case TAG_TYPE_MASK_BYTE:
        printf("mask_byte.\n");
        print_items(mask_heading, t.mask_byte_list, "\t%d\t%s\n");
        break;
    case TAG_TYPE_MASK_LONG:
        printf("mask_long.\n");
        print_items(mask_heading, t.mask_long_list, "\t%ul\t%s\n");
        break;
    case TAG_TYPE_MASK_WORD:
        printf("mask_word.\n");
        print_items(mask_heading, t.mask_word_list, "\t%d\t%s\n");
        break;
    default:
        break;
    }
}

void print_name_desc(const tag_definition &d)
{
    printf("\tName: %s\n", tag_text(d.name));
    printf("\tDesc: %s\n", tag_text(d.description));
}

/* The text of the first item whose value is the entry's, if any. */
void print_enum(const tag_item *item, uint32_t value)
{
    // With duplicate values the first item in stream order wins. A value that no item names prints
    // no data line at all.
    for (; item; item = item->next)
        if (item->value == value) {
            printf("\tdata: %s\n", tag_text(item->text));
            return;
        }
}

/* The value in hex, then the texts of the items whose bits are set. */
void print_mask(const tag_definition &d, const tag_item *item, uint32_t value, const char *fmt)
{
    // Two digits is a minimum, not a limit: 5 prints as 05, and a wider mask prints all its
    // digits.
    printf("\tdata: (%02X)\n\n\t\t", value);
    if (d.param.item_count == 0)
        return;
    // With value 5 (binary 101), items 1 and 3 are printed and item 2 is not. The range test must
    // stay ahead of the shift, since shifting a 32-bit value by 32 or more is undefined. Bits that
    // no item names show up only in the hex number.
    for (; item; item = item->next)
        /* Item k names bit k-1; an item 0 or beyond 32 names no bit. */
        if (item->value >= 1 && item->value <= 32 && (value >> (item->value - 1)) & 1)
            printf(fmt, tag_text(item->text));
    printf("\n");
}

/* One entry of the entry list dump. */
void print_entry(const tag_entry &e)
{
    printf("----------------------------------------------\n");
    // Without a loaded definition the type of the value is unknown, so such an entry leaves only
    // its separator line.
    const tag_definition *dp = tag_def_at(e.tag_index);
    if (!dp)
        return;
    const tag_definition &d = *dp;
    const tag_value &v = e.value;
    switch (d.type) {
    case TAG_TYPE_INFO:
        printf("Information\n");
        print_name_desc(d);
        printf("   info_area: %d\n", d.param.info.info_area);
        break;
    case TAG_TYPE_INFO_PARAM: {
        printf("Information with parameter\n");
        print_name_desc(d);
        printf("   Info area: %d\n", d.param.info.info_area);
        printf("   Tag Index: %d\n", d.param.info.param_tag_index);
        // The parameter's tag index comes straight from the stream and may have no loaded
        // definition; the name is then printed empty.
        const tag_definition *other = tag_def_at(d.param.info.param_tag_index);
        printf("    Tag Name: %s\n", other ? tag_text(other->name) : "");
        break;
    }
    case TAG_TYPE_STRING:
        printf("String.\n");
        print_name_desc(d);
        printf("\tdata: %s\n", tag_text(v.text));
        break;
    case TAG_TYPE_BYTE:
    case TAG_TYPE_INDEX_OF_ARRAY:
        printf(d.type == TAG_TYPE_BYTE ? "Byte.\n" : "Index of array.\n");
        print_name_desc(d);
        printf("\tdata: %d\n", v.byte);
        break;
    case TAG_TYPE_INTEGER:
        printf("Integer.\n");
        print_name_desc(d);
        printf("\tdata: %d\n", v.integer);
        break;
    case TAG_TYPE_P_INTEGER:
        printf("Positive Integer.\n");
        print_name_desc(d);
        printf("\tdata: %d\n", v.word);
        break;
    // The stream decoder stores a Long through value.ulong, and long_value reads the same four
    // bytes as signed, so 0xFFFFFFFE prints as -2.
    case TAG_TYPE_LONG:
        printf("Long.\n");
        print_name_desc(d);
        printf("\tdata: %d\n", v.long_value);
        break;
    case TAG_TYPE_P_LONG:
        printf("Positive Long.\n");
        print_name_desc(d);
        printf("\tdata: %ul\n", v.ulong);
        break;
    case TAG_TYPE_IP_ADDRESS: {
        printf("IP address.\n");
        print_name_desc(d);
        struct in_addr a;
        // The address is held in network byte order, which is what s_addr expects, so no byte swap
        // belongs here.
        a.s_addr = v.ip;
        // inet_ntoa returns a static buffer that a later call overwrites, so the text is printed
        // at once and not kept.
        printf("\tdata: %s\n", inet_ntoa(a));
        break;
    }
    // Neither the stream decoder nor the encoder carries a value for this type, so there is no
    // data to print.
    case TAG_TYPE_FLOAT:
        printf("Float.\n");
        print_name_desc(d);
        break;
    case TAG_TYPE_ENUM_BYTE:
        printf("enum_byte.\n");
        print_name_desc(d);
        print_enum(d.enum_byte_list, v.byte);
        break;
    case TAG_TYPE_ENUM_LONG:
        printf("enum_long.\n");
        print_name_desc(d);
        print_enum(d.enum_long_list, v.ulong);
        break;
    case TAG_TYPE_ENUM_WORD:
        printf("enum_word.\n");
        print_name_desc(d);
        print_enum(d.enum_word_list, v.word);
        break;
    case TAG_TYPE_MASK_BYTE:
        printf("mask_byte.\n");
        print_name_desc(d);
        print_mask(d, d.mask_byte_list, v.byte, "%s |");
        break;
    case TAG_TYPE_MASK_LONG:
        printf("mask_long.\n");
        print_name_desc(d);
        print_mask(d, d.mask_long_list, v.ulong, "%s |");
        break;
    // Word masks put each text on a line of its own, while byte and long masks join theirs with a
    // bar.
    case TAG_TYPE_MASK_WORD:
        printf("mask_word.\n");
        print_name_desc(d);
        print_mask(d, d.mask_word_list, v.word, "%s\n ");
        break;
    // Only the description is printed here, not the name, which is why this case doesn't use
    // print_name_desc.
    case TAG_TYPE_END_ARRAY:
        printf("End array.\n");
        printf("\tDesc: %s\n", tag_text(d.description));
        break;
    default:
        break;
    }
}

} // namespace

/*
 * Dump a definition table up to its first slot without a name; the loaded
 * table is dumped up to its count.
 */
int print_tags(const tag_definition *table)
{
    if (!table)
        return 0;
    // The loaded table is recognised by its address. If a load stopped at the third definition,
    // no_of_tags is 2 and two slots are dumped. Any other table must have TAGS_TABLE_SIZE slots or
    // end earlier with a slot whose name is null.
    int limit = table == tags_table_array ? no_of_tags : TAGS_TABLE_SIZE;
    for (int i = 0; i < limit && table[i].name; i++)
        print_tag(table[i]);
    return 0;
}

/* Dump a tag entry list with each entry's definition; error entries are left out. */
void print_tag_entries(const tag_entry *list)
{
    int printed = 0;
    for (const tag_entry *e = list; e; e = e->next) {
        // An error entry holds a message in value.text and has tag index 0, so it has no value to
        // show by type.
        if (e->error)
            continue;
        print_entry(*e);
        // Entries without a loaded definition are counted too, although only their separator was
        // printed.
        printed++;
    }
    // The total goes to the debug stream, not to standard output with the dump, and is left out
    // when nothing was printed.
    if (printed && tag_tracing())
        fprintf(debug_file, "Number of tags printed = %d\n", printed);
}
