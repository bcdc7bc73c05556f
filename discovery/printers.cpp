/* The found-printer table, its order and the found-printers file lines. */
#include "discovery/printers.h"

#include <cstdlib>
#include <cstring>

#include "common/common.h"
#include "discovery/search_list.h"

// Keeps the found printers in an array of record pointers sorted by cmp_net, and writes them out
// as text lines. Each insertion goes through find_printer_entry, a binary search that also says
// where a new record belongs, and then printers_place, so the order holds after every change. The
// table owns its records and their strings until printer_table_clear frees them. For output,
// printer_write_entry derives the adapter column and class from a record and passes them to the
// normal or the colon writer.
printer_table_entry **printer_table = nullptr;
int num_of_printers = 0;
int max_printers = 0;

// The position in this list is significant: add_printer takes a row number as its adapter
// argument, and adapter_class switches on row numbers. Insert or reorder names only together with
// those numbers.
const char *const adapter_string[NUM_ADAPTER_STRINGS] = {
    "UNKNOWN",           "Talvern",
    "Talvern K1",        "Talvern Orb",
    "Talvern Orb/T",     "JetDirect",
    "JetDirect 3 port",  "Talvern Q",
    "Talvern Vega 1",    "Talvern Vega",
    "Talvern Vega 3",    "Qel INA",
    "Tektronix INA",     "Xerox INA",
    "Kyocera INA",       "Talvern M310Gx",
    "Talvern M360Gx",    "Talvern P410Gx",
    "Talvern P410Gx 3 Port", "Talvern P430Gx",
    "Talvern P430Gx 3 Port", "Internal Ethernet",
    "Corvane M3000 Series",  "Corvane M5100c",
    "Corvane M5160c",    "Talvern M9160",
    "Talvern M9130",     "Talvern M9140",
    "Talvern M9110",     "Talvern M3212c",
    "Talvern M600Gc",    "Talvern M6130c",
};

namespace {

const char unknown_printer[] = "Unknown Printer";
const int printer_table_step = 100;

char *printers_dup(const char *s)
{
    // Null stays null rather than becoming an empty string, so an unknown host name remains
    // distinguishable in the record.
    if (!s)
        return nullptr;
    size_t n = strlen(s) + 1;
    char *d = static_cast<char *>(ks_malloc(n));
    memcpy(d, s, n);
    return d;
}

void printers_replace(char **field, const char *value)
{
    // The copy is made before the old string is freed, so value may point to the field's own
    // current text.
    char *old = *field;
    *field = printers_dup(value);
    free(old);
}

void printers_free_entry(printer_table_entry *e)
{
    // The adapter text is left alone because add_printer points it at a row of adapter_string,
    // which is not heap memory.
    free(e->ip);
    free(e->model);
    free(e->hostname);
    free(e->get);
    free(e->set);
    free(e);
}

/* The address as a number whose most significant byte is the fourth octet. */
uint32_t printers_order_value(struct in_addr a)
{
    const unsigned char *o = reinterpret_cast<const unsigned char *>(&a.s_addr);
    return static_cast<uint32_t>(o[3]) << 24 | static_cast<uint32_t>(o[2]) << 16 |
           static_cast<uint32_t>(o[1]) << 8 | o[0];
}

template <typename T>
int printers_cmp(T a, T b)
{
    // Compares instead of subtracting, since the difference of two 32-bit unsigned addresses can
    // wrap and lose its sign.
    return a < b ? -1 : (a > b ? 1 : 0);
}

const char *printers_text(const char *s)
{
    return s ? s : "";
}

} // namespace

/* Kind first, then the address (fourth octet most significant), then the port. */
int cmp_net(const PrinterAddress *a, const PrinterAddress *b)
{
    if (a->kind != b->kind)
        return a->kind < b->kind ? -1 : 1;
    // Two addresses of the same kind outside this range count as equal, so the table can hold only
    // one record of such a kind.
    if (a->kind < PRINTER_ADDR_PORT || a->kind > PRINTER_ADDR_IP)
        return 0;
    int c = printers_cmp(printers_order_value(a->ip), printers_order_value(b->ip));
    if (c != 0)
        return c;
    if (a->kind == PRINTER_ADDR_PORT)
        return printers_cmp(a->port, b->port);
    if (a->kind == PRINTER_ADDR_UDP)
        return printers_cmp(a->udp_port, b->udp_port);
    // Reached for the plain address kind, where equal addresses alone make two records the same.
    return 0;
}

/* 1 and the record's position, or 0 and where a new record belongs (-1: empty table). */
int find_printer_entry(const PrinterAddress *address, int *position)
{
    // The -1 is not an index; printers_place turns it into 0.
    if (num_of_printers == 0) {
        *position = -1;
        return 0;
    }
    int low = 0, high = num_of_printers;
    while (low < high) {
        // The search covers low up to but not including high. With final octets 1, 3 and 5 in the
        // table and 4 sought, mid 1 moves low to 2, mid 2 moves high to 2, and position 2 is
        // returned, just before the 5.
        int mid = low + (high - low) / 2;
        int c = cmp_net(address, &printer_table[mid]->address);
        if (c == 0) {
            *position = mid;
            return 1;
        }
        if (c > 0)
            low = mid + 1;
        else
            high = mid;
    }
    *position = low;
    return 0;
}

void resize_printer_table()
{
    // Only the array of pointers may move when it grows. The records stay where they are, so
    // record pointers handed out earlier remain usable, but a saved printer_table value does not.
    int slots = max_printers + printer_table_step;
    printer_table = static_cast<printer_table_entry **>(
        ks_realloc(printer_table, sizeof(printer_table_entry *) * static_cast<size_t>(slots)));
    max_printers = slots;
}

namespace {

/* Put a record at its position, moving the later ones up. */
void printers_place(printer_table_entry *e, int position)
{
    if (position < 0)
        position = 0;
    // Room must be made before the shift below, which writes one slot past the current last
    // record.
    if (num_of_printers >= max_printers)
        resize_printer_table();
    // Source and destination overlap, so this has to be memmove. Adding at the end moves zero
    // bytes.
    memmove(printer_table + position + 1, printer_table + position,
            sizeof(printer_table_entry *) * static_cast<size_t>(num_of_printers - position));
    printer_table[position] = e;
    num_of_printers++;
}

} // namespace

/* The record with this address, made and put in order when there is none. */
printer_table_entry *insert_printer(const PrinterAddress *address)
{
    int position;
    if (find_printer_entry(address, &position))
        return printer_table[position];
    printer_table_entry *e = static_cast<printer_table_entry *>(ks_malloc(sizeof *e));
    // Zeroing leaves the strings null, which lets printers_replace and printers_free_entry free
    // them without a special case for new records.
    memset(e, 0, sizeof *e);
    e->address = *address;
    printers_place(e, position);
    return e;
}

/* Put a ready record in order, or give back the one already there. */
printer_table_entry *insert_printer_entry(printer_table_entry *entry)
{
    int position;
    // When the address is already present, the given entry is not taken into the table and stays
    // the caller's; comparing the returned pointer with entry shows which happened. An entry that
    // is taken gets released with free later, so it must come from the heap.
    if (find_printer_entry(&entry->address, &position))
        return printer_table[position];
    printers_place(entry, position);
    return entry;
}

/* The port-kind record of a peer's address and a port character, or none. */
printer_table_entry *get_printer_entry(const struct sockaddr_in *peer, unsigned char port)
{
    PrinterAddress key;
    memset(&key, 0, sizeof key);
    key.kind = PRINTER_ADDR_PORT;
    key.ip = peer->sin_addr;
    key.port = port;
    int position;
    // This only looks up: position is used on a match alone, and a miss adds nothing to the table.
    return find_printer_entry(&key, &position) ? printer_table[position] : nullptr;
}

bool printer_port_writable(int port, bool colon_form)
{
    unsigned char c = static_cast<unsigned char>('0' + port);
    return c >= '!' && c <= '~' && !(colon_form && c == ':');
}

/* Record one printer port; a later find of the same address and port wins. */
int add_printer(const char *ip, int port, const char *get, const char *set, int adapter,
                const char *hostname, const char *model)
{
    PrinterAddress key;
    memset(&key, 0, sizeof key);
    // An address that does not parse returns 0 before the table is touched.
    if (str2ip(ip, &key.ip) != 0)
        return 0;
    key.kind = PRINTER_ADDR_PORT;
    // The key holds the port as a character: port 1 is stored as '1', or 0x31, the form
    // get_printer_entry has to be given.
    key.port = static_cast<unsigned char>('0' + port);
    // A row number outside the list falls back to row 0, UNKNOWN, rather than reading past the
    // array.
    if (adapter < 0 || adapter >= NUM_ADAPTER_STRINGS)
        adapter = 0;
    printer_table_entry *e = insert_printer(&key);
    e->adapter = adapter_string[adapter];
    printers_replace(&e->ip, ip);
    // Missing model, get and set texts are stored as empty strings, while the host name below may
    // stay null.
    printers_replace(&e->model, printers_text(model));
    printers_replace(&e->get, printers_text(get));
    printers_replace(&e->set, printers_text(set));
    printers_replace(&e->hostname, hostname);
    e->flag = 0;
    return 1;
}

void printer_table_clear(int slots)
{
    // Every record pointer obtained earlier is invalid after this. The counters are reset along
    // with the array, so the table can be filled again at once.
    for (int i = 0; i < num_of_printers; i++)
        printers_free_entry(printer_table[i]);
    free(printer_table);
    printer_table = nullptr;
    num_of_printers = 0;
    max_printers = 0;
    if (slots > 0) {
        // Reserves room for the expected number of records; the table still counts as empty and
        // grows by the usual step beyond that.
        printer_table = static_cast<printer_table_entry **>(
            ks_malloc(sizeof(printer_table_entry *) * static_cast<size_t>(slots)));
        max_printers = slots;
    }
}

namespace {

void printers_address_text(FILE *out, int kind, struct in_addr address, int port)
{
    // inet_ntoa returns a static buffer that its next call overwrites, so the text is printed
    // straight away and not kept.
    const char *ip = inet_ntoa(address);
    // The port is written in hex, so port character '1' shows as (31). The masks keep a negative
    // int to two or four digits, and an unknown kind prints nothing.
    if (kind == PRINTER_ADDR_PORT)
        fprintf(out, "%-20s (%02x)", ip, port & 0xFF);
    else if (kind == PRINTER_ADDR_UDP)
        fprintf(out, "%-20s (%04x)", ip, port & 0xFFFF);
    else if (kind == PRINTER_ADDR_IP)
        fprintf(out, "%-29s", ip);
}

} // namespace

void net_print(int kind, struct in_addr address, int port)
{
    printers_address_text(stdout, kind, address, port);
}

void print_net(int kind, struct in_addr address, int port)
{
    if (debug_file)
        printers_address_text(debug_file, kind, address, port);
}

std::string adapter_column(const char *adapter, const char *model)
{
    const char *name = printers_text(adapter);
    // Looks for the row's text anywhere in the name, and then shows the model in its place: model
    // "X1" gives "X1 Ethernet", and a null model gives " Ethernet".
    if (strstr(name, adapter_string[INTERNAL_ETHERNET_ROW]))
        return std::string(printers_text(model)) + " Ethernet";
    return name;
}

int adapter_class(const char *adapter)
{
    if (!adapter)
        return 0;
    int row = -1;
    for (int i = 0; i < NUM_ADAPTER_STRINGS; i++)
        if (strcmp(adapter, adapter_string[i]) == 0) {
            row = i;
            break;
        }
    switch (row) {
    // These are rows of adapter_string counted from 0: row 8 is "Talvern Vega 1", row 17 "Talvern
    // P410Gx" and row 30 "Talvern M600Gc".
    case 8: case 17: case 30:
        return 1;
    case 3: case 9: case 19:
        return 2;
    case 4: case 10: case 18: case 20:
        return 3;
    case 31:
        return 4;
    default:
        return 0;
    }
}

/*
 * Models and host names come from the printers and the resolver.  A line
 * end or other control character in them could start a forged line that
 * server mode reads back, and a ":" would shift the colon form's fields.
 */
std::string printer_clean_text(const char *text, bool colon_form)
{
    std::string s(printers_text(text));
    for (char &c : s) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
        // replaced as control characters. "Lab:2" followed by a newline becomes "Lab?2?" in the
        // colon form and "Lab:2?" otherwise.
        unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || (colon_form && c == ':'))
            c = '?';
    }
    return s;
}

void printer_write_normal(FILE *out, const char *ip, const char *port, const char *get,
                          const char *set, const char *column, const char *hostname,
                          const char *model)
{
    // The widths are minimums, so a longer value is printed whole and pushes the later columns
    // right. The cleaned strings are temporaries that live until fprintf returns, which is what
    // makes their c_str pointers usable here.
    fprintf(out, "%-16s %s %-10s %-10s %-20s %-35s %s\n", printers_text(ip), printers_text(port),
            printers_text(get), printers_text(set), printer_clean_text(column, false).c_str(),
            printer_clean_text(hostname, false).c_str(), printer_clean_text(model, false).c_str());
}

/* The colon form names an empty model "Unknown Printer". */
void printer_write_colon(FILE *out, const char *hostname, const char *ip, const char *model,
                         const char *column, const char *port, int klass)
{
    if (!model || !*model)
        model = unknown_printer;
    fprintf(out, "%s:%s:%s:%s:%s:%d\n", printer_clean_text(hostname, true).c_str(),
            printers_text(ip), printer_clean_text(model, true).c_str(),
            printer_clean_text(column, true).c_str(), printers_text(port), klass);
}

void printer_write_entry(FILE *out, const printer_table_entry *e, int colon_form)
{
    // Built from the stored model, before the colon writer puts in its substitute name, so that
    // name does not appear in the adapter column.
    std::string column = adapter_column(e->adapter, e->model);
    // The port is a single character in the record, and the added terminator makes it a string for
    // the writers. A zero port becomes an empty field.
    const char port[2] = {static_cast<char>(e->address.port), '\0'};
    if (colon_form) {
        printer_write_colon(out, e->hostname, e->ip, e->model, column.c_str(), port,
                            adapter_class(e->adapter));
    } else {
        printer_write_normal(out, e->ip, port, e->get, e->set, column.c_str(),
                             e->hostname, e->model);
    }
}
