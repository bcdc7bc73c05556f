/*
 * Identification probes: the adapter GET decides between the printer-name
 * GET, the Dell GET and the NPA conversation; every found port is written
 * out and recorded, and the probe gives its slot back once at its end.
 */
#include "discovery/probe.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netdb.h>

#include <string>
#include <vector>

#include "common/common.h"
#include "discovery/mib_print.h"
#include "discovery/printers.h"
#include "discovery/search_list.h"
#include "discovery/settings.h"

namespace {

// Both prefixes end in a dot, so a literal placed right after one continues the same object name.
#define CORVANE ".iso.org.dod.internet.private.enterprises.corvane."
#define DELL ".iso.org.dod.internet.private.enterprises.674.10898.100."

// The order is fixed: classify_adapter picks the answers by position as port count, option value,
// model number and card text.
const char *const adapter_vars[] = {
    CORVANE "adapter.cvnhdwr.cvnhdwrNumPorts.0",
    CORVANE "adapter.opsys.15.0",
    CORVANE "adapter.opsys.14.0",
    CORVANE "adapter.opsys.opsysCardEC.0",
};
const char printer_name_var[] =
    CORVANE "printer.prtgen.prtgenInfoTable.prtgenInfoEntry.prtgenPrinterName.1";
// The model name has to stay first, since dell_model_cb records the first value of the reply as
// the model.
const char *const dell_vars[] = {
    DELL "2.1.2.1.2.1", DELL "1.6.1.0", DELL "1.1.15.0", DELL "1.1.14.0", DELL "1.1.11.0",
};
const char hp_status_var[] = ".iso.org.dod.internet.private.enterprises.hp.nm.hp_system."
                             "net_peripheral.net_printer.generalDeviceStatus.gdStatusId.0";
const char sysdescr_var[] = ".iso.org.dod.internet.mgmt.mib-2.system.sysDescr.0";

struct model_pattern {
    const char *text;
    int row;
};
// Searched for as substrings of what sprint_value prints for the model number, so digits, case and
// spacing must match that output exactly. The first hit decides the row.
const model_pattern option_set_patterns[] = {
    {"35 00 31 00 30 00 30 00 63", 23},
    {"35 00 31 00 36 00 30 00 63", 24},
};
const model_pattern option_clear_patterns[] = {
    {"4D 00 39 00 31 00 36 00 30", 25}, {"4D 00 39 00 31 00 33 00 30", 26},
    {"4D 00 39 00 31 00 34 00 30", 27}, {"4D 00 39 00 31 00 31 00 30", 28},
    {"4D 00 33 00 32 00 31 00 32 00 63", 29},
};
const char card_talvern[] = "774102C";
const char card_k1[] = "TV_K1_1";

const size_t model_text_max = 256;   /* model, description and card texts */
const size_t npa_model_max = 264;    /* model data of an indexed reply */
const size_t npa_query_max = 20;     /* the port-status query */
const unsigned char npa_port_byte = 0x29;
const unsigned char npa_command = 0xE0;
const unsigned char sub_vars = 0xD7;
const unsigned char sub_indexed = 0xD9;
const char unknown_printer[] = "Unknown Printer";

netsnmp_variable_list *request_of(const char *const *names, size_t n)
{
    netsnmp_variable_list *list = nullptr;
    for (size_t i = 0; i < n; i++)
        snmp_add_get_var_string(&list, names[i]);
    return list;
}

netsnmp_variable_list *nth(netsnmp_variable_list *vars, int n)
{
    // A list shorter than n gives null, which the checks in classify_adapter treat as a missing
    // value.
    for (; vars && n > 0; n--)
        vars = vars->next_variable;
    return vars;
}

bool is_text(const netsnmp_variable_list *v)
{
    return v && v->type == ASN_OCTET_STR && v->val.string;
}

/* An octet string as text, cut at its first NUL and at `max` bytes. */
std::string value_text(const netsnmp_variable_list *v, size_t max = model_text_max)
{
    if (!is_text(v))
        return "";
    // The octets of an SNMP string need not end in a NUL, so the length is capped first and
    // strnlen stays within it.
    size_t n = v->val_len < max ? v->val_len : max;
    const char *p = reinterpret_cast<const char *>(v->val.string);
    return std::string(p, strnlen(p, n));
}

bool is_number(const netsnmp_variable_list *v)
{
    // The type is checked as well because val is a union: only for these types does val.integer
    // point at a number.
    return v && v->val.integer &&
           (v->type == ASN_INTEGER || v->type == ASN_GAUGE || v->type == ASN_COUNTER ||
            v->type == ASN_UINTEGER);
}

/* A value rendered as the classification reads it: its first 256 characters. */
std::string rendering(const netsnmp_variable_list *v)
{
    // A pattern that starts or runs past the cut is not found, so the limit affects classification
    // as well as size.
    std::string r = sprint_value(v->name, v->name_length, v);
    if (r.size() > model_text_max)
        r.resize(model_text_max);
    return r;
}

/*
 * The name of an address, or the address itself.  A resolver that finds
 * no descriptor for its files or socket fails as one that knows no name:
 * that the name was not looked up at all is said.
 */
std::string host_name_of(const char *ip)
{
    struct in_addr a;
    if (ignore_name_resolution || dotted_to_addr(ip, &a) != 0)
        return ip;
    errno = 0;
    struct hostent *h = gethostbyaddr(&a, sizeof a, AF_INET);
    if (!h || !h->h_name) {
        if (errno == EMFILE || errno == ENFILE)
            fprintf(stderr, "The name of %s was not looked up: no file descriptor was free.\n", ip);
        return ip;
    }
    return h->h_name;
}

const char *session_peer(netsnmp_session *s)
{
    return s && s->peername ? s->peername : "";
}

/* End an NPA probe: its state goes, its slot comes back. */
void npa_probe_end(npa_probe_state *st)
{
    // release_slot may start the next probe before it returns. The state is freed first, and a
    // callback must not touch st after this call.
    free(st);
    release_slot();
}

void npa_probe_send(npa_probe_state *st, unsigned char sub, const unsigned char *data, int len,
                    npa_callback next)
{
    // The state goes along as the callback argument; each step gets it back from session->argument
    // and either sends the next query or ends the probe.
    npa_send(&st->peer, npa_port_byte, 1, npa_command, sub, data, len, 1, next, st);
}

/* The adapter row of an NPA adapter's hardware code. */
int hardware_row(unsigned code)
{
    // The result is stored in st->code, so later steps compare row numbers and not raw hardware
    // codes. For example 0x83 becomes 1, 0x105 falls in the last range and becomes 22, and an
    // unlisted code such as 3 becomes 0.
    switch (code) {
    case 0: return 7;
    case 1: return 16;
    case 2: return 15;
    case 0x80:
    case 0x81: return 9;
    case 0x82: return 2;
    case 0x83: return 1;
    case 0x86: return 30;
    case 0x87: return 31;
    case 0x100: return 21;
    default: return code >= 0x101 && code <= 0x17F ? 22 : 0;
    }
}

/* The adapter row from the code, the port count and the type-1 ports. */
int npa_adapter_row(const npa_probe_state *st)
{
    // 0xFFFF is the mark npa_probe_adapter_cb sets when the adapter gave no hardware code; then
    // the port count alone decides.
    if (st->code == 0xFFFF)
        return st->ports == 1 || st->ports == 2 ? 3 : (st->ports == 3 ? 4 : 0);
    // st->code is already a row from hardware_row here. Hardware code 0x83 gives 1, which with one
    // port and a type-1 entry becomes row 17, and with three ports row 18. Two and four ports
    // ignore the code, and combinations not listed give row 0.
    switch (st->ports) {
    case 1:
        if (st->type1 >= 1) {
            switch (st->code) {
            case 1: return 17;
            case 2: return 19;
            case 8:
            case 9: return 8;
            case 30: return 30;
            default: return 0;
            }
        }
        switch (st->code) {
        case 7: case 15: case 16: case 21: case 22: case 30: return st->code;
        default: return 0;
        }
    case 2: return 9;
    case 3: return st->code == 1 ? 18 : (st->code == 2 ? 20 : (st->code == 9 ? 10 : 0));
    case 4: return 31;
    default: return 0;
    }
}

bool npa_failed(unsigned char status, bool step2)
{
    // Status 0x84 passes only when step2 is true, as in the adapter step, where it can mean an
    // adapter without a hardware code. In the later steps it ends the probe.
    return status == NPA_TIMEOUT || status == NPA_CONNECT_TIMEOUT || status == 0x80 ||
           status == 0x88 || (!step2 && status == 0x84);
}

/* The joined reply of a session, bounded. */
struct npa_reply {
    const unsigned char *p;
    int n;
    // Out-of-range reads give -1, which no byte can equal, so single comparisons need no length
    // check. Code that shifts or adds the result must check the range first.
    int at(int i) const { return i >= 0 && i < n ? p[i] : -1; }
};

npa_reply reply_of(const npa_session *s)
{
    if (!s->data || !s->data->data || s->data->length <= 0)
        return npa_reply{nullptr, 0};
    // The bytes are borrowed from the session, not copied, so the view must not outlive the
    // session's data.
    return npa_reply{s->data->data, s->data->length};
}

std::string bytes_text(const unsigned char *p, size_t n, size_t max)
{
    if (n > max)
        n = max;
    const char *c = reinterpret_cast<const char *>(p);
    return std::string(c, strnlen(c, n));
}

/* Items of an indexed reply: the model of each port item. */
void read_indexed(const npa_probe_state *st, const npa_reply &r, int row)
{
    // Reading starts after the first byte. Each item is an id, a kind, a port, a two-byte length
    // with the high byte first, then the data. With 06 4B 01 00 04 the port is 1, four data bytes
    // follow and the next item starts nine bytes on. Even an empty item moves the index by five,
    // so the loop ends.
    int i = 1;
    while (i + 5 <= r.n) {
        int id = r.at(i), kind = r.at(i + 1), port = r.at(i + 2);
        int len = r.at(i + 3) << 8 | r.at(i + 4);
        int data = i + 5;
        if (data + len > r.n)
            break; /* an item that runs past the reply ends the reading */
        // The query asks for kinds 0x4C and 0x4B, and only 0x4B, the letter K, names a model;
        // other items are stepped over. Data shorter than two bytes counts as no model and is
        // recorded only when status is to be ignored.
        if (id == 6 && kind == 'K') {
            if (len >= 2)
                record_printer(st->host, port, row,
                               bytes_text(r.p + data, static_cast<size_t>(len), npa_model_max).c_str());
            else if (ena_status_ignore)
                record_printer(st->host, port, row, "");
        }
        i = data + len;
    }
}

/* Port records of a variable reply: the state and printer name of each port. */
void read_port_records(const npa_probe_state *st, const npa_reply &r, int row)
{
    // A record holds an id, a byte not read here, a field length, the field with the status as its
    // first byte, two skipped bytes, a name length and the name. From index 1 with a field length
    // of 1, the status is at 4, the name length at 7 and the name at 8; a five-byte name puts the
    // next record at 13.
    int i = 1;
    while (i + 3 <= r.n) {
        int id = r.at(i);
        int field = r.at(i + 2);
        int status_at = i + 3;
        if (field < 1 || status_at + field > r.n)
            break; /* a field length past the reply ends the reading */
        int status = r.at(status_at);
        int name_len_at = status_at + field + 2;
        std::string name;
        // The default ends the loop after this record: without a complete name there is no known
        // start for another one.
        int next = r.n;
        if (name_len_at < r.n) {
            int nlen = r.at(name_len_at);
            if (name_len_at + 1 + nlen <= r.n) {
                name = bytes_text(r.p + name_len_at + 1, static_cast<size_t>(nlen), model_text_max);
                next = name_len_at + 1 + nlen;
            }
        }
        /* A name that runs past the reply is not copied: the port gets an empty one. */
        if (ena_status_ignore && id != 0x11)
            status = 0;
        // A port with status 1 is not recorded. Ignoring status has already turned it into 0
        // above, except for id 0x11, whose status still counts.
        if (status != 1) {
            int port;
            // These ids mirror those npa_probe_ports_cb puts in its query. Id 0x91 maps to port 0
            // and is passed over, while an unknown id ends the reading; ports recorded before it
            // stay.
            switch (id) {
            case 0x10: case 0x11: case 0x80: case 0x81: port = 1; break;
            case 0x82: port = 2; break;
            case 0x91: port = 0; break;
            default: return;
            }
            if (port)
                record_printer(st->host, port, row, name.c_str());
        }
        i = next;
    }
}

} // namespace

// Starts the chain for one address. The scheduler takes -1 as a probe that did not start and
// counts a slot for other results, so from then on each path must end in exactly one release_slot.
int probe(const char *host)
{
    netsnmp_variable_list *list = request_of(adapter_vars, 4);
    return snmp_get(host, list, classify_adapter, 0, 0, 0, 0);
}

int classify_adapter(int status, netsnmp_session *session, netsnmp_variable_list *vars,
                     probe_callback_record *)
{
    if (status == 2) {
        probe_dell(session);
        return 1;
    }
    if (status != 0) {
        release_slot();
        return 2;
    }
    netsnmp_variable_list *ports = nth(vars, 0), *option = nth(vars, 1), *model = nth(vars, 2),
                          *card = nth(vars, 3);
    if (!ports || ports->val_len < 1 || !option || option->val_len == 0 || !model ||
        model->val_len == 0) {
        release_slot();
        return 2;
    }
    /* A port count of another type is no count, but the adapter is still classified. */
    int port_count = is_number(ports) ? static_cast<int>(*ports->val.integer) : 0;
    std::string opt = rendering(option);
    bool option_bit = opt.size() > 10 && strchr("4567CDEF", opt[10]) && opt[10] != '\0';
    std::string number = rendering(model);

    if (option_bit) {
        int row = INTERNAL_ETHERNET_ROW;
        for (const model_pattern &p : option_set_patterns)
            if (number.find(p.text) != std::string::npos) {
                row = p.row;
                break;
            }
        probe_corvane_ina(session, row);
        return 1;
    }
    for (const model_pattern &p : option_clear_patterns)
        if (number.find(p.text) != std::string::npos) {
            probe_corvane_ina(session, p.row);
            return 1;
        }
    if (!is_text(card) || card->val_len == 0) {
        release_slot();
        return 2;
    }
    std::string id = value_text(card);
    if (id == card_talvern) {
        probe_corvane_ina(session, ROW_TALVERN);
        return 1;
    }
    if (id == card_k1) {
        probe_corvane_ina(session, ROW_TALVERN_K1);
        return 1;
    }
    npa_probe_start(session_peer(session), port_count, nullptr);
    return 2;
}

int probe_corvane_ina(netsnmp_session *session, int row)
{
    const char *names[] = {printer_name_var};
    // The row travels with the request and comes back to model_name_cb as record->a1.
    return snmp_gets(session, request_of(names, 1), model_name_cb, row, 0, 0, 0);
}

int probe_dell(netsnmp_session *session)
{
    return snmp_gets(session, request_of(dell_vars, 5), dell_model_cb, 0, 0, 0, 0);
}

int probe_ups(netsnmp_session *session)
{
    const char *names[] = {sysdescr_var};
    return snmp_gets(session, request_of(names, 1), sysdescr_cb, 0, 0, 0, 0);
}

int probe_hp(netsnmp_session *session)
{
    const char *names[] = {hp_status_var};
    return snmp_gets(session, request_of(names, 1), hp_status_cb, 0, 0, 0, 0);
}

int model_name_cb(int status, netsnmp_session *session, netsnmp_variable_list *vars,
                  probe_callback_record *record)
{
    // A failed name GET records nothing, even though the adapter was recognised; the slot is
    // released either way.
    if (status == 0)
        record_printer(session_peer(session), 1, static_cast<int>(record->a1),
                       value_text(vars).c_str());
    release_slot();
    return 2;
}

int dell_model_cb(int status, netsnmp_session *session, netsnmp_variable_list *vars,
                  probe_callback_record *)
{
    if (status == 0)
        record_printer(session_peer(session), 1, ROW_DELL, value_text(vars).c_str());
    release_slot();
    return 2;
}

int sysdescr_cb(int status, netsnmp_session *session, netsnmp_variable_list *vars,
                probe_callback_record *)
{
    if (status != 0) {
        release_slot();
        return 2;
    }
    std::string d = value_text(vars);
    const char *peer = session_peer(session);
    auto has = [&d](const char *t) { return d.find(t) != std::string::npos; };
    // Tested first, because a JetDirect needs a second GET for its model. That path leaves with
    // the slot still held, and hp_status_cb releases it.
    if (has("JETDIRECT")) {
        probe_hp(session);
        return 1;
    }
    if (has("Xerox") && has("DocuPrint")) {
        record_printer(peer, 1, 13, d.c_str());
    } else if (has("KYOCERA") || has("Kyocera")) {
        record_printer(peer, 1, 14, d.c_str());
    } else if (has("Qel")) {
        // A description with the first word but neither of these conditions is not recorded, and
        // the Tektronix test after it is not tried.
        if ((has("Network") && has("Printer")) || has("Lumora"))
            record_printer(peer, 1, 11, d.c_str());
    } else if (has("Tektronix") && has("Phaser")) {
        size_t at = d.find("Phaser");
        // The search starts at "Phaser", so earlier commas are kept: "Tektronix Inc., Phaser 840,
        // v1" gives "Tektronix Inc., Phaser 840". Without a later comma the whole text is used.
        size_t comma = d.find(',', at);
        record_printer(peer, 1, 12, d.substr(0, comma).c_str());
    }
    release_slot();
    return 2;
}

int hp_status_cb(int status, netsnmp_session *session, netsnmp_variable_list *vars,
                 probe_callback_record *)
{
    if (status == 0) {
        std::string s = value_text(vars);
        std::string model = unknown_printer;
        size_t at = s.find("MODEL:");
        if (at != std::string::npos) {
            // Six is the length of "MODEL:". From "ID:X;MODEL:LJ 4;CLS:P" the model is "LJ 4";
            // without a semicolon it runs to the end, and without the key it stays the unknown
            // name.
            at += 6;
            size_t end = s.find(';', at);
            model = s.substr(at, end == std::string::npos ? std::string::npos : end - at);
        }
        record_printer(session_peer(session), 1, 5, model.c_str());
    }
    release_slot();
    return 2;
}

void record_printer(const char *ip, int port, int row, const char *model)
{
    /* The file names a port by one character: a port without one would break its line. */
    if (!printer_port_writable(port, KSprint)) {
        if ((debug & NPA_FLOW_TRACE) && debug_file)
            fprintf(debug_file, "| Port %d of %s has no port character: not recorded\n", port, ip);
        return;
    }
    if (row < 0 || row >= NUM_ADAPTER_STRINGS)
        row = 0;
    std::string host = host_name_of(ip);
    std::string m = model ? model : "";
    const char *adapter = adapter_string[row];
    /* These lines give the port as a number; only the final file has its character. */
    std::string number = std::to_string(port);
    if (db) {
        if (KSprint)
            fprintf(db, "%d", 0);
        else
            printer_write_normal(db, ip, number.c_str(), community_name, set_community_name,
                                 adapter, host.c_str(), m.c_str());
        fflush(db);
    }
    if (KSprint && m.empty())
        m = unknown_printer;
    std::string column = adapter_column(adapter, m.c_str());
    if (KSprint)
        printer_write_colon(stdout, host.c_str(), ip, m.c_str(), column.c_str(), number.c_str(),
                            adapter_class(adapter));
    else
        printer_write_normal(stdout, ip, number.c_str(), community_name, set_community_name,
                             column.c_str(), host.c_str(), m.c_str());
    fflush(stdout);
    add_printer(ip, port, community_name, set_community_name, row, host.c_str(), m.c_str());
}

void npa_probe_start(const char *host, int ports, npa_probe_state *)
{
    struct in_addr a;
    // The host must be a dotted address, as no name is looked up here. On failure no state exists
    // yet, so only the slot is given back.
    if (!host || dotted_to_addr(host, &a) != 0) {
        release_slot();
        return;
    }
    auto *st = static_cast<npa_probe_state *>(ks_calloc(1, sizeof(npa_probe_state)));
    st->peer.sin_family = AF_INET;
    st->peer.sin_port = htons(NPA_PORT);
    st->peer.sin_addr = a;
    st->ports = ports;
    snprintf(st->host, sizeof st->host, "%s", host);
    static const unsigned char query[] = {0x00, 0x06, 0x15};
    npa_probe_send(st, sub_vars, query, sizeof query, npa_probe_adapter_cb);
}

void npa_probe_adapter_cb(npa_session *session)
{
    auto *st = static_cast<npa_probe_state *>(session->argument);
    if (npa_failed(session->status, true)) {
        npa_probe_end(st);
        return;
    }
    npa_reply r = reply_of(session);
    // A reply of exactly four bytes, or status 0x84, with 4 in its last or fourth byte means no
    // hardware code. Otherwise bytes 4 and 5 hold it, high byte first: 01 00 is 0x100 and gives
    // row 21.
    if (r.at(3) == 4 && (session->status == 0x84 || r.n == 4)) {
        st->code = 0xFFFF;
    } else if (r.n >= 6) {
        st->code = hardware_row(static_cast<unsigned>(r.at(4) << 8 | r.at(5)));
    } else {
        npa_probe_end(st); /* too short to hold a hardware code */
        return;
    }
    static const unsigned char query[] = {0x00, 0x06, 0x0C};
    npa_probe_send(st, sub_vars, query, sizeof query, npa_probe_ports_cb);
}

void npa_probe_ports_cb(npa_session *session)
{
    auto *st = static_cast<npa_probe_state *>(session->argument);
    if (npa_failed(session->status, false)) {
        npa_probe_end(st);
        return;
    }
    npa_reply r = reply_of(session);
    st->type0 = st->type1 = st->type2 = st->type5 = 0;
    std::vector<unsigned char> q = {0x00};
    unsigned char sub = sub_vars;
    /* Entries that would not fit the query are left out of it. */
    auto append = [&q](std::initializer_list<unsigned char> entry) {
        // The limit includes the leading zero byte: four entries of four bytes make 17, and a
        // fifth would make 21 and is dropped.
        if (q.size() + entry.size() <= npa_query_max)
            q.insert(q.end(), entry);
    };
    // Types sit at every second byte from index 4, and both bytes of a pair must be present. A
    // reply of eight bytes therefore yields two slots.
    for (int slot = 0; slot < 8 && 4 + 2 * slot + 1 < r.n; slot++) {
        int type = r.at(4 + 2 * slot);
        if (type == 0xFF)
            continue;
        switch (type) {
        case 0:
            if (++st->type0 == 1)
                append({0x91, 0x02, 0x91, 0x01});
            break;
        case 1:
            // For row 30 the counter is not raised, so the id stays 0x80. Otherwise the first two
            // entries get 0x81 and 0x82, which read_port_records maps to ports 1 and 2; further
            // ones are counted but not queried.
            if (st->code == 30) {
                unsigned char b = static_cast<unsigned char>(0x80 + st->type1);
                append({b, 0x03, b, 0x01});
            } else if (++st->type1 < 3) {
                unsigned char b = static_cast<unsigned char>(0x80 + st->type1);
                append({b, 0x02, b, 0x01});
            }
            break;
        case 2:
            st->type2++;
            append({0x10, 0x03, 0x10, 0x02});
            break;
        case 5:
            if (++st->type5 == 1) {
                // One type-5 entry switches the whole query to the indexed form, and
                // npa_probe_status_cb picks the matching reader by that subcommand.
                sub = sub_indexed;
                append({0x06, 0x4C, 0xFF, 0x06, 0x4B, 0xFF});
            }
            break;
        default:
            // An unknown type ends the probe before a status query, so no port of this adapter is
            // recorded.
            npa_probe_end(st);
            return;
        }
    }
    npa_probe_send(st, sub, q.data(), static_cast<int>(q.size()), npa_probe_status_cb);
}

void npa_probe_status_cb(npa_session *session)
{
    auto *st = static_cast<npa_probe_state *>(session->argument);
    if (npa_failed(session->status, false)) {
        npa_probe_end(st);
        return;
    }
    // Worked out only now because it needs the type-1 count from the previous step; the one row
    // serves every port in the reply.
    int row = npa_adapter_row(st);
    npa_reply r = reply_of(session);
    if (session->subcommand == sub_indexed)
        read_indexed(st, r, row);
    else if (session->subcommand == sub_vars)
        read_port_records(st, r, row);
    npa_probe_end(st);
}
