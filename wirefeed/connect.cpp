/*
 * The printer connection: raw job port 9100, or the print server's job
 * port 9400 with its job header, and the print server's
 * intervention-required (IR) channel with its acknowledgements.
 */
#include "wirefeed/wirefeed.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Makes the TCP connection that carries a print job and watches the side channel on which a print
// server reports printer trouble. open_printer keeps calling open_socket until a connection
// stands, sends the job header if a print server answered, and only then makes the socket
// non-blocking. IR packets build up in static buffers over repeated handle_ir_packet calls, so one
// IR channel can be served at a time. Conditions found on either path are turned into a notice and
// handed to write_info, which picks the recipients. An unresolvable name or an unreachable host
// ends the program instead of returning an error.
int connect_refused_wait = 15;
int connect_timeout_wait = 5;
// In seconds, like the two waits above, and added after whatever open_socket itself slept.
int connect_round_wait = 5;
int ir_packet_wait = 5;

/* Write every byte; the sockets here are still blocking. */
static void send_all(int fd, const unsigned char *p, size_t len)
{
    while (len > 0) {
        ssize_t n = write(fd, p, len);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return;
        p += n;
        len -= static_cast<size_t>(n);
    }
}

int is_hostname(const char *text)
{
    for (const char *p = text; *p; p++)
        if (isalpha(static_cast<unsigned char>(*p)))
            return 1;
    return 0;
}

// Expects the packet's code as a signed byte, so bytes 0x80 to 0xFF arrive negative and fall to
// the default text.
const char *ir_error(int code)
{
    switch (code) {
    case 0:
        return "Clear";
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9:
    case 10: case 11: case 12: case 13: case 14: case 24: case 32:
        return "Service Printer";
    case 15: case 19: case 20: case 22: case 23: case 26: case 27: case 28:
    case 29: case 31: case 37:
        return "Job Error";
    case 16: case 39: case 40: case 41: case 42:
        return "Paper Jam";
    case 17:
        return "Change Paper";
    case 18:
        return "Output Full";
    case 21: case 25: case 30: case 38: case 64: case 65:
        return "Printer Error";
    case 33: case 34: case 35: case 36:
        return "Disk Failure";
    case 43:
        return "Load Paper";
    case 44:
        return "Toner Low";
    case 45: case 46:
        return "Cover Open";
    case 47:
        return "Off line";
    case 112:
        return "Busy";
    case 127:
        return "Port Timeout";
    default:
        return "Unknown Problem";
    }
}

// The caller owns the list and must free it. The condition may come with or without its line end;
// exactly one is supplied when it is absent.
darray *ir_notice(const char *condition)
{
    darray *list = new_message_list(true);
    if (!list)
        return nullptr;
    darray_add(list, "Printer intervention required: ");
    darray_add(list, host);
    darray_add(list, "\n");
    darray_add(list, "Printer condition:             ");
    darray_add(list, condition);
    size_t n = strlen(condition);
    if (n == 0 || condition[n - 1] != '\n')
        darray_add(list, "\n");
    return list;
}

/* Report a condition to everyone bits 1 and 2 name. */
static void report_condition(const char *condition)
{
    darray *list = ir_notice(condition);
    write_info(WF_CONDITION, list);
    darray_free(&list);
}

[[noreturn]] static void unresolved(const char *name)
{
    std::string text = std::string("Could not resolve ") + name +
                       ".\nFlushing print data.  Please correct the problem and submit the job again.\n";
    report_condition(text.c_str());
    // Sends out the gathered printer responses and closes the log before the process goes.
    close_info();
    exit_prog(0);
}

[[noreturn]] static void unreachable(const char *name)
{
    darray *list = new_message_list(false);
    darray_add(list, name);
    darray_add(list, " is unreachable.\n");
    write_info(WF_CONDITION, list);
    darray_free(&list);
    exit_prog(0);
}

// The mode decides which failures are retried here. Mode 0 waits out a refusal without limit,
// while any other mode returns -1 at once, which lets -2 probe a port. Mode 1 also gives up on a
// timeout or an interrupted connect. The result is a blocking, connected descriptor owned by the
// caller.
int open_socket(const char *name, int port, int mode)
{
    in_addr addr{};
    if (is_hostname(name)) {
        hostent *h = gethostbyname(name);
        if (!h || h->h_addrtype != AF_INET || !h->h_addr_list[0] ||
            h->h_length != static_cast<int>(sizeof addr))
            unresolved(name);
        // Reached only with a usable IPv4 entry, since unresolved does not return.
        memcpy(&addr, h->h_addr_list[0], sizeof addr);
    } else if (inet_aton(name, &addr) == 0) {
        /* no letters, yet no address either */
        unresolved(name);
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr = addr;
    int retries = 3;
    for (;;) {
        // Each attempt needs a new socket: after a failed connect the state of the old one is
        // unspecified.
        int sd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (sd < 0)
            return -1;
        if (connect(sd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0)
            return sd;
        // Saved first because close may overwrite errno.
        int e = errno;
        close(sd);
        switch (e) {
        case ETIMEDOUT:
            if (mode == 1)
                return -1;
            // Without a device path, three retries make four attempts in all; in device mode
            // timeouts are retried for as long as they last.
            if (retries > 0 || device_path[0]) {
                if (retries > 0)
                    retries--;
                sleep(static_cast<unsigned>(connect_timeout_wait));
                continue;
            }
            return -1;
        case ECONNREFUSED:
            if (mode != 0)
                return -1;
            sleep(static_cast<unsigned>(connect_refused_wait));
            continue;
        case EINTR:
            if (mode == 1)
                return -1;
            continue;
        case ENETUNREACH:
        case EHOSTUNREACH:
            unreachable(name);
        default:
            return -1;
        }
    }
}

// Layout: eight fixed bytes, four NUL-terminated strings, six 0xFF bytes and a NUL. An empty user
// or printer name is sent as one space.
std::string ospry_header()
{
    std::string h(8, '\0');
    h[3] = 0x08;
    h[4] = static_cast<char>('0' + adapter_port);
    h[6] = 0x01;
    for (const char *field : {static_cast<const char *>(hostname), static_cast<const char *>(job_name), user[0] ? user : " ",
                              printer_name[0] ? printer_name : " "}) {
        h += field;
        h += '\0';
    }
    h += std::string(6, '\xff');
    h += '\0';
    // The length is big-endian and leaves out the first four bytes. With hostname "ab", job "j"
    // and the other two blank, the header is 8 + 3 + 2 + 2 + 2 + 7 = 24 bytes, so the length bytes
    // are 0 and 20.
    size_t l = h.size() - 4;
    h[0] = static_cast<char>(l / 256);
    h[1] = static_cast<char>(l % 256);
    return h;
}

void open_printer(int *sd, const char *name)
{
    int s = -1;
    for (;;) {
        if (ospry) {
            s = open_socket(name, 9400, 0);
        } else {
            // Probe for a print server; a refusal here moves straight on to the raw port.
            s = open_socket(name, 9400, -2);
            if (s >= 0) {
                // Remembered globally, so later calls go directly to port 9400 and no longer fall
                // back to 9100.
                ospry = 1;
                adapter_port = 1;
            } else {
                s = open_socket(name, 9100, 0);
            }
        }
        if (s >= 0)
            break;
        /* every failed round waits, whatever the error was */
        sleep(static_cast<unsigned>(connect_round_wait));
    }
    if (ospry) {
        std::string h = ospry_header();
        wf_diag("Open a ospry port %d:\n", adapter_port);
        wf_diag("\thostname :'%s'\n", hostname);
        wf_diag("\tjob_name :'%s'\n", job_name);
        wf_diag("\tuser :'%s'\n", user[0] ? user : " ");
        wf_diag("\tprinter_name :'%s'\n", printer_name[0] ? printer_name : " ");
        wf_diag("\tsize = %d (%2x %2x)\n", static_cast<int>(h.size()),
                static_cast<unsigned char>(h[0]), static_cast<unsigned char>(h[1]));
        if (debug == 1 && debug_log) {
            print_hex_on(debug_log, h.data(), static_cast<int>(h.size()), 1);
            fflush(debug_log);
        }
        send_all(s, reinterpret_cast<const unsigned char *>(h.data()), h.size());
    }
    // Must follow the header: send_all would spin on EAGAIN if the socket were already
    // non-blocking.
    tty_ndelay(s, 1);
    *sd = s;
}

/* The IR packet coming in: its bytes so far, and when the first came. */
static unsigned char ir_part[8];
static size_t ir_have = 0;
static long long ir_first_ms = 0;

/* Write the acknowledgement, waiting for room until the packet's time is
 * up: a print server that takes none of them must not hold the agent.
 * False when it could not go whole. */
static bool ir_acknowledge(int fd, const unsigned char *p, size_t len)
{
    // Counted from the packet's first byte, so time spent gathering it shortens the time left
    // here. One send is still tried even when the deadline has passed.
    long long deadline = ir_first_ms + ir_packet_wait * 1000LL;
    while (len > 0) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that could end
        // the process.
        ssize_t n = send(fd, p, len, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            p += n;
            len -= static_cast<size_t>(n);
            continue;
        }
        if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
            return false;
        long long left = deadline - wf_now_ms();
        if (left <= 0)
            return false;
        pollfd pf{fd, POLLOUT, 0};
        if (poll(&pf, 1, static_cast<int>(left)) < 0 && errno != EINTR)
            return false;
    }
    return true;
}

/*
 * Take what the IR channel has brought, without waiting for more: a print
 * server that trickles a packet must not hold the job.  The packet must be
 * whole within ir_packet_wait seconds of its first byte; one still not
 * whole after that gives up the channel.  True when a packet is whole.
 */
static bool ir_gather(int *ir_sd)
{
    // Restarted on each call while nothing is held, so an idle channel does not time out.
    if (ir_have == 0)
        ir_first_ms = wf_now_ms();
    for (;;) {
        // The first byte is the packet's total length, itself included. For a length of 5 this
        // asks for 1 byte, then 4, and so never takes bytes of the next packet.
        size_t need = ir_have == 0 ? 1 : ir_part[0] - ir_have;
        if (need == 0)
            return true;
        ssize_t n = recv(*ir_sd, ir_part + ir_have, need, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (wf_now_ms() - ir_first_ms > ir_packet_wait * 1000LL)
                close_ir(ir_sd);
            return false;
        }
        // The length is checked as soon as it arrives: at least 3 so that bytes 1 and 2 exist, at
        // most 8 so that the packet fits ir_part.
        if (n <= 0 || (ir_have == 0 && (static_cast<signed char>(ir_part[0]) < 3 ||
                                        static_cast<signed char>(ir_part[0]) > 8))) {
            /* ended, failed or not a packet: relay on without IR */
            close_ir(ir_sd);
            return false;
        }
        ir_have += static_cast<size_t>(n);
    }
}

void handle_ir_packet(int *ir_sd)
{
    if (!ir_gather(ir_sd))
        return;
    unsigned char pkt[8];
    int len = ir_part[0];
    memcpy(pkt, ir_part, static_cast<size_t>(len));
    // Frees the buffer for the next packet; ir_first_ms stays, as the acknowledgement's deadline
    // needs it.
    ir_have = 0;
    // The acknowledgement is the packet itself with byte 2 set to 0xFF.
    pkt[2] = 0xFF;
    // Sent before the report, because notifying terminals and mail can take seconds.
    bool acked = ir_acknowledge(*ir_sd, pkt, static_cast<size_t>(len));
    int code = static_cast<signed char>(pkt[1]);
    wf_diag("IR received:\n\tfrom : %s\n\t", printer_name);
    wf_diag("ir   : %s\n", ir_error(code));
    wf_diag("\tlen  :%d\n\n", len);
    if (code != 0)
        report_condition(ir_error(code));
    if (!acked) {
        /* the packet still counts; the channel does not */
        close_ir(ir_sd);
    }
}

// Can be called again on a closed channel. Dropping the partial bytes keeps them from being joined
// to a later channel's first packet.
void close_ir(int *ir_sd)
{
    if (*ir_sd >= 0)
        close(*ir_sd);
    *ir_sd = -1;
    ir_have = 0;
}

// Takes the result and errno of an I/O call: 0 means carry on or try again, 1 means the connection
// failed. A lost connection returns only in device mode; otherwise the program exits here.
int printer_timeout(int result, int err)
{
    if (result >= 0)
        return 0;
    switch (err) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Guarded because a duplicate case label does not compile where the two values are equal, as
    // on Linux.
    case EWOULDBLOCK:
#endif
    case EINTR:
        return 0;
    case ENXIO:
    case ENETDOWN:
    case ENETRESET:
    case ECONNABORTED:
    case ECONNRESET:
    case ESHUTDOWN:
    case ETIMEDOUT:
    case EPIPE:
        report_condition("Connection to printer was lost.\n");
        if (!device_path[0]) {
            wf_diag("Connection was lost.  Exiting program.\n");
            close_info();
            exit_prog(-1);
        }
        wf_diag("Connection was lost.  Continuing program.\n");
        return 1;
    // Other errors count as failures too, but nobody is notified.
    default:
        return 1;
    }
}
