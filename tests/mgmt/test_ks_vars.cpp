/* Adapter variables: parsing, the command bytes, and reading them back. */
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <map>
#include <string>

#include "builders/ks_wire.h"
#include "mgmt/ks_vars.h"
#include "mgmt/ksapi.h"
#include "peers/ks_server.h"
#include "peers/netns.h"
#include "support/capture.h"

namespace {

// Copies n raw bytes of the newest node, so a check must follow its add_set_var directly. The
// explicit length keeps zero bytes, such as the last one of a netmask; n is not compared with the
// size of the value.
std::string value_of(ks_var_list *list, size_t n)
{
    return std::string(reinterpret_cast<char *>(list->last->value), n);
}

TEST(KsVars, TableHasItsRowsAndTheBlankInTheAddressName)
{
    int rows = 0;
    // The table ends at a row whose name is null, and the rows before it are counted.
    while (var_table[rows].name)
        rows++;
    EXPECT_EQ(rows, 52);
    // The tag in the table ends in a blank and lookup is exact: "address" gives -1 and "address "
    // is found.
    EXPECT_EQ(find_var_tag("address"), -1);
    int at = find_var_tag("address ");
    ASSERT_GE(at, 0);
    EXPECT_EQ(find_var(0x0A, 2), at);
    EXPECT_EQ(find_var(0x0A, 1), -1);
    int status = find_var_tag("par1_status");
    int pairs = 0;
    while (var_table[status].values[pairs].text)
        pairs++;
    EXPECT_EQ(pairs, 52);
    EXPECT_STREQ(get_enum(2, var_table[find_var_tag("adapter_type")].values), "Ethernet");
    // A number without a pair still gives a text, with the value as two hex digits.
    EXPECT_STREQ(get_enum(3, var_table[find_var_tag("adapter_type")].values), "UNKNOWN enum 03");
}

TEST(KsVars, ValuesToWriteAreParsedByType)
{
    ks_var_list *list = new_var_list(7);
    ASSERT_EQ(add_set_var(list, "lpd_timeout", "1E"), 1);
    // The text is read as hex: 1E is 30.
    EXPECT_EQ(list->last->value[0], 30);
    ASSERT_EQ(add_set_var(list, "net_speed", "300"), 1);
    // 300 is 0x012C, and the first stored byte is its low one, 0x2C or 44.
    EXPECT_EQ(list->last->value[0], 44);
    ASSERT_EQ(add_set_var(list, "LAA", "0a1b2c3d4e5f"), 1);
    // Twelve hex digits pack into six bytes, in the order written.
    EXPECT_EQ(value_of(list, 6), wire_bytes({0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}));
    ASSERT_EQ(add_set_var(list, "netmask", "255.255.255.0"), 1);
    EXPECT_EQ(value_of(list, 4), wire_bytes({255, 255, 255, 0}));
    ASSERT_EQ(add_set_var(list, "cvnlink", "disable"), 1);
    // An unknown tag is reported by -1 and the caller goes on, whereas a bad value for a known tag
    // ends the process, as the death test shows.
    EXPECT_EQ(add_set_var(list, "address", "1.2.3.4"), -1);
    EXPECT_EQ(add_get_var(list, "nothing", 2), -1);
    EXPECT_EQ(add_get_var_comp_vid(list, 0x06, 99, 2), -1);
    free_var_list(&list);
    // The list is passed by address so that the caller's pointer is reset as well.
    EXPECT_EQ(list, nullptr);
}

/* A regular expression that matches the text as it stands. */
std::string literally(const std::string &text)
{
    std::string re;
    for (char c : text) {
        // EXPECT_EXIT takes a regular expression, so the full stop in "Invalid IP address." must
        // become "\." to match only itself.
        if (strchr(".[]()*+?{}|^$\\", c))
            re += '\\';
        re += c;
    }
    return re;
}

TEST(KsVarsDeathTest, UnparsableValuesEndTheProcess)
{
    // Each row breaks one rule: 1F is good hex but no listed value, eleven digits do not fill
    // whole bytes, X is no hex digit, and an address needs exactly four parts of at most 255.
    struct {
        const char *name, *value, *message;
    } cases[] = {
        {"lpd_timeout", "1F", "Unknown enum value 1F for tag lpd_timeout\n"},
        {"LAA", "0a1b2c3d4e5", "Invalid hex number.\n"},
        {"LAA", "0a1b2c3d4eXf", "Invalid hex digit X in 0a1b2c3d4eXf\n"},
        {"netmask", "10.1.2", "Invalid IP address.\n"},
        {"netmask", "10.1.2.3.4", "Invalid IP address.\n"},
        {"netmask", "10.1.256.3", "Invalid IP address.\n"},
        {"snmp", "on", "Tag snmp is of type ENABLE.\n"
                       "Use enable or disable, to enable or disable the variable.\n"},
    };
    for (auto &c : cases) {
        // The statement runs in a child process, so the exit does not end the test run. The
        // message stream is set inside it because the matcher sees only what the child writes to
        // stderr.
        EXPECT_EXIT(
            {
                ks_message_stream = stderr;
                ks_var_list *list = new_var_list(0);
                add_set_var(list, c.name, c.value);
            },
            ::testing::ExitedWithCode(255), literally(c.message))
            << c.name << " " << c.value;
    }
}

TEST(KsVars, HexDump)
{
    unsigned char bytes[20];
    for (int i = 0; i < 20; i++)
        bytes[i] = static_cast<unsigned char>('A' + i);
    // 7 is not printable: it shows as 07 in the hex column and as a dot in the text column.
    bytes[1] = 7;
    std::string out = capture_fd(1, [&] { print_data(bytes, 20, 1); });
    std::string want = "41 07 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50 \tA.CDEFGHIJKLMNOP\n"
                       "51 52 53 54 " +
                       [] {
                           std::string s;
                           // The second row holds 4 of 16 bytes; the 12 missing ones take three
                           // blanks each, which keeps the text column aligned.
                           for (int i = 0; i < 12; i++)
                               s += "   ";
                           return s;
                       }() +
                       "\tQRST\n";
    EXPECT_EQ(out, want);
    // No bytes still give one line end.
    EXPECT_EQ(capture_fd(1, [&] { print_data(bytes, 0, 1); }), "\n");
}

/* A fake adapter behind the server: what it is told it keeps, and it
 * answers reads from what it keeps. */
struct Adapter {
    // Keyed by the two id bytes of a variable, with its raw value bytes.
    std::map<std::pair<int, int>, std::string> vars;
    std::string last_command;

    // Answers 6/1 with a version text and 5/2 as a read or a write; other commands get no reply
    // from here.
    std::optional<FakeKsReply> operator()(const FakeKsCommand &c)
    {
        if (c.command == 6 && c.subcommand == 1)
            return FakeKsReply{6, 3, 0, "v"};
        if (c.command != 5 || c.subcommand != 2)
            return std::nullopt;
        last_command = c.data;
        std::string d = c.data.substr(6); /* after the kind-1 address */
        std::string answer = wire_u8(0);
        // The byte after the address selects the work: 1 writes, and another value is taken as a
        // read.
        if (d[0] == 1) {
            // A written item is two id bytes, a length and that many bytes. The netmask item 0A 03
            // 04 FF FF FF 00 moves the position by 3 + 4 = 7.
            for (size_t at = 1; at + 3 <= d.size();) {
                size_t n = static_cast<unsigned char>(d[at + 2]);
                // Without the cast an id such as 0x81 would be negative where char is signed; the
                // read branch casts the same way, so both make the same key.
                vars[{static_cast<unsigned char>(d[at]), static_cast<unsigned char>(d[at + 1])}] =
                    d.substr(at + 3, n);
                at += 3 + n;
            }
            return FakeKsReply{5, 3, 0, answer};
        }
        for (size_t at = 1; at + 2 <= d.size(); at += 2) {
            auto key = std::make_pair(static_cast<unsigned char>(d[at]),
                                      static_cast<unsigned char>(d[at + 1]));
            // A variable that was never written answers with the single byte 3, which the test
            // later sees as "UNKNOWN enum 03" and "03".
            std::string v = vars.count(key) ? vars[key] : std::string(1, '\x03');
            answer += wire_u8(key.first) + wire_u8(key.second) +
                      wire_u8(static_cast<int>(v.size())) + v;
        }
        answer += wire_bytes({0x55, 0x01, 1, 9}); /* a variable nobody asked for */
        return FakeKsReply{5, 3, 0, answer};
    }
};

TEST(KsVars, WrittenAndReadBack)
{
    QEL_IN_PRIVATE_NETNS();
    Adapter adapter;
    // std::ref lets the server work on this very object, whose last_command is checked below; a
    // copy would leave it empty.
    FakeKsServer server(std::ref(adapter));
    ASSERT_TRUE(server.start());
    char *version = nullptr;
    ASSERT_EQ(ks_reg_client("127.0.0.1", 0, &version), 1);
    free(version);
    PrinterAddress a;
    memset(&a, 0, sizeof a);
    a.kind = 1;
    inet_pton(AF_INET, "10.9.8.7", &a.ip);
    // The port is the character '1', not the number 1.
    a.port = '1';

    ks_var_list *set = new_var_list(0);
    add_set_var(set, "LAA", "0a1b2c3d4e5f");
    add_set_var(set, "netmask", "255.255.255.0");
    // Longer than the variable takes: 64 bytes go out, 63 letters and a closing zero.
    add_set_var(set, "contact_name", std::string(70, 'n').c_str());
    add_set_var(set, "lpd_timeout", "1E");
    add_set_var(set, "par1_timeout", "300");
    add_set_var(set, "cvnlink", "enable");
    ASSERT_EQ(ks_set_vars(&a, set), 1);
    free_var_list(&set);
    // All six variables travel in one command, in the order they were added. The number 300 goes
    // out high byte first, as 01 2C.
    EXPECT_EQ(adapter.last_command,
              wire_addr1(10, 9, 8, 7, '1') + wire_u8(1) +
                  wire_bytes({0x06, 1, 6, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}) +
                  wire_bytes({0x0A, 3, 4, 255, 255, 255, 0}) + wire_bytes({0x06, 10, 64}) +
                  std::string(63, 'n') + std::string(1, '\0') + wire_bytes({0x0A, 8, 1, 30}) +
                  wire_bytes({0x81, 4, 2, 0x01, 0x2C}) + wire_bytes({0x07, 0, 1, 1}));

    ks_var_list *get = new_var_list(0);
    add_get_var(get, "LAA", 7);
    add_get_var(get, "netmask", 1);
    add_get_var(get, "contact_name", 1);
    add_get_var(get, "lpd_timeout", 1);
    add_get_var(get, "par1_timeout", 5);
    add_get_var(get, "cvnlink", 1);
    add_get_var_comp_vid(get, 0x06, 2, 1); /* adapter_type, not set: 3 */
    add_get_var(get, "UAA", 2);
    std::string out = capture_fd(1, [&] { ASSERT_EQ(ks_get_vars(&a, get), 1); });
    // The (85,1) item is the 0x55, 0x01 that the adapter adds unasked; it is reported and the read
    // still returns 1.
    EXPECT_EQ(out, "Unknown var (85,1)\n");
    EXPECT_EQ(adapter.last_command, wire_addr1(10, 9, 8, 7, '1') +
                                        wire_bytes({0, 0x06, 1, 0x0A, 3, 0x06, 10, 0x0A, 8, 0x81,
                                                    4, 0x07, 0, 0x06, 2, 0x06, 0}));
    // LAA is shown as decimal bytes, 0x0A as 10 and 0x5F as 95. The two null entries are checked
    // separately after the loop.
    const char *texts[] = {"10.27.44.61.78.95", "255.255.255.0", nullptr, "30 Seconds",
                           nullptr, "enable", "UNKNOWN enum 03", "03"};
    ks_var_node *n = get->first;
    for (int i = 0; i < 8; i++, n = n->next) {
        ASSERT_NE(n, nullptr);
        if (texts[i]) {
            // Format 2 marks a value that has been turned into text.
            EXPECT_EQ(n->format, 2) << i;
            EXPECT_STREQ(reinterpret_cast<char *>(n->value), texts[i]) << i;
        }
    }
    n = find_var_entry(get, 0x06, 10);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(n->value)), std::string(63, 'n'));
    EXPECT_STREQ(n->label, "Contact Name");
    n = find_var_entry(get, 0x81, 4);
    uint16_t w;
    // Requested with format 5, this value stays binary: the wire bytes 01 2C are now a 16-bit
    // number in host order, copied out because the value is a plain byte buffer.
    memcpy(&w, n->value, 2);
    EXPECT_EQ(w, 300);
    EXPECT_EQ(n->format, 5);
    free_var_list(&get);
}

} // namespace
