/* Adapter variables: the table, variable lists, and reading and writing them. */
#include "mgmt/ks_vars.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mgmt/ksapi.h"

namespace {

// Builds, sends and decodes read and write commands for adapter variables. A ks_var_list holds
// nodes whose row is an index into var_table, and that row's type, length and value names decide
// how text is parsed, packed and turned back into text. ks_get_vars and ks_set_vars send the
// packed list through run_vars, which pumps ks_select until got_data or got_set_data changes
// state. state, get_list and enum_buffer are shared by the whole file, so only one exchange may
// run at a time. A malformed value handed to add_set_var for a hex, enum, enable or IP variable
// ends the process.
const var_enum adapter_types[] = {{1, "TokenRing"}, {2, "Ethernet"}, {0, nullptr}};
// A null text ends each of these tables, not the value 0, because 0 is a real value here: it
// stands for "Init".
const var_enum card_states[] = {{0, "Init"}, {1, "OK"}, {0, nullptr}};
const var_enum port_infos[] = {{0, "Port does not exist"},
                               {64, "NPAP Active"},
                               {128, "Port exists"},
                               {192, "Port exists, NPAP active"},
                               {0, nullptr}};
// Several codes share one text, for example 16 and 39 to 42 are all "Paper Jam", so the code
// cannot be recovered from the text.
const var_enum port_states[] = {
    {0, "OK"},           {112, "Busy"},          {16, "Paper Jam"},       {39, "Paper Jam"},
    {40, "Paper Jam"},   {41, "Paper Jam"},      {42, "Paper Jam"},       {43, "Load Paper"},
    {17, "Change Paper"}, {18, "Output Full"},   {44, "Toner Low"},       {45, "Cover Open"},
    {46, "Cover Open"},  {47, "Off line"},       {1, "Service Printer"},  {2, "Service Printer"},
    {3, "Service Printer"}, {4, "Service Printer"}, {5, "Service Printer"}, {6, "Service Printer"},
    {7, "Service Printer"}, {8, "Service Printer"}, {9, "Service Printer"}, {10, "Service Printer"},
    {11, "Service Printer"}, {12, "Service Printer"}, {13, "Service Printer"},
    {14, "Service Printer"}, {24, "Service Printer"}, {32, "Service Printer"},
    {15, "Job Error"},   {19, "Job Error"},      {20, "Job Error"},       {22, "Job Error"},
    {23, "Job Error"},   {26, "Job Error"},      {27, "Job Error"},       {28, "Job Error"},
    {29, "Job Error"},   {31, "Job Error"},      {37, "Job Error"},       {30, "Printer Error"},
    {21, "Printer Error"}, {38, "Printer Error"}, {64, "Printer Error"},  {65, "Printer Error"},
    {25, "Printer Error"}, {33, "Disk Failure"}, {34, "Disk Failure"},    {35, "Disk Failure"},
    {36, "Disk Failure"}, {127, "Port Timeout"}, {0, nullptr}};
const var_enum port_modes[] = {{0, "None"},
                               {64, "Enhanced"},
                               {128, "Standard"},
                               {192, "Standard and Enahanced"},
                               {0, nullptr}};
const var_enum lpd_timeouts[] = {{10, "10 Seconds"}, {30, "30 Seconds"}, {0, nullptr}};
// Combinations are listed as whole values, such as 200 for 128 + 64 + 8, because get_enum compares
// for equality and does not test bits. A combination without an entry, such as 24, comes out as
// "UNKNOWN enum 18".
const var_enum npap_states[] = {{0, "None"},
                                {8, "NPA auto"},
                                {16, "NPA on"},
                                {32, "NPA off"},
                                {64, "NPA active"},
                                {128, "NPA supported"},
                                {72, "NPA active, NPA auto"},
                                {80, "NPA active, NPA on"},
                                {96, "NPA active, NPA off"},
                                {136, "NPA supported, NPA auto"},
                                {144, "NPA supported, NPA on"},
                                {160, "NPA supported, NPA off"},
                                {200, "NPA supported, NPA active, NPA auto"},
                                {208, "NPA supported, NPA active, NPA on"},
                                {224, "NPA supported, NPA active, NPA off"},
                                {0, nullptr}};

const uint8_t RO = VAR_READ_ONLY, RW = VAR_READ_WRITE;

// Outcome of the current exchange: 0 while waiting, 1 when answered, -1 when it failed.
int state = 0;
// The list got_data fills. It is borrowed from the caller of ks_get_vars and set only while that
// call runs.
ks_var_list *get_list = nullptr;
// Holds the result of get_enum, so each call overwrites the text returned by the one before.
char enum_buffer[32];

/* Messages of the variable operations go where the client's messages go. */
FILE *out() { return ks_messages(); }

[[noreturn]] void give_up()
{
    fflush(out());
    exit(-1);
}

// Gives -1 for anything that is not a hex digit, including the terminating zero. The cast to
// unsigned char is needed because toupper is undefined for negative char values.
int hex_value(char c)
{
    c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The value starts zeroed, so bytes that a parser does not set are sent as 0. Callers must have
// checked that row is not negative.
ks_var_node *new_node(int row, uint8_t format)
{
    ks_var_node *n = static_cast<ks_var_node *>(calloc(1, sizeof(ks_var_node)));
    if (!n)
        return nullptr;
    n->row = static_cast<uint32_t>(row);
    n->format = format;
    return n;
}

// Keeps the order of adding, which is also the order of the variables in the command. The list
// owns the node from here on, and free_var_list releases it.
void append(ks_var_list *list, ks_var_node *n)
{
    if (list->last)
        list->last->next = n;
    else
        list->first = n;
    list->last = n;
}

// Stores terminated text and sets the format to 2, replacing the format the caller asked for, so
// readers of the node can tell that the value is now text.
void set_text(ks_var_node *n, const std::string &text)
{
    size_t len = text.size() < VAR_VALUE_SIZE - 1 ? text.size() : VAR_VALUE_SIZE - 1;
    memcpy(n->value, text.data(), len);
    n->value[len] = '\0';
    n->format = 2;
}

/*
 * One value of a read answer into its node by the variable's type.  Only
 * the record's own bytes are used; missing bytes of a fixed-size value
 * read as 0, and texts longer than a node's value are cut.
 */
void store_value(ks_var_node *node, const var_row &row, const unsigned char *bytes, size_t n)
{
    unsigned char fixed[4] = {0, 0, 0, 0};
    memcpy(fixed, bytes, n < 4 ? n : 4);
    char piece[8];
    std::string text;
    switch (row.type) {
    case VAR_HEX: {
        // Bytes beyond the table's length are ignored. For the bytes 08 00 5A, format 2 gives
        // "08005A" and format 7 gives "8.0.90".
        size_t len = n < row.length ? n : row.length;
        if (node->format == 2) {
            for (size_t i = 0; i < len; i++) {
                snprintf(piece, sizeof piece, "%02X", bytes[i]);
                text += piece;
            }
            set_text(node, text);
        } else if (node->format == 7) {
            for (size_t i = 0; i < len; i++) {
                snprintf(piece, sizeof piece, i ? ".%d" : "%d", bytes[i]);
                text += piece;
            }
            set_text(node, text);
        } else {
            // Any other format keeps the raw bytes and is reported as 1. Clearing first removes
            // what an earlier read left behind a shorter answer.
            memset(node->value, 0, sizeof node->value);
            memcpy(node->value, bytes, len);
            node->format = 1;
        }
        break;
    }
    case VAR_BYTE:
        // Formats 3 and 4 leave the byte in binary; any other format gets decimal text, so 0x1E
        // becomes "30".
        if (node->format == 3 || node->format == 4)
            node->value[0] = fixed[0];
        else
            set_text(node, std::to_string(fixed[0]));
        break;
    case VAR_STRING:
        set_text(node, std::string(reinterpret_cast<const char *>(bytes), n));
        break;
    case VAR_ENABLE:
        set_text(node, fixed[0] ? "enable" : "disable");
        break;
    case VAR_IP:
        snprintf(reinterpret_cast<char *>(node->value), sizeof node->value, "%d.%d.%d.%d",
                 fixed[0], fixed[1], fixed[2], fixed[3]);
        node->format = 2;
        break;
    case VAR_ENUM:
        // The shared buffer of get_enum is copied into a string at once, so the next enum value
        // cannot change this node.
        set_text(node, get_enum(fixed[0], row.values));
        break;
    case VAR_WORD: {
        // The wire has the high byte first: 01 2C becomes 300. Formats 5 and 6 receive it as a
        // uint16_t in host order, to be read back with memcpy as it is written here.
        uint16_t v = static_cast<uint16_t>(fixed[0] << 8 | fixed[1]);
        if (node->format == 5 || node->format == 6)
            memcpy(node->value, &v, sizeof v);
        else
            set_text(node, std::to_string(v));
        break;
    }
    default:
        break;
    }
}

/* Wait for the answer of a read or write; the state the callback left. */
int run_vars(const PrinterAddress *adapter, const unsigned char *data, size_t length,
             ks_resp_callback callback)
{
    // Must be cleared before sending: the result of the previous exchange would end the loop at
    // once, and clearing it later could wipe out an answer that had already come in.
    state = 0;
    if (ks_send_vars_adapter(adapter, data, static_cast<uint16_t>(length), callback, nullptr) != 1)
        return 0;
    // The callback changes state from within ks_select. An interrupted call is simply repeated,
    // and any other error ends the wait as a failure. The loop has no time limit of its own.
    while (state == 0)
        if (ks_select(-1, 0, 0) < 0 && errno != EINTR)
            state = -1;
    return state == 1;
}

} // namespace

// Group and index are what goes over the wire, and searches return the first match, so each pair
// must be unique. Indexes may have gaps, as group 0x0A has no 1 or 7, so rows are found by
// searching and not by arithmetic. The last row's null name ends the searches. A row's length must
// agree with its type, because ks_set_vars sends it as the length byte: 4 for VAR_IP, 2 for
// VAR_WORD and 1 for bytes, enables and enums.
const var_row var_table[] = {
    {0x06, 0, "UAA", RO, VAR_HEX, 6, "UAA", nullptr},
    {0x06, 1, "LAA", RW, VAR_HEX, 6, "LAA", nullptr},
    {0x06, 2, "Adapter Type", RO, VAR_ENUM, 1, "adapter_type", adapter_types},
    {0x06, 3, "Network speed", RW, VAR_BYTE, 1, "net_speed", nullptr},
    {0x06, 4, "Job Timeout", RW, VAR_BYTE, 1, "job_timeout", nullptr},
    {0x06, 5, "Part Number", RO, VAR_STRING, 7, "part_number", nullptr},
    {0x06, 6, "EC Number", RO, VAR_STRING, 7, "ec_number", nullptr},
    {0x06, 7, "Revision Level", RO, VAR_HEX, 3, "rev_level", nullptr},
    {0x06, 8, "Connection Message", RW, VAR_BYTE, 1, "connect_msg", nullptr},
    {0x06, 9, "Card Status", RO, VAR_ENUM, 1, "card_status", card_states},
    {0x06, 10, "Contact Name", RW, VAR_STRING, 64, "contact_name", nullptr},
    {0x06, 11, "Contact Location", RW, VAR_STRING, 64, "contact_location", nullptr},
    {0x06, 12, "Ports", RO, VAR_HEX, 16, "ports", nullptr},
    {0x06, 13, "Password", RW, VAR_HEX, 8, "password", nullptr},
    {0x06, 14, "Reset Adapter", RW, VAR_BYTE, 1, "reset", nullptr},
    {0x81, 0, "Port Info", RO, VAR_ENUM, 1, "par1_info", port_infos},
    {0x81, 1, "Printer", RO, VAR_STRING, 37, "par1_type", nullptr},
    {0x81, 2, "Status", RO, VAR_ENUM, 1, "par1_status", port_states},
    {0x81, 3, "Max timeout", RO, VAR_WORD, 2, "par1_max_timeout", nullptr},
    {0x81, 4, "Timeout", RW, VAR_WORD, 2, "par1_timeout", nullptr},
    {0x81, 5, "Supported modes", RO, VAR_ENUM, 1, "par1_supported_modes", port_modes},
    {0x81, 6, "Mode", RW, VAR_ENUM, 1, "par1_mode", port_modes},
    {0x81, 7, "Job info", RW, VAR_HEX, 255, "par1_job_info", nullptr},
    {0x82, 0, "Port Info", RO, VAR_ENUM, 1, "par2_info", port_infos},
    {0x82, 1, "Printer", RO, VAR_STRING, 37, "par2_type", nullptr},
    {0x82, 2, "Status", RO, VAR_ENUM, 1, "par2_status", port_states},
    {0x82, 3, "Max timeout", RO, VAR_WORD, 2, "par2_max_timeout", nullptr},
    {0x82, 4, "Timeout", RW, VAR_WORD, 2, "par2_timeout", nullptr},
    {0x82, 5, "Supported modes", RO, VAR_ENUM, 1, "par2_supported_modes", port_modes},
    {0x82, 6, "Mode", RW, VAR_ENUM, 1, "par2_mode", port_modes},
    {0x82, 7, "Job info", RW, VAR_HEX, 255, "par2_job_info", nullptr},
    {0x07, 0, "CvnLink", RW, VAR_ENABLE, 1, "cvnlink", nullptr},
    {0x07, 1, "CvnLink level", RO, VAR_BYTE, 1, "cvn_level", nullptr},
    {0x07, 2, "CvnLink nickname", RW, VAR_STRING, 25, "nickname", nullptr},
    {0x08, 0, "IPX", RW, VAR_ENABLE, 1, "IPX", nullptr},
    {0x09, 0, "AppleTalk", RW, VAR_ENABLE, 1, "appletalk", nullptr},
    {0x0A, 0, "TCPIP", RW, VAR_ENABLE, 1, "TCPIP", nullptr},
    {0x0A, 2, "Address", RW, VAR_IP, 4, "address ", nullptr},
    {0x0A, 3, "Netmask", RW, VAR_IP, 4, "netmask", nullptr},
    {0x0A, 4, "Gateway", RW, VAR_IP, 4, "gateway", nullptr},
    {0x0A, 5, "BOOTP enable", RW, VAR_ENABLE, 1, "bootp", nullptr},
    {0x0A, 6, "BOOTP server", RO, VAR_IP, 4, "bootp_server", nullptr},
    {0x0A, 8, "LPD timeout", RW, VAR_ENUM, 1, "lpd_timeout", lpd_timeouts},
    {0x0A, 9, "FTP enable", RW, VAR_ENABLE, 1, "ftp", nullptr},
    {0x0A, 10, "SNMP enable", RW, VAR_ENABLE, 1, "snmp", nullptr},
    {0x90, 0, "Ser1 port info", RO, VAR_BYTE, 1, "ser1_info", nullptr},
    {0x0B, 0, "NPAP status for Port 0", RW, VAR_ENUM, 1, "port0_npap", npap_states},
    {0x0B, 1, "NPAP status for Port 1", RW, VAR_ENUM, 1, "port1_npap", npap_states},
    {0x0B, 2, "NPAP status for Port 2", RW, VAR_ENUM, 1, "port2_npap", npap_states},
    {0x0B, 3, "NPAP status for Port 3", RW, VAR_ENUM, 1, "port3_npap", npap_states},
    {0x0B, 4, "NPAP status for Port 4", RW, VAR_ENUM, 1, "port4_npap", npap_states},
    {0x0B, 5, "NPAP status for Port 5", RW, VAR_ENUM, 1, "port5_npap", npap_states},
    {0, 0, nullptr, 0, 0, 0, nullptr, nullptr},
};

// Returns null when memory runs out. The caller owns the list and releases it with free_var_list.
ks_var_list *new_var_list(uint8_t tag)
{
    ks_var_list *l = static_cast<ks_var_list *>(calloc(1, sizeof(ks_var_list)));
    if (l)
        l->tag = tag;
    return l;
}

// Takes the address of the caller's pointer so that it can be cleared, which makes a repeated call
// harmless. A null argument or an empty pointer is accepted.
void free_var_list(ks_var_list **list)
{
    if (!list || !*list)
        return;
    for (ks_var_node *n = (*list)->first; n;) {
        ks_var_node *next = n->next;
        free(n);
        n = next;
    }
    free(*list);
    *list = nullptr;
}

// The match is exact, including case and spaces. A null name gives -1 just as an unknown one does.
int find_var_tag(const char *name)
{
    for (int i = 0; name && var_table[i].name; i++)
        if (strcmp(var_table[i].name, name) == 0)
            return i;
    return -1;
}

int find_var(uint8_t group, uint8_t index)
{
    for (int i = 0; var_table[i].name; i++)
        if (var_table[i].group == group && var_table[i].index == index)
            return i;
    return -1;
}

// Returns the first matching node, so a variable added twice has only its first node filled by
// got_data. A null list simply finds nothing.
ks_var_node *find_var_entry(ks_var_list *list, uint8_t group, uint8_t index)
{
    for (ks_var_node *n = list ? list->first : nullptr; n; n = n->next)
        if (var_table[n->row].group == group && var_table[n->row].index == index)
            return n;
    return nullptr;
}

/* A variable to read, by its row; -1 when there is none. */
static int add_get_row(ks_var_list *list, int row, uint8_t format)
{
    // The searches report an unknown variable as row -1, which is turned away here before anything
    // is allocated.
    if (row < 0 || !list)
        return -1;
    ks_var_node *n = new_node(row, format);
    if (!n)
        return -1;
    append(list, n);
    return 1;
}

int add_get_var(ks_var_list *list, const char *name, uint8_t format)
{
    return add_get_row(list, find_var_tag(name), format);
}

int add_get_var_comp_vid(ks_var_list *list, uint8_t group, uint8_t index, uint8_t format)
{
    return add_get_row(list, find_var(group, index), format);
}

// The result lives in enum_buffer, cut to 31 characters, and lasts until the next call. A null
// table is allowed and makes the value unknown.
char *get_enum(uint8_t value, const var_enum *values)
{
    for (const var_enum *e = values; e && e->text; e++)
        if (e->value == value) {
            snprintf(enum_buffer, sizeof enum_buffer, "%s", e->text);
            return enum_buffer;
        }
    snprintf(enum_buffer, sizeof enum_buffer, "UNKNOWN enum %02X", value);
    return enum_buffer;
}

// Reads 2 * n digits, high half first: "1F" stores 0x10 and then adds 0x0F. The high half is
// assigned rather than or-ed, so the output need not be zeroed beforehand. A text that is too
// short stops at its terminator, which is not a hex digit.
void get_hex(unsigned char *out_bytes, const char *text, int n)
{
    for (int i = 0; i < 2 * n; i++) {
        int v = hex_value(text[i]);
        if (v < 0) {
            fprintf(out(), "Invalid hex digit %c in %s\n", toupper(static_cast<unsigned char>(text[i])),
                    text);
            give_up();
        }
        if (i % 2 == 0)
            out_bytes[i / 2] = static_cast<unsigned char>(v << 4);
        else
            out_bytes[i / 2] |= static_cast<unsigned char>(v);
    }
}

/* Four dot-separated decimal numbers of 0 to 255, nothing else; the text
 * itself is left as it is. */
void get_ip(unsigned char *out_bytes, const char *text)
{
    std::string copy = text ? text : "";
    int part = 0;
    unsigned value = 0;
    int digits = 0;
    // Runs one step past the text so that the terminator closes the fourth number just as a dot
    // closes the others.
    for (size_t i = 0; i <= copy.size(); i++) {
        char c = i < copy.size() ? copy[i] : '\0';
        // At most three digits are gathered, which keeps value at 999 or below. A fourth digit
        // falls through to the check below and is refused, since it is neither a dot nor the end.
        if (c >= '0' && c <= '9' && digits < 3) {
            value = value * 10 + static_cast<unsigned>(c - '0');
            digits++;
            continue;
        }
        bool end = c == '\0';
        // A separator needs at least one digit before it, so "1..2.3" and an empty text fail. The
        // end must come at part 3 and a dot must not, which rejects both "1.2.3" and "1.2.3.4.5".
        if ((c != '.' && !end) || digits == 0 || value > 255 || part > 3 || (end && part != 3) ||
            (!end && part == 3)) {
            fputs("Invalid IP address.\n", out());
            give_up();
        }
        out_bytes[part++] = static_cast<unsigned char>(value);
        value = 0;
        digits = 0;
    }
}

int add_set_var(ks_var_list *list, const char *name, const char *value)
{
    int row_at = find_var_tag(name);
    if (row_at < 0 || !list)
        return -1;
    const var_row &row = var_table[row_at];
    const char *text = value ? value : "";
    ks_var_node *n = new_node(row_at, 0);
    if (!n)
        return -1;
    switch (row.type) {
    case VAR_HEX:
    case VAR_ENUM: {
        // An enum is given as two hex digits, not by its text: "1E" selects the 30 second LPD
        // timeout. The digit count must match exactly, so the six-byte LAA needs 12 digits.
        int bytes = row.type == VAR_HEX ? row.length : 1;
        if (strlen(text) != static_cast<size_t>(2 * bytes)) {
            fputs("Invalid hex number.\n", out());
            give_up();
        }
        get_hex(n->value, text, bytes);
        if (row.type == VAR_ENUM) {
            bool known = false;
            // Only values listed in the row's table may be sent; for the LPD timeout "0A" passes,
            // while "14" ends the process.
            for (const var_enum *e = row.values; e && e->text; e++)
                known = known || e->value == n->value[0];
            if (!known) {
                fprintf(out(), "Unknown enum value %02X for tag %s\n", n->value[0], row.name);
                give_up();
            }
        }
        break;
    }
    case VAR_BYTE:
        n->value[0] = static_cast<unsigned char>(atoi(text));
        break;
    case VAR_STRING:
        // Cut here only to the node's size; ks_set_vars cuts again to the length in the table.
        snprintf(reinterpret_cast<char *>(n->value), sizeof n->value, "%s", text);
        break;
    case VAR_ENABLE:
        if (strcmp(text, "enable") == 0) {
            n->value[0] = 1;
        } else if (strcmp(text, "disable") == 0) {
            n->value[0] = 0;
        } else {
            fprintf(out(), "Tag %s is of type ENABLE.\n", row.name);
            fputs("Use enable or disable, to enable or disable the variable.\n", out());
            give_up();
        }
        break;
    case VAR_IP:
        get_ip(n->value, text);
        break;
    case VAR_WORD: {
        uint16_t v = static_cast<uint16_t>(atoi(text));
        // Kept in host order, the same form that formats 5 and 6 use for reading; ks_set_vars puts
        // it into wire order.
        memcpy(n->value, &v, sizeof v);
        break;
    }
    default:
        break;
    }
    // The node joins the list only once its value has been parsed, so the list never holds a
    // half-built entry.
    append(list, n);
    return 1;
}

/* The read command: 0, then the group and index of every variable. */
int ks_get_vars(const PrinterAddress *adapter, ks_var_list *list)
{
    unsigned char data[VAR_DATA_SIZE];
    size_t len = 0;
    data[len++] = 0;
    for (ks_var_node *n = list ? list->first : nullptr; n; n = n->next) {
        // A list too long for one command is refused as a whole: 0 is returned and nothing is
        // sent.
        if (len + 2 > sizeof data)
            return 0;
        data[len++] = var_table[n->row].group;
        data[len++] = var_table[n->row].index;
    }
    // The callback is registered with a null argument, so got_data can reach the list only through
    // this pointer, which has to be set before sending. A result of 1 means that an answer came,
    // not that every variable was in it; nodes left out of the answer are not touched.
    get_list = list;
    int r = run_vars(adapter, data, len, got_data);
    get_list = nullptr;
    return r;
}

/* The write command: 1, then group, index, length and value of each. */
int ks_set_vars(const PrinterAddress *adapter, ks_var_list *list)
{
    unsigned char data[VAR_DATA_SIZE];
    size_t len = 0;
    data[len++] = 1;
    for (ks_var_node *n = list ? list->first : nullptr; n; n = n->next) {
        const var_row &row = var_table[n->row];
        // The number of value bytes follows from the type, and must equal the row.length written
        // below as the length byte.
        size_t size = row.type == VAR_HEX || row.type == VAR_STRING ? row.length
                      : row.type == VAR_IP                         ? 4
                      : row.type == VAR_WORD                       ? 2
                                                                   : 1;
        if (len + 3 + size > sizeof data)
            return 0; /* does not fit one command */
        data[len++] = row.group;
        data[len++] = row.index;
        data[len++] = row.length;
        unsigned char *v = data + len;
        if (row.type == VAR_STRING) {
            memset(v, 0, size);
            // Searching only size - 1 bytes keeps at least one zero at the end of the field: the
            // 25-byte nickname carries up to 24 characters, and the rest is zero padding.
            size_t text = strnlen(reinterpret_cast<const char *>(n->value), size - 1);
            memcpy(v, n->value, text);
        } else if (row.type == VAR_WORD) {
            uint16_t w;
            memcpy(&w, n->value, sizeof w);
            // High byte first whatever the host's byte order, so 300 is sent as 01 2C.
            v[0] = static_cast<unsigned char>(w >> 8);
            v[1] = static_cast<unsigned char>(w);
        } else {
            memcpy(v, n->value, size);
        }
        len += size;
    }
    return run_vars(adapter, data, len, got_set_data);
}

// Splits a raw answer into records of group, index, length and value, and stores each in the
// matching node of get_list. The values lie inside the reply, so store_value copies them into the
// nodes. Setting state lets run_vars leave its loop once this returns.
void got_data(ks_response *response, void *)
{
    state = 1;
    if (!response || response->kind != KS_RESP_RAW) {
        state = -1;
        return;
    }
    const unsigned char *data = response->data;
    size_t length = response->data_length;
    // Records start after the first byte. A record 07 00 01 01 at offset 1 has one value byte and
    // moves the offset to 5.
    size_t at = 1;
    while (data && at + 3 <= length) {
        uint8_t group = data[at], index = data[at + 1];
        size_t n = data[at + 2];
        if (at + 3 + n > length)
            break; /* a record that runs past the answer */
        const unsigned char *bytes = data + at + 3;
        // Advanced before the lookup, so the continue for an unknown variable goes on to the next
        // record instead of repeating this one.
        at += 3 + n;
        ks_var_node *node = find_var_entry(get_list, group, index);
        if (!node) {
            fprintf(out(), "Unknown var (%d,%d)\n", group, index);
            continue;
        }
        const var_row &row = var_table[node->row];
        node->label = row.label;
        store_value(node, row, bytes, n);
    }
}

// Less strict than got_data: any response that is not an error counts as success, since a write
// has no values to decode.
void got_set_data(ks_response *response, void *)
{
    state = 1;
    if (!response || response->kind == KS_RESP_ERROR)
        state = -1;
}

// Prints 16 bytes to a line, and adds the character column only when with_chars is exactly 1. A
// count of zero or less still prints one empty line.
void print_data(const unsigned char *bytes, int count, int with_chars)
{
    FILE *f = out();
    if (count <= 0) {
        fputs("\n", f);
        return;
    }
    for (int off = 0; off < count; off += 16) {
        int n = count - off < 16 ? count - off : 16;
        for (int i = 0; i < n; i++)
            fprintf(f, "%02x ", bytes[off + i]);
        if (with_chars == 1) {
            // Each missing byte is replaced by three spaces, the width of a printed one, so the
            // characters of a short last line stay aligned; 5 bytes need 11 such gaps.
            for (int i = n; i < 16; i++)
                fputs("   ", f);
            fputs("\t", f);
            for (int i = 0; i < n; i++) {
                unsigned char c = bytes[off + i];
                fputc(c >= 32 && c <= 127 ? c : '.', f);
            }
        }
        fputs("\n", f);
    }
}
