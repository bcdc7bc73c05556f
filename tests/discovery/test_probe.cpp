/* The NPA steps of a probe, fed replies directly: codes, queries, rows and ports. */
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "capture.h"
#include "discovery/discovery.h"

namespace {

using bytes = std::vector<unsigned char>;

/* A reply session as the NPA client hands it over (the caller frees nothing). */
struct FakeReply {
    npa_session session;
    npa_data_block block;
    bytes data;

    // The session points at block, and block at data's buffer, all within this object, so a
    // FakeReply must stay in place and alive for as long as the callback uses it. The size is
    // taken from the member, as d has been moved from by then.
    FakeReply(npa_probe_state *st, unsigned char status, unsigned char sub, bytes d) : data(std::move(d))
    {
        memset(&session, 0, sizeof session);
        memset(&block, 0, sizeof block);
        block.data = data.data();
        block.length = static_cast<int>(data.size());
        // A reply without bytes has a null data pointer, not a block of length 0; the timeout rows
        // reach the callback in this form.
        session.data = data.empty() ? nullptr : &block;
        session.status = status;
        session.subcommand = sub;
        session.argument = st;
    }
};

// The state is zeroed heap memory. A test frees it after a step that goes on; after a step that
// ends the probe, the test leaves it to the callback.
npa_probe_state *new_state(int ports, int code = 0, int type1 = 0)
{
    auto *st = static_cast<npa_probe_state *>(calloc(1, sizeof(npa_probe_state)));
    st->peer.sin_family = AF_INET;
    st->peer.sin_port = htons(NPA_PORT);
    inet_pton(AF_INET, "127.0.0.8", &st->peer.sin_addr);
    strcpy(st->host, "127.0.0.8");
    st->ports = ports;
    st->code = code;
    st->type1 = type1;
    return st;
}

/* A probe slot in flight and nothing more to start; the table empty. */
class ProbeSteps : public ::testing::Test {
protected:
    // With one slot taken and no address left to start, the slot count alone tells how a step
    // ended: 0 when the probe is over, 1 when it goes on. A test with several rows sets the count
    // to 1 again for each.
    void SetUp() override
    {
        probe_reset();
        more_addresses = 0;
        outstanding_connections = 1;
        ena_status_ignore = 0;
        ignore_name_resolution = 1;
        printer_table_clear(0);
        npa_reset();
    }
    // These settings are globals of the process, so they are put back for whatever test runs next.
    void TearDown() override
    {
        npa_reset();
        ena_status_ignore = 0;
        ignore_name_resolution = 0;
        printer_table_clear(0);
    }
};

// Four bytes of head, then two bytes for each port type. Two types give 8 bytes, and six pairs of
// 0xFF 0x00 then fill the reply up to 20, which is room for eight entries. More than eight types
// would make it longer than 20.
bytes port_slots(std::initializer_list<int> types)
{
    bytes r = {0x00, 0x06, 0x0C, 0x01};
    for (int t : types)
        r.insert(r.end(), {static_cast<unsigned char>(t), 0x00});
    while (r.size() < 20)
        r.insert(r.end(), {0xFF, 0x00});
    return r;
}

/* A port record of a variable reply: id, state, printer name. */
bytes port_record(unsigned char id, unsigned char state, const std::string &name)
{
    // The 0x01 before the state is the length of that field, and the last byte of the head is the
    // length of the name. It is a single byte, so a name may have at most 255 characters.
    bytes r = {id, 0x00, 0x01, state, 0x00, 0x00, static_cast<unsigned char>(name.size())};
    for (char c : name)
        r.push_back(static_cast<unsigned char>(c));
    return r;
}

// One line for each row, in table order. The stored port is a character counted up from '0', so
// port 1 prints as 1, but port 12 is 48 + 12 = 60 and prints as '<'.
std::string found()
{
    std::string s;
    for (int i = 0; i < num_of_printers; i++)
        s += std::string(printer_table[i]->ip) + " " + static_cast<char>(printer_table[i]->address.port) + " " +
             printer_table[i]->adapter + " [" + printer_table[i]->model + "]\n";
    return s;
}

} // namespace

TEST_F(ProbeSteps, HardwareCodeOfTheFirstReply)
{
    // The two bytes after the first four choose the code: 0x00 0x83 gives 1 and 0x01 0x00 gives
    // 21. A reply of five bytes has just one of them and ends the probe, while the four-byte reply
    // with 0x04 gives 0xFFFF. Status 0x84 gives 0xFFFF even with both bytes present, and 0x8C
    // still reads them.
    struct Case {
        unsigned char status;
        bytes reply;
        int code; /* -1: the probe ends */
    } cases[] = {
        {0, {0x00, 0x06, 0x15, 0x01, 0x00, 0x83}, 1},
        {0, {0x00, 0x06, 0x15, 0x01, 0x00, 0x00}, 7},
        {0, {0x00, 0x06, 0x15, 0x01, 0x00, 0x87}, 31},
        {0, {0x00, 0x06, 0x15, 0x01, 0x01, 0x00}, 21},
        {0, {0x00, 0x06, 0x15, 0x01, 0x01, 0x7F}, 22},
        {0, {0x00, 0x06, 0x15, 0x01, 0x02, 0x00}, 0},
        {0, {0x00, 0x06, 0x15, 0x04}, 0xFFFF},
        {0x84, {0x00, 0x06, 0x15, 0x04, 0x00, 0x83}, 0xFFFF},
        {0x8C, {0x00, 0x06, 0x15, 0x04, 0x00, 0x83}, 1},
        {0, {0x00, 0x06, 0x15, 0x01, 0x00}, -1},
        {NPA_TIMEOUT, {}, -1},
        {NPA_CONNECT_TIMEOUT, {}, -1},
        {0x80, {}, -1},
        {0x88, {}, -1},
    };
    for (const Case &c : cases) {
        outstanding_connections = 1;
        npa_probe_state *st = new_state(1);
        FakeReply r(st, c.status, 0xD7, c.reply);
        npa_probe_adapter_cb(&r.session);
        // Once the probe has ended, the state is neither read nor freed here; the slot count is
        // the one thing left to look at.
        if (c.code < 0) {
            EXPECT_EQ(outstanding_connections, 0) << "status " << int(c.status);
            continue;
        }
        EXPECT_EQ(outstanding_connections, 1);
        EXPECT_EQ(st->code, c.code) << "status " << int(c.status) << " size " << c.reply.size();
        // The reset comes before the free, so that a query the step left waiting is gone before
        // the state it may refer to.
        npa_reset();
        free(st);
    }
}

// In these rows type 0 asks with 0x91, type 1 with 0x81 for the first port and 0x82 for the
// second, and type 2 with 0x10. Type 5 adds the two indexed items and turns the subcommand into
// d9. Types 3 and 6 end the probe, even after a good entry. Under code 30 both ports are asked for
// with 0x80.
TEST_F(ProbeSteps, PortQueryFromThePortTypes)
{
    struct Case {
        int code;
        bytes reply;
        // The trace shows 16 bytes in a row and ends a full row with a tab. Eight entries of type
        // 2 would need 1 + 8 * 4 = 33 bytes; four of them are sent, 17 bytes, so the last byte
        // stands alone in the next row.
        const char *query; /* hex row of the query sent; null: the probe ends */
        const char *sub;
        // The empty default is found in any trace, so the check of a second row passes by itself
        // for short queries.
        const char *more = "";
    } cases[] = {
        {1, port_slots({1}), "| 00 81 02 81 01 ", "Subcommand(d7)"},
        {1, port_slots({1, 1, 1}), "| 00 81 02 81 01 82 02 82 01 ", "Subcommand(d7)"},
        {30, port_slots({1, 1}), "| 00 80 03 80 01 80 03 80 01 ", "Subcommand(d7)"},
        {1, port_slots({0, 1, 2, 5}), "| 00 91 02 91 01 81 02 81 01 10 03 10 02 06 4c ff \t", "Subcommand(d9)",
         "\n| 06 4b ff "},
        /* More port entries than the query holds: those that do not fit are left out. */
        {1, port_slots({2, 2, 2, 2, 2, 2, 2, 2}), "| 00 10 03 10 02 10 03 10 02 10 03 10 02 10 03 10 \t",
         "Subcommand(d7)", "\n| 02    "},
        {1, port_slots({1, 3}), nullptr, nullptr},
        {1, port_slots({6}), nullptr, nullptr},
    };
    for (const Case &c : cases) {
        outstanding_connections = 1;
        npa_probe_state *st = new_state(1, c.code);
        FakeReply r(st, 0, 0xD7, c.reply);
        std::string trace = capture_debug([&] { npa_probe_ports_cb(&r.session); }, NPA_DUMP_TRACE);
        if (!c.query) {
            EXPECT_EQ(outstanding_connections, 0);
            continue;
        }
        EXPECT_EQ(outstanding_connections, 1);
        // The heading is part of the text looked for, which ties the match to the start of the
        // data and not to some later row.
        EXPECT_NE(trace.find(std::string("| NPA Data:\n") + c.query), std::string::npos) << c.query << "\n" << trace;
        EXPECT_NE(trace.find(c.sub), std::string::npos);
        EXPECT_NE(trace.find(c.more), std::string::npos) << c.more;
        npa_reset();
        free(st);
    }
}

TEST_F(ProbeSteps, RowsAndPortsOfTheLastReply)
{
    // A variable reply has one leading byte before its first port record.
    bytes one = {0x00};
    bytes r81 = port_record(0x81, 0x00, "P410 One");
    one.insert(one.end(), r81.begin(), r81.end());
    struct Case {
        // The adapter name depends on these three together: code 9 is UNKNOWN with one port but
        // Talvern Vega with two, and code 0xFFFF turns from Orb to Orb/T with three.
        int ports, code, type1;
        bool ignore;
        bytes reply;
        // The subcommand selects the reading: 0xD7 takes the reply as port records, 0xD9 as
        // indexed items.
        unsigned char sub;
        const char *want;
    } cases[] = {
        {1, 1, 1, false, one, 0xD7, "127.0.0.8 1 Talvern P410Gx [P410 One]\n"},
        {3, 1, 1, false, one, 0xD7, "127.0.0.8 1 Talvern P410Gx 3 Port [P410 One]\n"},
        {1, 0xFFFF, 0, false, one, 0xD7, "127.0.0.8 1 Talvern Orb [P410 One]\n"},
        {3, 0xFFFF, 0, false, one, 0xD7, "127.0.0.8 1 Talvern Orb/T [P410 One]\n"},
        {1, 7, 0, false, one, 0xD7, "127.0.0.8 1 Talvern Q [P410 One]\n"},
        {1, 9, 0, false, one, 0xD7, "127.0.0.8 1 UNKNOWN [P410 One]\n"},
        {4, 31, 0, false, one, 0xD7, "127.0.0.8 1 Talvern M6130c [P410 One]\n"},
        {2, 9, 2, false,
         [] {
             bytes b = {0x00};
             for (const bytes &r : {port_record(0x81, 0, "A"), port_record(0x82, 0, "B")})
                 b.insert(b.end(), r.begin(), r.end());
             return b;
         }(),
         0xD7, "127.0.0.8 1 Talvern Vega [A]\n127.0.0.8 2 Talvern Vega [B]\n"},
        /* A port in state 1 is passed over, unless -i takes every state but that of 0x11. */
        {1, 1, 1, false, {0x00, 0x80, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 'X'}, 0xD7, ""},
        {1, 1, 1, true, {0x00, 0x80, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 'X'}, 0xD7,
         "127.0.0.8 1 Talvern P410Gx [X]\n"},
        {1, 1, 1, true, {0x00, 0x11, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 'X'}, 0xD7, ""},
        /* 0x91 names no port; an unknown id ends the reading. */
        {2, 9, 0, false,
         [] {
             // The record of 0x82 is well formed but stands behind the unknown 0x42, so E must not
             // show up.
             bytes b = {0x00};
             for (const bytes &r : {port_record(0x91, 0, "N"), port_record(0x80, 0, "C"), port_record(0x42, 0, "D"),
                                    port_record(0x82, 0, "E")})
                 b.insert(b.end(), r.begin(), r.end());
             return b;
         }(),
         0xD7, "127.0.0.8 1 Talvern Vega [C]\n"},
        /* A field length past the reply ends the reading; a name past it is not copied. */
        {1, 1, 1, false, {0x00, 0x80, 0x00, 0x09, 0x00}, 0xD7, ""},
        {1, 1, 1, false, {0x00, 0x80, 0x00, 0x01, 0x00, 0x00, 0x00, 0x09, 'Q'}, 0xD7, "127.0.0.8 1 Talvern P410Gx []\n"},
        /* Indexed replies: the model of each port item. */
        {1, 7, 0, false, {0x00, 0x06, 0x4B, 0x01, 0x00, 0x07, 'M', 'o', 'd', 'e', 'l', ' ', 'Q', 0x06, 0x4C, 0x01, 0x00, 0x01, 0x05},
         0xD9, "127.0.0.8 1 Talvern Q [Model Q]\n"},
        {1, 7, 0, false, {0x00, 0x06, 0x4B, 0x01, 0x00, 0x01, 'M'}, 0xD9, ""},
        {1, 7, 0, true, {0x00, 0x06, 0x4B, 0x01, 0x00, 0x01, 'M'}, 0xD9, "127.0.0.8 1 Talvern Q []\n"},
        {1, 7, 0, false, {0x00, 0x06, 0x4B, 0x01, 0x00, 0x09, 'M', 'o'}, 0xD9, ""},
    };
    for (const Case &c : cases) {
        // found() prints the whole table, so rows of the case before would spoil the comparison.
        printer_table_clear(0);
        outstanding_connections = 1;
        ena_status_ignore = c.ignore ? 1 : 0;
        npa_probe_state *st = new_state(c.ports, c.code, c.type1);
        FakeReply r(st, 0, c.sub, c.reply);
        std::string out = capture_fd(1, [&] { npa_probe_status_cb(&r.session); });
        EXPECT_EQ(found(), c.want) << "ports " << c.ports << " code " << c.code;
        /* However many ports it recorded, the probe gives back exactly one slot. */
        EXPECT_EQ(outstanding_connections, 0);
        // A line is printed to standard output exactly when a row is expected in the table.
        EXPECT_EQ(out.empty(), std::string(c.want).empty());
    }
    // The body is a good reply each time, so it is the status that is put to the test. A failed
    // last step must give its slot back too.
    for (unsigned char status : {NPA_TIMEOUT, NPA_CONNECT_TIMEOUT, 0x80, 0x84, 0x88}) {
        outstanding_connections = 1;
        FakeReply r(new_state(1, 1, 1), status, 0xD7, one);
        npa_probe_status_cb(&r.session);
        EXPECT_EQ(outstanding_connections, 0);
    }
}

TEST_F(ProbeSteps, SnmpValuesOfTheWrongTypeAreNotReadAsAnother)
{
    netsnmp_session session;
    memset(&session, 0, sizeof session);
    session.peername = const_cast<char *>("127.0.0.9");
    // The variables share this one name, so the callbacks can tell them apart just by their order
    // in the list.
    oid name[] = {1, 3, 6, 1, 4, 1, 40123, 1, 1, 1, 0};
    long two = 2;

    /*
     * A port count that is text counts as none and the classification goes
     * on to the model-name GET (which cannot be sent here: no open session);
     * an empty one ends the probe.
     */
    struct {
        // The length is kept apart from the text because the empty count is given as a value of
        // length 0.
        const char *count;
        size_t len;
        int result;
    } counts[] = {{"1", 1, 1}, {"", 0, 2}};
    for (auto &c : counts) {
        outstanding_connections = 1;
        netsnmp_variable_list *vars = nullptr;
        snmp_varlist_add_variable(&vars, name, 11, ASN_OCTET_STR, c.count, c.len);
        snmp_varlist_add_variable(&vars, name, 11, ASN_OCTET_STR, "\x00\x08", 2);
        // The literal is split after each \0, as a digit right behind it could be read as part of
        // the octal escape: \01 is one byte, not two. The length is given as 10 because the text
        // holds NUL bytes.
        snmp_varlist_add_variable(&vars, name, 11, ASN_OCTET_STR, "M\0" "9\0" "1\0" "3\0" "0\0", 10);
        snmp_varlist_add_variable(&vars, name, 11, ASN_OCTET_STR, "774102C", 7);
        int result = 0;
        capture_fd(1, [&] { result = classify_adapter(0, &session, vars, nullptr); });
        EXPECT_EQ(result, c.result) << c.len;
        EXPECT_EQ(outstanding_connections, 0);
        snmp_free_varbind(vars);
    }
    netsnmp_variable_list *vars = nullptr;

    /* A card identifier that is a number is no card identifier. */
    outstanding_connections = 1;
    snmp_varlist_add_variable(&vars, name, 11, ASN_INTEGER, &two, sizeof two);
    snmp_varlist_add_variable(&vars, name, 11, ASN_OCTET_STR, "\x00\x08", 2);
    snmp_varlist_add_variable(&vars, name, 11, ASN_OCTET_STR, "A\0B\0", 4);
    // Here the port count in front is a proper number, so it is this fourth value that ends the
    // classification with 2.
    snmp_varlist_add_variable(&vars, name, 11, ASN_INTEGER, &two, sizeof two);
    EXPECT_EQ(classify_adapter(0, &session, vars, nullptr), 2);
    EXPECT_EQ(outstanding_connections, 0);
    snmp_free_varbind(vars);

    /* A model name that is a number gives an empty model, not its bytes. */
    outstanding_connections = 1;
    vars = nullptr;
    snmp_varlist_add_variable(&vars, name, 11, ASN_INTEGER, &two, sizeof two);
    probe_callback_record rec = {model_name_cb, 1, 0, 0, 0};
    capture_fd(1, [&] { EXPECT_EQ(model_name_cb(0, &session, vars, &rec), 2); });
    EXPECT_EQ(found(), "127.0.0.9 1 Talvern []\n");
    EXPECT_EQ(outstanding_connections, 0);
    snmp_free_varbind(vars);
}

TEST_F(ProbeSteps, SystemDescriptionAndHpStatus)
{
    netsnmp_session session;
    memset(&session, 0, sizeof session);
    session.peername = const_cast<char *>("127.0.0.9");
    oid name[] = {1, 3, 6, 1, 2, 1, 1, 1, 0};
    struct Case {
        const char *descr;
        // 2 means the callback is done with the session, 1 that it went on to a further request.
        // That request can't be sent on a session that was never opened, so the slot is free again
        // in both cases.
        int result;
        const char *want;
    } cases[] = {
        {"Xerox DocuPrint N17", 2, "127.0.0.9 1 Xerox INA [Xerox DocuPrint N17]\n"},
        {"KYOCERA FS-1920", 2, "127.0.0.9 1 Kyocera INA [KYOCERA FS-1920]\n"},
        {"Qel Network Printer 9", 2, "127.0.0.9 1 Qel INA [Qel Network Printer 9]\n"},
        {"Qel Lumora", 2, "127.0.0.9 1 Qel INA [Qel Lumora]\n"},
        {"Qel Scanner", 2, ""},
        {"Tektronix Phaser 740, rev 2, x", 2, "127.0.0.9 1 Tektronix INA [Tektronix Phaser 740]\n"},
        {"Tektronix Scope", 2, ""},
        /* JetDirect goes on to the HP status object on the same session. */
        {"HP JETDIRECT EX", 1, ""},
    };
    for (const Case &c : cases) {
        printer_table_clear(0);
        outstanding_connections = 1;
        netsnmp_variable_list *vars = nullptr;
        snmp_varlist_add_variable(&vars, name, 9, ASN_OCTET_STR, c.descr, strlen(c.descr));
        probe_callback_record rec = {sysdescr_cb, 0, 0, 0, 0};
        int result = 0;
        capture_fd(1, [&] { result = sysdescr_cb(0, &session, vars, &rec); });
        EXPECT_EQ(result, c.result) << c.descr;
        EXPECT_EQ(found(), c.want) << c.descr;
        EXPECT_EQ(outstanding_connections, 0) << c.descr;
        snmp_free_varbind(vars);
    }
    // The model is what stands between MODEL: and the next semicolon; a status without that field
    // is still recorded, as Unknown Printer.
    struct {
        const char *status;
        const char *want;
    } hp[] = {
        {"ID:1;MODEL:HP LaserJet 4000;CLS:PRINTER", "127.0.0.9 1 JetDirect [HP LaserJet 4000]\n"},
        {"ID:1;MFG:HP", "127.0.0.9 1 JetDirect [Unknown Printer]\n"},
    };
    for (auto &h : hp) {
        printer_table_clear(0);
        outstanding_connections = 1;
        netsnmp_variable_list *vars = nullptr;
        snmp_varlist_add_variable(&vars, name, 9, ASN_OCTET_STR, h.status, strlen(h.status));
        probe_callback_record rec = {hp_status_cb, 0, 0, 0, 0};
        capture_fd(1, [&] { EXPECT_EQ(hp_status_cb(0, &session, vars, &rec), 2); });
        EXPECT_EQ(found(), h.want);
        EXPECT_EQ(outstanding_connections, 0);
        snmp_free_varbind(vars);
    }
}

TEST_F(ProbeSteps, FoundPortLinesGiveThePortNumber)
{
    /* An indexed reply can name any port: the lines of a find show its number. */
    FILE *file = tmpfile();
    ASSERT_NE(file, nullptr);
    // With db set, record_printer writes to this file as well as to standard output, so db must be
    // null again before the file is closed.
    db = file;
    char want[256];
    snprintf(want, sizeof want, "%-16s %d %-10s %-10s %-20s %-35s %s\n", "127.0.0.8", 12, "public", "public",
             "Talvern Vega", "127.0.0.8", "Wide");
    std::string out = capture_fd(1, [] { record_printer("127.0.0.8", 12, 9, "Wide"); });
    EXPECT_EQ(out, want);
    // KSprint changes the printed line to fields parted by colons, and the empty model is printed
    // as Unknown Printer.
    KSprint = 1;
    out = capture_fd(1, [] { record_printer("127.0.0.8", 13, 9, ""); });
    KSprint = 0;
    db = nullptr;
    EXPECT_EQ(out, "127.0.0.8:127.0.0.8:Unknown Printer:Talvern Vega:13:2\n");
    // A stream that was just written needs a repositioning before it may be read, and the reading
    // has to start at the first byte.
    rewind(file);
    std::string interim;
    for (int c; (c = fgetc(file)) != EOF;)
        interim.push_back(static_cast<char>(c));
    fclose(file);
    EXPECT_EQ(interim, std::string(want) + "0");
    EXPECT_EQ(found(), "127.0.0.8 < Talvern Vega [Wide]\n127.0.0.8 = Talvern Vega [Unknown Printer]\n");
}
