/*
 * The select step, identifiers and failed sends of the management client,
 * against a local socket that stands in for the server (any free port).
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "ks_clock.h"
#include "mgmt/ksapi.h"

namespace {

// Puts the global client socket and server address to work against a second UDP socket on
// loopback, so what the client sends can be read from sink. The client's tables are global too and
// are cleared at both ends, so commands left by one test do not reach the next.
struct LocalServer {
    int sink = -1;

    LocalServer()
    {
        cli_clear_tables();
        sink = bound();
        ks_cli_sd = bound();
        socklen_t l = sizeof ks_serv_addr;
        // The kernel picked the port at bind time, so the address has to be read back before the
        // client can send to it.
        getsockname(sink, reinterpret_cast<sockaddr *>(&ks_serv_addr), &l);
    }
    ~LocalServer()
    {
        close(sink);
        close(ks_cli_sd);
        ks_cli_sd = -1;
        cli_clear_tables();
    }
    static int bound()
    {
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a;
        memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        // The port is still 0 from the memset, which asks the kernel for a free one.
        bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        return fd;
    }
    /* A datagram to the client from the server's own address. */
    void send_to_client(const void *bytes, size_t n)
    {
        sockaddr_in c;
        socklen_t l = sizeof c;
        // The client's port was chosen by the kernel as well and is looked up for each datagram.
        getsockname(ks_cli_sd, reinterpret_cast<sockaddr *>(&c), &l);
        sendto(sink, bytes, n, 0, reinterpret_cast<sockaddr *>(&c), sizeof c);
    }
};

TEST(KsSelect, WaitsForTheCallerOrTheNextDeadline)
{
    LocalServer server;
    KsClock::Use clock;
    KsClock::slice_ms() = 1;
    EXPECT_EQ(ks_select(-1, 5, 0), 0);
    EXPECT_EQ(ks_select(-1, 0, 0), 0); /* the test clock gives up on an endless wait */
    ASSERT_EQ(ks_send_packet(6, 4, 0, nullptr, 0, ks_no_callback, nullptr), 1);
    EXPECT_EQ(ks_select(-1, 5, 0), 0);
    EXPECT_EQ(ks_select(-1, 1, 0), 0);
    KsClock::slice_ms() = 50;
    // The waits asked for, in milliseconds. With nothing outstanding the caller's 5 seconds are
    // used as they are, and 0 becomes -1, an endless wait. Once a command is out, its 3-second
    // deadline cuts the 5 seconds short and the call returns 0 without waiting for the other 2.
    // The last call asks for 1 second, which is sooner than the new deadline.
    std::vector<long> want = {5000, -1, 3000, 1000};
    EXPECT_EQ(KsClock::waits(), want);
    /* The unanswered command went again after its 3 seconds. */
    char buf[64];
    int packets = 0;
    // MSG_DONTWAIT makes the loop end once the socket is empty instead of blocking.
    while (recv(server.sink, buf, sizeof buf, MSG_DONTWAIT) > 0)
        packets++;
    EXPECT_EQ(packets, 2);
}

TEST(KsSelect, ReportsTheSocketBeforeTheCallersDescriptor)
{
    LocalServer server;
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(write(p[1], "x", 1), 1);
    // A bare header with length 11, meaning no data, and identifiers 0, which belong to no command
    // here.
    unsigned char ack[18] = {0xBA, 0, 11, 0, 1};
    server.send_to_client(ack, sizeof ack);
    usleep(10000);
    // Both descriptors are ready. The first call handles the socket and returns 1; the second
    // finds the socket empty and returns 2 for the pipe, whose byte ks_select leaves for the
    // caller.
    EXPECT_EQ(ks_select(p[0], 1, 0), 1);
    EXPECT_EQ(ks_select(p[0], 1, 0), 2);
    close(p[0]);
    close(p[1]);
}

TEST(KsSelect, IdentifiersInUseAreSkippedWhenTheCounterWraps)
{
    LocalServer server;
    ASSERT_NE(cli_mk_session(0, 0, ks_no_callback, nullptr), nullptr);
    // The first command takes 65535 and the counter wraps to 0. That identifier belongs to the
    // session made above, so the second command gets 1 and the counter stands at 2.
    next_cli_ident = 65535;
    ASSERT_EQ(ks_send_packet(6, 4, 0, nullptr, 0, ks_no_callback, nullptr), 1);
    ASSERT_EQ(ks_send_packet(6, 4, 0, nullptr, 0, ks_no_callback, nullptr), 1);
    EXPECT_NE(cli_sentq(65535), nullptr);
    EXPECT_EQ(cli_sentq(0), nullptr);
    EXPECT_NE(cli_sentq(1), nullptr);
    EXPECT_EQ(next_cli_ident, 2);
}

TEST(KsSelect, AFailedSendForgetsTheCommand)
{
    LocalServer server;
    int saved = ks_cli_sd;
    ks_cli_sd = socket(AF_UNIX, SOCK_DGRAM, 0); /* cannot reach an IPv4 address */
    std::string data(3000, 'x');
    EXPECT_EQ(ks_send_packet(1, 3, 0, data.data(), static_cast<int>(data.size()), ks_no_callback,
                             nullptr),
              0);
    EXPECT_EQ(get_sentq_size(), 0);
    int pos;
    // The command had taken the identifier before the counter moved on, hence the minus 1; the
    // cast keeps the result in 16 bits if the counter has wrapped.
    EXPECT_FALSE(cli_find_session(static_cast<uint16_t>(next_cli_ident - 1), &pos));
    close(ks_cli_sd);
    // The socket must be back in place before LocalServer goes away, because its destructor closes
    // whatever ks_cli_sd holds.
    ks_cli_sd = saved;
}

TEST(KsSelect, FlowControlWaitsUntilHalfTheLimitIsOutstanding)
{
    LocalServer server;
    KsClock::Use clock;
    KsClock::slice_ms() = 1;
    kspc_limit_commands = 1;
    kspc_limit_commands_to = 4;
    outstanding_ksp_commands = 0;
    /* Nobody answers: the fifth send waits until time-outs bring the count
     * down to 2. */
    time_t start = KsClock::now();
    for (int i = 0; i < 4; i++) {
        ASSERT_EQ(ks_send_packet(1, 4, 0, nullptr, 0, ks_no_callback, nullptr), 1);
        // The sends are a second apart so that their time-outs come one after the other. If they
        // all fell due together, the count would not stop half way.
        KsClock::now() += 1;
    }
    EXPECT_EQ(outstanding_ksp_commands, 4);
    ASSERT_EQ(ks_send_packet(1, 4, 0, nullptr, 0, ks_no_callback, nullptr), 1);
    EXPECT_EQ(outstanding_ksp_commands, 2);
    // Resending after 3 seconds does not lower the count. Only giving a command up does, so at
    // least 180 seconds pass on the test clock.
    EXPECT_GE(KsClock::now() - start, 180);
    EXPECT_EQ(get_sentq_size(), 2);
    /* The ping answer never waits. */
    outstanding_ksp_commands = 10;
    // With 10 outstanding against a limit of 4 an ordinary command would have to wait. The clock
    // does not move, and the queue grows from 2 to 3 because the answer is itself queued as a
    // command.
    unsigned char ping[18] = {0xBA, 0, 11, 0, 0x80};
    server.send_to_client(ping, sizeof ping);
    usleep(10000);
    time_t before = KsClock::now();
    EXPECT_EQ(ks_select(-1, 0, 1000), 1);
    EXPECT_EQ(KsClock::now(), before);
    EXPECT_EQ(get_sentq_size(), 3);
    // These settings are global and outlast the test, so they are set back by hand.
    kspc_limit_commands = 0;
    kspc_limit_commands_to = 100;
    outstanding_ksp_commands = 0;
    KsClock::slice_ms() = 50;
}

/* A FIN is answered with DONE every time it comes; an ACK for a packet
 * the command does not have changes nothing but its deadline. */
TEST(KsSelect, FinsAreAnsweredAndStrayAcksIgnored)
{
    LocalServer server;
    KsClock::Use clock;
    ASSERT_EQ(ks_send_packet(1, 4, 0, nullptr, 0, ks_no_callback, nullptr), 1);
    uint16_t id = static_cast<uint16_t>(next_cli_ident - 1);
    unsigned char buf[64];
    ASSERT_EQ(recv(server.sink, buf, sizeof buf, 0), KS_HEADER_SIZE);
    ks_header h{};
    h.magic = KS_MAGIC;
    h.length = KS_LENGTH_BIAS;
    h.cli_ident = id;
    h.command = 1;
    h.subcommand = 4;
    unsigned char packet[KS_ANSWER_SIZE] = {};

    h.flags = KS_FLAG_ACK;
    h.sequence = 1;
    ks_header_encode(&h, packet);
    // Two seconds pass before the ACK, so a deadline counted from its arrival (now + 3) differs
    // from the one set when the command was sent.
    KsClock::now() += 2;
    server.send_to_client(packet, sizeof packet);
    ks_cli_recv_packet();
    ks_sentq *q = cli_sentq(id);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->acked, 0);
    EXPECT_EQ(q->ack_deadline, KsClock::now() + 3);

    h.flags = KS_FLAG_FIN;
    h.sequence = 0;
    h.srv_ident = 9;
    ks_header_encode(&h, packet);
    for (int i = 0; i < 2; i++) {
        server.send_to_client(packet, sizeof packet);
        ks_cli_recv_packet();
        ASSERT_EQ(recv(server.sink, buf, sizeof buf, MSG_DONTWAIT), KS_ANSWER_SIZE);
        EXPECT_EQ(buf[3], 0);
        EXPECT_EQ(buf[4], KS_FLAG_DONE);
        // Apart from the flags in bytes 3 and 4, the answer repeats the FIN from byte 5 on:
        // sequence, both identifiers, the reserved bytes and the command pair.
        EXPECT_EQ(memcmp(buf + 5, packet + 5, KS_HEADER_SIZE - 5), 0);
    }
    EXPECT_EQ(recv(server.sink, buf, sizeof buf, MSG_DONTWAIT), -1);
    EXPECT_EQ(cli_sentq(id)->fin_deadline, KsClock::now() + 180);
}

/* Time-outs set to 0 come due once a second instead of holding a pass for ever. */
TEST(KsSelect, TimeOutsOfZeroActOncePerSecond)
{
    LocalServer server;
    KsClock::Use clock;
    // A destructor does the restoring so that it also happens when an ASSERT leaves the test
    // early.
    struct Restore {
        ~Restore() { ks_ack_timeout = ks_done_timeout = 3; }
    } restore;
    ks_ack_timeout = 0;
    ks_done_timeout = 0;
    // Counts and removes what has arrived, so each call reports only the datagrams since the one
    // before.
    auto sent = [&server] {
        unsigned char buf[64];
        int n = 0;
        while (recv(server.sink, buf, sizeof buf, MSG_DONTWAIT) > 0)
            n++;
        return n;
    };
    ASSERT_EQ(ks_send_packet(6, 4, 0, nullptr, 0, ks_no_callback, nullptr), 1);
    EXPECT_EQ(ks_cli_timeout_sentq(), 1);
    KsClock::now() += 1;
    EXPECT_EQ(ks_cli_timeout_sentq(), 1);
    EXPECT_EQ(sent(), 2); /* the command and one resend */

    /* A one-packet reply is acknowledged and closed with FIN; without its
     * DONE the FIN goes again once a second. */
    ks_header h{};
    h.magic = KS_MAGIC;
    // One data byte and no CONTINUE flag: the reply is complete with this packet.
    h.length = KS_LENGTH_BIAS + 1;
    h.cli_ident = static_cast<uint16_t>(next_cli_ident - 1);
    h.srv_ident = 7;
    h.command = 6;
    h.subcommand = 5;
    unsigned char reply[KS_HEADER_SIZE + 1] = {};
    ks_header_encode(&h, reply);
    server.send_to_client(reply, sizeof reply);
    ks_cli_recv_packet();
    EXPECT_EQ(sent(), 2);
    // A pass within the same second must not send anything. The count at the end covers both
    // passes and still finds a single FIN.
    EXPECT_EQ(ks_cli_timeout_active(), 1);
    KsClock::now() += 1;
    EXPECT_EQ(ks_cli_timeout_active(), 1);
    EXPECT_EQ(sent(), 1);
}

TEST(KsSelectDeathTest, RegistrationFailsWithoutASocket)
{
    // dup returns the lowest free descriptor number. With the limit set to that number no further
    // descriptor can be opened, so creating the socket fails. The limit is lowered in the child
    // process alone. The child exits with 0 only if registration returned 0, left the client
    // unregistered and queued nothing.
    EXPECT_EXIT(
        {
            int lowest = dup(0);
            close(lowest);
            struct rlimit rl;
            getrlimit(RLIMIT_NOFILE, &rl);
            rl.rlim_cur = static_cast<rlim_t>(lowest);
            setrlimit(RLIMIT_NOFILE, &rl);
            int r = ks_reg_client("127.0.0.1", 0, nullptr);
            _exit(r == 0 && client_registered == -1 && get_sentq_size() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "client: can't open datagram socket");
}

} // namespace
