/* NPA client: queues, retransmission, reply assembly and acknowledgements. */
#include "discovery/npa.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <list>
#include <map>
#include <utility>
#include <vector>

#include "common/common.h"
#include "discovery/npa_debug.h"
#include "discovery/printers.h"

// The one datagram socket for commands, replies and acknowledgements; -1 while none is open, which
// the senders and the select functions test for.
int npa_fd = -1;

namespace {

time_t npa_system_clock()
{
    return time(nullptr);
}

} // namespace

// Deadlines are both set and compared through this pointer, so a replacement clock moves all of
// the retransmission and connection timing together.
time_t (*npa_clock)() = npa_system_clock;

/* One queued command. */
struct npa_command {
    // Bits tested here: 0x80 keeps the session after a reply, 0x40 matches whatever the
    // subcommand, 0x20 delivers the blocks unjoined, 0x08 does not hold the queue for the reply,
    // 0x04 expects replies with port 0.
    unsigned char type;
    unsigned char command;
    unsigned char subcommand;
    std::vector<unsigned char> data;
    // Sent with the command and copied to its session, so that a reply carrying an id can be
    // matched to the exact command.
    uint32_t packet_id;
    // Nonzero when a reply is expected. It sets the flag byte sent, causes a session to be made,
    // and is compared with the kind of an arriving packet.
    unsigned char reply;
    npa_callback callback;
    void *argument;
};

// One entry exists per peer address and port pair, and its commands go out one at a time in the
// order they were queued. Sessions hold pointers to these entries, which a list keeps valid as
// others are added.
struct send_host_entry {
    struct sockaddr_in peer;
    unsigned char port;
    std::list<npa_command> queue;   /* the head is in flight */
    npa_session *session;           /* the head's session, or none */
    time_t deadline;                /* next retransmission; 0 for none */
    int retries;                    /* transmissions of the head so far */
};

namespace {

/* A reply being received: its session and the copy that collects it. */
struct npa_connection {
    npa_session *session;
    npa_session *copy;
    time_t deadline;
    int held;     /* bytes its packets are counted for */
    bool beside;  /* began while its session had another reply in reception */
};

std::list<send_host_entry> send_hosts;  /* never shrinks: entries are pointed to */
std::list<npa_session *> sessions;

/*
 * Replies in reception, kept by the peer they come from: a packet is
 * looked for among its sender's only, and a session has no more than
 * npa_max_replies of them at once.  What they hold is bounded in bytes,
 * for each reply and for all together (npa_held).
 */
using npa_peer_key = std::pair<uint32_t, uint16_t>; /* address, UDP port */
using npa_connection_list = std::list<npa_connection>;
std::map<npa_peer_key, npa_connection_list> connections;
using npa_peer_iterator = std::map<npa_peer_key, npa_connection_list>::iterator;
uint32_t npa_packet_id = 0;
long npa_held = 0;

const char frame_line[] = "+------------------------------------------\n";
const int ina_send_len = 7;
const int npa_header_len = 6;
const int npa_max_blocks = 1024; /* packets of one reply that are kept */
const int npa_max_replies = 32;  /* replies in reception at once for one session */
/*
 * Bytes the replies in reception keep, each packet counted for its data
 * and its record; the probes' replies are a few hundred bytes.  A reply
 * that began while its session had another in reception is kept only while
 * all of them together stay within half the bound: what a flooding
 * adapter opens beside its first reply leaves the other half to the first
 * replies of every session (256 of 32 KiB).
 */
const int npa_reply_bytes = 32 * 1024;              /* one reply */
const long npa_held_bytes = 16L * 1024 * 1024;      /* all of them */
const int npa_block_cost = 64;                      /* a packet's record */

// Also tells callers whether npa_trace_stream can be written to, so they may use it directly after
// a true result.
bool npa_tracing(int bits)
{
    return (debug & bits) && npa_trace_stream();
}

// The attribute lets the compiler check the arguments against the format, as it does for printf.
__attribute__((format(printf, 2, 3))) void npa_trace(int bits, const char *fmt, ...)
{
    if (!npa_tracing(bits))
        return;
    va_list ap;
    va_start(ap, fmt);
    vfprintf(npa_trace_stream(), fmt, ap);
    va_end(ap);
}

bool same_peer(const struct sockaddr_in &a, const struct sockaddr_in &b)
{
    return a.sin_family == b.sin_family && a.sin_port == b.sin_port &&
           a.sin_addr.s_addr == b.sin_addr.s_addr;
}

// Skips 0 when the counter wraps, because 0 means "no id" in find_session and in received packets:
// after 0xFFFFFFFF comes 1.
uint32_t next_packet_id()
{
    if (++npa_packet_id == 0)
        npa_packet_id = 1;
    return npa_packet_id;
}

void free_blocks(npa_data_block *b)
{
    while (b) {
        // The link is read before the block that holds it is freed.
        npa_data_block *next = b->next;
        free(b->data);
        free(b);
        b = next;
    }
}

void free_session(npa_session *s)
{
    free_blocks(s->data);
    free(s);
}

// The port is part of the key, so two ports of one address have separate queues and do not hold
// each other up.
send_host_entry *find_send_host(const struct sockaddr_in &peer, unsigned char port)
{
    for (send_host_entry &h : send_hosts)
        if (h.port == port && same_peer(h.peer, peer))
            return &h;
    return nullptr;
}

npa_peer_key peer_key(const struct sockaddr_in &peer)
{
    return {peer.sin_addr.s_addr, peer.sin_port};
}

/* Take a connection out of its peer's list; a list left empty goes too. */
void erase_connection(npa_peer_iterator peer, npa_connection_list::iterator conn)
{
    npa_held -= conn->held;
    peer->second.erase(conn);
    if (peer->second.empty())
        connections.erase(peer);
}

/* Remove every connection of a session (and free their copies). */
void drop_connections_of(npa_session *s)
{
    auto peer = connections.find(peer_key(s->peer));
    if (peer == connections.end())
        return;
    npa_connection_list &list = peer->second;
    for (auto it = list.begin(); it != list.end();) {
        if (it->session == s) {
            npa_held -= it->held;
            free_session(it->copy);
            it = list.erase(it);
        } else {
            ++it;
        }
    }
    if (list.empty())
        connections.erase(peer);
}

// Ends a session completely. Connections pointing to it go first, and the host lets go of it if it
// was the head's session, so neither is left with a pointer to freed memory. The caller must read
// what it needs, such as the host, beforehand.
void remove_session(npa_session *s)
{
    drop_connections_of(s);
    sessions.remove(s);
    if (s->host && s->host->session == s)
        s->host->session = nullptr;
    free_session(s);
}

void npa_send_data(send_host_entry *h);

/* The head command leaves its queue; the next one, if any, goes out. */
void next_command(send_host_entry *h)
{
    if (!h->queue.empty())
        h->queue.pop_front();
    h->deadline = 0;
    h->retries = 0;
    if (!h->queue.empty()) {
        npa_trace(NPA_FLOW_TRACE, "| Sending next command to printer.\n");
        npa_send_data(h);
    }
}

/* No reply after every transmission: the callback gets NPA_TIMEOUT. */
void npa_send_timeout(send_host_entry *h)
{
    npa_session *s = h->session;
    h->deadline = 0;
    if (!s) {
        next_command(h);
        return;
    }
    s->status = NPA_TIMEOUT;
    npa_trace(NPA_FLOW_TRACE, "| Calling callback routine with NPA_TIMEOUT.\n");
    if (s->callback)
        s->callback(s);
    npa_printer_down(&s->peer, s->port);
    drop_connections_of(s);
    if (s->type >= 0x80)
        return;
    remove_session(s);
    next_command(h);
}

// Made when the command is first sent, not when it is queued. The host pointer links the reply
// back to the queue, so that its arrival can stop retransmission and release the next command. The
// sessions list owns the result.
npa_session *create_session(send_host_entry *h, const npa_command &c)
{
    auto *s = static_cast<npa_session *>(ks_calloc(1, sizeof(npa_session)));
    s->peer = h->peer;
    s->port = h->port;
    s->type = c.type;
    s->command = c.command;
    s->subcommand = c.subcommand;
    s->reply = c.reply;
    s->callback = c.callback;
    s->argument = c.argument;
    s->packet_id = c.packet_id;
    s->host = h;
    sessions.push_front(s);
    return s;
}

// The first 7 bytes are printed as the INA header and the rest as the NPA part, matching the
// layout built in npa_send_data.
void dump_sent(const struct sockaddr_in &peer, const std::vector<unsigned char> &pkt, uint32_t id)
{
    if (!npa_tracing(NPA_DUMP_TRACE))
        return;
    FILE *f = npa_trace_stream();
    fprintf(f, "| NPA SEND PACKET ID    %u\n", id);
    fputs(frame_line, f);
    fprintf(f, "| npa_send_data to : %s\n", inet_ntoa(peer.sin_addr));
    print_ina(pkt.data(), ina_send_len);
    print_npa(pkt.data() + ina_send_len, static_cast<int>(pkt.size()) - ina_send_len, 0);
    npa_print_hex(pkt.data(), static_cast<int>(pkt.size()), 0);
    fputs(frame_line, f);
}

/* Send the head command of a host, or give it up after its last transmission. */
void npa_send_data(send_host_entry *h)
{
    if (h->queue.empty())
        return;
    npa_command &c = h->queue.front();
    // Retransmissions find the session already there and reuse it, so one command does not gather
    // several sessions.
    if (c.reply && !h->session)
        h->session = create_session(h, c);
    h->deadline = npa_clock() + NPA_RETRY_SECS;
    h->retries++;
    // The count is raised before the test, so NPA_TRANSMISSIONS packets go out and the call after
    // them gives up instead of sending.
    if (h->retries > NPA_TRANSMISSIONS) {
        npa_send_timeout(h);
        return;
    }
    npa_trace(NPA_FLOW_TRACE, "| retries = %d\n", h->retries);
    if (h->retries > 1)
        npa_trace(NPA_FLOW_TRACE, "|npa_send_data: Packet timed out. Resending.\n");

    // The length field covers the flag, command and subcommand bytes and the data. With 4 data
    // bytes it is 7, and the whole packet is 17 bytes: 7 of INA header, 3 for the 0xA5 byte and
    // the length, and the 7 counted.
    size_t n = c.data.size() + 3;
    std::vector<unsigned char> pkt = {
        0x00, 0x05, h->port,
        static_cast<unsigned char>(c.packet_id >> 24), static_cast<unsigned char>(c.packet_id >> 16),
        static_cast<unsigned char>(c.packet_id >> 8), static_cast<unsigned char>(c.packet_id),
        0xA5, static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n),
        static_cast<unsigned char>(c.reply ? 0x50 : 0x40), c.command, c.subcommand};
    pkt.insert(pkt.end(), c.data.begin(), c.data.end());
    dump_sent(h->peer, pkt, c.packet_id);
    ssize_t sent = npa_fd < 0 ? -1
                              : sendto(npa_fd, pkt.data(), pkt.size(), 0,
                                       reinterpret_cast<const struct sockaddr *>(&h->peer),
                                       sizeof h->peer);
    // A failed send is traced and not reported to the caller. For a command that waits, the
    // deadline is already set, so the failure is retried like a lost packet.
    if (sent != static_cast<ssize_t>(pkt.size()))
        npa_trace(NPA_DUMP_TRACE, "npa_send: ERROR-- sendto sent %d bytes out of %d.  errno = %d\n",
                  static_cast<int>(sent), static_cast<int>(pkt.size()), errno);

    // Nothing holds the queue for a command without a session or with type bit 0x08, so the next
    // one may follow straight away.
    if (!h->session || (h->session->type & 0x08)) {
        if (h->session && h->session->type < 0x80) {
            /* Leaves the queue at once: its reply is matched by the session alone. */
            h->session->host = nullptr;
            h->session = nullptr;
        }
        next_command(h);
    }
}

/*
 * The session that wants a packet.  A continuation packet (Seq above 0)
 * carries no subcommand: its byte in that place is data, so it is matched
 * without one.
 */
npa_session *find_session(const struct sockaddr_in &peer, unsigned char port, unsigned char command,
                          unsigned char subcommand, unsigned char kind, uint32_t packet_id,
                          bool has_sub = true)
{
    for (npa_session *s : sessions) {
        // Peer, command and reply kind must agree for every type; the type bits then decide how
        // port and subcommand count.
        if (!same_peer(s->peer, peer) || s->command != command || s->reply != kind)
            continue;
        bool fits;
        bool sub = !has_sub || s->subcommand == subcommand;
        if (s->type & 0x40)
            fits = s->port == port;
        else if (s->type & 0x04)
            fits = port == 0 && sub;
        else
            fits = s->port == port && sub;
        // An id of 0 fits any session, while another id must be equal. Sessions made by npa_get
        // keep id 0, so they match packets that carry no id.
        if (fits && (packet_id == 0 || packet_id == s->packet_id))
            return s;
    }
    return nullptr;
}

// The copy takes over the callback, argument and identity but starts with no blocks. Clearing the
// data pointer matters: otherwise the copy and the session would both free the same blocks.
npa_session *copy_session(const npa_session *s)
{
    auto *c = static_cast<npa_session *>(ks_malloc(sizeof(npa_session)));
    *c = *s;
    c->data = nullptr;
    c->blocks_received = 0;
    c->blocks_expected = 0;
    return c;
}

bool has_block(const npa_session *c, uint16_t seq)
{
    for (const npa_data_block *b = c->data; b; b = b->next)
        if (b->seq == seq)
            return true;
    return false;
}

// Copies the bytes, since the caller's buffer lasts only for the current packet. Blocks are put at
// the front, so the list is in reverse order of arrival until join_blocks sorts it. A packet
// without data still counts as a block.
void add_block(npa_session *c, uint16_t seq, const unsigned char *p, int n)
{
    auto *b = static_cast<npa_data_block *>(ks_calloc(1, sizeof(npa_data_block)));
    b->length = n;
    b->seq = seq;
    b->data = static_cast<unsigned char *>(ks_malloc(n > 0 ? static_cast<size_t>(n) : 1));
    if (n > 0)
        memcpy(b->data, p, static_cast<size_t>(n));
    b->next = c->data;
    c->data = b;
    c->blocks_received++;
}

/* Join the blocks in Seq order into one; false when one is missing. */
bool join_blocks(npa_session *c)
{
    std::vector<npa_data_block *> order(c->blocks_expected, nullptr);
    for (npa_data_block *b = c->data; b; b = b->next)
        if (b->seq < c->blocks_expected)
            order[b->seq] = b;
    size_t total = 0;
    for (npa_data_block *b : order) {
        if (!b) {
            fputs("Missing packet from response\n", stdout);
            return false;
        }
        total += static_cast<size_t>(b->length);
    }
    auto *joined = static_cast<npa_data_block *>(ks_calloc(1, sizeof(npa_data_block)));
    joined->data = static_cast<unsigned char *>(ks_malloc(total ? total : 1));
    for (npa_data_block *b : order) {
        memcpy(joined->data + joined->length, b->data, static_cast<size_t>(b->length));
        joined->length += b->length;
    }
    free_blocks(c->data);
    c->data = joined;
    return true;
}

/* Alert replies carry a sequence: an old one is not delivered.  True to deliver. */
bool alert_in_order(npa_session *s, const npa_session *c)
{
    // Command 0xFF with an odd subcommand restarts the numbering, for this session and for one
    // registered for command 0xF0, subcommand 0xE1 at the same address. With the stored number at
    // 0, the next alert is accepted whatever its number.
    if (c->command == 0xFF && (c->subcommand & 0x01)) {
        s->alert_seq = 0;
        struct sockaddr_in at = s->peer;
        at.sin_port = htons(NPA_PORT);
        if (npa_session *f = find_session(at, s->port, 0xF0, 0xE1, s->reply, 0))
            f->alert_seq = 0;
        return true;
    }
    uint16_t id = c->srv_ident;
    if (id == 0)
        return true;
    // The last test allows for the 16-bit number wrapping: with 65535 stored, an id of 1 is
    // accepted because 65535 is above 32769. With 10 stored, an id of 9 is refused, and so is a
    // repeated 10.
    if (s->alert_seq == 0 || s->alert_seq < id || s->alert_seq > id + 32768) {
        s->alert_seq = id;
        return true;
    }
    npa_trace(NPA_FLOW_TRACE, "| GOT AN OUT OF DATE DSA.  DISCARDING IT\n");
    return false;
}

/* Whether a packet of cost bytes may be kept in a reply that holds held. */
bool room_for(int held, bool beside, int cost)
{
    if (held + cost > npa_reply_bytes) {
        npa_trace(NPA_FLOW_TRACE, "| Reply too long to keep.  Not acknowledged.\n");
        return false;
    }
    if (npa_held + cost > (beside ? npa_held_bytes / 2 : npa_held_bytes)) {
        npa_trace(NPA_FLOW_TRACE, "| No room for more reply data.  Not acknowledged.\n");
        return false;
    }
    return true;
}

unsigned be16(const unsigned char *p)
{
    return static_cast<unsigned>(p[0]) << 8 | p[1];
}

// Returns the packet's two acknowledgement bytes unchanged, to the sender's address but at
// NPA_ACK_PORT instead of the port it sent from.
void send_ack(const struct sockaddr_in &from, const unsigned char *ack)
{
    struct sockaddr_in to = from;
    to.sin_port = htons(NPA_ACK_PORT);
    npa_trace(NPA_FLOW_TRACE, "| Sending ack to printer.\n");
    if (npa_fd >= 0)
        sendto(npa_fd, ack, 2, 0, reinterpret_cast<const struct sockaddr *>(&to), sizeof to);
}

int earliest_deadline(time_t now)
{
    time_t best = 0;
    for (const send_host_entry &h : send_hosts)
        if (h.deadline && (!best || h.deadline < best))
            best = h.deadline;
    for (const auto &peer : connections)
        for (const npa_connection &c : peer.second)
            if (c.deadline && (!best || c.deadline < best))
                best = c.deadline;
    if (!best)
        return 0;
    return best > now ? static_cast<int>(best - now) : 1;
}

/* The first connection whose deadline has come, if any. */
bool first_due_connection(time_t now, npa_peer_iterator *peer, npa_connection_list::iterator *conn)
{
    for (auto p = connections.begin(); p != connections.end(); ++p)
        for (auto c = p->second.begin(); c != p->second.end(); ++c)
            if (c->deadline && c->deadline <= now) {
                *peer = p;
                *conn = c;
                return true;
            }
    return false;
}

// Closes a socket that is already open before making the new one. On failure it returns 3 and
// leaves npa_fd negative, which the other functions read as no socket.
int open_socket(const char *open_msg, const char *bind_msg, int port)
{
    if (npa_fd >= 0)
        close(npa_fd);
    npa_fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (npa_fd < 0) {
        fputs(open_msg, stdout);
        return 3;
    }
    struct sockaddr_in me;
    memset(&me, 0, sizeof me);
    me.sin_family = AF_INET;
    me.sin_addr.s_addr = htonl(INADDR_ANY);
    me.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(npa_fd, reinterpret_cast<struct sockaddr *>(&me), sizeof me) < 0) {
        fputs(bind_msg, stdout);
        close(npa_fd);
        npa_fd = -1;
        return 3;
    }
    return 0;
}

} // namespace

// Port 0 lets the system choose a free local port.
int npa_init()
{
    return open_socket("npa_init: can't open datagram socket\n", "npa_init: Can not bind NPA\n", 0);
}

int server_npa_init()
{
    // The debug bit exchanges the fixed local port for one the system chooses.
    int port = (debug & NPA_SERVER_ANY) ? 0 : npa_net_port;
    return open_socket("npa_init: can't open datagram socket", "npa_init: Can not bind\n\t", port);
}

// Queues a command and sends it at once if the queue was empty; otherwise next_command sends it
// when those before it are done. The data is copied, so the caller may reuse its buffer. The
// result is 0 even if the packet could not be sent, and a failure shows up through the callback.
int npa_send(const struct sockaddr_in *peer, unsigned char port, unsigned char type,
             unsigned char command, unsigned char subcommand, const unsigned char *data, int len,
             unsigned char reply, npa_callback callback, void *argument)
{
    send_host_entry *h = find_send_host(*peer, port);
    if (!h) {
        npa_trace(NPA_FLOW_TRACE, "| Adding host to send host queue\n");
        send_hosts.emplace_front();
        h = &send_hosts.front();
        h->peer = *peer;
        h->port = port;
        h->session = nullptr;
        h->deadline = 0;
        h->retries = 0;
    }
    npa_command c;
    c.type = type;
    c.command = command;
    c.subcommand = subcommand;
    if (data && len > 0)
        c.data.assign(data, data + len);
    c.packet_id = next_packet_id();
    c.reply = reply;
    c.callback = callback;
    c.argument = argument;
    // Tested before the push: afterwards the queue is not empty, and a command already in flight
    // would be sent again.
    bool first = h->queue.empty();
    h->queue.push_back(std::move(c));
    if (first) {
        h->deadline = 0;
        h->retries = 0;
        npa_trace(NPA_FLOW_TRACE, "| First in queue so send packet.\n");
        npa_send_data(h);
    } else {
        npa_trace(NPA_FLOW_TRACE, "| Added command to queue.\n");
    }
    return 0;
}

// Registers interest in packets without sending a command. The session has no host, so no
// retransmission or deadline applies to it. It ends after one reply unless its type is 0x80 or
// above.
int npa_get(const struct sockaddr_in *peer, unsigned char port, unsigned char type,
            unsigned char command, unsigned char subcommand, unsigned char reply,
            npa_callback callback, void *argument)
{
    auto *s = static_cast<npa_session *>(ks_calloc(1, sizeof(npa_session)));
    s->peer = *peer;
    s->port = port;
    s->type = type;
    s->command = command;
    s->subcommand = subcommand;
    s->reply = reply;
    s->callback = callback;
    s->argument = argument;
    sessions.push_front(s);
    return 0;
}

// Hands the argument back before the session is freed, so the caller can release what it points
// to. Returns 1 when a session was found and 0 otherwise; the callback is not called.
int npa_unregister(const struct sockaddr_in *peer, unsigned char port, unsigned char command,
                   unsigned char subcommand, unsigned char reply, void **argument)
{
    npa_session *s = find_session(*peer, port, command, subcommand, reply, 0);
    if (!s)
        return 0;
    if (argument)
        *argument = s->argument;
    remove_session(s);
    return 1;
}

void npa_close()
{
    while (!sessions.empty())
        remove_session(sessions.front());
    for (auto &peer : connections)
        for (npa_connection &c : peer.second)
            free_session(c.copy);
    connections.clear();
    npa_held = 0;
}

void npa_reset()
{
    // The sessions must go first: remove_session writes to the host entries that the next line
    // destroys.
    npa_close();
    send_hosts.clear();
}

void read_npa_packet()
{
    unsigned char buf[NPA_MAX_DATAGRAM];
    struct sockaddr_in from;
    socklen_t fromlen = sizeof from;
    memset(&from, 0, sizeof from);
    ssize_t got = recvfrom(npa_fd, buf, sizeof buf, 0, reinterpret_cast<struct sockaddr *>(&from),
                           &fromlen);
    if (got < 0) {
        npa_trace(NPA_DUMP_TRACE, "recv:error len = %d errno =%d\n", static_cast<int>(got), errno);
        return;
    }
    // The sender's address is used for matching and for acknowledging, so a datagram without a
    // full IPv4 address is dropped.
    if (fromlen < sizeof from || from.sin_family != AF_INET) {
        npa_trace(NPA_DUMP_TRACE, "| SHORT PACKET DETECTED.  DISCARDING\n");
        return;
    }
    npa_handle_packet(buf, static_cast<int>(got), &from);
}

void npa_handle_packet(const unsigned char *buf, int len, const struct sockaddr_in *sender)
{
    const struct sockaddr_in &from = *sender;
    if (len < 2) {
        npa_trace(NPA_DUMP_TRACE, "| SHORT PACKET DETECTED.  DISCARDING\n");
        return;
    }
    int count = static_cast<int>(be16(buf));
    if (count > 10240 && debug && npa_trace_stream())
        fprintf(npa_trace_stream(), "BAD BAD --> ina count = %d.  bytes = %02x %02x\n", count, buf[0],
                buf[1]);
    int hlen = count + 2;
    /*
     * The header needs its port byte (count 5) or its packet id too (count
     * 9 or more).  Five NPA bytes must follow it; the first packet of a
     * reply also carries its subcommand, where a later one has data.
     */
    if (count < 5 || (count > 5 && count < 9) || len < hlen + npa_header_len - 1 ||
        (be16(buf + 4) == 0 && len < hlen + npa_header_len)) {
        npa_trace(NPA_DUMP_TRACE, "| SHORT PACKET DETECTED.  DISCARDING\n");
        return;
    }
    const unsigned char *npa = buf + hlen;
    int npa_len = static_cast<int>(be16(npa + 1));
    if (npa_len != len - hlen - 3) {
        npa_trace(NPA_DUMP_TRACE,
                  "| NPA Length and packet length do not match.  NPA = %d, Packet = %d\n"
                  "Len = %d, ina_header_len = %d\nDISCARDING\n",
                  npa_len, len - hlen - 3, len, hlen);
        return;
    }
    unsigned ack = be16(buf + 2);
    uint16_t seq = static_cast<uint16_t>(be16(buf + 4));
    unsigned char port = buf[6];
    uint32_t packet_id = count == 5 ? 0
                                    : static_cast<uint32_t>(buf[7]) << 24 |
                                          static_cast<uint32_t>(buf[8]) << 16 |
                                          static_cast<uint32_t>(buf[9]) << 8 | buf[10];
    unsigned char flags = npa[3], command = npa[4];
    unsigned char subcommand = len > hlen + 5 ? npa[5] : 0;
    if (npa_tracing(NPA_DUMP_TRACE)) {
        FILE *f = npa_trace_stream();
        fprintf(f, "| NPA RECEIVE PACKET ID %u\n", packet_id);
        if (flags & 0x10) {
            fputs(frame_line, f);
            fprintf(f, "| Received packet from : %s\n", inet_ntoa(from.sin_addr));
            print_ina_rec(buf, hlen);
            print_npa(npa, len - hlen, 1);
            npa_print_hex(buf, len, 1);
        }
    }
    if (seq >= npa_max_blocks) {
        npa_trace(NPA_FLOW_TRACE, "| Too many packets in response.  DISCARDING\n");
        return;
    }
    unsigned char kind = (flags & 0x90) ? 1 : 0;
    uint16_t srv_ident = ack ? static_cast<uint16_t>(ack - seq) : 0;
    int off = seq == 0 ? npa_header_len : npa_header_len - 1;
    int cost = len - hlen - off + npa_block_cost;

    auto peer = connections.find(peer_key(from));
    npa_connection_list::iterator conn;
    bool found = false;
    if (peer != connections.end()) {
        for (conn = peer->second.begin(); conn != peer->second.end(); ++conn) {
            const npa_session *c = conn->copy;
            if (c->port == port && c->command == command &&
                c->reply == kind && c->srv_ident == srv_ident &&
                (packet_id == 0 || c->packet_id == packet_id)) {
                found = true;
                break;
            }
        }
    }
    if (!found) {
        npa_session *s = find_session(from, port, command, subcommand, kind, packet_id, seq == 0);
        if (!s) {
            npa_trace(NPA_FLOW_TRACE, "No session wants this data!!!!!\n");
            return;
        }
        /*
         * While a session has as many replies in reception as it may, the
         * first packet of another is not acknowledged: the adapter sends it
         * again, as it would a packet lost on the way.
         */
        long others = peer == connections.end()
                          ? 0
                          : std::count_if(peer->second.begin(), peer->second.end(),
                                          [s](const npa_connection &c) { return c.session == s; });
        if (others >= npa_max_replies) {
            npa_trace(NPA_FLOW_TRACE, "| No room for another reply.  Not acknowledged.\n");
            return;
        }
        /* A packet not kept begins nothing: the command is still sent again. */
        if (!room_for(0, others > 0, cost))
            return;
        npa_session *copy = copy_session(s);
        copy->srv_ident = srv_ident;
        if (packet_id)
            copy->packet_id = packet_id;
        if ((s->type & 0x40) && seq == 0)
            copy->subcommand = subcommand;
        if (peer == connections.end())
            peer = connections.emplace(peer_key(from), npa_connection_list()).first;
        peer->second.push_front(npa_connection{s, copy, npa_clock() + NPA_CONNECT_SECS, 0, others > 0});
        conn = peer->second.begin();
        if (s->reply && s->host && s->host->session == s) {
            s->host->deadline = 0;
            s->host->retries = 0;
        }
    }
    npa_session *session = conn->session;
    npa_session *copy = conn->copy;
    /* Only what is kept, or already held, is acknowledged. */
    bool held = has_block(copy, seq);
    if (!held && !room_for(conn->held, conn->beside, cost))
        return;
    if (ack) {
        unsigned char a[2] = {buf[2], buf[3]};
        send_ack(from, a);
    }
    if (held) {
        npa_trace(NPA_FLOW_TRACE, "| Already recieved this packet\n");
        return;
    }
    add_block(copy, seq, npa + off, len - hlen - off);
    conn->held += cost;
    npa_held += cost;
    if (flags & 0x80)
        copy->status |= flags & 0x8C;
    if (!(flags & 0x20))
        copy->blocks_expected = static_cast<uint16_t>(seq + 1);
    if (copy->blocks_expected == 0 || copy->blocks_received != copy->blocks_expected)
        return;
    npa_trace(NPA_FLOW_TRACE, "| This is the last packet in command.  Assemble response.\n");
    if (!(session->type & 0x20) && !join_blocks(copy))
        return;

    /* The connection is finished: take it out before anything can run. */
    erase_connection(peer, conn);
    if (alert_in_order(session, copy)) {
        npa_trace(NPA_FLOW_TRACE, "| Calling callback routine.\n");
        if (copy->callback)
            copy->callback(copy);
        npa_printer_refresh(&copy->peer, copy->port);
    }
    free_session(copy);
    /* The callback may have ended sessions; only a session still listed is ours to end. */
    if (std::find(sessions.begin(), sessions.end(), session) == sessions.end())
        return;
    if (session->type >= 0x80)
        return;
    send_host_entry *h = session->host;
    remove_session(session);
    if (h)
        next_command(h);
}

int timeout_replies()
{
    for (bool again = true; again;) {
        again = false;
        time_t now = npa_clock();
        for (send_host_entry &h : send_hosts) {
            if (h.deadline && h.deadline <= now) {
                npa_trace(NPA_FLOW_TRACE, "| TIMEOUT a of session.\n");
                npa_trace(NPA_FLOW_TRACE, "| Resending command to printer.\n");
                npa_send_data(&h);
                again = true;
            }
        }
    }
    npa_peer_iterator peer;
    npa_connection_list::iterator it;
    while (first_due_connection(npa_clock(), &peer, &it)) {
        npa_trace(NPA_FLOW_TRACE, "| TIMEOUT a of an active connection.\n");
        npa_connection c = *it;
        erase_connection(peer, it);
        c.copy->status = NPA_CONNECT_TIMEOUT;
        npa_printer_down(&c.copy->peer, c.copy->port);
        npa_trace(NPA_FLOW_TRACE, "| Calling callback routine with NPA_CONNECT_TIMEOUT.\n");
        if (c.copy->callback)
            c.copy->callback(c.copy);
        free_session(c.copy);
        /*
         * The callback was the command's last word: end the command
         * too, so that no later packet reaches a callback whose
         * argument is gone, and the peer's next command can go out.
         */
        npa_session *s = c.session;
        if (std::find(sessions.begin(), sessions.end(), s) != sessions.end() && s->type < 0x80) {
            send_host_entry *h = s->host;
            remove_session(s);
            if (h)
                next_command(h);
        }
    }
    return earliest_deadline(npa_clock());
}

// The NPA row of the select table. Due work is done first, so the time reported is that of a
// deadline still to come. The descriptor limit is raised if needed and not lowered, as other rows
// share it.
int npa_select_info(int *numfds, fd_set *fds, struct timeval *timeout, int *block)
{
    int left = timeout_replies();
    if (npa_fd >= 0) {
        if (*numfds < npa_fd + 1)
            *numfds = npa_fd + 1;
        FD_SET(npa_fd, fds);
    }
    if (left > 0) {
        timeout->tv_sec = left;
        timeout->tv_usec = 0;
        *block = 0;
    } else {
        *block = 1;
    }
    return 0;
}

// With fd below 0 this makes one step and returns 0. Otherwise it serves NPA traffic and timers
// until fd is readable, then returns 0 and leaves the reading to the caller. A select failure
// other than an interrupting signal returns 5.
int npa_select(int fd, struct timeval *timeout)
{
    for (;;) {
        int left = timeout_replies();
        fd_set rd;
        FD_ZERO(&rd);
        int n = 0;
        if (npa_fd >= 0) {
            FD_SET(npa_fd, &rd);
            n = npa_fd + 1;
        }
        if (fd >= 0) {
            FD_SET(fd, &rd);
            n = std::max(n, fd + 1);
        }
        // Waits for the shorter of the caller's time and the next deadline: with 5 seconds asked
        // for and 2 left, it waits 2. The caller's value is copied because select may change the
        // one it is given.
        struct timeval tv, *wait = timeout;
        if (left > 0) {
            tv.tv_sec = left;
            tv.tv_usec = 0;
            if (timeout && timercmp(timeout, &tv, <))
                tv = *timeout;
            npa_trace(NPA_FLOW_TRACE, "| select: timeout( %d.%d )\n", static_cast<int>(tv.tv_sec),
                      static_cast<int>(tv.tv_usec));
            wait = &tv;
        } else {
            npa_trace(NPA_FLOW_TRACE, "| select: regular timeout\n");
            if (timeout) {
                tv = *timeout;
                wait = &tv;
            }
        }
        int r = select(n, &rd, nullptr, nullptr, wait);
        if (r < 0) {
            if (errno != EINTR)
                return 5;
        } else if (r == 0) {
            if (fd < 0)
                timeout_replies();
        } else {
            if (npa_fd >= 0 && FD_ISSET(npa_fd, &rd))
                read_npa_packet();
            if (fd >= 0 && FD_ISSET(fd, &rd))
                return 0;
        }
        if (fd < 0)
            return 0;
    }
}

// Nonzero when nothing is queued or in flight for this peer and port, including when no command
// was ever sent there. A command sent with type bit 0x08 has left the queue, so its reply may
// still be awaited.
int empty_q(const struct sockaddr_in *peer, unsigned char port)
{
    send_host_entry *h = find_send_host(*peer, port);
    return !h || h->queue.empty();
}

namespace {

/* What the management side would do to a printer; nothing in this program. */
void refresh_a_printer(printer_table_entry *) {}
void mk_down_printer(printer_table_entry *) {}

// With an empty printer table the lookup is skipped and the result is null, which both hooks below
// accept.
printer_table_entry *hook_entry(const struct sockaddr_in *peer, unsigned char port)
{
    return num_of_printers ? get_printer_entry(peer, port) : nullptr;
}

} // namespace

// Called after a reply has been delivered; a printer whose flag is 2 is passed on for refreshing.
void npa_printer_refresh(const struct sockaddr_in *peer, unsigned char port)
{
    npa_trace(NPA_FLOW_TRACE, "| Checking to see if printer is currently down\n");
    printer_table_entry *e = hook_entry(peer, port);
    if (!e) {
        npa_trace(NPA_FLOW_TRACE, "| Printer not in printer_table\n");
        return;
    }
    if (e->flag == 2) {
        npa_trace(NPA_FLOW_TRACE, "|   It is down.  Lets refresh it.\n");
        refresh_a_printer(e);
    }
}

// Called when a command or a half-received reply times out; it acts on entries whose flag is 3 and
// leaves others alone.
void npa_printer_down(const struct sockaddr_in *peer, unsigned char port)
{
    printer_table_entry *e = hook_entry(peer, port);
    if (e && e->flag == 3)
        mk_down_printer(e);
}
