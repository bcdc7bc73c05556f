/*
 * The management client against the fake server: splitting and
 * reassembly, acknowledgements, resends, FIN and DONE, time-outs, pings and
 * the commands that wait for their reply.  Each test binds port 9199 and
 * so runs in a network namespace of its own.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/common.h"
#include "ks_clock.h"
#include "builders/ks_wire.h"
#include "builders/tag_builder.h"
#include "mgmt/ks_debug.h"
#include "mgmt/ksapi.h"
#include "mgmt/tags.h"
#include "peers/ks_server.h"
#include "peers/netns.h"
#include "support/capture.h"

namespace {

const char VERSION[] = "KS Server 2.1\nbuild 7";

/* Registration and leaving; everything else goes to `rest`. */
FakeKsServer::Handler serving(FakeKsServer::Handler rest = nullptr)
{
    // Command 6 carries registration (1, answered by subcommand 3), leaving (2) and the answer to
    // a ping (8), which gets no reply. The lambda holds its own copy of `rest`, so it stays valid
    // after this function returns; an empty `rest` means that other commands go unanswered.
    return [rest](const FakeKsCommand &c) -> std::optional<FakeKsReply> {
        if (c.command == 6 && c.subcommand == 1)
            return FakeKsReply{6, 3, 0, VERSION};
        if (c.command == 6 && c.subcommand == 2)
            return FakeKsReply{6, 2, 0, ""};
        if (c.command == 6 && c.subcommand == 8)
            return std::nullopt;
        return rest ? rest(c) : std::nullopt;
    };
}

PrinterAddress address1()
{
    PrinterAddress a;
    // Clearing the whole structure gives the fields not set below a fixed value.
    memset(&a, 0, sizeof a);
    a.kind = PRINTER_ADDR_PORT;
    inet_pton(AF_INET, "10.1.2.3", &a.ip);
    // The port is the character '1', not the number 1, and must match the '1' passed to wire_addr1
    // in the expected data.
    a.port = '1';
    return a;
}

void register_client()
{
    char *version = nullptr;
    // A fatal assertion here leaves only this helper, so the calling test carries on after a
    // failed registration.
    ASSERT_EQ(ks_reg_client("127.0.0.1", 0, &version), 1);
    EXPECT_STREQ(version, VERSION);
    // The version string belongs to the caller and is released with free.
    free(version);
}

/* What a response callback saw. */
struct Seen {
    int calls = 0;
    bool null = false;
    uint16_t kind = 0, code = 0;
    std::string text, name, desc;
    std::string raw; /* a RAW response's data */
};

void remember(ks_response *r, void *arg)
{
    Seen *s = static_cast<Seen *>(arg);
    s->calls++;
    s->null = !r;
    if (!r)
        return;
    s->kind = r->kind;
    if (r->kind == KS_RESP_ERROR || r->kind == KS_RESP_ACK) {
        s->code = r->code;
        s->text = r->kind == KS_RESP_ERROR && r->text ? r->text : "";
    }
    if (r->kind == KS_RESP_PRINTER_ENTRY) {
        s->name = r->entry.name;
        s->desc = r->entry.desc;
    }
    if (r->kind == KS_RESP_RAW) {
        s->code = r->code;
        s->raw.assign(reinterpret_cast<const char *>(r->data), r->data_length);
    }
}

// The callback raises `calls` through its own pointer while ks_select drives the client, which is
// why the const reference sees it change. Reaching the limit of 1000 rounds is not reported here,
// so a caller must check what was seen.
void wait_calls(const Seen &s, int calls = 1)
{
    for (int i = 0; i < 1000 && s.calls < calls; i++)
        ASSERT_GE(ks_select(-1, 0, 0), 0);
}

void expect_whole(const Seen &seen, const std::string &want)
{
    EXPECT_EQ(seen.calls, 1);
    EXPECT_FALSE(seen.null);
    EXPECT_EQ(seen.kind, KS_RESP_RAW);
    EXPECT_EQ(seen.raw, want);
}

void expect_missing(const Seen &seen)
{
    EXPECT_EQ(seen.calls, 1);
    EXPECT_FALSE(seen.null);
    EXPECT_EQ(seen.kind, KS_RESP_ERROR);
    EXPECT_EQ(seen.code, 0);
    EXPECT_EQ(seen.text, "Missing packet from response");
}

// Builds the body of a printer entry in wire order. The first string after the address comes back
// as entry.name and the second as entry.desc, so the order of the parts matters.
std::string printer_entry(const std::string &desc)
{
    return wire_addr1(10, 1, 2, 3, '1') + wire_str("lp1") + wire_str(desc) + wire_str("public") +
           wire_word(2001) + wire_word(3) + wire_word(0x0140) + wire_str("private") + wire_word(0);
}

// Picks packets whose flags, after masking, equal `flags` exactly. With mask 0xFF and flags 0x04,
// a packet that also carries another of the low eight flags is left out. The order of arrival is
// kept.
std::vector<FakeKsPacket> of(const std::vector<FakeKsPacket> &all, uint16_t flags_mask,
                             uint16_t flags)
{
    std::vector<FakeKsPacket> out;
    for (auto &p : all)
        if ((p.flags & flags_mask) == flags)
            out.push_back(p);
    return out;
}

TEST(KsClient, SplitsCommandsAndJoinsRepliesWithTheirAcks)
{
    QEL_IN_PRIVATE_NETNS();
    std::string desc(60, 'D');
    FakeKsOptions o;
    o.packet_data = 20;
    // The reply arrives with packets 1 and 2 ahead of 0, and packet 1 arrives twice, so the client
    // has to sort by sequence number and drop the repeat before decoding.
    o.order = {1, 2, 0, 3, 4};
    o.duplicate = {1};
    FakeKsServer server(serving([&](const FakeKsCommand &c) -> std::optional<FakeKsReply> {
                            if (c.command == 1 && c.subcommand == 3)
                                return FakeKsReply{1, 8, 0, printer_entry(desc)};
                            return std::nullopt;
                        }),
                        o);
    ASSERT_TRUE(server.start());
    register_client();

    ks_set_packet_size(64); /* 38 data bytes per packet */
    PrinterAddress a = address1();
    Seen seen;
    std::string community(40, 'c');
    ASSERT_EQ(ks_add_printer(&a, desc.c_str(), community.c_str(), "w", remember, &seen), 1);
    wait_calls(seen);
    ks_set_packet_size(KS_DEFAULT_PACKET_SIZE);

    ASSERT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.kind, KS_RESP_PRINTER_ENTRY);
    EXPECT_EQ(seen.name, "lp1");
    EXPECT_EQ(seen.desc, desc);

    /* The command: 6 + 62 + 42 + 3 = 113 bytes in packets of 38, 38, 37. */
    auto cmds = server.commands();
    // The first command is the registration, the second the add printer command.
    ASSERT_EQ(cmds.size(), 2u);
    EXPECT_EQ(cmds[1].packets, 3);
    EXPECT_EQ(cmds[1].data, wire_addr1(10, 1, 2, 3, '1') + wire_str(desc) + wire_str(community) +
                                wire_str("w"));
    std::vector<FakeKsPacket> sent;
    for (auto &p : server.packets())
        if (p.cli_ident == cmds[1].cli_ident && p.srv_ident == 0 && !(p.flags & 0x43))
            sent.push_back(p);
    ASSERT_EQ(sent.size(), 3u);
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(sent[k].sequence, k);
        // The length field covers the whole message, not the single packet: each of the three
        // carries 113 data bytes plus 11 for the header.
        EXPECT_EQ(sent[k].length, 113 + 11);
        // 0x08 says that more packets follow, so the last one goes without it.
        EXPECT_EQ(sent[k].flags, k < 2 ? 0x08 : 0);
    }

    /* The reply: every data packet acknowledged (the duplicate too), one FIN. */
    auto all = server.packets();
    int acks = 0, fins = 0;
    for (auto &p : all) {
        // What remains is the client's side of the reply: packets that name the server's
        // identifier and consist of the 18-byte header alone.
        if (p.srv_ident == 0 || p.cli_ident != cmds[1].cli_ident)
            continue;
        EXPECT_EQ(p.size, 18u);
        acks += (p.flags & 0x01) != 0;
        fins += p.flags == 0x02;
    }
    // Five data packets and one duplicate make six acknowledgements. A repeat must be acknowledged
    // too, as the server may have missed the first answer.
    EXPECT_EQ(acks, 6);
    EXPECT_EQ(fins, 1);
    // Once the exchange is closed, neither the reply nor the command may stay in its table.
    EXPECT_EQ(get_active_size(), 0);
    EXPECT_EQ(get_sentq_size(), 0);
}

TEST(KsClient, ResendsALostPacketAfterThreeSecondsWithRetransmit)
{
    QEL_IN_PRIVATE_NETNS();
    KsClock::Use clock;
    FakeKsOptions o;
    // The first packet of the registration is lost, so registering can succeed only through a
    // resend.
    o.lose_sequence = 0;
    FakeKsServer server(serving(), o);
    ASSERT_TRUE(server.start());
    time_t start = KsClock::now();
    std::string trace = capture_debug([&] { register_client(); }, KS_TRACE_PACKETS);

    /* A server that is slow to answer may see further resends. */
    auto reg = of(server.packets(), 0xFF, 0x04);
    ASSERT_GE(reg.size(), 1u);
    EXPECT_EQ(reg[0].command, 6);
    EXPECT_EQ(reg[0].subcommand, 1);
    // The length is given explicitly because a plain "\0" literal would convert to an empty
    // string.
    EXPECT_EQ(reg[0].data, std::string(1, '\0'));
    // The first wait is the full three seconds to the resend deadline, in milliseconds.
    EXPECT_EQ(KsClock::waits().front(), 3000);
    EXPECT_GE(KsClock::now() - start, 3);
    EXPECT_NE(trace.find("| Timeout of ACKS resend. \n"), std::string::npos);
    EXPECT_NE(trace.find("| KS_RESEND --> 127.0.0.1\n"), std::string::npos);
    EXPECT_NE(trace.find("\tRETRANSMIT"), std::string::npos);
}

TEST(KsClient, UnacknowledgedPacketIsResentUntilTheCommandTimesOut)
{
    QEL_IN_PRIVATE_NETNS();
    KsClock::Use clock;
    FakeKsOptions o;
    o.withhold_ack_sequence = 0;
    // Registration is command 6, so it is acknowledged as usual and only the printer request is
    // affected.
    o.only_command = 1;
    FakeKsServer server(serving(), o);
    ASSERT_TRUE(server.start());
    register_client();
    KsClock::slice_ms() = 20;

    /* The server takes the command and its FIN is answered, but no reply
     * comes: resends every 3 seconds, the time-out 180 seconds after FIN. */
    PrinterAddress a = address1();
    Seen seen;
    std::string trace;
    time_t start = KsClock::now();
    trace = capture_debug(
        [&] {
            ASSERT_EQ(ks_get_printer(&a, remember, &seen), 1);
            wait_calls(seen);
        },
        KS_TRACE_TIMEOUT);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.kind, KS_RESP_ERROR);
    // A time-out reaches the callback as an ordinary error response with code 0 and a text, not as
    // a null response.
    EXPECT_EQ(seen.code, 0);
    EXPECT_EQ(seen.text, "Transmit timeout");
    EXPECT_EQ(trace, "TRANSMIT TIMEOUT OF Printer list, Get printer entry\n");
    EXPECT_GE(KsClock::now() - start, 180);
    // The 180 seconds count from the FIN, which can come later than `start`; the extra six seconds
    // are two resend intervals.
    EXPECT_LE(KsClock::now() - start, 186);
    auto cmds = server.commands();
    ASSERT_EQ(cmds.size(), 2u);
    int resent = 0;
    for (auto &p : server.packets())
        if (p.cli_ident == cmds[1].cli_ident && p.flags == 0x04)
            resent++;
    EXPECT_GE(resent, 1); /* the packet the server never acknowledged */
    EXPECT_EQ(get_sentq_size(), 0);
}

TEST(KsClient, FinIsSentAgainWhenTheDoneIsLost)
{
    QEL_IN_PRIVATE_NETNS();
    KsClock::Use clock;
    FakeKsOptions o;
    o.withhold_done = true;
    FakeKsServer server(serving(), o);
    ASSERT_TRUE(server.start());
    time_t start = KsClock::now();
    register_client();
    auto fins = of(server.packets(), 0xFF, 0x02);
    ASSERT_GE(fins.size(), 2u);
    EXPECT_EQ(fins[1].size, 18u);
    EXPECT_EQ(fins[1].srv_ident, fins[0].srv_ident);
    EXPECT_EQ(fins[1].cli_ident, fins[0].cli_ident);
    EXPECT_EQ(fins[1].command, 6);
    // A FIN repeats the command and subcommand of the reply it closes, here 6 and 3, not those of
    // the registration request, 6 and 1. The second FIN carries the same identifiers and, as the
    // exact flag match above shows, no retransmit flag.
    EXPECT_EQ(fins[1].subcommand, 3);
    EXPECT_EQ(fins[1].length, 11);
    // Registration does not return before the lost DONE has cost at least one resend interval.
    EXPECT_GE(KsClock::now() - start, 3);
}

TEST(KsClient, SilentServerFailsRegistrationAfterTheCommandTimeOut)
{
    QEL_IN_PRIVATE_NETNS();
    KsClock::Use clock;
    FakeKsOptions o;
    o.silent = true;
    FakeKsServer server(serving(), o);
    ASSERT_TRUE(server.start());
    KsClock::slice_ms() = 5;
    time_t start = KsClock::now();
    char *version = nullptr;
    EXPECT_EQ(ks_reg_client("127.0.0.1", 0, &version), 0);
    KsClock::slice_ms() = 50;
    EXPECT_EQ(version, nullptr);
    EXPECT_EQ(KsClock::now() - start, 180);
    for (long w : KsClock::waits()) {
        // A wait of zero would make the client spin, and a negative one could block past its next
        // deadline.
        EXPECT_GT(w, 0);
        EXPECT_LE(w, 5000);
    }
    /* Sent once and then again every 3 seconds; the server's thread may
     * still be reading the last of them. */
    server.wait_packets(60);
    // Sends fall at 0, 3, 6 and so on up to 177 seconds: 180 / 3 = 60. At 180 the time-out comes
    // instead of another resend.
    EXPECT_EQ(server.packets().size(), 60u);
    // A failed registration leaves -1 here, whereas leaving a server leaves 0.
    EXPECT_EQ(client_registered, -1);
}

TEST(KsClient, ErrorReplyFailsRegistration)
{
    QEL_IN_PRIVATE_NETNS();
    // The handler ignores which command came. Flag 0x10 marks the reply as an error, whose body is
    // a code word followed by a text.
    FakeKsServer server([](const FakeKsCommand &) -> std::optional<FakeKsReply> {
        return FakeKsReply{6, 3, 0x10, wire_word(3) + wire_str("refused")};
    });
    ASSERT_TRUE(server.start());
    char *version = nullptr;
    EXPECT_EQ(ks_reg_client("127.0.0.1", 0, &version), 0);
    EXPECT_EQ(ks_reg_client("printer1", 0, &version), 0); /* not a dotted address */
}

TEST(KsClient, PingIsAnsweredWithAPingClientCommand)
{
    QEL_IN_PRIVATE_NETNS();
    FakeKsOptions o;
    o.ping = true;
    FakeKsServer server(serving(), o);
    ASSERT_TRUE(server.start());
    register_client();
    ASSERT_TRUE(server.wait_commands(2));
    auto cmds = server.commands();
    ASSERT_EQ(cmds.size(), 2u);
    // Runs the client until its ping answer has been acknowledged and closed, seen by fin_deadline
    // being set. A vanished entry also ends the loop and is caught by the check for null below.
    for (int i = 0; i < 100; i++) {
        ks_sentq *q = cli_sentq(cmds[1].cli_ident);
        if (!q || q->fin_deadline)
            break;
        ks_select(-1, 0, 20000);
    }
    ASSERT_EQ(cmds.size(), 2u);
    EXPECT_EQ(cmds[1].command, 6);
    EXPECT_EQ(cmds[1].subcommand, 8);
    EXPECT_EQ(cmds[1].data, "");
    /* Acknowledged and closed, its records wait for the command time-out. */
    ks_sentq *q = cli_sentq(cmds[1].cli_ident);
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q->fin_deadline, 0);
    EXPECT_NE(cli_session(cmds[1].cli_ident), nullptr);
}

TEST(KsClient, OnlyTheServerIsListenedTo)
{
    QEL_IN_PRIVATE_NETNS();
    FakeKsServer server(serving([](const FakeKsCommand &) -> std::optional<FakeKsReply> {
        // Leaving the request unanswered keeps it open, so the test can forge the replies itself.
        return std::nullopt;
    }));
    ASSERT_TRUE(server.start());
    register_client();
    PrinterAddress a = address1();
    Seen seen;
    ASSERT_EQ(ks_get_printer(&a, remember, &seen), 1);
    ASSERT_TRUE(server.wait_commands(2));
    // The forged reply carries the real client identifier, so only its source address can be the
    // reason for ignoring it.
    uint16_t cli = server.commands()[1].cli_ident;

    /* A complete reply from another address and port is not even acknowledged. */
    int other = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in me;
    memset(&me, 0, sizeof me);
    me.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.2", &me.sin_addr);
    // The port is still zero from memset, so the system picks a free one.
    ASSERT_EQ(bind(other, reinterpret_cast<sockaddr *>(&me), sizeof me), 0);
    sockaddr_in client;
    socklen_t cl = sizeof client;
    ASSERT_EQ(getsockname(ks_cli_sd, reinterpret_cast<sockaddr *>(&client), &cl), 0);
    // Only the port is taken from getsockname; the address is set to loopback, where the client
    // can be reached.
    inet_pton(AF_INET, "127.0.0.1", &client.sin_addr);
    std::string reply = FakeKsServer::header(11 + 0, 0, 0, cli, 77, 1, 4);
    sendto(other, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr *>(&client), sizeof client);
    /* A datagram shorter than a header from the server itself is dropped. */
    server.send_raw(reply.substr(0, 16));
    for (int i = 0; i < 2; i++)
        EXPECT_EQ(ks_select(-1, 0, 200000), 1);
    EXPECT_EQ(seen.calls, 0);
    EXPECT_EQ(get_active_size(), 0);
    char buf[64];
    // The non-blocking read fails because no acknowledgement was sent to the foreign socket.
    EXPECT_LT(recv(other, buf, sizeof buf, MSG_DONTWAIT), 0);
    close(other);

    /* The same reply from the server is taken. */
    server.send_raw(reply);
    wait_calls(seen);
    EXPECT_EQ(seen.kind, KS_RESP_ACK);
    EXPECT_EQ(seen.code, 1);
}

} // namespace

namespace {

TEST(KsCommands, PrinterListTagsAndLeaving)
{
    QEL_IN_PRIVATE_NETNS();
    int lists = 0;
    FakeKsServer server(serving([&](const FakeKsCommand &c) -> std::optional<FakeKsReply> {
        if (c.command == 1 && c.subcommand == 1) {
            // The post-increment means that the first request compares 0 and leaves 1. The second
            // compares 1 and leaves 2, so it meets the next test; later requests fall through to
            // the last reply.
            if (lists++ == 0)
                return FakeKsReply{1, 9, 0,
                                   wire_word(2) + wire_bytes({2, 10, 0, 0, 5, 0x23, 0x8C}) +
                                       wire_bytes({3, 10, 0, 0, 6})};
            if (lists == 2)
                return FakeKsReply{1, 9, 0, wire_word(0)};
            // Announces three entries but holds the bytes of one.
            return FakeKsReply{1, 9, 0, wire_word(3) + wire_bytes({3, 1, 2, 3, 4})};
        }
        if (c.command == 6 && c.subcommand == 6)
            return FakeKsReply{6, 7, 0x10, wire_word(1) + wire_str("no tags")};
        if (c.command == 6 && c.subcommand == 4)
            return FakeKsReply{6, 5, 0, ""};
        return std::nullopt;
    }));
    ASSERT_TRUE(server.start());
    register_client();

    PrinterAddress **list = nullptr;
    // Starting at 9 shows that the call itself sets the count.
    uint16_t count = 9;
    ASSERT_EQ(ks_get_printer_list(&list, &count), 1);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(list[0]->kind, 2);
    EXPECT_EQ(list[0]->udp_port, 9100);
    EXPECT_EQ(list[1]->kind, 3);
    EXPECT_EQ(list[1]->ip.s_addr, inet_addr("10.0.0.6"));
    // The caller owns each entry and the array that holds them, so both need freeing, entries
    // first.
    for (int i = 0; i < count; i++)
        free(list[i]);
    free(list);
    ASSERT_EQ(ks_get_printer_list(&list, &count), 1);
    EXPECT_EQ(count, 0);
    // An empty list replaces the old pointer, already freed above, with null, so there is nothing
    // to release.
    EXPECT_EQ(list, nullptr);
    /* A count beyond what the reply holds is refused. */
    EXPECT_EQ(ks_get_printer_list(&list, &count), 0);

    EXPECT_EQ(ks_download_tags(), 0); /* an error reply */
    int values[2] = {7, 7};
    EXPECT_EQ(ks_get_printers_adapters(values), 1);
    EXPECT_EQ(values[0], 0);

    PrinterAddress bad;
    memset(&bad, 0, sizeof bad);
    // An address kind that cannot be encoded gives -1 before anything is sent; the packet count
    // taken next proves that.
    bad.kind = 4;
    size_t before = server.packets().size();
    std::string out = capture_fd(1, [&] { EXPECT_EQ(ks_add_printer(&bad, "m", "r", "w", remember, nullptr), -1); });
    EXPECT_EQ(out, "UNKNOWN address type in ks_put_adapter\n");
    EXPECT_EQ(server.packets().size(), before);

    EXPECT_EQ(ks_unreg_client(), 1);
    EXPECT_EQ(client_registered, 0);
    EXPECT_EQ(server.commands().back().command, 6);
    EXPECT_EQ(server.commands().back().subcommand, 2);
}

TEST(KsCommands, AReplyWithAHoleIsNotDecoded)
{
    QEL_IN_PRIVATE_NETNS();
    FakeKsServer server(serving());
    ASSERT_TRUE(server.start());
    register_client();
    PrinterAddress a = address1();
    Seen seen;
    ASSERT_EQ(ks_get_printer(&a, remember, &seen), 1);
    ASSERT_TRUE(server.wait_commands(2));
    uint16_t cli = server.commands()[1].cli_ident;
    /* Packets 1 (the last) and 5 arrive; 0 never does. */
    server.send_raw(FakeKsServer::header(20, 0, 1, cli, 90, 1, 8) + "abc");
    server.send_raw(FakeKsServer::header(20, 0x08, 5, cli, 90, 1, 8) + "def");
    /* Another command's packet under the same server identifier is dropped. */
    server.send_raw(FakeKsServer::header(20, 0x08, 0, cli + 1, 90, 1, 8) + "ghi");
    wait_calls(seen);
    EXPECT_EQ(seen.kind, KS_RESP_ERROR);
    EXPECT_EQ(seen.code, 0);
    EXPECT_EQ(seen.text, "Missing packet from response");
    EXPECT_EQ(get_active_size(), 0);
}

} // namespace

namespace {

std::string seen_screen;
std::string seen_leds;

void panel_seen(ks_response *r, void *arg)
{
    *static_cast<int *>(arg) += 1;
    if (r && r->kind == KS_RESP_PANEL) {
        seen_screen = r->panel.screen ? r->panel.screen : "(none)";
        // The first attribute byte is a count of those that follow, so count + 1 bytes are copied.
        // Without attributes, seen_leds keeps its former value.
        if (r->panel.attributes)
            seen_leds.assign(reinterpret_cast<char *>(r->panel.attributes),
                             r->panel.attributes[0] + 1u);
    }
}

TEST(KsCommands, PanelPictureFromTheServer)
{
    QEL_IN_PRIVATE_NETNS();
    std::string picture = wire_word(100) + wire_word(0) + wire_word(2) + wire_word(16) +
                          wire_word(2) + wire_str("READY") + wire_str("Tray 2 empty") +
                          wire_word(3) + wire_word(2) + wire_ulong(0) + wire_ulong(1) +
                          wire_ulong(1) + wire_ulong(1);
    FakeKsOptions o;
    o.packet_data = 16; /* the picture comes in several packets */
    FakeKsServer server(serving([&](const FakeKsCommand &c) -> std::optional<FakeKsReply> {
                            if (c.command == 2 && c.subcommand == 1)
                                return FakeKsReply{2, 7, 0, picture};
                            return std::nullopt;
                        }),
                        o);
    ASSERT_TRUE(server.start());
    register_client();
    // The raw address has the kind first, then four address bytes and the port character.
    unsigned char address[6] = {1, 10, 0, 0, 1, '1'};
    int calls = 0;
    ASSERT_EQ(ks_send_packet(2, 1, 0, address, 6, ks_resp(panel_seen), &calls), 1);
    // The same bounded wait as wait_calls, repeated here because this callback counts in a plain
    // int.
    for (int i = 0; i < 1000 && calls == 0; i++)
        ASSERT_GE(ks_select(-1, 0, 0), 0);
    EXPECT_EQ(calls, 1);
    // Each text is padded with blanks to 16 columns and the lines are joined without a break, 32
    // characters in all.
    EXPECT_EQ(seen_screen, "READY           Tray 2 empty    ");
    // A count of 2 followed by the values 1 and 2.
    EXPECT_EQ(seen_leds, wire_bytes({2, 1, 2}));
}

} // namespace

namespace {

/* Three definitions: 0 a Float, 1 a String of 0..10, 2 a Positive Integer of 0..1000. */
const char three_defs_hex[] =
    "0003000400f20000047a65726f00017a000a01000400f200010173000373747200030202000a00000400f2"
    "00020170000470696e7400060204000003e800";

/* What a tag-vars callback saw: the kind, and each entry's index and dump. */
struct SeenTags {
    int calls = 0;
    uint16_t kind = 0;
    std::vector<uint16_t> indexes;
    std::string dump;
};

void tags_seen(ks_response *r, void *arg)
{
    SeenTags *s = static_cast<SeenTags *>(arg);
    s->calls++;
    if (!r)
        return;
    s->kind = r->kind;
    if (r->kind != KS_RESP_TAG_VARS)
        return;
    for (const tag_entry *e = r->tags; e; e = e->next)
        s->indexes.push_back(e->tag_index);
    s->dump = capture_fd(1, [&] { print_tag_entries(r->tags); });
}

class KsTagVars : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string defs = tag_hex(three_defs_hex);
        ASSERT_EQ(convert_ds_to_tag_table_array(reinterpret_cast<const unsigned char *>(defs.data()),
                                                defs.size()),
                  0);
    }
    void TearDown() override
    {
        free_tags_db();
        no_of_tags = 0;
    }

    /* Ask the printer's tag values of a server that answers with `stream`. */
    SeenTags ask(const std::string &stream)
    {
        SeenTags seen;
        FakeKsServer server(serving([&](const FakeKsCommand &c) -> std::optional<FakeKsReply> {
            if (c.command == 4 && c.subcommand == 242)
                return FakeKsReply{4, 242, 0, stream};
            return std::nullopt;
        }));
        EXPECT_TRUE(server.start());
        register_client();
        unsigned char address[6] = {1, 10, 0, 0, 1, '1'};
        EXPECT_EQ(ks_send_packet(4, 242, 0, address, 6, ks_resp(tags_seen), &seen), 1);
        for (int i = 0; i < 1000 && seen.calls == 0; i++)
            EXPECT_GE(ks_select(-1, 0, 0), 0);
        return seen;
    }
};

TEST_F(KsTagVars, AnIndexWithoutDefinitionKeepsTheOtherValues)
{
    QEL_IN_PRIVATE_NETNS();
    SeenTags seen = ask(tag_hex("00030001026162000007000201f4"));
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.kind, KS_RESP_TAG_VARS);
    EXPECT_EQ(seen.indexes, (std::vector<uint16_t>{1, 7, 2}));
    EXPECT_EQ(seen.dump, "----------------------------------------------\n"
                         "String.\n\tName: s\n\tDesc: str\n\tdata: ab\n"
                         "----------------------------------------------\n"
                         "----------------------------------------------\n"
                         "Positive Integer.\n\tName: p\n\tDesc: pint\n\tdata: 500\n");
}

TEST_F(KsTagVars, ACutStreamIsAFailureNotAnEmptyList)
{
    QEL_IN_PRIVATE_NETNS();
    SeenTags seen = ask(tag_hex("0003000102616200"));
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.kind, KS_RESP_ERROR);
    EXPECT_TRUE(seen.indexes.empty());
}

} // namespace

namespace {

/* Bytes and blocks the client holds for the replies in reception. */
struct Held {
    uint64_t bytes = 0;
    int blocks = 0;
};

Held held()
{
    Held h;
    for (int i = 0; i < get_active_size(); i++) {
        uint32_t total = 0;
        int count = 0;
        compute_data(cli_active_at(i)->data, &total, &count);
        h.bytes += total;
        h.blocks += count;
    }
    return h;
}

/* A reply packet of the server's, handled by the client before this returns. */
void reply_packet(FakeKsServer &server, uint16_t length, uint16_t flags, uint16_t sequence,
                  uint16_t cli, uint16_t srv, const std::string &data)
{
    server.send_raw(FakeKsServer::header(length, flags, sequence, cli, srv, 1, 8) + data);
    ASSERT_EQ(ks_select(-1, 0, 500000), 1);
}

/*
 * The sequences the client acknowledged under a server identifier, once
 * at least `want` are in (real time, bounded).  The server reads the
 * client's datagrams in order, so all that came before the latest one
 * the server has seen are in too.
 */
std::vector<uint16_t> acks_of(FakeKsServer &server, uint16_t srv, size_t want)
{
    std::vector<uint16_t> seqs;
    for (int i = 0; i < 1000; i++) {
        seqs.clear();
        for (auto &p : server.packets())
            if ((p.flags & 0x01) && p.srv_ident == srv)
                seqs.push_back(p.sequence);
        if (seqs.size() >= want)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return seqs;
}

/* Handle the server's ACKs and FIN of a command the server has taken. */
void take_fin(uint16_t cli)
{
    for (int i = 0; i < 100; i++) {
        ks_sentq *q = cli_sentq(cli);
        if (!q || q->fin_deadline)
            return;
        ks_select(-1, 0, 20000);
    }
}

/* Another command out that the server takes and never answers; its identifier. */
uint16_t unanswered(FakeKsServer &server, Seen *seen)
{
    PrinterAddress a = address1();
    size_t before = server.commands().size();
    EXPECT_EQ(ks_get_printer(&a, remember, seen), 1);
    EXPECT_TRUE(server.wait_commands(before + 1));
    uint16_t cli = server.commands().back().cli_ident;
    take_fin(cli);
    return cli;
}

/* A client with one command out that the server takes and never answers; its identifier. */
uint16_t unanswered_command(FakeKsServer &server, Seen *seen)
{
    register_client();
    return unanswered(server, seen);
}

TEST(KsReassembly, PacketsAreKeptOnlyWhileTheyFitTheStatedLength)
{
    QEL_IN_PRIVATE_NETNS();
    FakeKsServer server(serving());
    ASSERT_TRUE(server.start());
    Seen seen;
    uint16_t cli = unanswered_command(server, &seen);

    /* 100 data bytes stated: 60 fit, another length field does not belong, 40 fit. */
    reply_packet(server, 111, 0x08, 0, cli, 90, std::string(60, 'a'));
    reply_packet(server, 211, 0x08, 2, cli, 90, std::string(10, 'c'));
    reply_packet(server, 111, 0x08, 3, cli, 90, std::string(40, 'd'));
    Held h = held();
    EXPECT_EQ(h.bytes, 100u);
    EXPECT_EQ(h.blocks, 2);
    EXPECT_EQ(seen.calls, 0);
    /* 60 more can never fit: the command fails at once. */
    reply_packet(server, 111, 0x08, 1, cli, 90, std::string(60, 'b'));
    expect_missing(seen);
    EXPECT_EQ(get_active_size(), 0);
    /* A first packet larger than its own stated length fails its command too. */
    Seen other;
    reply_packet(server, 15, 0x08, 0, unanswered(server, &other), 91, std::string(5, 'e'));
    expect_missing(other);
    EXPECT_EQ(get_active_size(), 0);

    /* Only what was kept was acknowledged; the server has read all of it once
     * it has the acknowledgement of a last packet that fits. */
    Seen last;
    reply_packet(server, 12, 0x08, 0, unanswered(server, &last), 92, "f");
    EXPECT_EQ(acks_of(server, 92, 1), (std::vector<uint16_t>{0}));
    EXPECT_EQ(acks_of(server, 90, 0), (std::vector<uint16_t>{0, 3}));
    EXPECT_EQ(acks_of(server, 91, 0), (std::vector<uint16_t>{}));
}

TEST(KsReassembly, AFloodOfLargePacketsStaysWithinTheStatedLength)
{
    QEL_IN_PRIVATE_NETNS();
    FakeKsServer server(serving());
    ASSERT_TRUE(server.start());
    Seen seen[3];
    uint16_t cli[3] = {unanswered_command(server, &seen[0]), unanswered(server, &seen[1]),
                       unanswered(server, &seen[2])};

    /* Two replies, each with 300 packets of 8193 bytes and distinct
     * sequences, all stating the largest reply: each holds 7 packets, and
     * the 8th, which cannot fit, fails its command. */
    std::string big(8193, 'x');
    Held most;
    for (uint16_t k = 0; k < 300; k++)
        for (int i : {0, 1}) {
            reply_packet(server, 65535, 0x08, k, cli[i], static_cast<uint16_t>(70 + i), big);
            Held h = held();
            most.bytes = std::max(most.bytes, h.bytes);
            most.blocks = std::max(most.blocks, h.blocks);
        }
    EXPECT_EQ(most.bytes, 2u * 7 * 8193);
    EXPECT_EQ(most.blocks, 14);
    expect_missing(seen[0]);
    expect_missing(seen[1]);

    /* One-byte packets: a reply has at most 200 packets, as a command has. */
    for (uint16_t k = 0; k < 1000; k++) {
        reply_packet(server, 65535, 0x08, k, cli[2], 72, "y");
        most.blocks = std::max(most.blocks, held().blocks);
    }
    EXPECT_EQ(most.blocks, 200);
    expect_missing(seen[2]);
    EXPECT_EQ(held().blocks, 0);
}

TEST(KsReassembly, RepliesInReceptionAreBoundedAndALaterResendIsTaken)
{
    QEL_IN_PRIVATE_NETNS();
    FakeKsServer server(serving());
    ASSERT_TRUE(server.start());
    register_client();
    /* 40 commands out, none answered yet. */
    const int n = 40;
    std::vector<Seen> seen(n);
    PrinterAddress a = address1();
    for (int i = 0; i < n; i++)
        ASSERT_EQ(ks_get_printer(&a, remember, &seen[i]), 1);
    ASSERT_TRUE(server.wait_commands(n + 1));
    auto cmds = server.commands();
    for (auto &c : cmds)
        take_fin(c.cli_ident);

    /* All 40 replies begin; those beyond the bound are not acknowledged, so
     * that the server sends them again. */
    for (int i = 0; i < n; i++)
        reply_packet(server, 14, 0x08, 0, cmds[i + 1].cli_ident, static_cast<uint16_t>(100 + i), "ab");
    EXPECT_EQ(get_active_size(), KS_MAX_REPLIES);

    /* The first reply completes (its FIN is answered with DONE) and makes room.
     * The server has then read every earlier datagram of the client. */
    reply_packet(server, 14, 0, 1, cmds[1].cli_ident, 100, "c");
    for (int i = 0; i < 100 && seen[0].calls == 0; i++)
        ASSERT_GE(ks_select(-1, 0, 100000), 0);
    EXPECT_EQ(seen[0].calls, 1);
    EXPECT_EQ(get_active_size(), KS_MAX_REPLIES - 1);
    for (int i = 0; i < n; i++)
        EXPECT_EQ(acks_of(server, static_cast<uint16_t>(100 + i), 0).size(),
                  i < KS_MAX_REPLIES ? 1u + (i == 0) : 0u)
            << i;

    uint16_t resent = 100 + KS_MAX_REPLIES;
    reply_packet(server, 14, 0x0C, 0, cmds[KS_MAX_REPLIES + 1].cli_ident, resent, "ab");
    EXPECT_EQ(get_active_size(), KS_MAX_REPLIES);
    EXPECT_EQ(acks_of(server, resent, 1).size(), 1u);
}

} // namespace

namespace {

int ping_answers()
{
    int n = 0;
    for (int i = 0; i < get_sentq_size(); i++)
        n += cli_sentq_at(i)->command == 6 && cli_sentq_at(i)->subcommand == 8;
    return n;
}

TEST(KsPing, AFloodOfPingsIsAnsweredUpToTheBound)
{
    QEL_IN_PRIVATE_NETNS();
    FakeKsServer server(serving());
    ASSERT_TRUE(server.start());
    register_client();
    server.go_silent();
    size_t before = server.packets().size();
    /* Each answer stays for the command time-out; beyond the bound a ping
     * gets none. */
    std::string ping = FakeKsServer::header(11, 0x80, 0, 0, 0, 0, 0) + std::string(1, '\0');
    for (int i = 0; i < KS_MAX_PING_ANSWERS + 50; i++) {
        server.send_raw(ping);
        ASSERT_EQ(ks_select(-1, 0, 500000), 1);
    }
    EXPECT_EQ(ping_answers(), KS_MAX_PING_ANSWERS);
    server.wait_packets(before + KS_MAX_PING_ANSWERS);
    int sent = 0;
    for (auto &p : server.packets())
        sent += p.command == 6 && p.subcommand == 8 && p.flags == 0;
    EXPECT_EQ(sent, KS_MAX_PING_ANSWERS);
}

} // namespace

namespace {

/* Handle what the server still sends until it has been quiet for 0.2 s. */
void settle()
{
    for (int i = 0; i < 100 && ks_select(-1, 0, 200000) == 1; i++) {
    }
}

/* The adapter variables command, answered as 5/3 with its reply bytes. */
FakeKsServer::Handler vars_replies(std::vector<std::string> replies)
{
    auto next = std::make_shared<size_t>(0);
    return serving([replies, next](const FakeKsCommand &c) -> std::optional<FakeKsReply> {
        if (c.command != 5 || c.subcommand != 2 || *next >= replies.size())
            return std::nullopt;
        return FakeKsReply{5, 3, 0, replies[(*next)++]};
    });
}

/* Send the adapter variables command and take what comes until the server is quiet. */
void send_vars(Seen *seen)
{
    PrinterAddress a = address1();
    ASSERT_EQ(ks_send_vars_adapter(&a, "v", 1, remember, seen), 1);
    wait_calls(*seen);
    settle();
}

TEST(KsOneReply, ACommandAnsweredTwiceReachesItsCallbackOnce)
{
    QEL_IN_PRIVATE_NETNS();
    FakeKsOptions o;
    o.twice = true;
    o.only_command = 5;
    FakeKsServer server(vars_replies({"12345", "abcdef", "kept1", "kept2"}), o);
    ASSERT_TRUE(server.start());
    register_client();
    Seen seen;
    send_vars(&seen);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.kind, KS_RESP_RAW);
    EXPECT_EQ(seen.raw, "12345");
    EXPECT_EQ(get_active_size(), 0);

    /* The second reply, which came while the first was whole, is neither
     * acknowledged nor closed. */
    uint16_t cli = server.commands().back().cli_ident;
    std::set<uint16_t> acked, finned;
    for (auto &p : server.packets())
        if (p.cli_ident == cli && p.srv_ident != 0) {
            if (p.flags & 0x01)
                acked.insert(p.srv_ident);
            if (p.flags == 0x02)
                finned.insert(p.srv_ident);
        }
    EXPECT_EQ(acked.size(), 1u);
    EXPECT_EQ(finned.size(), 1u);

    /* A session kept for later data takes both. */
    Seen kept;
    unsigned char address[6] = {1, 10, 1, 2, 3, '1'};
    ASSERT_EQ(ks_send_packet(5, 2, KS_SESSION_KEEP, address, 6, ks_resp(remember), &kept), 1);
    wait_calls(kept, 2);
    settle();
    EXPECT_EQ(kept.calls, 2);
}

TEST(KsOneReply, AWaitingCallTakesOnlyItsOwnReply)
{
    QEL_IN_PRIVATE_NETNS();
    FakeKsOptions o;
    o.twice = true;
    o.only_command = 1;
    int lists = 0;
    FakeKsServer server(serving([&](const FakeKsCommand &c) -> std::optional<FakeKsReply> {
                            if (c.command != 1 || c.subcommand != 1)
                                return std::nullopt;
                            int host = 5 + lists++;
                            return FakeKsReply{1, 9, 0,
                                               wire_word(1) + wire_bytes({3, 10, host, host, host})};
                        }),
                        o);
    ASSERT_TRUE(server.start());
    register_client();
    for (const char *want : {"10.5.5.5", "10.7.7.7"}) {
        PrinterAddress **list = nullptr;
        uint16_t count = 0;
        ASSERT_EQ(ks_get_printer_list(&list, &count), 1);
        ASSERT_EQ(count, 1);
        EXPECT_EQ(list[0]->ip.s_addr, inet_addr(want));
        free(list[0]);
        free(list);
    }
    settle();
    EXPECT_EQ(get_active_size(), 0);
}

/* A reply counts only when it carries the whole length it states. */
TEST(KsWholeReply, AShortReplyFailsWithAMissingPacket)
{
    QEL_IN_PRIVATE_NETNS();
    std::string big;
    for (int i = 0; i < 3000; i++)
        big += static_cast<char>('a' + i % 26);
    struct Case {
        const char *what;
        int cut_after, stated_length;
        std::string reply;
        bool whole;
    } cases[] = {
        {"DONE after 2 of 3 packets", 2, -1, big, false},
        {"one packet of 10 bytes stating 3000", -1, 3000, std::string(10, 'x'), false},
        {"all 3 packets", -1, -1, big, true},
        {"DONE after all 3 packets", 3, -1, big, true},
    };
    for (const Case &c : cases) {
        FakeKsOptions o;
        o.cut_after = c.cut_after;
        o.stated_length = c.stated_length;
        o.only_command = 5;
        FakeKsServer server(vars_replies({c.reply}), o);
        ASSERT_TRUE(server.start()) << c.what;
        register_client();
        Seen seen;
        send_vars(&seen);
        EXPECT_EQ(seen.calls, 1) << c.what;
        if (c.whole) {
            EXPECT_EQ(seen.kind, KS_RESP_RAW) << c.what;
            EXPECT_EQ(seen.raw, c.reply) << c.what;
        } else {
            EXPECT_EQ(seen.kind, KS_RESP_ERROR) << c.what;
            EXPECT_EQ(seen.code, 0) << c.what;
            EXPECT_EQ(seen.text, "Missing packet from response") << c.what;
        }
        EXPECT_EQ(get_active_size(), 0) << c.what;
        EXPECT_EQ(get_sentq_size(), 0) << c.what;
    }
}

} // namespace

namespace {

/* `size` bytes made from a command's tag byte, with digits between. */
std::string echo(char tag, size_t size)
{
    std::string s;
    for (size_t i = 0; i < size; i++)
        s += i % 7 ? tag : static_cast<char>('0' + i % 10);
    return s;
}

/* The adapter variables command answered with `size` bytes from its tag byte. */
FakeKsServer::Handler vars_echo(size_t size)
{
    return serving([size](const FakeKsCommand &c) -> std::optional<FakeKsReply> {
        if (c.command != 5 || c.subcommand != 2 || c.data.empty())
            return std::nullopt;
        return FakeKsReply{5, 3, 0, echo(c.data.back(), size)};
    });
}

void send_tagged(char tag, Seen *seen)
{
    PrinterAddress a = address1();
    ASSERT_EQ(ks_send_vars_adapter(&a, &tag, 1, remember, seen), 1);
}

/* The sequences the client acknowledged under each server identifier of a command. */
std::map<uint16_t, std::vector<uint16_t>> acked_of(FakeKsServer &server, uint16_t cli)
{
    std::map<uint16_t, std::vector<uint16_t>> acks;
    for (auto &p : server.packets())
        if (p.cli_ident == cli && p.srv_ident != 0 && (p.flags & 0x01))
            acks[p.srv_ident].push_back(p.sequence);
    return acks;
}

std::set<uint16_t> finned_of(FakeKsServer &server, uint16_t cli)
{
    std::set<uint16_t> fins;
    for (auto &p : server.packets())
        if (p.cli_ident == cli && p.srv_ident != 0 && p.flags == 0x02)
            fins.insert(p.srv_ident);
    return fins;
}

/*
 * Wait for a callback under the test clock, running the time-outs that the
 * last wait made due before waiting again: a wait with nothing left to
 * wait for would only end at the clock's own bound.
 */
void wait_answer(const Seen &seen)
{
    for (int i = 0; i < 1000 && seen.calls == 0; i++) {
        ks_poll_timeouts(nullptr);
        if (seen.calls == 0) {
            ASSERT_GE(ks_select(-1, 0, 0), 0);
        }
    }
}

TEST(KsRestartedServer, AWholeReplyUnderANewIdentifierReachesItsCallbackWithinSeconds)
{
    QEL_IN_PRIVATE_NETNS();
    KsClock::Use clock;
    KsClock::slice_ms() = 1000; /* what the server sends comes within it */
    FakeKsOptions o;
    o.packet_data = 100;
    o.restart_after = 3; /* of 6 */
    o.only_command = 5;
    o.resend_ms = 100;
    FakeKsServer server(vars_echo(600), o);
    ASSERT_TRUE(server.start());
    register_client();
    time_t start = KsClock::now();
    const int n = 10;
    std::vector<Seen> seen(n);
    for (int i = 0; i < n; i++)
        send_tagged(static_cast<char>('a' + i), &seen[i]);
    for (int i = 0; i < n; i++)
        wait_answer(seen[i]);
    KsClock::slice_ms() = 50;
    EXPECT_LE(KsClock::now() - start, 10);
    ASSERT_TRUE(server.wait_commands(n + 1));
    auto cmds = server.commands();
    for (int i = 0; i < n; i++) {
        SCOPED_TRACE(i);
        expect_whole(seen[i], echo(static_cast<char>('a' + i), 600));
        /* The part before the restart, then the whole reply closed with one FIN. */
        uint16_t cli = cmds[i + 1].cli_ident;
        std::set<uint16_t> fins = finned_of(server, cli);
        ASSERT_EQ(fins.size(), 1u);
        auto acks = acked_of(server, cli);
        ASSERT_EQ(acks.size(), 2u);
        EXPECT_EQ(acks[*fins.begin()].size(), 6u);
    }
    EXPECT_EQ(get_active_size(), 0);
    EXPECT_EQ(get_sentq_size(), 0);
}

TEST(KsRestartedServer, AnIdentifierGivenAgainBeginsTheOtherCommandsReply)
{
    QEL_IN_PRIVATE_NETNS();
    KsClock::Use clock;
    KsClock::slice_ms() = 1000;
    FakeKsOptions o;
    o.packet_data = 100;
    o.reuse_after = 2; /* of 6 */
    o.only_command = 5;
    o.resend_ms = 100;
    FakeKsServer server(vars_echo(600), o);
    ASSERT_TRUE(server.start());
    register_client();
    Seen x, y;
    send_tagged('x', &x);
    /* Two packets of its reply are in under the identifier the server then loses. */
    for (int i = 0; i < 1000 && held().blocks < 2; i++)
        ASSERT_GE(ks_select(-1, 0, 0), 0);
    ASSERT_EQ(held().blocks, 2);
    time_t start = KsClock::now();
    send_tagged('y', &y);
    wait_answer(y);
    wait_answer(x);
    KsClock::slice_ms() = 50;
    EXPECT_LE(KsClock::now() - start, 10);
    expect_whole(y, echo('y', 600));
    expect_missing(x); /* its reply was given up under it */
    EXPECT_EQ(get_active_size(), 0);
    EXPECT_EQ(get_sentq_size(), 0);
}

TEST(KsLongReply, AReplyOfMoreThan200PacketsFailsAtOnceAndPacketsPastThemAreNotAcknowledged)
{
    QEL_IN_PRIVATE_NETNS();
    KsClock::Use clock;
    KsClock::slice_ms() = 1000;
    FakeKsOptions o;
    o.packet_data = 280; /* 57,997 bytes in 208 packets */
    o.only_command = 5;
    o.resend_ms = 100;
    FakeKsServer server(vars_echo(57997), o);
    ASSERT_TRUE(server.start());
    register_client();
    time_t start = KsClock::now();
    Seen seen;
    send_tagged('l', &seen);
    wait_answer(seen);
    KsClock::slice_ms() = 50;
    EXPECT_LE(KsClock::now() - start, 10);
    expect_missing(seen);
    EXPECT_EQ(get_active_size(), 0);
    EXPECT_EQ(get_sentq_size(), 0);
    ASSERT_TRUE(server.wait_commands(2));
    uint16_t cli = server.commands()[1].cli_ident;
    server.wait_packets(server.packets().size() + 1, 300); /* what is on its way */
    for (auto &srv : acked_of(server, cli))
        for (uint16_t k : srv.second)
            EXPECT_LT(k, 200);
    EXPECT_TRUE(finned_of(server, cli).empty());
}

/* The reply to command i of many: 1 to 40 packets, every 50th 200. */
std::string many_reply(int i, size_t packet_data)
{
    size_t packets = i % 50 == 49 ? 200 : 1 + i % 40;
    std::string s;
    for (size_t k = 0; k < packets * packet_data; k++)
        s += static_cast<char>('A' + (i + k) % 50);
    return s;
}

TEST(KsInFlight, SixHundredCommandsGetOneWholeReplyEach)
{
    QEL_IN_PRIVATE_NETNS();
    FakeKsOptions o;
    o.packet_data = 8;
    o.shuffle_seed = 26;
    o.duplicate = {0, 2};
    o.resend_ms = 200;
    o.replies_out = 40; /* more than the client takes at once */
    o.lifetime_ms = 110000;
    FakeKsServer server(serving([&](const FakeKsCommand &c) -> std::optional<FakeKsReply> {
                            if (c.command != 5 || c.subcommand != 2 || c.data.size() != 8)
                                return std::nullopt;
                            int i = static_cast<unsigned char>(c.data[6]) << 8 |
                                    static_cast<unsigned char>(c.data[7]);
                            return FakeKsReply{5, 3, 0, many_reply(i, 8)};
                        }),
                        o);
    ASSERT_TRUE(server.start());
    register_client();
    const int n = 600;
    std::vector<Seen> seen(n);
    PrinterAddress a = address1();
    for (int i = 0; i < n; i++) {
        unsigned char tag[2] = {static_cast<unsigned char>(i >> 8), static_cast<unsigned char>(i)};
        ASSERT_EQ(ks_send_vars_adapter(&a, tag, 2, remember, &seen[i]), 1);
    }
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    auto answered = [&] {
        int done = 0;
        for (const Seen &s : seen)
            done += s.calls > 0;
        return done;
    };
    while (answered() < n && std::chrono::steady_clock::now() < until)
        ASSERT_GE(ks_select(-1, 0, 100000), 0);
    for (int i = 0; i < n; i++) {
        SCOPED_TRACE(i);
        expect_whole(seen[i], many_reply(i, 8));
    }
    EXPECT_EQ(get_active_size(), 0);
    EXPECT_EQ(get_sentq_size(), 0);
}

} // namespace
