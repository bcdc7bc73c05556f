/* The NPA client against datagrams of the test's own, with a clock of its own. */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/select.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "common/common.h"
#include "discovery/discovery.h"
#include "peers/netns.h"
#include "peers/npa_responder.h"
#include "peers/snmp_agent.h"
#include "support/capture.h"

namespace {

const char *const adapter_ip = "127.0.0.2";

time_t fake_now = 1000;
time_t fake_clock()
{
    return fake_now;
}

struct Reply {
    int status;
    std::string data;
    void *arg;
    unsigned char sub;
};
std::vector<Reply> replies;

void keep_reply(npa_session *s)
{
    std::string d;
    if (s->data && s->data->data)
        d.assign(reinterpret_cast<const char *>(s->data->data), static_cast<size_t>(s->data->length));
    replies.push_back({s->status, d, s->argument, s->subcommand});
}

/* In the namespace: a fresh client with the fake clock, and the adapter's two sockets. */
class NpaClient : public ::testing::Test {
protected:
    SilentPeer adapter, ack_port;
    struct sockaddr_in peer;

    void SetUp() override
    {
        if (!getenv(QEL_NETNS_ENV))
            return;
        npa_reset();
        npa_clock = fake_clock;
        fake_now = 1000;
        replies.clear();
        ASSERT_EQ(npa_init(), 0);
        ASSERT_TRUE(adapter.bind_to(adapter_ip, 9300));
        ASSERT_TRUE(ack_port.bind_to(adapter_ip, 9301));
        peer = peer_address(adapter_ip, 9300);
    }

    void TearDown() override
    {
        if (!getenv(QEL_NETNS_ENV))
            return;
        npa_reset();
        close(npa_fd);
        npa_fd = -1;
    }

    void send_probe_query(void *arg = nullptr)
    {
        static const unsigned char q[] = {0x00, 0x06, 0x15};
        ASSERT_EQ(npa_send(&peer, 0x29, 1, 0xE0, 0xD7, q, 3, 1, keep_reply, arg), 0);
    }

    /* Datagrams that reached the adapter; each one's packet id is kept. */
    std::vector<npa_bytes_t> received(int sock)
    {
        std::vector<npa_bytes_t> got;
        unsigned char buf[1500];
        ssize_t n;
        while ((n = recv(sock, buf, sizeof buf, MSG_DONTWAIT)) > 0)
            got.emplace_back(buf, buf + n);
        return got;
    }

    uint32_t id_of(const npa_bytes_t &p) { return static_cast<uint32_t>(p[3]) << 24 | p[4] << 16 | p[5] << 8 | p[6]; }

    /* Send a datagram to the client as the adapter (or from another socket). */
    void answer(const npa_bytes_t &p, int from_sock = -1)
    {
        struct sockaddr_in me;
        socklen_t l = sizeof me;
        getsockname(npa_fd, reinterpret_cast<struct sockaddr *>(&me), &l);
        me.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sendto(from_sock >= 0 ? from_sock : adapter.sock, p.data(), p.size(), 0,
               reinterpret_cast<struct sockaddr *>(&me), sizeof me);
        /* Read what arrived, as the event loop does. */
        fd_set rd;
        FD_ZERO(&rd);
        FD_SET(npa_fd, &rd);
        struct timeval tv = {1, 0};
        if (select(npa_fd + 1, &rd, nullptr, nullptr, &tv) > 0)
            read_npa_packet();
    }
};

} // namespace

TEST_F(NpaClient, CommandDatagramAndRetransmissions)
{
    QEL_IN_PRIVATE_NETNS();
    send_probe_query();
    std::vector<npa_bytes_t> got = received(adapter.sock);
    ASSERT_EQ(got.size(), 1u);
    uint32_t id = id_of(got[0]);
    EXPECT_NE(id, 0u);
    npa_bytes_t want = {0x00, 0x05, 0x29, got[0][3], got[0][4], got[0][5], got[0][6],
                        0xA5, 0x00, 0x06, 0x50, 0xE0, 0xD7, 0x00, 0x06, 0x15};
    EXPECT_EQ(got[0], want);

    /* Sent again at 5, 10 and 15 seconds, given up at 20 with NPA_TIMEOUT. */
    std::vector<int> sends_at;
    for (int t = 1; t <= 21; t++) {
        fake_now = 1000 + t;
        int left = timeout_replies();
        if (!received(adapter.sock).empty())
            sends_at.push_back(t);
        if (t < 20) {
            EXPECT_GT(left, 0) << t;
        }
        if (t == 19) {
            EXPECT_TRUE(replies.empty());
        }
    }
    EXPECT_EQ(sends_at, (std::vector<int>{5, 10, 15}));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].status, NPA_TIMEOUT);
    EXPECT_EQ(timeout_replies(), 0);

    /* A reply that comes after the command ended reaches nobody. */
    answer(npa_reply_packet(0, 0, 0x29, id, 0x50, 0xE0, 0xD7, {1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(replies.size(), 1u);
}

TEST_F(NpaClient, ReplyInTwoPacketsIsJoinedAndAcknowledged)
{
    QEL_IN_PRIVATE_NETNS();
    int tag = 7;
    send_probe_query(&tag);
    uint32_t id = id_of(received(adapter.sock).at(0));
    /* Seq 1 (the last) arrives first, then Seq 0, both with srv_ident 6. */
    npa_bytes_t second = npa_reply_packet(7, 1, 0x29, id, 0x50, 0xE0, 0xD7, {'d', 'e'}, true);
    npa_bytes_t first = npa_reply_packet(6, 0, 0x29, id, 0x70, 0xE0, 0xD7, {'a', 'b', 'c'});
    answer(second);
    EXPECT_TRUE(replies.empty());
    answer(second); /* a second copy changes nothing */
    answer(first);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].status, 0);
    EXPECT_EQ(replies[0].data, "abcde");
    EXPECT_EQ(replies[0].arg, &tag);
    std::vector<npa_bytes_t> acks = received(ack_port.sock);
    EXPECT_EQ(acks, (std::vector<npa_bytes_t>{{0x00, 0x07}, {0x00, 0x07}, {0x00, 0x06}}));
    /* The command has ended: no more transmissions. */
    fake_now += 30;
    timeout_replies();
    EXPECT_TRUE(received(adapter.sock).empty());
}

TEST_F(NpaClient, ReplyWithAGapIsReportedOnALineOfItsOwn)
{
    QEL_IN_PRIVATE_NETNS();
    send_probe_query();
    uint32_t id = id_of(received(adapter.sock).at(0));
    /* Three packets, the last one Seq 2: as many as expected, but Seq 1 is not among them. */
    std::string out = capture_fd(1, [&] {
        answer(npa_reply_packet(4, 0, 0x29, id, 0x70, 0xE0, 0xD7, {'a'}));
        answer(npa_reply_packet(9, 5, 0x29, id, 0x70, 0xE0, 0xD7, {'f'}, true));
        answer(npa_reply_packet(6, 2, 0x29, id, 0x50, 0xE0, 0xD7, {'c'}, true));
    });
    EXPECT_EQ(out, "Missing packet from response\n");
    EXPECT_TRUE(replies.empty());
}

TEST_F(NpaClient, OnlyWellFormedRepliesFromTheAdapterCount)
{
    QEL_IN_PRIVATE_NETNS();
    send_probe_query();
    uint32_t id = id_of(received(adapter.sock).at(0));
    npa_bytes_t good = npa_reply_packet(0, 0, 0x29, id, 0x50, 0xE0, 0xD7, {1, 2, 3, 4, 5, 6});

    SilentPeer other;
    ASSERT_TRUE(other.bind_to(adapter_ip, 9302));
    answer(good, other.sock); /* the right address, another port */
    SilentPeer stranger;
    ASSERT_TRUE(stranger.bind_to("127.0.0.3", 9300));
    answer(good, stranger.sock); /* another address */

    npa_bytes_t lying = good;
    lying[13] = 0x20; /* NPA length beyond the datagram */
    answer(lying);
    npa_bytes_t cut(good.begin(), good.begin() + 14);
    answer(cut); /* header only partly there */
    npa_bytes_t count = good;
    count[1] = 0x40; /* transport header beyond the datagram */
    answer(count);
    npa_bytes_t odd = good;
    odd[1] = 0x07; /* a count that leaves the packet id half there */
    answer(odd);
    npa_bytes_t wrong_id = npa_reply_packet(0, 0, 0x29, id + 1, 0x50, 0xE0, 0xD7, {1});
    answer(wrong_id);
    answer(npa_reply_packet(0, 0, 0x29, id, 0x50, 0xE0, 0xD7, {}, true)); /* a first packet without its subcommand */
    EXPECT_TRUE(replies.empty());

    answer(good);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].status, 0);
    EXPECT_EQ(replies[0].data, std::string("\x01\x02\x03\x04\x05\x06", 6));
}

TEST_F(NpaClient, OneCommandInFlightPerPeerAndErrorStatus)
{
    QEL_IN_PRIVATE_NETNS();
    int a = 1, b = 2;
    send_probe_query(&a);
    send_probe_query(&b);
    std::vector<npa_bytes_t> got = received(adapter.sock);
    ASSERT_EQ(got.size(), 1u) << "the second waits for the first";
    answer(npa_reply_packet(0, 0, 0x29, id_of(got[0]), 0xD8, 0xE0, 0xD7, {9}));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].status, 0x88);
    EXPECT_EQ(replies[0].arg, &a);
    got = received(adapter.sock);
    ASSERT_EQ(got.size(), 1u) << "the next command goes out once the first is answered";
    EXPECT_NE(id_of(got[0]), 0u);

    /* A reply that begins and stops: NPA_CONNECT_TIMEOUT 30 seconds later, then nothing of it. */
    npa_bytes_t part = npa_reply_packet(3, 0, 0x29, id_of(got[0]), 0x70, 0xE0, 0xD7, {1});
    answer(part);
    fake_now += 29;
    timeout_replies();
    EXPECT_EQ(replies.size(), 1u);
    EXPECT_TRUE(received(adapter.sock).empty()) << "no retransmission once a reply began";
    fake_now += 1;
    timeout_replies();
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[1].status, NPA_CONNECT_TIMEOUT);
    EXPECT_EQ(replies[1].arg, &b);
    answer(npa_reply_packet(3, 1, 0x29, id_of(got[0]), 0x50, 0xE0, 0xD7, {2}, true));
    EXPECT_EQ(replies.size(), 2u) << "the ended command takes no late packet";
    EXPECT_EQ(empty_q(&peer, 0x29), 1);
}

TEST_F(NpaClient, StandingSessionTakesUnsolicitedRepliesInOrder)
{
    QEL_IN_PRIVATE_NETNS();
    int tag = 3;
    ASSERT_EQ(npa_get(&peer, 0x29, 0x80, 0x04, 0x05, 0, keep_reply, &tag), 0);
    /* Unsolicited status packets; their srv_ident orders them. */
    for (unsigned char n : {10, 9, 10, 11})
        answer(npa_reply_packet(n, 0, 0x29, 0, 0x40, 0x04, 0x05, {n}));
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].data, "\x0a");
    EXPECT_EQ(replies[1].data, "\x0b");
    EXPECT_EQ(replies[1].arg, &tag);
    EXPECT_EQ(received(ack_port.sock), (std::vector<npa_bytes_t>{{0, 10}, {0, 9}, {0, 10}, {0, 11}}));

    void *arg = nullptr;
    EXPECT_EQ(npa_unregister(&peer, 0x29, 0x04, 0x05, 0, &arg), 1);
    EXPECT_EQ(arg, &tag);
    answer(npa_reply_packet(12, 0, 0x29, 0, 0x40, 0x04, 0x05, {12}));
    EXPECT_EQ(replies.size(), 2u);
    EXPECT_EQ(npa_unregister(&peer, 0x29, 0x04, 0x05, 0, &arg), 0);
}

TEST_F(NpaClient, TheLengthsDecideWhatIsTaken)
{
    QEL_IN_PRIVATE_NETNS();
    send_probe_query();
    uint32_t id = id_of(received(adapter.sock).at(0));
    /* A last packet of five NPA bytes carries no data, and completes the reply. */
    answer(npa_reply_packet(5, 0, 0x29, id, 0x70, 0xE0, 0xD7, {'a', 'b'}));
    EXPECT_TRUE(replies.empty());
    answer(npa_reply_packet(6, 1, 0x29, id, 0x50, 0xE0, 0xD7, {}, true));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].status, 0);
    EXPECT_EQ(replies[0].data, "ab");

    /* The start byte is dumped as invalid, but a packet whose lengths agree is taken. */
    send_probe_query();
    id = id_of(received(adapter.sock).at(0));
    npa_bytes_t odd = npa_reply_packet(0, 0, 0x29, id, 0x50, 0xE0, 0xD7, {'z'});
    odd[11] = 0x00;
    answer(odd);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[1].data, "z");
}

TEST_F(NpaClient, DumpsOfASentAndAReceivedPacket)
{
    QEL_IN_PRIVATE_NETNS();
    const std::string frame = "+------------------------------------------\n";
    std::string sent = capture_debug([&] { send_probe_query(); }, NPA_DUMP_TRACE);
    uint32_t id = id_of(received(adapter.sock).at(0));
    std::string head = "| NPA SEND PACKET ID    " + std::to_string(id) + "\n" + frame +
                       "| npa_send_data to : 127.0.0.2\n| INA Header:  len 5  port (')',0x29)\n"
                       "| NPA Header:  Len(6)  Flag(01010000)  Command(e0)  Subcommand(d7)\n";
    EXPECT_EQ(sent.substr(0, head.size()), head) << sent;
    /* The whole packet in hexadecimal without text, then the closing frame. */
    char hex[64];
    snprintf(hex, sizeof hex, "| 00 05 29 %02x %02x %02x %02x a5 00 06 50 e0 d7 00 06 15 \n", id >> 24 & 0xFF,
             id >> 16 & 0xFF, id >> 8 & 0xFF, id & 0xFF);
    const std::string tail = std::string(hex) + frame;
    ASSERT_GE(sent.size(), tail.size());
    EXPECT_EQ(sent.substr(sent.size() - tail.size()), tail) << sent;

    std::string got = capture_debug(
        [&] { answer(npa_reply_packet(0, 0, 0x29, id, 0x50, 0xE0, 0xD7, {1, 2, 3, 4, 5, 6})); }, NPA_DUMP_TRACE);
    head = "| NPA RECEIVE PACKET ID " + std::to_string(id) + "\n" + frame +
           "| Received packet from : 127.0.0.2\n"
           "| INA Receive Header:  Len(9)  ACK(0)  Seq(0)  port(')',0x29)\n"
           "| NPA Header:  Len(9)  Flag(01010000)  Command(e0)  Subcommand(d7)\n";
    EXPECT_EQ(got.substr(0, head.size()), head) << got;
    /* The received dump ends with the datagram in hexadecimal and text: no frame after it. */
    EXPECT_EQ(got.find(frame, head.size()), std::string::npos) << got;
    ASSERT_GE(got.size(), 2u);
    std::string last = got.substr(got.rfind('\n', got.size() - 2) + 1);
    EXPECT_NE(last.find('\t'), std::string::npos) << got;
    ASSERT_EQ(replies.size(), 1u);
}

TEST_F(NpaClient, AFloodOfServerIdentifiersKeepsTheClientSmall)
{
    QEL_IN_PRIVATE_NETNS();
    /* An adapter that answers one command with 45,000 packets, each under a server identifier of its own. */
    const char *const flooder = "127.0.0.3";
    NpaResponder adapter_flood;
    ASSERT_TRUE(adapter_flood.start(flooder, {}, NpaMode::flood));
    SilentPeer flood_acks;
    ASSERT_TRUE(flood_acks.bind_to(flooder, 9301));
    struct sockaddr_in at = peer_address(flooder, 9300);
    struct rusage before;
    getrusage(RUSAGE_SELF, &before);
    static const unsigned char q[] = {0x00, 0x06, 0x15};
    ASSERT_EQ(npa_send(&at, 0x29, 1, 0xE0, 0xD7, q, 3, 1, keep_reply, nullptr), 0);

    /* Read as the event loop does, until the adapter has been quiet for a second. */
    int got = 0;
    for (time_t end = time(nullptr) + 60; time(nullptr) < end;) {
        fd_set rd;
        FD_ZERO(&rd);
        FD_SET(npa_fd, &rd);
        struct timeval tv = {1, 0};
        if (select(npa_fd + 1, &rd, nullptr, nullptr, &tv) <= 0)
            break;
        read_npa_packet();
        got++;
    }
    struct rusage after;
    getrusage(RUSAGE_SELF, &after);
    EXPECT_GT(got, 1000) << "the flood did not arrive";
    /*
     * Each acknowledged packet opened a reply in reception: no more than 32
     * of them; the others are not acknowledged, as packets lost on the way.
     */
    int acks = flood_acks.drain();
    EXPECT_GT(acks, 0);
    EXPECT_LE(acks, 32);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 8 * 1024) << "kB more at the peak, after " << got << " packets";
    EXPECT_TRUE(replies.empty());

    /* None completes: the command ends once, with NPA_CONNECT_TIMEOUT. */
    fake_now += 30;
    timeout_replies();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].status, NPA_CONNECT_TIMEOUT);
    EXPECT_EQ(empty_q(&at, 0x29), 1);
}

namespace {

const std::string ack_line = "| Sending ack to printer.\n";
const std::string too_long = "| Reply too long to keep.  Not acknowledged.\n";
const std::string no_room = "| No room for more reply data.  Not acknowledged.\n";

size_t count_of(const std::string &text, const std::string &line)
{
    size_t n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size()))
        n++;
    return n;
}

/*
 * The first `packets` packets of a reply of 1,400-byte packets under
 * server identifier `ident` for the probe command at port byte `port` of
 * ip, the last of them ending the reply when `last`; the flow trace.
 */
std::string feed_reply(const char *ip, unsigned char port, uint16_t ident, int packets, bool last = false)
{
    struct sockaddr_in from = peer_address(ip, 9300);
    return capture_debug(
        [&] {
            for (int seq = 0; seq < packets; seq++) {
                unsigned char flags = last && seq == packets - 1 ? 0x50 : 0x70;
                npa_bytes_t p = npa_reply_packet(static_cast<uint16_t>(ident + seq), static_cast<uint16_t>(seq),
                                                 port, 0, flags, 0xE0, 0xD7, npa_bytes_t(1400, 'R'), seq > 0);
                npa_handle_packet(p.data(), static_cast<int>(p.size()), &from);
            }
        },
        NPA_FLOW_TRACE);
}

} // namespace

TEST_F(NpaClient, RepliesInReceptionAreBoundedInBytes)
{
    QEL_IN_PRIVATE_NETNS();
    /* A packet is counted for its data and 64 bytes of its own: 22 of 1,400 bytes fill a reply's 32 KiB. */
    const long cost = 1400 + 64, half = 8L << 20, all = 16L << 20;
    static const unsigned char q[] = {0x00, 0x06, 0x15};
    auto query = [&](const char *ip, unsigned char port) {
        struct sockaddr_in at = peer_address(ip, 9300);
        ASSERT_EQ(npa_send(&at, port, 1, 0xE0, 0xD7, q, 3, 1, keep_reply, nullptr), 0);
    };

    query(adapter_ip, 0);
    std::string t = feed_reply(adapter_ip, 0, 100, 22, true);
    EXPECT_EQ(count_of(t, ack_line), 22u);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].status, 0);
    EXPECT_EQ(replies[0].data, std::string(22 * 1400, 'R'));
    /* One packet more: the 23rd is dropped unacknowledged, and the reply can only time out. */
    query(adapter_ip, 0);
    t = feed_reply(adapter_ip, 0, 100, 23, true);
    EXPECT_EQ(count_of(t, ack_line), 22u);
    EXPECT_EQ(count_of(t, too_long), 1u);
    fake_now += 30;
    timeout_replies();
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[1].status, NPA_CONNECT_TIMEOUT);

    /* Nine sessions' first replies, then their others: these stop at half of 16 MiB together. */
    replies.clear();
    long kept = 0;
    for (unsigned char port = 0; port < 9; port++) {
        query(adapter_ip, port);
        t = feed_reply(adapter_ip, port, 1, 22);
        EXPECT_EQ(count_of(t, ack_line), 22u);
        kept += 22;
    }
    size_t refused = 0;
    for (unsigned char port = 0; port < 9; port++)
        for (uint16_t r = 1; r < 32; r++) {
            t = feed_reply(adapter_ip, port, static_cast<uint16_t>(1 + 64 * r), 22);
            kept += static_cast<long>(count_of(t, ack_line));
            refused += count_of(t, no_room);
            EXPECT_EQ(count_of(t, ack_line) + count_of(t, no_room), 22u);
        }
    EXPECT_GT(refused, 0u);
    EXPECT_LE(kept * cost, half);
    EXPECT_GT(kept * cost, half - cost);

    /* Every other session's first reply is still kept whole, until all of them hold 16 MiB. */
    int sessions = 9;
    refused = 0;
    for (int n = 9; n < 512 && !refused; n++) {
        const char *ip = n < 256 ? adapter_ip : "127.0.0.3";
        unsigned char port = static_cast<unsigned char>(n);
        query(ip, port);
        sessions++;
        t = feed_reply(ip, port, 1, 22);
        kept += static_cast<long>(count_of(t, ack_line));
        refused = count_of(t, no_room);
        EXPECT_EQ(count_of(t, ack_line) + refused, 22u);
    }
    EXPECT_GT(refused, 0u);
    EXPECT_LE(kept * cost, all);
    EXPECT_GT(kept * cost, all - cost);
    EXPECT_TRUE(replies.empty());

    /* All of them time out, each command once, and what they held is free again. */
    fake_now += 30;
    timeout_replies();
    EXPECT_EQ(replies.size(), static_cast<size_t>(sessions));
    query(adapter_ip, 0);
    t = feed_reply(adapter_ip, 0, 7, 22, true);
    EXPECT_EQ(count_of(t, ack_line), 22u);
    ASSERT_EQ(replies.size(), static_cast<size_t>(sessions + 1));
    EXPECT_EQ(replies.back().status, 0);
}
