/* Definition checks over block names and the name lists they use. */
#include "queuedef/block_checks.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/common.h"
#include "queuedef/nodes.h"

namespace {

/* Byte order with a null text first. */
int order_texts(const char *a, const char *b)
{
    if (!a || !b)
        return (a != nullptr) - (b != nullptr);
    return strcmp(a, b);
}

/* Drop entry i of a null-ended list; later entries move up one place. */
void drop_entry(char **list, size_t i)
{
    free(list[i]);
    for (; list[i]; i++)
        list[i] = list[i + 1];
}

void print_entries(FILE *out, char **list, const char *format)
{
    for (int i = 0; list && list[i]; i++)
        fprintf(out, format, i, list[i]);
}


} // namespace

/* Bubble sort of the first count texts, ascending in byte order. */
void sort_array(char **list, int count)
{
    if (!list)
        return;
    for (int i = 0; i + 1 < count; i++)
        for (int j = 0; j + 1 < count - i; j++)
            if (order_texts(list[j], list[j + 1]) > 0) {
                char *t = list[j];
                list[j] = list[j + 1];
                list[j + 1] = t;
            }
}

/* Remove entries equal to the one before them from a sorted list. */
void uniq_array(char **list)
{
    if (!list || !list[0])
        return;
    size_t i = 1;
    while (list[i]) {
        if (strcmp(list[i], list[i - 1]) == 0)
            drop_entry(list, i);
        else
            i++;
    }
}

/* Remove validation function names ("()") and "none" entries. */
void remove_function_array(char **list)
{
    if (!list)
        return;
    size_t i = 0;
    while (list[i]) {
        if (strstr(list[i], "()") || strstr(list[i], "none"))
            drop_entry(list, i);
        else
            i++;
    }
}

/* List the texts of a null-ended list on the message stream. */
void print_array(char **list)
{
    FILE *out = qd_messages();
    fputs("\nArray Sorted in ascending order:\n", out);
    for (size_t i = 0; list && list[i]; i++)
        fprintf(out, "\t%s\n", list[i]);
}

/* Write the texts of an array back to back on the message stream. */
void print_darray(darray *array)
{
    if (!array)
        return;
    FILE *out = qd_messages();
    for (uint32_t i = 0; i < array->count; i++)
        fputs(array->items[i], out);
}

/*
 * Check that every block that a definition refers to was parsed.  The
 * required names are copied, sorted, made unique and cleared of function
 * names and "none"; each one found among the parsed names is struck off,
 * and what remains is reported.
 */
int verify_node_blocks(char **parsed_blocks, char **required_blocks)
{
    FILE *out = qd_messages();
    std::vector<char *> table;
    size_t longest = 0;
    for (size_t i = 0; required_blocks && required_blocks[i]; i++) {
        char *copy = strdup(required_blocks[i]);
        if (!copy)
            continue;
        longest = std::max(longest, strlen(copy));
        table.push_back(copy);
    }
    int total = static_cast<int>(table.size());
    table.push_back(nullptr);
    char **req = table.data();
    if (debug) {
        fprintf(out, "maximum string length = %d \n", static_cast<int>(longest));
        fprintf(out, "Total num of nodes    = %d \n", total);
    }
    sort_array(req, total);
    if (debug) {
        fputs("\nRequired_blocks_list after sorting:\n", out);
        print_entries(out, req, "Element #%d:%s \n");
    }
    uniq_array(req);
    if (debug) {
        fputs("\nRequired_blocks_list after uniq:\n", out);
        print_entries(out, req, "Element #%d:%s \n");
    }
    remove_function_array(req);
    if (debug) {
        fputs("\nRequired_blocks_list after remove:\n", out);
        print_entries(out, req, "Element #%d:%s \n");
        print_array(req);
        fputs("\nRequired_blocks_list :\n", out);
        print_entries(out, req, "Element #%d:%s \n");
        fputs("\nParsed_blocks_list :\n", out);
        print_entries(out, parsed_blocks, "Element #%d:%s\n");
        fputs("\n\n", out);
    }
    int examined = 0, found = 0;
    size_t i = 0;
    while (req[i]) {
        examined++;
        const char *match = nullptr;
        for (size_t k = 0; parsed_blocks && parsed_blocks[k] && !match; k++)
            if (strcmp(parsed_blocks[k], req[i]) == 0)
                match = parsed_blocks[k];
        if (!match) {
            i++;
            continue;
        }
        if (debug)
            fprintf(out, "Found a match\n\tparsed %s\trequired %s\n", match, req[i]);
        found++;
        drop_entry(req, i);
    }
    int result = 0;
    if (req[0]) {
        result = -1;
        fputs("\n\nERROR: Unrefrenced blocks\n"
              "The following blocks are reference by the next_ptr but not found:\n\n",
              out);
        for (size_t k = 0; req[k]; k++)
            fprintf(out, "\t%s \n", req[k]);
    }
    if (debug) {
        fprintf(out, "required_counter = %d\n", examined);
        fprintf(out, "found_counter = %d\n", found);
    }
    for (size_t k = 0; req[k]; k++)
        free(req[k]);
    return result;
}

namespace {

const char *nz(const char *s)
{
    return s ? s : "";
}

bool in_list(const char *name, char **list)
{
    for (size_t i = 0; name && list && list[i]; i++)
        if (strcmp(list[i], name) == 0)
            return true;
    return false;
}

/* Pieces of a key list in order: an empty piece between two separators
 * (or before the first) counts, a separator at the very end adds none. */
std::vector<std::string> split_keys(const char *text, char sep)
{
    std::vector<std::string> keys;
    std::string piece;
    for (const char *p = text; *p; p++) {
        if (*p == sep) {
            keys.push_back(piece);
            piece.clear();
        } else {
            piece.push_back(*p);
        }
    }
    if (!piece.empty())
        keys.push_back(piece);
    return keys;
}

} // namespace

/*
 * Check that every key of the initialization sequences of the data stream
 * blocks names a known block (or is "none"); the first that does not is
 * reported on standard error.
 */
int verify_init_string(NodePtr **list, char **block_names, char separator)
{
    static const char *const field_names[2] = {"'init_sequence' field.\n",
                                               "'banner_init_sequence' field.\n"};
    for (size_t i = 0; list && list[i]; i++) {
        if (list[i]->type != NODE_PDD || !list[i]->node)
            continue;
        const PddNode *pdd = static_cast<const PddNode *>(list[i]->node);
        const char *sequences[2] = {pdd->init_sequence, pdd->banner_init_sequence};
        for (int f = 0; f < 2; f++) {
            if (!sequences[f])
                continue;
            for (const std::string &key : split_keys(sequences[f], separator)) {
                if (key == "none" || in_list(key.c_str(), block_names))
                    continue;
                fprintf(stderr, "Failed.\n\nERROR !! Block '%s' is refrenced in ", key.c_str());
                fputs(field_names[f], stderr);
                fputs("This block is not found in this file.\n\n", stderr);
                return -1;
            }
        }
    }
    return 0;
}

/*
 * 0 when the named block is to be skipped or a handle of that name and
 * kind exists; a handle of that name and another kind is warned about.
 */
int find_sub_item(const char *name, NodePtr **list, int kind, char **skip)
{
    FILE *out = qd_messages();
    if (debug) {
        fputs("------ FILE = utils \t\tFUNCTION: find_sub_item\n", out);
        fprintf(out, "\tLOOKING FOR :%s\n", nz(name));
    }
    if (in_list(name, skip))
        return 0;
    for (size_t i = 0; list && list[i]; i++) {
        const NodePtr *h = list[i];
        if (debug)
            fprintf(out, "%s\n", nz(h->name));
        if (!name || !h->name || strcmp(h->name, name) != 0)
            continue;
        if (h->type == kind) {
            if (debug)
                fprintf(out, "\tFOUND ========= >%s\n", h->name);
            return 0;
        }
        fprintf(stderr, "\n\n Warning: block '%s' seems to have incorrect TYPE,\n", name);
        fputs(" I think it should be: ", stderr);
        switch (kind) {
        case NODE_MENU:
            fputs("MENU\n", stderr);
            break;
        case NODE_SCLIST:
            fputs("LIST\n", stderr);
            break;
        case NODE_STRING:
            fputs("STRING\n", stderr);
            break;
        case NODE_NUMBER:
            fputs("NUMBER\n", stderr);
            break;
        default:
            fputs("Unknown\n", stderr);
            break;
        }
    }
    return -1;
}

/* Ordering of two texts. */
int compare1(const void *a, const void *b)
{
    return order_texts(static_cast<const char *>(a), static_cast<const char *>(b));
}

/* Ordering of two texts, the operands swapped. */
int compare2(const void *a, const void *b)
{
    return compare1(b, a);
}

/* Difference of two pointed-to 32-bit integers, held to the int range. */
int compare_int(const void *a, const void *b)
{
    long long d = static_cast<long long>(*static_cast<const int32_t *>(a)) -
                  *static_cast<const int32_t *>(b);
    if (d > INT_MAX)
        return INT_MAX;
    if (d < INT_MIN)
        return INT_MIN;
    return static_cast<int>(d);
}

/* The code of a character. */
int get_valid_type_value(char c)
{
    return static_cast<unsigned char>(c);
}

/* Does nothing. */
void jump_her()
{
}
