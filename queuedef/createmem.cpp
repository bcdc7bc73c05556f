/* Constructors of the definition nodes and the model's allocation helpers. */
#include "queuedef/nodes.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "common/common.h"
#include "queuedef/copymem.h"
#include "queuedef/records.h"

FILE *qd_message_stream = nullptr;

namespace {

const char module_name[] = "createmem";
const char retry_warning[] = "WARNING: unable to allocate memory; trying again.\n";
const char alloc_error[] = "INTERNAL ERROR: Memory allocation error in file %s at line %d\n";
const char malloc_failed_line[] = "Malloc failed in file %s at line %d\n";
const char too_long_default[] =
    "Error: Maximum length of this field is less than the length of the default string.\n";
const char overlapping_sets[] = "Overlapping include and exclude characters\n";
const char min_above_max[] = "Error: Minimum Range is greater than maximum range.\n";
const char default_out_of_range[] = "Error: Default value is out of range.\n";

/* A constructor's allocation failure, told only when tracing is on. */
void malloc_failed(int line)
{
    if (debug)
        fprintf(qd_messages(), malloc_failed_line, module_name, line);
}

/* One zeroed record of a constructor; null (and told) when out of memory. */
template <typename T>
T *alloc_record(int line)
{
    T *r = static_cast<T *>(Malloc(sizeof(T)));
    if (!r)
        malloc_failed(line);
    return r;
}

/* The naming part shared by string and number options. */
template <typename T>
T *fill_naming(T *node, const char *title, const char *description, const char *help,
               const char *next)
{
    if (!node)
        return nullptr;
    node->title = dupstr(title);
    node->description = dupstr(description);
    node->help = dupstr(help);
    node->next = dupstr(next);
    return node;
}

/* An item array of n records; null (and told) for n below 1. */
template <typename T>
T *alloc_items(int n, int line)
{
    T *items = n > 0 ? static_cast<T *>(Malloc(static_cast<size_t>(n) * sizeof(T))) : nullptr;
    if (!items)
        malloc_failed(line);
    return items;
}

/* "%u" text of a number, as the number option keeps it. */
void unsigned_text(char (&buf)[16], int v)
{
    snprintf(buf, sizeof buf, "%u", static_cast<unsigned>(v));
}

} // namespace

/* The stream for the model's messages. */
FILE *qd_messages()
{
    return qd_message_stream ? qd_message_stream : stdout;
}

/* A zero-filled block; waits and retries for a while before giving up. */
void *Malloc(size_t size)
{
    if (size == 0)
        return nullptr;
    void *p = malloc(size);
    for (unsigned wait = 5; !p && wait <= 15; wait++) {
        fputs(retry_warning, qd_messages());
        sleep(wait);
        p = malloc(size);
    }
    if (!p) {
        fprintf(qd_messages(), alloc_error, module_name, __LINE__);
        return nullptr;
    }
    memset(p, 0, size);
    return p;
}

/* Release a block; null is fine. */
void Free(void *p)
{
    free(p);
}

/* An owned copy of a text, or null for null. */
char *dupstr(const char *s)
{
    if (!s)
        return nullptr;
    size_t n = strlen(s);
    char *d = static_cast<char *>(Malloc(n + 1));
    if (d)
        memcpy(d, s, n + 1);
    return d;
}

/* Compare two texts; a null one sorts after any text. */
int cmpstr(const char *a, const char *b)
{
    if (!a && !b)
        return 0;
    if (!a)
        return 1;
    if (!b)
        return -1;
    return strcmp(a, b);
}

/* Length of a text, 0 for null. */
int lenstr(const char *s)
{
    return s ? static_cast<int>(strlen(s)) : 0;
}

/* A buffer of n + 1 characters with at most n of the source. */
char *createString(int n, const char *src)
{
    if (n < 0)
        return nullptr;
    char *buf = static_cast<char *>(Malloc(static_cast<size_t>(n) + 1));
    if (buf && src)
        memcpy(buf, src, strnlen(src, static_cast<size_t>(n)));
    return buf;
}

/* n bytes and a closing zero byte in a new block. */
void *cpymem(const void *src, int n)
{
    if (!src || n <= 0)
        return nullptr;
    char *p = static_cast<char *>(Malloc(static_cast<size_t>(n) + 1));
    if (p)
        memcpy(p, src, static_cast<size_t>(n));
    return p;
}

/* n integers and a spare byte, the first integer holding n - 1.  A block
 * always has room for that first integer, even for a count below 1. */
int *createNumList(int n)
{
    size_t count = n > 0 ? static_cast<size_t>(n) : 1;
    int *list = static_cast<int *>(Malloc(count * sizeof(int) + 1));
    if (!list) {
        malloc_failed(__LINE__);
        return nullptr;
    }
    list[0] = n - 1;
    return list;
}

/* A handle that takes over the node and copies the name. */
NodePtr *create_node_ptr(int type, void *node, const char *name)
{
    NodePtr *h = alloc_record<NodePtr>(__LINE__);
    if (!h)
        return nullptr;
    h->name = dupstr(name);
    h->type = type;
    h->node = node;
    return h;
}

/* A menu of no_of_items items; the given handles are used up. */
MenuNode *create_menu_node(const char *label, const char *tag, const char *prompt,
                           const char *help, const char *next, int no_of_items,
                           NodePtr **items)
{
    MenuNode *m = alloc_record<MenuNode>(__LINE__);
    if (!m)
        return nullptr;
    m->label = dupstr(label);
    m->prompt = dupstr(prompt);
    m->help = dupstr(help);
    m->next = dupstr(next);
    m->tag = dupstr(tag);
    m->no_of_items = no_of_items;
    m->items = alloc_items<NodePtr>(no_of_items, __LINE__);
    if (!m->items) {
        m->no_of_items = 0;
        freeMenuNode(m, 0);
        return nullptr;
    }
    for (int i = 0; i < no_of_items; i++) {
        if (!items || !items[i]) {
            addMenuNode(m, i, nullptr, 0, nullptr);
            continue;
        }
        NodePtr *h = items[i];
        m->items[i].name = dupstr(h->name);
        m->items[i].type = h->type;
        m->items[i].node = h->node;
        Free(h->name);
        Free(h);
        items[i] = nullptr;
    }
    return m;
}

/* Fill one item of a menu; the node is shared, not copied. */
int addMenuNode(MenuNode *menu, int index, const char *name, int type, void *node)
{
    if (!menu || index < 0 || index >= menu->no_of_items) {
        malloc_failed(__LINE__);
        return -1;
    }
    NodePtr &item = menu->items[index];
    Free(item.name);
    item.name = dupstr(name);
    item.type = type;
    item.node = node;
    return 0;
}

/* A single-choice list with its tag; items start empty. */
ListNode *createListNode(const char *label, const char *description, const char *tag,
                         const char *help, int defaultItem, int no_of_items)
{
    ListNode *l = create_list_node(label, description, help, defaultItem, no_of_items, nullptr);
    if (!l)
        return nullptr;
    l->tag = dupstr(tag);
    l->current_item = defaultItem;
    l->initial_item = defaultItem;
    return l;
}

/* A list without tag; the given item records are used up. */
ListNode *create_list_node(const char *label, const char *description, const char *help,
                           int defaultItem, int no_of_items, ListItem **items)
{
    ListNode *l = alloc_record<ListNode>(__LINE__);
    if (!l)
        return nullptr;
    l->label = dupstr(label);
    l->description = dupstr(description);
    l->help = dupstr(help);
    l->defaultItem = defaultItem;
    l->no_of_items = no_of_items;
    l->items = alloc_items<ListItem>(no_of_items, __LINE__);
    if (!l->items) {
        l->no_of_items = 0;
        freeListNode(l);
        return nullptr;
    }
    for (int i = 0; items && i < no_of_items; i++) {
        ListItem *src = items[i];
        if (!src)
            continue;
        addListItem(l, i, src->label, src->description, src->value, src->printer_code,
                    src->next_ptr);
        Free(src->label);
        Free(src->description);
        Free(src->value);
        Free(src->printer_code);
        Free(src->next_ptr);
        Free(src);
        items[i] = nullptr;
    }
    return l;
}

/* One free-standing list item. */
ListItem *create_list_struct(const char *label, const char *description, const char *value,
                             const char *printer_code, const char *next_ptr)
{
    ListItem *it = alloc_record<ListItem>(__LINE__);
    if (!it)
        return nullptr;
    it->label = dupstr(label);
    it->description = dupstr(description);
    it->value = dupstr(value);
    it->printer_code = dupstr(printer_code);
    it->next_ptr = dupstr(next_ptr);
    return it;
}

/* Fill one item of a list with copies of the texts. */
int addListItem(ListNode *list, int index, const char *label, const char *description,
                const char *value, const char *printer_code, const char *next_ptr)
{
    if (!list || index < 0 || index >= list->no_of_items) {
        malloc_failed(__LINE__);
        return -1;
    }
    ListItem &it = list->items[index];
    Free(it.label);
    Free(it.description);
    Free(it.value);
    Free(it.printer_code);
    Free(it.next_ptr);
    it.label = dupstr(label);
    it.description = dupstr(description);
    it.value = dupstr(value);
    it.printer_code = dupstr(printer_code);
    it.next_ptr = dupstr(next_ptr);
    return 0;
}

/* A free text option, refused when its default or sets do not fit. */
StringNode *createStringNode(const char *title, const char *description, const char *tag,
                             const char *help, const char *next, const char *default_string,
                             int valid_type, const char *includeCharSet,
                             const char *excludeCharSet, int maximum_length,
                             const char *validation_function, const char *p_code)
{
    StringNode *s = create_string_option(valid_type, default_string, excludeCharSet,
                                         includeCharSet, maximum_length, validation_function,
                                         p_code);
    if (!s)
        return nullptr;
    create_string_node(s, title, description, help, next);
    s->tag = dupstr(tag);
    /* A single blank stands for an empty default. */
    const char *start = (default_string && strcmp(default_string, " ") == 0) ? ""
                                                                             : default_string;
    s->current_value = createString(maximum_length, start);
    s->initial_value = createString(maximum_length, start);
    if (!s->current_value || !s->initial_value) {
        malloc_failed(__LINE__);
        freeStringNode(s);
        return nullptr;
    }
    s->flag = 0;
    return s;
}

/* The value part of a string option, after its checks. */
StringNode *create_string_option(int valid_type, const char *default_string,
                                 const char *excludeCharSet, const char *includeCharSet,
                                 int maximum_length, const char *validation_function,
                                 const char *p_code)
{
    if (lenstr(default_string) > maximum_length) {
        fputs(too_long_default, qd_messages());
        return nullptr;
    }
    if (includeCharSet && excludeCharSet) {
        for (const char *c = includeCharSet; *c; c++) {
            if (strchr(excludeCharSet, *c)) {
                fputs(overlapping_sets, qd_messages());
                return nullptr;
            }
        }
    }
    StringNode *s = alloc_record<StringNode>(__LINE__);
    if (!s)
        return nullptr;
    s->default_string = dupstr(default_string);
    s->includeCharSet = dupstr(includeCharSet);
    s->excludeCharSet = dupstr(excludeCharSet);
    s->validation_function = dupstr(validation_function);
    s->p_code = dupstr(p_code);
    s->valid_type = valid_type;
    s->maximum_length = maximum_length;
    return s;
}

/* The naming part of a string option. */
StringNode *create_string_node(StringNode *node, const char *title, const char *description,
                               const char *help, const char *next)
{
    return fill_naming(node, title, description, help, next);
}

/* A number option, refused when its range or default do not fit. */
NumberNode *createNumberNode(const char *title, const char *description, const char *tag,
                             const char *help, const char *next, int default_number,
                             int decimal_place, int min_range, int max_range,
                             const char *validation_function, const char *printer_code,
                             int number_type)
{
    NumberNode *n = create_number_option(default_number, decimal_place, min_range, max_range,
                                         validation_function, printer_code, number_type);
    if (!n)
        return nullptr;
    create_number_node(n, title, description, help, next);
    n->tag = dupstr(tag);
    char text[16];
    unsigned_text(text, max_range);
    n->width = static_cast<int>(strlen(text)) + (decimal_place != 0 ? 1 : 0);
    unsigned_text(text, default_number);
    n->value_string = createString(n->width, text);
    if (!n->value_string) {
        malloc_failed(__LINE__);
        freeNumberNode(n);
        return nullptr;
    }
    n->current = default_number;
    n->initial = default_number;
    n->flag = 0;
    return n;
}

/* The value part of a number option, after its checks. */
NumberNode *create_number_option(int default_number, int decimal_place, int min_range,
                                 int max_range, const char *validation_function,
                                 const char *printer_code, int number_type)
{
    if (min_range > max_range) {
        fputs(min_above_max, qd_messages());
        return nullptr;
    }
    if (default_number < min_range || default_number > max_range) {
        fputs(default_out_of_range, qd_messages());
        return nullptr;
    }
    NumberNode *n = alloc_record<NumberNode>(__LINE__);
    if (!n)
        return nullptr;
    n->validation_function = dupstr(validation_function);
    n->printer_code = dupstr(printer_code);
    n->default_number = default_number;
    n->decimal_place = decimal_place;
    n->min_range = min_range;
    n->max_range = max_range;
    n->number_type = number_type;
    return n;
}

/* The naming part of a number option. */
NumberNode *create_number_node(NumberNode *node, const char *title, const char *description,
                               const char *help, const char *next)
{
    return fill_naming(node, title, description, help, next);
}

/* A data stream block; keeps copies and releases the texts it was given. */
PddNode *create_pdd_node(char *tag, char *init_sequence, char *banner_init_sequence,
                         char *ds_init_string, char *ds_end_string, char *string1,
                         char *string2, char *string3, int special_char1, int special_char2,
                         int special_char3)
{
    char *given[] = {tag,           init_sequence, banner_init_sequence, ds_init_string,
                     ds_end_string, string1,       string2,              string3};
    PddNode *p = alloc_record<PddNode>(__LINE__);
    if (p) {
        p->tag = dupstr(tag);
        p->init_sequence = dupstr(init_sequence);
        p->banner_init_sequence = dupstr(banner_init_sequence);
        p->ds_init_string = dupstr(ds_init_string);
        p->ds_end_string = dupstr(ds_end_string);
        p->string1 = dupstr(string1);
        p->string2 = dupstr(string2);
        p->string3 = dupstr(string3);
        p->special_char1 = special_char1;
        p->special_char2 = special_char2;
        p->special_char3 = special_char3;
    }
    for (char *t : given)
        Free(t);
    return p;
}

/* A device block with its transport; the tag stays null. */
DddNode *create_ddd_node(const char *Transport)
{
    DddNode *d = alloc_record<DddNode>(__LINE__);
    if (!d)
        return nullptr;
    d->Transport = dupstr(Transport);
    return d;
}

/* A handle of kind ERROR over a new error record. */
NodePtr *createErrorNode(const char *name, int code, const char *text1, const char *text2)
{
    ErrorNode *e = alloc_record<ErrorNode>(__LINE__);
    if (!e)
        return nullptr;
    e->code = code;
    e->text1 = dupstr(text1);
    e->text2 = dupstr(text2);
    NodePtr *h = create_node_ptr(NODE_ERROR, e, name);
    if (!h)
        freeErrorNode(e);
    return h;
}

StaticNode *create_static_node(const char *text1, const char *text2, const char *text3)
{
    StaticNode *s = alloc_record<StaticNode>(__LINE__);
    if (!s)
        return nullptr;
    s->text1 = dupstr(text1);
    s->text2 = dupstr(text2);
    s->text3 = dupstr(text3);
    return s;
}

FunctionNode *createFunctionNode(const char *text1, const char *text2, int value1, int value2,
                                 int value3)
{
    FunctionNode *f = alloc_record<FunctionNode>(__LINE__);
    if (!f)
        return nullptr;
    f->text1 = dupstr(text1);
    f->text2 = dupstr(text2);
    f->value1 = value1;
    f->value2 = value2;
    f->value3 = value3;
    return f;
}

IndexNode *createIndexNode(const char *text1, const char *text2, int index)
{
    IndexNode *x = alloc_record<IndexNode>(__LINE__);
    if (!x)
        return nullptr;
    x->text1 = dupstr(text1);
    x->text2 = dupstr(text2);
    x->index = index;
    return x;
}

EndArrayNode *createEndArrayNode(const char *text1, const char *text2)
{
    EndArrayNode *e = alloc_record<EndArrayNode>(__LINE__);
    if (!e)
        return nullptr;
    e->text1 = dupstr(text1);
    e->text2 = dupstr(text2);
    return e;
}

/* An empty table of at least 10 handle slots. */
NodeArray *createNodeArray(int n)
{
    NodeArray *a = alloc_record<NodeArray>(__LINE__);
    if (!a)
        return nullptr;
    a->capacity = n < 10 ? 10 : n;
    a->last = -1;
    a->slots = alloc_items<NodePtr *>(a->capacity, __LINE__);
    if (!a->slots) {
        Free(a);
        return nullptr;
    }
    return a;
}

/* One option record with copies of key and value. */
OptionList *createOptionList(const char *key, const char *value)
{
    OptionList *o = alloc_record<OptionList>(__LINE__);
    if (!o)
        return nullptr;
    o->key = dupstr(key);
    o->value = dupstr(value);
    o->next = nullptr;
    return o;
}

/* Append a new record at the end of an owner's list. */
OptionList *addOptionValue(const char *key, const char *value, OptionList *list)
{
    OptionList *o = createOptionList(key, value);
    if (!list)
        return o;
    if (!o)
        return list;
    OptionList *tail = list;
    while (tail->next)
        tail = tail->next;
    tail->next = o;
    return list;
}

/* A host entry with one IPv4 address (network byte order). */
HostEntry *createHostEntry(const char *name, in_addr_t address)
{
    HostEntry *h = alloc_record<HostEntry>(__LINE__);
    if (!h)
        return nullptr;
    h->name = dupstr(name);
    h->aliases = nullptr;
    h->address_type = AF_INET;
    h->address_length = 4;
    h->addresses = alloc_items<char *>(2, __LINE__);
    char *addr = h->addresses ? static_cast<char *>(Malloc(5)) : nullptr;
    if (!addr) {
        if (h->addresses)
            malloc_failed(__LINE__);
        Free(h->addresses);
        Free(h->name);
        Free(h);
        return nullptr;
    }
    memcpy(addr, &address, 4);
    h->addresses[0] = addr;
    h->addresses[1] = nullptr;
    return h;
}

/*
 * A host entry for a text: a dotted quad is looked up by address, anything
 * else by name.  A dotted quad the resolver does not know keeps its own
 * address; any other text that names no host gives null.
 */
HostEntry *createHostEntryFromString(const char *text)
{
    if (!text)
        return nullptr;
    struct in_addr a;
    bool quad = inet_pton(AF_INET, text, &a) == 1;
    struct hostent *he = quad ? gethostbyaddr(&a, sizeof a, AF_INET) : gethostbyname(text);
    if (!he || he->h_addrtype != AF_INET || he->h_length != 4 || !he->h_addr_list || !he->h_addr_list[0])
        return quad ? createHostEntry(text, a.s_addr) : nullptr;
    in_addr_t first;
    memcpy(&first, he->h_addr_list[0], 4);
    return createHostEntry(he->h_name ? he->h_name : text, first);
}

/* The address bytes of an address and a NUL, in a buffer of the process. */
unsigned char *getAddress(const PrinterAddress *addr)
{
    static unsigned char bytes[5];
    memset(bytes, 0, sizeof bytes);
    if (addr && (addr->kind == PRINTER_ADDR_PORT || addr->kind == PRINTER_ADDR_IP ||
                 addr->kind == PRINTER_ADDR_UDP))
        memcpy(bytes, &addr->ip.s_addr, 4);
    return bytes;
}

/* A decimal integer with optional blanks and sign; reading stops at the first non-digit. */
static long tag_number(const char *text)
{
    return text ? strtol(text, nullptr, 10) : 0;
}

/* A tag entry for a tag name and its value text, converted by the tag's type. */
tag_entry *createTagEntryType(const char *name, const char *value, tag_entry *next)
{
    int index = get_tag_byname(name);
    if (index < 0 || index >= no_of_tags)
        return nullptr;
    const tag_definition &def = tags_table_array[index];
    tag_value v;
    memset(&v, 0, sizeof v);
    long n = tag_number(value);
    switch (def.type) {
    case TAG_TYPE_STRING:
        if (value) {
            v.text = dupstr(value);
            if (!v.text) {
                malloc_failed(__LINE__);
                return nullptr;
            }
        }
        break;
    case TAG_TYPE_BYTE:
        /* This tag holds a year as its distance from 1996. */
        v.byte = static_cast<uint8_t>(def.name && strcmp(def.name, "printer_warranty_2") == 0 && value ? n - 1996 : n);
        break;
    case TAG_TYPE_ENUM_BYTE:
    case TAG_TYPE_INDEX_OF_ARRAY:
        v.byte = static_cast<uint8_t>(n);
        break;
    case TAG_TYPE_INTEGER:
    case TAG_TYPE_P_INTEGER:
    case TAG_TYPE_ENUM_WORD:
        v.word = static_cast<uint16_t>(n);
        break;
    case TAG_TYPE_LONG:
    case TAG_TYPE_P_LONG:
    case TAG_TYPE_ENUM_LONG:
        v.ulong = static_cast<uint32_t>(n);
        break;
    case TAG_TYPE_IP_ADDRESS:
        if (value) {
            HostEntry *host = createHostEntryFromString(value);
            if (!host)
                return nullptr;
            memcpy(&v.ip, host->addresses[0], 4);
            freeHostEntry(host);
        }
        break;
    default:
        break;
    }
    tag_entry *e = alloc_record<tag_entry>(__LINE__);
    if (!e) {
        if (def.type == TAG_TYPE_STRING)
            Free(v.text);
        return nullptr;
    }
    e->tag_index = static_cast<uint16_t>(index);
    e->error = 0;
    e->value = v;
    e->next = next;
    return e;
}

/* Append the chain that entry heads at the end of list. */
tag_entry *addTagEntry(tag_entry *entry, tag_entry *list)
{
    if (!list)
        return entry;
    if (!entry)
        return list;
    tag_entry *tail = list;
    while (tail->next)
        tail = tail->next;
    tail->next = entry;
    return list;
}

/* A printer host with a zeroed printer entry and an empty node array. */
PrinterHost *createPrinterHost()
{
    PrinterHost *p = alloc_record<PrinterHost>(__LINE__);
    if (!p)
        return nullptr;
    p->printer = alloc_record<PrinterEntry>(__LINE__);
    p->nodes = p->printer ? createNodeArray(10) : nullptr;
    if (!p->nodes) {
        Free(p->printer);
        Free(p);
        return nullptr;
    }
    return p;
}

/* A printer host for an address; its host entry comes from the address's dotted quad. */
PrinterHost *createPrinterFromAddr(const PrinterAddress *addr, int id)
{
    PrinterHost *p = createPrinterHost();
    if (!p)
        return nullptr;
    p->id = id;
    copyAddress(&p->printer->address, addr);
    struct in_addr a;
    memcpy(&a.s_addr, getAddress(addr), 4);
    p->host = createHostEntryFromString(inet_ntoa(a));
    return p;
}

/* A printer host that holds the given host entry, for its first address and a port. */
PrinterHost *createPrinterFromHostEntry(HostEntry *host, int id, char port)
{
    PrinterHost *p = createPrinterHost();
    if (!p)
        return nullptr;
    p->id = id;
    p->host = host;
    p->printer->address.kind = PRINTER_ADDR_PORT;
    if (host && host->addresses && host->addresses[0])
        memcpy(&p->printer->address.ip.s_addr, host->addresses[0], 4);
    p->printer->address.port = static_cast<unsigned char>(port);
    return p;
}
