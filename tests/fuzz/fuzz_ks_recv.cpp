/*
 * Fuzz target: the management client's receive path.  The input is a run
 * of datagrams sent from the server's address to the client, which first
 * has a few commands of both callback shapes in flight; every datagram is
 * read, answered and collected.
 *
 * Input: one byte whose low bit turns every trace on, then records of a
 * 16-bit length n, a repeat byte r and n bytes.  With k = r & 0x7F the
 * record's datagram is sent 1 + k * k times, its sequence field raised by
 * one each time; with bit 0x80 of r its data is padded with zeros to the
 * largest datagram.  So a short input can flood the client as a hostile server
 * would, and what the client holds for replies in reception is checked
 * after every datagram (the run's memory limit checks the rest).
 *
 * Every command that does not keep its session is answered exactly once:
 * at most one callback while the datagrams come, one in all once the rest
 * has timed out.  A callback that reports a reply (a raw record, or a
 * response other than an error) sees data of exactly the length its
 * reply states.  A reply packet is acknowledged only when the client
 * holds it: after each datagram, every acknowledgement the client sent
 * names a packet kept for a reply in reception.
 *
 * The datagrams go over the loopback interface; a set-up or send that
 * fails ends the run at once, since the target would test nothing.
 */
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/common.h"
#include "mgmt/ksapi.h"

namespace {

int server_sd = -1;
sockaddr_in client_addr;
time_t fixed_now = 1000000;

/* Datagrams one input may send: bounds the time of a run. */
const size_t MAX_DATAGRAMS = 20000;
const size_t MAX_TRACED_DATAGRAMS = 400;

time_t fuzz_now() { return fixed_now; }

[[noreturn]] void fail(const char *what)
{
    fprintf(stderr, "fuzz_ks_recv: %s: %s\n", what, strerror(errno));
    abort();
}

int bound()
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        fail("socket");
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
        fail("bind to 127.0.0.1");
    return fd;
}

void setup()
{
    server_sd = bound();
    ks_cli_sd = bound();
    socklen_t l = sizeof ks_serv_addr;
    if (getsockname(server_sd, reinterpret_cast<sockaddr *>(&ks_serv_addr), &l) != 0)
        fail("getsockname");
    l = sizeof client_addr;
    if (getsockname(ks_cli_sd, reinterpret_cast<sockaddr *>(&client_addr), &l) != 0)
        fail("getsockname");
    ks_now = fuzz_now;
}

volatile size_t seen;

/* Callbacks run per first command (identifiers 1 to 4, in the order sent). */
const int COMMANDS = 4;
const uint16_t KEPT_IDENT = 4; /* the last keeps its session */
int calls[COMMANDS];

/* A reply's joined data holds what its length field states. */
void check_whole(const ks_active *record)
{
    uint32_t got = record->data ? record->data->length : 0;
    if ((record->data && record->data->next) || got + KS_LENGTH_BIAS != record->length)
        abort();
}

/* The record of the reply being handed on to command `index`: the only one in reception. */
const ks_active *reply_of(int index)
{
    const ks_active *found = nullptr;
    for (int i = 0; i < get_active_size(); i++)
        if (cli_active_at(i)->cli_ident == index + 1) {
            if (found)
                abort();
            found = cli_active_at(i);
        }
    if (!found)
        abort();
    return found;
}

template <int index> void on_raw(ks_active *record)
{
    calls[index]++;
    if (!record)
        return;
    check_whole(record);
    if (record->data)
        for (uint32_t i = 0; i < record->data->length; i++)
            seen += record->data->data[i];
}

void on_resp(ks_response *r, void *arg)
{
    int index = static_cast<int>(reinterpret_cast<intptr_t>(arg));
    calls[index]++;
    if (r && r->kind != KS_RESP_ERROR)
        check_whole(reply_of(index));
    seen += r ? r->kind : 0;
}

/* Commands 1 to 3 keep no session: one callback at most, and one in the end. */
void check_calls(bool ended)
{
    for (int i = 0; i < KEPT_IDENT - 1; i++)
        if (calls[i] > 1 || (ended && calls[i] != 1))
            abort();
}

void drain(int fd)
{
    char buf[9000];
    while (recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
}

/* What the client sent: each acknowledgement is of a packet it holds. */
void check_answers(int fd)
{
    unsigned char buf[9000];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
        if (n < KS_HEADER_SIZE || !(buf[4] & KS_FLAG_ACK))
            continue;
        uint16_t sequence = static_cast<uint16_t>(buf[5] << 8 | buf[6]);
        uint16_t cli = static_cast<uint16_t>(buf[7] << 8 | buf[8]);
        uint16_t srv = static_cast<uint16_t>(buf[9] << 8 | buf[10]);
        const ks_active *a = cli_active_session(srv);
        if (!a || a->cli_ident != cli || sequence >= KS_MAX_PACKETS || !a->got[sequence] ||
            !find_data(a->data, sequence))
            abort();
    }
}

/* Send one datagram to the client and let it handle it. */
void deliver(const unsigned char *bytes, size_t n)
{
    ssize_t sent = sendto(server_sd, bytes, n, 0, reinterpret_cast<sockaddr *>(&client_addr),
                          sizeof client_addr);
    if (sent != static_cast<ssize_t>(n))
        fail("sendto");
    pollfd p = {ks_cli_sd, POLLIN, 0};
    if (poll(&p, 1, 1000) != 1)
        fail("the datagram did not reach the client");
    ks_cli_recv_packet();
    check_answers(server_sd);
}

/* What the client holds for its replies in reception stays within their bounds. */
void check_held()
{
    if (get_active_size() > KS_MAX_REPLIES)
        abort();
    for (int i = 0; i < get_active_size(); i++) {
        uint32_t total = 0;
        int blocks = 0;
        compute_data(cli_active_at(i)->data, &total, &blocks);
        if (total > KS_MAX_DATA || blocks > KS_MAX_PACKETS)
            abort();
        /* one reply in reception per command that keeps no session */
        for (int j = 0; j < i; j++)
            if (cli_active_at(j)->cli_ident == cli_active_at(i)->cli_ident &&
                cli_active_at(i)->cli_ident != KEPT_IDENT)
                abort();
    }
}

} // namespace

/*
 * Freed blocks wait in the address sanitizer's quarantine; a small one
 * keeps the run's memory that of the client, which its limit is about.
 */
extern "C" const char *__asan_default_options()
{
    return "quarantine_size_mb=16";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FILE *sink = fopen("/dev/null", "w");
    if (!sink)
        fail("/dev/null");
    if (server_sd < 0)
        setup();
    ks_message_stream = sink;
    debug_file = sink;
    debug = size && (data[0] & 1) ? -1 : 0;
    size_t budget = debug ? MAX_TRACED_DATAGRAMS : MAX_DATAGRAMS;
    cli_clear_tables();
    next_cli_ident = 1;
    memset(calls, 0, sizeof calls);
    /* Commands 1 to 4: raw and response callbacks, requests whose
     * time-outs and replies take either shape; the last keeps its session. */
    if (ks_send_packet(6, 1, 0, "x", 1, ks_raw(on_raw<0>), nullptr) != 1 ||
        ks_send_packet(1, 2, 0, "abcdef", 6, ks_resp(on_resp), reinterpret_cast<void *>(1)) != 1 ||
        ks_send_packet(5, 2, 0, "abcdefg", 7, ks_resp(on_resp), reinterpret_cast<void *>(2)) != 1 ||
        ks_send_packet(1, 1, KS_SESSION_KEEP, nullptr, 0, ks_raw(on_raw<3>), nullptr) != 1)
        fail("sending the first commands");
    drain(server_sd);
    std::string datagram;
    for (size_t off = 1; off + 3 <= size && budget > 0;) {
        size_t n = static_cast<size_t>(data[off] << 8 | data[off + 1]);
        unsigned r = data[off + 2];
        off += 3;
        if (n > size - off)
            n = size - off;
        datagram.assign(reinterpret_cast<const char *>(data + off), n);
        off += n;
        if (r & 0x80)
            datagram.resize(KS_MAX_DATAGRAM, '\0');
        size_t k = r & 0x7F;
        size_t times = 1 + k * k;
        uint16_t sequence = datagram.size() >= 7
                                ? static_cast<uint16_t>(static_cast<unsigned char>(datagram[5]) << 8 |
                                                        static_cast<unsigned char>(datagram[6]))
                                : 0;
        for (size_t i = 0; i < times && budget > 0; i++, budget--, sequence++) {
            if (datagram.size() >= 7) {
                datagram[5] = static_cast<char>(sequence >> 8);
                datagram[6] = static_cast<char>(sequence);
            }
            deliver(reinterpret_cast<const unsigned char *>(datagram.data()), datagram.size());
            check_held();
            check_calls(false);
        }
    }
    /* Everything left times out. */
    fixed_now += 400;
    ks_poll_timeouts(nullptr);
    check_calls(true);
    drain(server_sd);
    cli_clear_tables();
    return 0;
}
