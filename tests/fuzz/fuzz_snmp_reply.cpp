/*
 * SNMP replies of any variables (any types, lengths, counts, names inside
 * and outside the asked subtrees), delivered to the probe callbacks through
 * the request layer's entry against the sample MIB; an adapter handed on to
 * NPA names a port of any number.  Whatever arrives, the probe gives its
 * slot back exactly once, and the lines and records pass the oracle of
 * found_lines.h.
 */
#include <arpa/inet.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include "builders/mib_builder.h"
#include "common/common.h"
#include "discovery/discovery.h"
#include "found_lines.h"
#include "npa_clock.h"

namespace {

#define CORVANE ".iso.org.dod.internet.private.enterprises.corvane."
#define DELL ".iso.org.dod.internet.private.enterprises.674.10898.100."

/* The objects the probes ask for. */
const char *const asked_names[] = {
    CORVANE "adapter.cvnhdwr.cvnhdwrNumPorts.0",
    CORVANE "adapter.opsys.15.0",
    CORVANE "adapter.opsys.14.0",
    CORVANE "adapter.opsys.opsysCardEC.0",
    CORVANE "printer.prtgen.prtgenInfoTable.prtgenInfoEntry.prtgenPrinterName.1",
    DELL "2.1.2.1.2.1",
    DELL "1.6.1.0",
    DELL "1.1.15.0",
    DELL "1.1.14.0",
    DELL "1.1.11.0",
    ".iso.org.dod.internet.mgmt.mib-2.system.sysDescr.0",
};
const size_t num_asked = sizeof asked_names / sizeof asked_names[0];
std::vector<std::vector<oid>> asked_oids;

const probe_callback callbacks[] = {classify_adapter, model_name_cb, dell_model_cb, sysdescr_cb,
                                    hp_status_cb};
const char *const peers[] = {"127.0.0.9", "10.0.0.5", "10.0.1.5", "192.168.1.100"};
const u_char types[] = {ASN_INTEGER,   ASN_OCTET_STR, ASN_NULL,      ASN_OBJECT_ID, ASN_IPADDRESS,
                        ASN_COUNTER,   ASN_GAUGE,     ASN_TIMETICKS, ASN_OPAQUE,    ASN_COUNTER64,
                        ASN_UINTEGER,  ASN_BIT_STR,   ASN_NSAP,      SNMP_NOSUCHOBJECT,
                        SNMP_NOSUCHINSTANCE, SNMP_ENDOFMIBVIEW};


struct reader {
    const uint8_t *p;
    size_t n;
    int byte()
    {
        if (n == 0)
            return 0;
        n--;
        return *p++;
    }
    std::string bytes(size_t len)
    {
        if (len > n)
            len = n;
        std::string s(reinterpret_cast<const char *>(p), len);
        p += len;
        n -= len;
        return s;
    }
};

/* A variable's name: an asked one, cut or lengthened, or any identifier. */
std::vector<oid> name_of(reader &in)
{
    int how = in.byte();
    std::vector<oid> name;
    if ((how & 0x80) == 0) {
        name = asked_oids[static_cast<size_t>(how & 0x0F) % num_asked];
        size_t cut = static_cast<size_t>(how >> 4 & 0x03);
        name.resize(name.size() > cut ? name.size() - cut : 0);
    }
    /* Further arcs: a byte of input says how many only where bit 0x40 asks for them. */
    int extra = 0;
    if (how & 0x80)
        extra = 1 + (how & 0x1F);
    else if (how & 0x40)
        extra = 1 + in.byte() % 3;
    for (int i = 0; i < extra; i++) {
        int b = in.byte();
        name.push_back(b < 0xF0 ? static_cast<oid>(b) : static_cast<oid>(0xFFFFFF00u) + b);
    }
    if (name.size() > MAX_OID_LEN)
        name.resize(MAX_OID_LEN);
    return name;
}

/*
 * Append one variable of a type the library knows (it makes no variable
 * of another type, and drops a reply that holds one).
 */
void add_variable(reader &in, netsnmp_variable_list **list)
{
    std::vector<oid> name = name_of(in);
    int t = in.byte();
    u_char type = types[static_cast<size_t>(t) % (sizeof types)];
    size_t len = static_cast<size_t>(in.byte());
    std::string value;
    switch (type) {
    case ASN_INTEGER:
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
    case ASN_UINTEGER: {
        static const size_t sizes[] = {sizeof(long), sizeof(int), sizeof(short), sizeof(char)};
        value = in.bytes(sizes[len % 4]);
        value.resize(sizes[len % 4], '\0');
        break;
    }
    case ASN_COUNTER64:
        value = in.bytes(sizeof(struct counter64));
        value.resize(sizeof(struct counter64), '\0');
        break;
    case ASN_OBJECT_ID:
        value = in.bytes((len % (MAX_OID_LEN + 1)) * sizeof(oid));
        value.resize(value.size() / sizeof(oid) * sizeof(oid));
        break;
    case ASN_NULL:
        break;
    default:
        value = in.bytes(len == 255 ? 300 + static_cast<size_t>(in.byte()) * 4 : len);
    }
    snmp_varlist_add_variable(list, name.data(), name.size(), type,
                              value.empty() ? nullptr : value.data(), value.size());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    snmp_disable_log(); /* its complaints about odd sizes would fill the log */
    ignore_name_resolution = 1;
    community_name = const_cast<char *>("public");
    set_community_name = const_cast<char *>("private");
    npa_fd = -1; /* nothing is sent anywhere */
    npa_clock = fuzz_clock;
    if (!freopen("/dev/null", "w", stdout))
        abort();
    std::string mib = mib_file(sample_mib_tree());
    Mib = mib_read_bytes(reinterpret_cast<const unsigned char *>(mib.data()), mib.size());
    if (!Mib)
        abort();
    mib_set_printers(Mib);
    mib_set_prefix(nullptr);
    for (const char *n : asked_names) {
        std::vector<oid> id(MIB_MAX_OID_LEN);
        size_t len = id.size();
        if (!mib_read_objid(n, id.data(), &len))
            abort();
        id.resize(len);
        asked_oids.push_back(id);
    }
    debug_file = fopen("/dev/null", "w");
    if (!debug_file)
        abort();
    return 0;
}

/*
 * The input: a flag byte (bit 0 traces the SNMP traffic, bit 1 sets -i,
 * bit 2 -x),
 * then replies: callback, its row, error status, peer, variable count and
 * the variables (name, type, length, value); after a reply that hands the
 * adapter on to NPA, the port and the model (length, bytes) of its answer.
 */
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    reader in{data, size};
    int flags = in.byte();
    debug = flags & 1 ? SNMP_TRACE : 0;
    ena_status_ignore = flags >> 1 & 1;
    KSprint = flags >> 2 & 1;
    interim_file interim;
    while (in.n > 0) {
        probe_reset();
        more_addresses = 0;
        outstanding_connections = 1;
        probe_callback cb = callbacks[static_cast<size_t>(in.byte()) % 5];
        int row = in.byte() % 40;
        int err = in.byte();
        netsnmp_session session;
        memset(&session, 0, sizeof session);
        session.peername = const_cast<char *>(peers[err >> 4 & 3]);
        netsnmp_pdu *pdu = snmp_pdu_create(err & 0x40 ? SNMP_MSG_GET : SNMP_MSG_RESPONSE);
        pdu->errstat = err & 0x08 ? err & 0x07 : 0;
        int count = in.byte() % 17;
        for (int i = 0; i < count; i++)
            add_variable(in, &pdu->variables);
        auto *rec = static_cast<probe_callback_record *>(malloc(sizeof(probe_callback_record)));
        *rec = probe_callback_record{cb, row, 0, 0, 0};
        snmp_input(NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE, &session, 1, pdu, rec);
        snmp_free_pdu(pdu);
        struct sockaddr_in npa_peer = {};
        npa_peer.sin_family = AF_INET;
        npa_peer.sin_port = htons(NPA_PORT);
        inet_pton(AF_INET, session.peername, &npa_peer.sin_addr);
        if (!empty_q(&npa_peer, 0x29)) {
            auto port = static_cast<unsigned char>(in.byte());
            std::string model = in.bytes(static_cast<size_t>(in.byte() % 32));
            npa_answer_indexed_port(session.peername, port, model);
        }
        /* A probe handed on to NPA and left unanswered ends when its requests time out. */
        npa_drain_probes();
    }
    interim.check(KSprint);
    check_table(KSprint);
    printer_table_clear(0);
    debug = 0;
    return 0;
}
