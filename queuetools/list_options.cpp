/* The listings of setlister: data stream headings and one line per option. */
#include "queuetools/queuetools.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int colon_sep = 0;

namespace {

/* The data streams that are listed, with their heading titles. */
struct stream_title {
    const char *key;
    const char *title;
};

const stream_title stream_titles[] = {
    {"ps", "PostScript options"},  {"pcl", "PCL options"},         {"pv", "Pictova options"},
    {"forms", "Varda Forms options"}, {"qvrx", "QVRX options"}, {"gl", "GL options"},
};

const char *title_of(const char *key)
{
    if (!key)
        return nullptr;
    for (const stream_title &s : stream_titles)
        if (strcmp(s.key, key) == 0)
            return s.title;
    return nullptr;
}

const char *text_of(const char *s) { return s ? s : ""; }

/* The shown name of an option: its tag after the first "_", or the whole
 * tag when it has none. */
const char *shown_name(const char *tag)
{
    if (!tag)
        return "";
    const char *u = strchr(tag, '_');
    return u ? u + 1 : tag;
}

/* The name column: padded to 25 and a blank, or "name=" in colon format. */
void print_name_column(const char *tag)
{
    if (colon_sep)
        printf("%s=", shown_name(tag));
    else
        printf("%-25s ", shown_name(tag));
}

/* The keys of a comma-separated list in order; empty pieces between commas
 * are kept, a comma at the very end adds nothing. */
std::vector<std::string> split_keys(const char *list)
{
    std::vector<std::string> keys;
    std::string piece;
    for (const char *p = text_of(list);; p++) {
        if (*p == ',' || *p == '\0') {
            if (*p == '\0') {
                if (!piece.empty())
                    keys.push_back(piece);
                break;
            }
            keys.push_back(piece);
            piece.clear();
        } else {
            piece.push_back(*p);
        }
    }
    return keys;
}

const char dashes26[] = "--------------------------\n";

} // namespace

/* The heading of one data stream. */
void print_header(const char *title)
{
    static const char rule[] = "-----------------------------------------------------------\n";
    fputs(rule, stdout);
    printf(">>>>>>>>>>          %s          <<<<<<<<<<\n", title);
    fputs(rule, stdout);
}

/* One choice of a list; returns its width.  *wrapped tells whether it
 * started a new line. */
int print_list_struct_tag_value(ListItem *item, int column, int last, int is_default,
                                int long_format, int available, int *wrapped)
{
    const char *value = text_of(item ? item->value : nullptr);
    int width = static_cast<int>(strlen(value)) + (is_default ? 12 : 2);
    *wrapped = (column + width >= available) || long_format;
    if (colon_sep) {
        printf("%s%s%s", is_default ? "*" : "", value, last ? "" : ":");
        return width;
    }
    if (*wrapped)
        printf("\n%*s", SL_NAME_COLUMN, "");
    fputs(value, stdout);
    if (is_default)
        fputs(" (default)", stdout);
    if (!last && !long_format)
        fputs(", ", stdout);
    return width;
}

/* A list option: its name and its choices, the default marked. */
void print_list_tag_value(ListNode *list, int long_format, int width)
{
    print_name_column(list->tag);
    /* every width below the name column wraps every choice: no overflow */
    int available = (width < 0 ? 0 : width) - SL_NAME_COLUMN;
    int column = 0;
    for (int i = 0; list->items && i < list->no_of_items; i++) {
        int wrapped = 0;
        int w = print_list_struct_tag_value(&list->items[i], column, i == list->no_of_items - 1,
                                            i == list->defaultItem, long_format, available,
                                            &wrapped);
        column = wrapped ? w : column + w;
    }
}

/* A string option: its name and "(default)", in every format. */
void print_string_tag_value(StringNode *node)
{
    printf("%-25s ", shown_name(node->tag));
    fputs("(default)", stdout);
}

/* A number option: its name, range and default. */
void print_number_tag_value(NumberNode *node)
{
    print_name_column(node->tag);
    if (colon_sep)
        printf("%d-%d:%d", node->min_range, node->max_range, node->default_number);
    else
        printf("( min = %d,  max = %d, default = %d) ", node->min_range, node->max_range,
               node->default_number);
}

/* Every option item of the root menu named by the key, then "\n\n". */
void print_this_node(const char *key, MenuNode *root, int long_format, int width)
{
    for (int i = 0; root->items && i < root->no_of_items; i++) {
        NodePtr &item = root->items[i];
        if (!item.name || !item.node || strcmp(item.name, key) != 0)
            continue;
        switch (item.type) {
        case NODE_SCLIST:
            print_list_tag_value(static_cast<ListNode *>(item.node), long_format, width);
            break;
        case NODE_STRING: print_string_tag_value(static_cast<StringNode *>(item.node)); break;
        case NODE_NUMBER: print_number_tag_value(static_cast<NumberNode *>(item.node)); break;
        default: break;
        }
    }
    fputs("\n\n", stdout);
}

/* The job and banner options of every listed data stream, in file order. */
void print_tag_value(MenuNode *root, int job, int banner, int long_format, int width)
{
    for (int i = 0; root->items && i < root->no_of_items; i++) {
        NodePtr &item = root->items[i];
        const char *title = title_of(item.name);
        if (item.type != NODE_PDD || !title || !item.node)
            continue;
        const PddNode *pdd = static_cast<const PddNode *>(item.node);
        print_header(title);
        if (job) {
            std::string list = text_of(pdd->init_sequence);
            if (list == "none") {
                fputs("\nThere are no JOB options for this emulation.\n\n", stdout);
            } else {
                fputs("\n", stdout);
                fputs(dashes26, stdout);
                fputs("\tJob Options\n", stdout);
                fputs(dashes26, stdout);
                for (const std::string &key : split_keys(list.c_str()))
                    print_this_node(key.c_str(), root, long_format, width);
            }
        }
        if (banner) {
            std::string list = text_of(pdd->banner_init_sequence);
            if (list == "none") {
                fputs("\nThere are no BANNER options for this emulation.\n\n", stdout);
            } else {
                fputs(dashes26, stdout);
                fputs("\tBanner Options\n", stdout);
                fputs(dashes26, stdout);
                for (const char *own : {"banner_page", "banner_file", "execute_banner"}) {
                    std::string key = std::string(item.name) + "_" + own;
                    print_this_node(key.c_str(), root, long_format, width);
                }
                for (const std::string &key : split_keys(list.c_str()))
                    print_this_node(key.c_str(), root, long_format, width);
            }
        }
    }
}
