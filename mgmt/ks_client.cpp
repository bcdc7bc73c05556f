/*
 * Reliable commands to the management server: each packet is
 * acknowledged, what stays unacknowledged is sent again, FIN is answered
 * with DONE, and the reply's packets are acknowledged, collected, closed
 * with FIN and handed on when the server's DONE arrives.
 */
#include "mgmt/ksapi.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include "common/common.h"
#include "mgmt/ks_debug.h"
#include "queuedef/install_utils.h"

// Serves one datagram socket without starting a thread: ks_select reads packets, and deadlines are
// acted on when ks_select or ks_poll_timeouts is called. A command starts as a session, which
// holds its callback, and a send-queue entry, which holds a copy of its data for resends. The
// first reply packet replaces the entry with an active record, which gathers the reply until DONE
// hands it on. Callbacks therefore run inside these calls, and a program that stops making them
// gets no replies, resends or time-outs.
int ks_cli_sd = -1;
struct sockaddr_in ks_serv_addr;
uint16_t next_cli_ident = 1;
// Seconds before unacknowledged packets are sent again; ks_done_timeout does the same for a FIN
// whose DONE has not come. due_in raises values below one.
int ks_ack_timeout = 3;
int ks_done_timeout = 3;
// Zero switches flow control off. Otherwise kspc_limit_commands_to is the number of outstanding
// commands above which a new one has to wait.
int kspc_limit_commands = 0;
int kspc_limit_commands_to = 100;

namespace {

time_t real_now() { return time(nullptr); }

int real_wait(int nfds, fd_set *read_set, struct timeval *timeout)
{
    return select(nfds, read_set, nullptr, nullptr, timeout);
}

// Shared by commands, resends and repeated FINs. The receive path must not run between building a
// packet here and sending it, because a ping answer would overwrite the buffer.
unsigned char cli_send_buff[KS_MAX_DATAGRAM];

const char SEND_RULE[] = "------------------------------------------------\n";
const char RECV_RULE[] = "----------------------------------------------------\n";
const char NO_SESSION_RULE[] = "----------------------------------------------\n";

// The bit alone is not enough: without an open debug_file the output calls behind this test would
// get a null stream.
bool tracing(int bit) { return (debug & bit) && debug_file; }

/*
 * Seconds until a resend comes due.  A setting below one second counts as
 * one: a due entry that a time-out pass acts on must leave the pass, or the
 * pass would act on it again and again within the same second.
 */
time_t due_in(int seconds) { return seconds > 0 ? seconds : 1; }

bool trace_packets() { return tracing(KS_TRACE_PACKETS); }

void trace(const char *text)
{
    if (trace_packets())
        fputs(text, debug_file);
}

void dump_header(const unsigned char *packet)
{
    ks_header h;
    if (ks_header_decode(packet, KS_HEADER_SIZE, &h) == 0)
        print_ks_header(&h);
}

const char *server_text() { return inet_ntoa(ks_serv_addr.sin_addr); }

ssize_t send_to_server(const void *bytes, size_t n)
{
    return sendto(ks_cli_sd, bytes, n, 0, reinterpret_cast<const sockaddr *>(&ks_serv_addr),
                  sizeof ks_serv_addr);
}

/* One packet of a command on the wire, with its trace. */
bool send_one(const char *label, size_t n)
{
    if (trace_packets()) {
        fputs(SEND_RULE, debug_file);
        fprintf(debug_file, label, server_text());
        dump_header(cli_send_buff);
        fputs("| KS_DATA:\n", debug_file);
        print_hex_on(debug_file, cli_send_buff + KS_HEADER_SIZE,
                     static_cast<int>(n - KS_HEADER_SIZE), 1);
        fputs(SEND_RULE, debug_file);
    }
    // Success means that the datagram was taken whole for sending. Whether it arrived shows later,
    // from an ACK or the reply.
    return send_to_server(cli_send_buff, n) == static_cast<ssize_t>(n);
}

/* The next command identifier that no command still holds. */
bool take_ident(uint16_t *id)
{
    // 65536 tries visit each 16-bit value once, as next_cli_ident wraps from 65535 to 0. Both
    // tables are asked because the first reply packet removes the queue entry while the session
    // lives on; reusing its identifier would mix up two commands.
    for (int tries = 0; tries < 65536; tries++) {
        uint16_t candidate = next_cli_ident++;
        int pos;
        if (!cli_find_session(candidate, &pos) && !cli_find_sentq(candidate, &pos)) {
            *id = candidate;
            return true;
        }
    }
    return false;
}

ks_header command_header(uint8_t command, uint8_t subcommand, uint16_t cli_ident, size_t length)
{
    ks_header h;
    // Clearing first leaves flags, sequence and server identifier at zero. Resends and FINs set
    // the ones they need afterwards.
    memset(&h, 0, sizeof h);
    h.magic = KS_MAGIC;
    h.length = static_cast<uint16_t>(length + KS_LENGTH_BIAS);
    h.cli_ident = cli_ident;
    h.command = command;
    h.subcommand = subcommand;
    return h;
}

/*
 * Send a command.  The ping answer comes from the receive path and so
 * never waits under flow control: that wait would run the receive path
 * again from inside itself.
 */
int send_command(uint8_t command, uint8_t subcommand, uint16_t session_flags, const void *data,
                 int length, ks_callback callback, void *arg, bool flow)
{
    // Null data is accepted with length 0, the form used by commands without arguments. Nothing is
    // counted or stored yet, so there is nothing to undo.
    if (length < 0 || (length > 0 && !data) || ks_cli_sd < 0)
        return 0;
    int packets = ks_packet_count(static_cast<size_t>(length));
    if (packets == 0)
        return 0;
    bool counted = false;
    // The command counts itself before the comparison. With a limit of 100, the 101st outstanding
    // command waits, running the receive path, until 50 are left. A wait that fails for a reason
    // other than a signal ends the loop, and the command is sent all the same.
    if (flow && kspc_limit_commands != 0 && session_flags == 0) {
        outstanding_ksp_commands++;
        counted = true;
        if (outstanding_ksp_commands > kspc_limit_commands_to)
            while (outstanding_ksp_commands > kspc_limit_commands_to / 2)
                if (ks_select(-1, 0, 0) < 0 && errno != EINTR)
                    break;
    }
    startTimeOut();
    uint16_t id;
    if (!take_ident(&id)) {
        if (counted)
            outstanding_ksp_commands--;
        return 0;
    }
    // The queue entry is made only if the session was, so a null q stands for the failure of
    // either.
    ks_session *s = cli_mk_session(id, session_flags, callback, arg);
    ks_sentq *q = s ? cli_mk_sentq(id) : nullptr;
    unsigned char *copy = nullptr;
    // Resends are built from this copy, when the caller may long have reused its buffer. The first
    // sending still reads the caller's data.
    if (q && length > 0) {
        copy = static_cast<unsigned char *>(malloc(static_cast<size_t>(length)));
        if (copy)
            memcpy(copy, data, static_cast<size_t>(length));
    }
    bool ok = q && (length == 0 || copy);
    if (ok) {
        s->command = command;
        s->subcommand = subcommand;
        q->command = command;
        q->subcommand = subcommand;
        q->cli_ident = id;
        q->length = static_cast<uint32_t>(length);
        q->acked = 0;
        // The count stays 0 until the whole command is out; received_ack refuses ACKs for an entry
        // in that state.
        q->packets = 0;
        q->data = copy;
        memset(q->ack, 0, sizeof q->ack);
        ks_header base = command_header(command, subcommand, id, static_cast<size_t>(length));
        for (int k = 0; k < packets && ok; k++) {
            size_t n = ks_build_packet(cli_send_buff, &base, data, static_cast<size_t>(length), k);
            ok = n > 0 && send_one("| KS_SEND --> %s\n", n);
        }
    } else {
        free(copy);
    }
    if (!ok) {
        /* A command that did not go out entirely is forgotten at once. */
        cli_rm_sentq(id);
        cli_rm_session(id, 1);
        if (counted)
            outstanding_ksp_commands--;
        return 0;
    }
    // Deadlines run from the end of sending, so a command of many packets does not use up its
    // waiting time on the way out.
    time_t now = ks_now();
    q->packets = static_cast<uint16_t>(packets);
    q->command_deadline = now + KS_COMMAND_TIMEOUT;
    q->ack_deadline = now + due_in(ks_ack_timeout);
    return 1;
}

/* Ping answers whose records still wait for their time-out. */
int ping_answers_in_flight()
{
    int n = 0;
    for (int i = 0; i < get_sentq_size(); i++) {
        const ks_sentq *q = cli_sentq_at(i);
        n += q->command == 6 && q->subcommand == 8;
    }
    return n;
}

/* Send the first 18 bytes of a received packet back, as an answer. */
void answer(unsigned char *packet, const sockaddr_in &to, const char *label, uint8_t flag,
            bool keep_flags)
{
    // Bytes 3 and 4 hold the flags. An ACK keeps what came and adds its bit, while FIN and DONE
    // replace both bytes. A FIN written into a packet that has just served for an ACK thus goes
    // out without the ACK bit.
    packet[3] = keep_flags ? packet[3] : 0;
    packet[4] = keep_flags ? static_cast<unsigned char>(packet[4] | flag) : flag;
    if (trace_packets()) {
        fprintf(debug_file, label, inet_ntoa(to.sin_addr), ntohs(to.sin_port));
        dump_header(packet);
    }
    // The result is not looked at. A FIN that gets lost is sent again by ks_cli_timeout_active
    // when its DONE stays out.
    sendto(ks_cli_sd, packet, KS_ANSWER_SIZE, 0, reinterpret_cast<const sockaddr *>(&to),
           sizeof to);
}

// These four commands get a null pointer instead of an error text when time runs out, so their
// callbacks have to test for null before reading the reply.
bool null_on_timeout(uint8_t command, uint8_t subcommand)
{
    return (command == 1 && subcommand == 1) || (command == 5 && subcommand == 2) ||
           (command == 6 && (subcommand == 1 || subcommand == 6));
}

/* Whether a joined reply holds all the data its length field states. */
bool whole_reply(const ks_active *a)
{
    uint32_t got = a->data ? a->data->length : 0;
    return got + KS_LENGTH_BIAS == a->length;
}

void handle_done(const ks_header &h)
{
    trace("| Got a DONE\n");
    ks_active *a = cli_active_session(h.srv_ident);
    if (!a || a->cli_ident != h.cli_ident) {
        trace("| No active session found.  Must have been alread processed\n");
        return;
    }
    trace("| Complete command found.  Combine the data now.\n");
    if (combine_data(&a->data) && whole_reply(a)) {
        process_response(a);
    } else {
        /* A reply with a hole, or shorter than it states, is not decoded;
         * its command has failed. */
        outstanding_ksp_commands--;
        ks_deliver_failure(&a->callback, a->callback_arg, "Missing packet from response");
    }
    free_data(a->data);
    a->data = nullptr;
    uint16_t cli = a->cli_ident;
    if (!(a->keep & 1))
        cli_rm_session(cli, 0);
    cli_rm_active(h.srv_ident);
}

/*
 * Whether the reply `a` (null: the reply the packet would begin) can take
 * a data packet of n bytes.  A reply, like a command, has at most
 * KS_MAX_PACKETS packets and one length field, which bounds the data of
 * all its packets together.
 */
bool within_bounds(const ks_active *a, const ks_header &h, uint32_t n)
{
    if (h.sequence >= KS_MAX_PACKETS || h.length < KS_LENGTH_BIAS)
        return false;
    uint32_t kept = a ? a->kept : 0;
    return kept + n <= static_cast<uint32_t>(h.length - KS_LENGTH_BIAS);
}

/* Whether every packet of the reply is in (its FIN has gone). */
bool complete(const ks_active *a)
{
    return a->last_sequence != 0xFFFF &&
           a->received == static_cast<uint32_t>(a->last_sequence) + 1;
}

/*
 * The command's reply in reception under another server identifier, when
 * the command takes one reply only (a session kept for later data takes
 * each); the table is small.
 */
ks_active *its_reply(uint16_t cli_ident, uint16_t srv_ident)
{
    const ks_session *s = cli_session(cli_ident);
    if (s && (s->session_flags & KS_SESSION_KEEP))
        return nullptr;
    for (int i = 0; i < get_active_size(); i++) {
        ks_active *a = cli_active_at(i);
        if (a->cli_ident == cli_ident && a->srv_ident != srv_ident)
            return a;
    }
    return nullptr;
}

/*
 * A command whose reply can never be taken whole fails at once, as a
 * reply with a hole does: its callback hears of the missing packet and
 * its records go.  `a` is its reply in reception, or null.
 */
void fail_reply(uint16_t cli_ident, ks_active *a)
{
    ks_callback callback;
    void *arg;
    if (a) {
        callback = a->callback;
        arg = a->callback_arg;
    } else if (const ks_session *s = cli_session(cli_ident)) {
        callback = s->callback;
        arg = s->callback_arg;
    } else {
        return;
    }
    bool in_reception = a != nullptr;
    uint16_t srv = a ? a->srv_ident : 0;
    outstanding_ksp_commands--;
    ks_deliver_failure(&callback, arg, "Missing packet from response");
    cli_rm_session(cli_ident, 0);
    cli_rm_sentq(cli_ident);
    if (in_reception)
        cli_rm_active(srv);
}

/*
 * A data packet is acknowledged only when it is kept or already held; the
 * server sends again what is not.  A reply that begins under a new server
 * identifier replaces its command's reply in reception while that is not
 * complete (a server that restarted sends it again whole), and a packet of
 * another command under a held identifier means the server gave up the
 * reply that holds it.
 */
void handle_data(unsigned char *packet, size_t len, const ks_header &h, const sockaddr_in &from)
{
    trace("| This is a data packet so ack it and process data.\n");
    uint32_t n = static_cast<uint32_t>(len - KS_HEADER_SIZE);
    ks_active *a = cli_active_session(h.srv_ident);
    if (a && a->cli_ident == h.cli_ident) {
        if (h.sequence < KS_MAX_PACKETS && a->got[h.sequence]) {
            answer(packet, from, "| ks_recv_packet:SEND ACK:  %s (%d)\n", KS_FLAG_ACK, true);
            trace("| Already received this packet.  Ingoring data.\n");
            return;
        }
        if (h.length != a->length) {
            trace("| Packet outside the reply's length.  Not acknowledged.\n");
            return;
        }
        if (!within_bounds(a, h, n)) {
            if (complete(a)) {
                trace("| Packet outside the reply's length.  Not acknowledged.\n");
            } else {
                trace("| The reply cannot be taken whole.  The command fails.\n");
                fail_reply(h.cli_ident, a);
            }
            return;
        }
    } else {
        if (!cli_session(h.cli_ident)) {
            trace("| No session wants this data\n");
            trace(NO_SESSION_RULE);
            return;
        }
        ks_active *own = its_reply(h.cli_ident, h.srv_ident);
        if ((own && complete(own)) || (a && complete(a))) {
            trace("| A whole reply is in reception.  Not acknowledged.\n");
            return;
        }
        if (!within_bounds(nullptr, h, n)) {
            trace("| The reply cannot be taken whole.  The command fails.\n");
            fail_reply(h.cli_ident, own);
            return;
        }
        /*
         * While as many replies as the client collects at once are in, the
         * first packet of another is not acknowledged: the server sends it
         * again, as it would a packet lost on the way.
         */
        if (!own && !a && get_active_size() >= KS_MAX_REPLIES) {
            trace("| No room for another reply.  Not acknowledged.\n");
            return;
        }
        if (a) {
            trace("| Another command's reply held this identifier.  That command fails.\n");
            fail_reply(a->cli_ident, a);
        }
        ks_session *s = cli_session(h.cli_ident);
        if (!s)
            return; /* gone with the other command's callback */
        ks_callback callback = s->callback;
        void *arg = s->callback_arg;
        uint8_t keep = s->keep;
        time_t now = ks_now();
        a = cli_mk_active(h.srv_ident);
        if (!a)
            return;
        time_t deadline = now + KS_COMMAND_TIMEOUT;
        if (own) {
            /* A reply begun again keeps the time its command had. */
            trace("| The reply begins again.  The part received is dropped.\n");
            deadline = own->command_deadline;
            cli_rm_active(own->srv_ident);
        }
        cli_rm_sentq(h.cli_ident);
        trace("| Found session for data\n");
        a->callback = callback;
        a->callback_arg = arg;
        a->keep = keep;
        a->command = h.command;
        a->subcommand = h.subcommand;
        a->cli_ident = h.cli_ident;
        a->srv_ident = h.srv_ident;
        a->flags = h.flags;
        a->peer.kind = PRINTER_ADDR_UDP;
        a->peer.ip = from.sin_addr;
        a->peer.udp_port = from.sin_port;
        a->last_sequence = 0xFFFF;
        a->length = h.length;
        a->command_deadline = deadline;
        a->done_deadline = 0;
    }
    trace("| adding data to active session\n");
    if (!add_data(&a->data, packet + KS_HEADER_SIZE, n, h.sequence))
        return;
    answer(packet, from, "| ks_recv_packet:SEND ACK:  %s (%d)\n", KS_FLAG_ACK, true);
    a->got[h.sequence] = 1;
    a->kept += n;
    if (!(h.flags & KS_FLAG_CONTINUE))
        a->last_sequence = h.sequence;
    a->received++;
    if (a->received != static_cast<uint32_t>(a->last_sequence) + 1)
        return;
    time_t now = ks_now();
    a->command_deadline = now + KS_COMMAND_TIMEOUT;
    a->done_deadline = now + due_in(ks_done_timeout);
    trace("| Got all the data.  Send a FIN. \n");
    answer(packet, from, "| ks_recv_packet:SEND FIN:  %s (%d)\n", KS_FLAG_FIN, false);
}

} // namespace

// Deadlines are both set and compared through this pointer, so changing it while commands are
// outstanding shifts when they fall due.
time_t (*ks_now)() = real_now;
// A replacement has to behave like select: negative with errno set on failure, 0 when time runs
// out, and read_set reduced to the ready descriptors.
int (*ks_wait)(int nfds, fd_set *read_set, struct timeval *timeout) = real_wait;

// One member is set and the other stays null, which is how the time-out code tells the two kinds
// apart. A raw callback is given no argument pointer.
ks_callback ks_raw(ks_raw_callback callback)
{
    ks_callback c = {callback, nullptr};
    return c;
}

ks_callback ks_resp(ks_resp_callback callback)
{
    ks_callback c = {nullptr, callback};
    return c;
}

const ks_callback ks_no_callback = {nullptr, nullptr};

// A result of 1 means that the packets went out, not that the server has answered; 0 means that
// the command was refused or dropped.
int ks_send_packet(uint8_t command, uint8_t subcommand, uint16_t session_flags, const void *data,
                   int length, ks_callback callback, void *arg)
{
    return send_command(command, subcommand, session_flags, data, length, callback, arg, true);
}

// The answer is a command of its own, with session and queue entry, and is sent again if no ACK
// comes. The result is 1 even when sending failed.
int ks_send_ping_response()
{
    send_command(6, 8, 0, nullptr, 0, ks_no_callback, nullptr, false);
    return 1;
}

// Gives 0 for the ACK that completes the command, 1 for other valid ones and -1 for a sequence
// outside it. With three packets, ACKs for 0, 2, 2 and 1 give 1, 1, 1 and 0; the repeated 2 is not
// counted.
int received_ack(ks_sentq *entry, uint16_t sequence)
{
    if (sequence >= entry->packets || sequence >= KS_MAX_PACKETS)
        return -1;
    if (entry->ack[sequence])
        return 1;
    entry->ack[sequence] = 1;
    entry->acked++;
    return entry->acked == entry->packets ? 0 : 1;
}

/*
 * Only datagrams from the server's address and port, at least a header
 * long and no longer than the largest packet, are looked at.
 */
void ks_cli_recv_packet()
{
    unsigned char packet[KS_MAX_DATAGRAM + 1];
    sockaddr_in from;
    socklen_t from_len = sizeof from;
    memset(&from, 0, sizeof from);
    ssize_t len = recvfrom(ks_cli_sd, packet, KS_MAX_DATAGRAM, MSG_TRUNC,
                           reinterpret_cast<sockaddr *>(&from), &from_len);
    if (len < 0) {
        if (trace_packets())
            fprintf(debug_file, "recv:error len = %d errno =%d\n", static_cast<int>(len), errno);
        return;
    }
    if (len < KS_HEADER_SIZE || len > KS_MAX_DATAGRAM || from.sin_family != AF_INET ||
        from.sin_addr.s_addr != ks_serv_addr.sin_addr.s_addr ||
        from.sin_port != ks_serv_addr.sin_port)
        return;
    size_t n = static_cast<size_t>(len);
    packet[n] = 0; /* an answer to a bare header still has its 18th byte */
    if (trace_packets()) {
        fputs(RECV_RULE, debug_file);
        fprintf(debug_file, "| ks_recv_packet: from %s (%d)\n", inet_ntoa(from.sin_addr),
                ntohs(from.sin_port));
        dump_header(packet);
        fputs("| KS data:\n", debug_file);
        print_hex_on(debug_file, packet + KS_HEADER_SIZE, static_cast<int>(n - KS_HEADER_SIZE), 1);
    }
    ks_header h;
    ks_header_decode(packet, n, &h);
    if (h.flags & KS_FLAG_PING) {
        /* Each answer holds its records for the command time-out: a flood
         * of pings gets no more answers than the bound. */
        if (ping_answers_in_flight() < KS_MAX_PING_ANSWERS)
            ks_send_ping_response();
        else
            trace("| Too many ping answers in flight.  Ping not answered.\n");
    } else if (h.flags & KS_FLAG_ACK) {
        trace("| Got an ACK\n");
        if (ks_sentq *q = cli_sentq(h.cli_ident)) {
            q->ack_deadline = ks_now() + due_in(ks_ack_timeout);
            if (received_ack(q, h.sequence) == 0)
                trace("| Got the last ACK\n");
        }
    } else if (h.flags & KS_FLAG_FIN) {
        if (trace_packets()) {
            fputs(RECV_RULE, debug_file);
            fputs("| GOT FIN\n", debug_file);
        }
        answer(packet, from, "| ks_recv_packet:SEND DONE:  %s (%d)\n", KS_FLAG_DONE, false);
        if (ks_sentq *q = cli_sentq(h.cli_ident))
            q->fin_deadline = ks_now() + KS_COMMAND_TIMEOUT;
    } else if (h.flags & KS_FLAG_DONE) {
        handle_done(h);
    } else {
        handle_data(packet, n, h, from);
    }
}

// Rebuilds packets from the stored copy under the same identifier and sends those without an ACK.
// If none is left, nothing goes out and the call just moves the deadline on.
int ks_resend_packet(ks_sentq *entry)
{
    startTimeOut();
    ks_header base = command_header(entry->command, entry->subcommand, entry->cli_ident,
                                    entry->length);
    base.flags = KS_FLAG_RETRANSMIT;
    int ok = 1;
    for (int k = 0; k < entry->packets && ok; k++) {
        if (entry->ack[k])
            continue;
        size_t n = ks_build_packet(cli_send_buff, &base, entry->data, entry->length, k);
        if (n == 0 || !send_one("| KS_RESEND --> %s\n", n))
            ok = 0;
    }
    /* A failed resend waits its turn like any other. */
    entry->ack_deadline = ks_now() + due_in(ks_ack_timeout);
    return ok;
}

// The first FIN was written into the received packet, which is gone by now. This one is put
// together from the active record's values: the header of an empty command and one zero byte.
int ks_cli_resend_fin(uint8_t command, uint8_t subcommand, uint16_t cli_ident, uint16_t srv_ident)
{
    startTimeOut();
    ks_header h = command_header(command, subcommand, cli_ident, 0);
    h.flags = KS_FLAG_FIN;
    h.srv_ident = srv_ident;
    ks_header_encode(&h, cli_send_buff);
    cli_send_buff[KS_HEADER_SIZE] = 0;
    if (trace_packets()) {
        fputs(SEND_RULE, debug_file);
        fprintf(debug_file, "| KS_RESEND_FIN --> %s\n", server_text());
        print_ks_header(&h);
        fputs(SEND_RULE, debug_file);
    }
    return send_to_server(cli_send_buff, KS_ANSWER_SIZE) == KS_ANSWER_SIZE;
}

// Tells the callback that its command has failed but leaves the session in place. Callers must
// therefore call this first and remove the session afterwards, or the callback would not be found.
void ks_cli_transmit_timeout(uint16_t cli_ident)
{
    outstanding_ksp_commands--;
    ks_session *s = cli_session(cli_ident);
    if (!s)
        return;
    trace("| Found session \n");
    if (tracing(KS_TRACE_TIMEOUT)) {
        fprintf(debug_file, "TRANSMIT TIMEOUT OF %s\n",
                ks_command_to_string(s->command, s->subcommand));
        fflush(debug_file);
    }
    // Copied before the call, since a callback may send a command of its own and so change the
    // session table.
    ks_callback callback = s->callback;
    void *arg = s->callback_arg;
    if (null_on_timeout(s->command, s->subcommand)) {
        if (callback.raw)
            callback.raw(nullptr);
        else if (callback.resp)
            callback.resp(nullptr, arg);
    } else {
        ks_deliver_failure(&callback, arg, "Transmit timeout");
    }
}

/* Deadlines that have come (not after now) are acted on. */
int ks_cli_timeout_sentq()
{
    // Passes repeat until one finds nothing due, because callbacks and sending take time and may
    // change the queue. An action removes the entry or moves its ACK deadline at least a second
    // ahead, so the same entry is not due again at once.
    for (;;) {
        time_t now = ks_now();
        time_t earliest = 0;
        bool acted = false;
        for (int i = 0; i < get_sentq_size();) {
            ks_sentq *e = cli_sentq_at(i);
            if ((e->fin_deadline > 0 && e->fin_deadline <= now) ||
                (e->command_deadline > 0 && e->command_deadline <= now)) {
                trace("| Timeout of entire command. \n");
                // Saved because e may no longer be usable once the callback and the removals have
                // run. The index then stays where it is, as this entry has left the queue.
                uint16_t id = e->cli_ident;
                ks_cli_transmit_timeout(id);
                cli_rm_session(id, 1);
                cli_rm_sentq(id);
                acted = true;
                continue;
            }
            if (e->ack_deadline > 0 && e->ack_deadline <= now) {
                trace("| Timeout of ACKS resend. \n");
                ks_resend_packet(e);
                acted = true;
            } else if (!acted) {
                // At time 100, an ACK deadline of 103 and a command deadline of 130 make the
                // result 3.
                if (earliest == 0 || e->ack_deadline < earliest)
                    earliest = e->ack_deadline;
                if (e->command_deadline && e->command_deadline < earliest)
                    earliest = e->command_deadline;
                if (e->fin_deadline && e->fin_deadline < earliest)
                    earliest = e->fin_deadline;
            }
            i++;
        }
        if (!acted)
            return earliest > 0 ? static_cast<int>(earliest - now) : 0;
    }
}

// Treats active records as ks_cli_timeout_sentq treats the queue. An expired command is reported
// and dropped from all three tables, while an overdue DONE causes another FIN. done_deadline is 0
// until the reply is complete and is ignored until then.
int ks_cli_timeout_active()
{
    for (;;) {
        time_t now = ks_now();
        time_t earliest = 0;
        bool acted = false;
        for (int i = 0; i < get_active_size();) {
            ks_active *a = cli_active_at(i);
            if (a->command_deadline > 0 && a->command_deadline <= now) {
                uint16_t cli = a->cli_ident, srv = a->srv_ident;
                ks_cli_transmit_timeout(cli);
                cli_rm_sentq(cli);
                cli_rm_session(cli, 0);
                cli_rm_active(srv);
                acted = true;
                continue;
            }
            if (a->done_deadline > 0 && a->done_deadline <= now) {
                // Set before sending, so a FIN that cannot be sent is tried again after the usual
                // time and not in the next pass.
                a->done_deadline = now + due_in(ks_done_timeout);
                ks_cli_resend_fin(a->command, a->subcommand, a->cli_ident, a->srv_ident);
                acted = true;
            } else if (!acted) {
                if (a->command_deadline && (earliest == 0 || a->command_deadline < earliest))
                    earliest = a->command_deadline;
                if (a->done_deadline && (earliest == 0 || a->done_deadline < earliest))
                    earliest = a->done_deadline;
            }
            i++;
        }
        if (!acted)
            return earliest > 0 ? static_cast<int>(earliest - now) : 0;
    }
}

// Not a mere query: due deadlines are acted on here, so packets may go out and callbacks may run.
// An nfds that is already larger is kept.
void ks_cli_sentq_select_info(int *nfds, fd_set *read_set, struct timeval *wait, int *no_deadline)
{
    if (*nfds <= ks_cli_sd)
        *nfds = ks_cli_sd + 1;
    int a = ks_cli_timeout_sentq();
    int b = ks_cli_timeout_active();
    // Zero means no deadline and must not win as the smaller value: 0 and 4 give 4, 3 and 2 give
    // 2.
    int t = a && b ? (a < b ? a : b) : a ? a : b;
    wait->tv_sec = t;
    wait->tv_usec = 0;
    if (ks_cli_sd >= 0)
        FD_SET(ks_cli_sd, read_set);
    *no_deadline = t == 0;
}

// Returns -1 when the wait fails, with errno for the caller to test, 0 when time ran out, 1 when
// the server socket was read and 2 when the caller's descriptor is ready.
int ks_select(int fd, int seconds, int microseconds)
{
    fd_set read_set;
    FD_ZERO(&read_set);
    int nfds = 0;
    struct timeval deadline;
    int no_deadline = 0;
    ks_cli_sentq_select_info(&nfds, &read_set, &deadline, &no_deadline);
    if (fd >= 0) {
        FD_SET(fd, &read_set);
        if (nfds <= fd)
            nfds = fd + 1;
    }
    // Zero seconds and microseconds mean no limit from the caller, not a poll. Otherwise the
    // caller's time is used if its seconds lie below the next deadline: 2 against 3 waits 2, but 5
    // against 3 waits 3, so a result of 0 can come before the caller's time is over.
    bool caller_time = seconds != 0 || microseconds != 0;
    struct timeval tv = {seconds, microseconds};
    struct timeval *wait = &tv;
    if (no_deadline) {
        if (!caller_time)
            wait = nullptr;
    } else if (!(caller_time && seconds < deadline.tv_sec)) {
        tv = deadline;
    }
    int n = ks_wait(nfds, &read_set, wait);
    if (n < 0)
        return -1;
    if (n == 0) {
        ks_cli_timeout_sentq();
        return 0;
    }
    // The server socket goes first. If the caller's descriptor is ready too, the result is still
    // 1, and a later call reports the descriptor.
    if (ks_cli_sd >= 0 && FD_ISSET(ks_cli_sd, &read_set)) {
        ks_cli_recv_packet();
        return 1;
    }
    return 2;
}

// For programs with their own event loop: acts on due deadlines and gives the time to the next
// one. Here 0 milliseconds means that no deadline is pending, not that one is due.
int ks_poll_timeouts(long *milliseconds)
{
    fd_set read_set;
    FD_ZERO(&read_set);
    int nfds = 0;
    struct timeval wait;
    int no_deadline = 0;
    ks_cli_sentq_select_info(&nfds, &read_set, &wait, &no_deadline);
    if (milliseconds)
        *milliseconds = wait.tv_sec * 1000L;
    return 1;
}
