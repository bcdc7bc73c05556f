/*
 * Fuzz target: the management client's receive path.  The input is a run
 * of datagrams, each a 16-bit length and its bytes, sent from the server's
 * address to the client, which first has a few commands of both callback
 * shapes in flight; every datagram is read, answered and collected.
 */
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/common.h"
#include "mgmt/ksapi.h"

namespace {

int server_sd = -1;
sockaddr_in client_addr;
time_t fixed_now = 1000000;

time_t fuzz_now() { return fixed_now; }

int bound()
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    return fd;
}

void setup()
{
    server_sd = bound();
    ks_cli_sd = bound();
    socklen_t l = sizeof ks_serv_addr;
    getsockname(server_sd, reinterpret_cast<sockaddr *>(&ks_serv_addr), &l);
    l = sizeof client_addr;
    getsockname(ks_cli_sd, reinterpret_cast<sockaddr *>(&client_addr), &l);
    ks_now = fuzz_now;
}

volatile size_t seen;
void on_raw(ks_active *record)
{
    if (record && record->data)
        for (uint32_t i = 0; i < record->data->length; i++)
            seen += record->data->data[i];
}
void on_resp(ks_response *r, void *) { seen += r ? r->kind : 0; }

void drain(int fd)
{
    char buf[9000];
    while (recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FILE *sink = fopen("/dev/null", "w");
    if (server_sd < 0)
        setup();
    ks_message_stream = sink;
    debug_file = sink;
    debug = size && (data[0] & 1) ? -1 : 0;
    cli_clear_tables();
    next_cli_ident = 1;
    /* Commands 1 to 4: raw and response callbacks, requests whose
     * time-outs and replies take either shape. */
    ks_send_packet(6, 1, 0, "x", 1, ks_raw(on_raw), nullptr);
    ks_send_packet(1, 2, 0, "abcdef", 6, ks_resp(on_resp), nullptr);
    ks_send_packet(5, 2, 0, "abcdefg", 7, ks_resp(on_resp), nullptr);
    ks_send_packet(1, 1, 1, nullptr, 0, ks_raw(on_raw), nullptr);
    for (size_t off = 1; off + 2 <= size;) {
        size_t n = static_cast<size_t>(data[off] << 8 | data[off + 1]);
        off += 2;
        if (n > size - off)
            n = size - off;
        sendto(server_sd, data + off, n, 0, reinterpret_cast<sockaddr *>(&client_addr),
               sizeof client_addr);
        off += n;
        ks_cli_recv_packet();
        drain(server_sd);
    }
    /* Everything left times out. */
    fixed_now += 400;
    ks_poll_timeouts(nullptr);
    drain(server_sd);
    cli_clear_tables();
    return 0;
}
