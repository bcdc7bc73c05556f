/*
 * Reader of compiled printer definitions: typed records of little-endian
 * 32-bit integers and "$$$"-ended strings, without header or count, read
 * into one top menu whose items are all the records in file order.
 *
 * Nothing in the file is trusted: every count and length is held against
 * the bytes left, and a record that does not fit is dropped.  As with the
 * definition compiler's own reader, there is no resynchronisation: after a
 * dropped record, reading goes on wherever that record's reading stopped.
 */
#include "queuedef/read_nodes.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "common/common.h"
#include "queuedef/print_nodes.h"

namespace {

const char read_int_failed[] = "manage_binary: read_int(): \nread failed on:  %d";
const char read_string_failed[] = "manage_binary: read_int(): \nread failed on:  %s";
const char node_malloc_failed[] = "Error : Malloc failed\n";
const char string_end[] = "$$$";
const size_t string_end_len = 3;
/* Smallest list item record: its type and an empty string block. */
const size_t min_list_item_bytes = 12;

/* The bytes of one definition and the place of the next read. */
struct pdd_reader {
    const unsigned char *data;
    size_t len;
    size_t pos;
    size_t left() const { return len - pos; }
};

/* The record table: handles in file order, a null after the last. */
NodePtr *node_list[PDD_MAX_RECORDS];
int node_count = 0;
/* A record was built with the table full: the file has more records than
 * the table holds, and is refused rather than read in part. */
bool table_overflow = false;

/* Take n bytes; a short read uses up what is left and fails. */
bool take(pdd_reader &r, void *dst, size_t n)
{
    if (r.left() < n) {
        r.pos = r.len;
        return false;
    }
    memcpy(dst, r.data + r.pos, n);
    r.pos += n;
    return true;
}

/* One little-endian 32-bit integer, without a message. */
bool take_int(pdd_reader &r, int *dest)
{
    unsigned char b[4];
    if (!take(r, b, sizeof b))
        return false;
    uint32_t v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                 uint32_t(b[3]) << 24;
    *dest = static_cast<int>(v);
    return true;
}

/* An integer field of a record; the message names its file offset. */
int read_int(pdd_reader &r, int *dest)
{
    size_t at = r.pos;
    if (take_int(r, dest))
        return 0;
    fprintf(stderr, read_int_failed, static_cast<int>(at));
    return -1;
}

/* The strings of one block: owned copies, null past the ones read. */
struct string_set {
    char *s[PDD_MAX_STRINGS] = {};
    int used = 0;
    string_set() = default;
    string_set(const string_set &) = delete;
    string_set &operator=(const string_set &) = delete;
    ~string_set() { reset_string_array(s, used, PDD_MAX_STRINGS); }
    /* Hand string i over to a new owner. */
    char *give(int i)
    {
        char *t = s[i];
        s[i] = nullptr;
        return t;
    }
};

/* Header and data of a string block; the data gets a closing NUL. */
int read_block_data(pdd_reader &r, std::vector<char> &data, int *no_of_strings)
{
    int total = 0;
    if (read_int(r, &total) < 0 || read_int(r, no_of_strings) < 0)
        return -1;
    qd_trace("current seek pointer = %d\n", static_cast<int>(r.pos));
    qd_trace("no_of_strings = %d\n", *no_of_strings);
    qd_trace("total_strings_len = %d\n", total);
    if (total < 0)
        return -1;
    if (static_cast<size_t>(total) > r.left()) {
        r.pos = r.len;
        return -1;
    }
    data.assign(r.data + r.pos, r.data + r.pos + total);
    data.push_back('\0');
    r.pos += static_cast<size_t>(total);
    return 0;
}

/* Cut the next string of a block's data at the cursor; null when the
 * data holds no terminator before its end (or before a NUL byte). */
char *next_string(std::vector<char> &data, size_t &cursor)
{
    if (cursor >= data.size())
        return nullptr;
    char *s = extract_string(data.data() + cursor);
    if (s)
        cursor += strlen(s) + string_end_len;
    return s;
}

/* A whole string block split into copies of its strings. */
int read_strings(pdd_reader &r, string_set &set)
{
    std::vector<char> data;
    int count = 0;
    if (read_block_data(r, data, &count) < 0)
        return -1;
    if (count < 0 || count > PDD_MAX_STRINGS)
        return -1;
    size_t cursor = 0;
    for (int i = 0; i < count; i++) {
        char *s = next_string(data, cursor);
        if (!s)
            return -1;
        set.s[i] = dupstr(s);
        set.used = i + 1;
        if (!set.s[i])
            return -1;
    }
    return 0;
}

/* Put a built node into the record table under its tag; a node that
 * cannot be kept is released. */
int add_record(int type, void *node, const char *tag)
{
    if (node_count >= PDD_MAX_RECORDS - 1) {
        table_overflow = true;
        qd_release_shared(type, node);
        return -1;
    }
    NodePtr *h = create_node_ptr(type, node, tag);
    if (!h) {
        qd_release_shared(type, node);
        return -1;
    }
    node_list[node_count++] = h;
    return 0;
}

int read_string_node(pdd_reader &r)
{
    qd_trace("read_nodes: read_string_node()\n");
    string_set st;
    int valid_type = 0, maximum_length = 0;
    if (read_strings(r, st) < 0 || read_int(r, &valid_type) < 0 ||
        read_int(r, &maximum_length) < 0)
        return -1;
    /* The value buffers are maximum_length + 1 bytes each. */
    if (maximum_length > PDD_MAX_FIELD_LENGTH)
        return -1;
    char **s = st.s;
    StringNode *n = createStringNode(s[0], s[2], s[1], s[3], s[4], s[5], valid_type, s[7],
                                     s[6], maximum_length, s[8], s[9]);
    if (!n)
        return -1;
    return add_record(NODE_STRING, n, n->tag);
}

int read_number_node(pdd_reader &r)
{
    qd_trace("read_nodes: read_number_node()\n");
    string_set st;
    int v[5] = {};
    if (read_strings(r, st) < 0)
        return -1;
    for (int &x : v)
        if (read_int(r, &x) < 0)
            return -1;
    char **s = st.s;
    NumberNode *n = createNumberNode(s[0], s[2], s[1], s[3], s[4], v[0], v[1], v[2], v[3], s[6],
                                     s[5], v[4]);
    if (!n)
        return -1;
    return add_record(NODE_NUMBER, n, n->tag);
}

/* The item records of a list.  Without a list (more items announced than
 * the file can hold) the items are read and dropped, and the call fails. */
int read_list_struct(pdd_reader &r, ListNode *list, int no_of_items)
{
    qd_trace("read_nodes: read_list_struct()\n");
    for (int i = 0; i < no_of_items; i++) {
        int type = 0;
        if (!take_int(r, &type) || type != PDD_REC_LIST_ITEM)
            return -1;
        string_set st;
        if (read_strings(r, st) < 0)
            return -1;
        if (list && addListItem(list, i, st.s[0], st.s[1], st.s[2], st.s[3], st.s[4]) < 0)
            return -1;
    }
    return list ? 0 : -1;
}

int read_list_node(pdd_reader &r)
{
    qd_trace("read_nodes: read_list_node()\n");
    string_set st;
    int defaultItem = 0, no_of_items = 0;
    if (read_strings(r, st) < 0 || read_int(r, &defaultItem) < 0 ||
        read_int(r, &no_of_items) < 0)
        return -1;
    /* A default outside the items means no default. */
    if (defaultItem < 0 || defaultItem >= no_of_items)
        defaultItem = -1;
    ListNode *list = nullptr;
    bool fits = no_of_items <= 0 ||
                static_cast<size_t>(no_of_items) <= r.left() / min_list_item_bytes;
    if (fits) {
        list = createListNode(st.s[0], st.s[2], st.s[1], st.s[3], defaultItem, no_of_items);
        if (!list)
            return -1;
    }
    if (read_list_struct(r, list, no_of_items) < 0) {
        freeListNode(list);
        return -1;
    }
    return add_record(NODE_SCLIST, list, list->tag);
}

int read_menu_node(pdd_reader &r)
{
    qd_trace("read_nodes: read_menu_node()\n");
    string_set st;
    int no_of_items = 0;
    if (read_strings(r, st) < 0 || read_int(r, &no_of_items) < 0)
        return -1;
    char **s = st.s;
    /* Each item tag takes at least its terminator in the next block. */
    MenuNode *menu = nullptr;
    bool fits = no_of_items <= 0 ||
                static_cast<size_t>(no_of_items) <= r.left() / string_end_len;
    if (fits) {
        menu = create_menu_node(s[0], s[1], s[2], s[3], s[4], no_of_items, nullptr);
        if (!menu)
            return -1;
    }
    std::vector<char> data;
    int count = 0;
    if (read_block_data(r, data, &count) < 0 || !menu) {
        qd_release_shared(NODE_MENU, menu);
        return -1;
    }
    size_t cursor = 0;
    for (int i = 0; i < no_of_items; i++) {
        char *tag = next_string(data, cursor);
        NodePtr *found = tag ? find_node0(node_list, tag) : nullptr;
        if (!found) {
            qd_release_shared(NODE_MENU, menu);
            return -1;
        }
        qd_trace("Found a match\n");
        addMenuNode(menu, i, found->name, found->type, found->node);
    }
    if (add_record(NODE_MENU, menu, menu->tag) < 0)
        return -1;
    /* The dumps go to the message stream, with or without a debug stream. */
    if (debug & QD_TRACE_NODES) {
        print_menu_node(menu, 0);
        print_node_ptr(node_list[node_count - 1], 0);
    }
    return 0;
}

int read_pdd_node(pdd_reader &r)
{
    qd_trace("read_nodes: read_pdd_node()\n");
    string_set st;
    int sc[3] = {};
    if (read_strings(r, st) < 0)
        return -1;
    for (int &x : sc)
        if (read_int(r, &x) < 0)
            return -1;
    PddNode *p = create_pdd_node(st.give(0), st.give(1), st.give(2), st.give(3), st.give(4),
                                 st.give(5), st.give(6), st.give(7), sc[0], sc[1], sc[2]);
    if (!p) {
        fputs(node_malloc_failed, stderr);
        return -1;
    }
    return add_record(NODE_PDD, p, p->tag);
}

int read_ddd_node(pdd_reader &r)
{
    qd_trace("read_nodes: read_ddd_node()\n");
    string_set st;
    if (read_strings(r, st) < 0)
        return -1;
    DddNode *d = static_cast<DddNode *>(Malloc(sizeof(DddNode)));
    if (!d) {
        fputs(node_malloc_failed, stderr);
        return -1;
    }
    d->tag = st.give(0);
    d->Transport = st.give(1);
    return add_record(NODE_DDD, d, d->tag);
}

/* One record: 0 when a record type was read, -1 at the end of the data. */
int read_node_ptr(pdd_reader &r)
{
    qd_trace("read_nodes: read_node_ptr()\n");
    int type = 0;
    if (!take_int(r, &type))
        return -1;
    switch (type) {
    case PDD_REC_STRING:
        qd_trace("\tNode type = STRING\n");
        read_string_node(r);
        break;
    case PDD_REC_SCLIST:
        qd_trace("\tNode type = SCLIST\n");
        read_list_node(r);
        break;
    case PDD_REC_NUMBER:
        qd_trace("\tNode type = NUMBER\n");
        read_number_node(r);
        break;
    case PDD_REC_MENU:
        qd_trace("\tNode type = MENU\n");
        read_menu_node(r);
        break;
    case PDD_REC_DDD:
        qd_trace("\tNode type = DDD\n");
        read_ddd_node(r);
        break;
    case PDD_REC_PDD:
        qd_trace("\tNode type = PDD\n");
        read_pdd_node(r);
        break;
    default: break;
    }
    return 0;
}

/* Give back the handles left in the record table. */
void clear_node_list()
{
    for (int i = 0; i < PDD_MAX_RECORDS; i++) {
        NodePtr *h = node_list[i];
        if (h) {
            qd_release_shared(h->type, h->node);
            Free(h->name);
            Free(h);
        }
        node_list[i] = nullptr;
    }
    node_count = 0;
}

} // namespace

/* Cut a text at its first "$$$"; null when it holds none. */
char *extract_string(char *text)
{
    if (!text)
        return nullptr;
    char *end = strstr(text, string_end);
    if (!end)
        return nullptr;
    *end = '\0';
    return text;
}

/* Release the used entries of a string array and clear all of it. */
int reset_string_array(char **array, int used, int size)
{
    for (int i = 0; i < used && i < size; i++)
        Free(array[i]);
    for (int i = 0; i < size; i++)
        array[i] = nullptr;
    return 0;
}

/* The first handle of a null-ended table named by the tag. */
NodePtr *find_node0(NodePtr **table, const char *tag)
{
    for (int i = 0; table && table[i]; i++) {
        qd_trace("node_list[%d] = %s\n", i, qd_text(table[i]->name));
        if (cmpstr(table[i]->name, tag) == 0)
            return table[i];
    }
    return nullptr;
}

/* The definition held in memory as "The Top Menu", or null; null too for
 * a file of more records than the table holds. */
NodePtr *read_parsed_node_data(const unsigned char *data, size_t len)
{
    clear_node_list();
    table_overflow = false;
    pdd_reader r{data, data ? len : 0, 0};
    while (!table_overflow && read_node_ptr(r) == 0) {
    }
    if (table_overflow) {
        clear_node_list();
        return nullptr;
    }
    MenuNode *top = create_menu_node("wow", "we", "did", "it!", "Really?", node_count, node_list);
    /* the menu used the handles up; a refused menu left them to release */
    clear_node_list();
    if (!top)
        return nullptr;
    NodePtr *h = create_node_ptr(NODE_MENU, top, "The Top Menu");
    if (!h)
        freeMenuNode(top, 0);
    return h;
}

/* The compiled definition at a path as "The Top Menu", or null.  At most
 * PDD_MAX_FILE_BYTES are read, so that an endless file (a device, a pipe)
 * ends there as if the file ended. */
NodePtr *read_parsed_node_ptr(const char *path)
{
    int fd = path ? open(path, O_RDONLY) : -1;
    if (fd < 0) {
        fputs("ERROR !! \n", stderr);
        fprintf(stderr, "An error has occurred while trying to read : %s\n", qd_text(path));
        fprintf(stderr, "Can't open [ %s ] for reading.\n", qd_text(path));
        return nullptr;
    }
    std::vector<unsigned char> bytes;
    unsigned char buf[8192];
    while (bytes.size() < PDD_MAX_FILE_BYTES) {
        size_t want = std::min(sizeof buf, PDD_MAX_FILE_BYTES - bytes.size());
        ssize_t n = read(fd, buf, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.insert(bytes.end(), buf, buf + n);
    }
    NodePtr *h = read_parsed_node_data(bytes.data(), bytes.size());
    close(fd);
    return h;
}

/* A length-prefixed string of the older binary format: the length, as
 * many characters as the buffer's text holds, and two dropped bytes. */
int read_string(int fd, char *buffer)
{
    if (!buffer)
        return -1;
    unsigned char skip[4];
    if (read(fd, skip, 4) != 4)
        return -1;
    size_t want = strlen(buffer);
    if (read(fd, buffer, want) != static_cast<ssize_t>(want)) {
        fprintf(stderr, read_string_failed, buffer);
        return -1;
    }
    return read(fd, skip, 2) == 2 ? 0 : -1;
}

/* The "Parsed Node Block" lines of a text list on the debug stream. */
void read_parsed_node_block_list(char **list)
{
    qd_print_block_list(debug_file, list);
}
