/*
 * The relay loop: one block of input in flight to the printer at a time,
 * the printer's answers relayed as they come, IR packets handled, and the
 * end of the job waited for after the input ends.
 */
#include "wirefeed/wirefeed.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#define WF_BLOCK 1024
#define WF_WATCH_MS 100       /* how often an ended connection is looked at */
#define WF_OUTPUT_HOLD 65536  /* printer data held for standard output (-r) or the device */
#define WF_WINDOW_WAVER 16    /* an empty queue's window: within a 16th of its largest */
#define WF_PROBES 127         /* keepalive probes unanswered before the kernel gives up */
#define WF_HOLD_STILL_MS 3000 /* a held end goes out once the printer has done nothing this long */
#define WF_QUIET_WATCH_MS 2000 /* a quiet connection let go is watched this long for a reset */

int relay_end_wait = 120;
size_t relay_block = 256 * 1024;

std::string printable_copy(const char *data, size_t len)
{
    std::string out;
    out.reserve(len * 2);
    for (size_t i = 0; i < len; i++) {
        unsigned char b = static_cast<unsigned char>(data[i]);
        if (b < 0x20 && b != '\n') {
            out += '^';
            out += static_cast<char>(b + 0x40);
        } else {
            out += static_cast<char>(b);
        }
    }
    return out;
}

long long wf_now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

namespace {

/* Bytes in order, taken from the front. */
struct ByteQueue {
    std::string buf;
    size_t head = 0;
};

/* The bytes still queued, and where they start. */
size_t bq_size(const ByteQueue &q) { return q.buf.size() - q.head; }
const char *bq_data(const ByteQueue &q) { return q.buf.data() + q.head; }

/* Take n bytes off the front; the room is given back now and then. */
void bq_drop(ByteQueue &q, size_t n)
{
    q.head += std::min(n, bq_size(q));
    if (q.head == q.buf.size()) {
        q.buf.clear();
        q.head = 0;
    } else if (q.head > q.buf.size() / 2) {
        q.buf.erase(0, q.head);
        q.head = 0;
    }
}

/* Keep only the last n bytes. */
void bq_keep_last(ByteQueue &q, size_t n)
{
    if (n < bq_size(q))
        bq_drop(q, bq_size(q) - n);
}

struct Relay {
    int data_sd = -1;
    int ir_sd = -1;
    bool reconnect = false;  /* the printer must be connected before sending */
    bool input_ended = false;
    bool input_in_set = true;
    std::vector<char> inbuff;
    size_t pos = 0;          /* start of the unsent bytes of the block */
    size_t buff_read = 0;    /* unsent bytes of the block */
    long long printed_so_far = 0;
    long long deadline = 0;  /* end of the wait after the input ended, in ms */
    /* Every job byte reaches the printer once: what a connection took but
     * the printer never acknowledged goes out again, first, on the next. */
    ByteQueue resend;
    ByteQueue held;          /* written on this connection, not acknowledged */
    long long conn_sent = 0; /* job bytes written on this connection */
    bool fin_queued = false; /* our half-close counts in the send queue */
    bool printer_ended = false; /* the printer's end came on this connection */
    long long acked_at_end = 0; /* job bytes it had acknowledged by then */
    long long acked_before_end = 0; /* ... at the last look that found no end yet */
    bool sent_after_end = false;  /* bytes were on their way after it */
    bool took_after_end = false;  /* it acknowledged bytes after it */
    bool none_acked_at_end = false; /* it had acknowledged no job byte by then */
    /* The receive window it advertised: a queue it has not read takes room
     * from it.  The largest on this connection, the smallest from its end
     * on, and whether the system tells it at all. */
    long long wnd_max = 0;
    long long wnd_end = LLONG_MAX;
    long long wnd_now = 0;
    bool wnd_told = true;
    /* After the input our end waits until the printer has read the job:
     * a printer that throws its queue away then resets the connection. */
    bool holding = false;
    long long wnd_held = 0;  /* the largest window since the wait began */
    long long hold_look_ms = 1; /* the next look at it: soon at first, then less often */
    long long hold_moved_ms = 0; /* when it last acknowledged or read more */
    bool end_unread = false; /* our end went out with its window still showing a queue */
    /* The last quiet connection let go: still open, not closed by us, for
     * a reset that tells its printer threw away what it had not read. */
    int watch_sd = -1;
    long long watch_until = 0;
    ByteQueue to_stdout;     /* -r: printer data standard output has not taken */
    ByteQueue to_device;     /* printer data the device has not taken */
};

/* Bytes still to be written to the printer. */
size_t pending(const Relay &r) { return bq_size(r.resend) + r.buff_read; }

/* What the alarm handler knows of the relay (it may end the agent). */
volatile sig_atomic_t relay_in_select = 0;
volatile sig_atomic_t relay_sd = -1;
volatile sig_atomic_t relay_fin = 0;
volatile sig_atomic_t relay_pending = 0;
volatile sig_atomic_t relay_holding = 0;
volatile sig_atomic_t relay_armed = 0;   /* the end wait runs */
volatile sig_atomic_t relay_alarmed = 0; /* its alarm came during select */
char alarm_notice[2048];
volatile sig_atomic_t alarm_notice_len = 0;

bool queue_read(const Relay &r);

/* Tell the alarm handler where the relay stands. */
void mirror(const Relay &r)
{
    relay_sd = r.reconnect ? -1 : r.data_sd;
    relay_fin = r.fin_queued;
    relay_pending = pending(r) > 0;
    relay_holding = r.holding || (r.end_unread && !queue_read(r));
    relay_armed = r.deadline != 0;
}

/* Job bytes written on this connection that the printer has not
 * acknowledged (its kernel has not told ours it received them). */
size_t unacked(const Relay &r)
{
    int q = 0;
    if (ioctl(r.data_sd, SIOCOUTQ, &q) != 0)
        return bq_size(r.held);
    long long d = q;
    if (r.fin_queued && d > 0)
        d--;
    return static_cast<size_t>(std::max(0LL, std::min(d, r.conn_sent)));
}

/* Job bytes the printer acknowledged on this connection. */
long long acked(const Relay &r) { return r.conn_sent - static_cast<long long>(bq_size(r.held)); }

/* The connection's TCP state; TCP_CLOSE when it can't be read. */
int tcp_state(int sd, long long *window)
{
    int state = TCP_CLOSE;
    if (!tcp_look(sd, &state, window))
        return TCP_CLOSE;
    return state;
}

/* Has the printer's end arrived (whether or not it was read)? */
bool end_arrived(int state)
{
    return state != TCP_ESTABLISHED && state != TCP_FIN_WAIT1 && state != TCP_FIN_WAIT2;
}

/* Note the window the printer advertised. */
void note_window(Relay &r, long long window)
{
    if (window < 0) {
        r.wnd_told = false;
        return;
    }
    r.wnd_max = std::max(r.wnd_max, window);
    r.wnd_now = window;
    if (r.printer_ended)
        r.wnd_end = std::min(r.wnd_end, window);
}

/* Forget what the printer acknowledged; true when it acknowledged more,
 * or, while our end waits, its window grew (it read).  While its end has
 * not arrived, what it acknowledged so far came before its end. */
bool note_acks(Relay &r)
{
    size_t before = bq_size(r.held);
    bq_keep_last(r.held, unacked(r));
    long long window = -1;
    int state = tcp_state(r.data_sd, &window);
    note_window(r, window);
    if (!r.printer_ended && !end_arrived(state))
        r.acked_before_end = acked(r);
    bool read_more = r.holding && r.wnd_now > r.wnd_held;
    if (r.holding)
        r.wnd_held = std::max(r.wnd_held, r.wnd_now);
    bool moved = bq_size(r.held) < before || read_more;
    if (moved && r.holding)
        r.hold_moved_ms = wf_now_ms();
    return moved;
}

/* Is a window the printer advertised as large as the largest it
 * advertised, but for the given share of it?  Where nothing tells, no. */
bool window_near_largest(const Relay &r, long long window, long long share)
{
    return r.wnd_told && window >= r.wnd_max - r.wnd_max / share;
}

/* Had the printer read all it acknowledged when it ended?  Its window
 * tells: at and after its end as large as the largest it advertised, but
 * for the few hundredths by which the window of an empty queue wavers as
 * the printer's kernel reckons its buffer. */
bool read_all_at_end(const Relay &r)
{
    return r.none_acked_at_end || window_near_largest(r, r.wnd_end, WF_WINDOW_WAVER);
}

/* Has the printer read the job this connection carried, as far as can be
 * told before our end goes out: all acknowledged, and its window at least
 * half its largest.  Below that its kernel tells each doubling of the
 * window as the printer reads; above it, nothing until a keepalive probe
 * a second later, which would hold every job that long. */
bool queue_read(const Relay &r)
{
    return r.conn_sent == 0 || (bq_size(r.held) == 0 && window_near_largest(r, r.wnd_now, 2));
}

/* Keepalive probes once a second, or none: the printer's kernel answers
 * each with the window it has now, which it otherwise tells only when it
 * has grown much.  It gives up only after the end wait. */
void keepalive(int sd, bool on)
{
    int yes = on, secs = 1, probes = WF_PROBES;
    setsockopt(sd, SOL_SOCKET, SO_KEEPALIVE, &yes, sizeof yes);
    if (!on)
        return;
    setsockopt(sd, IPPROTO_TCP, TCP_KEEPIDLE, &secs, sizeof secs);
    setsockopt(sd, IPPROTO_TCP, TCP_KEEPINTVL, &secs, sizeof secs);
    setsockopt(sd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}

/* Has the connection ended (a reset from the printer, or a failure)? */
bool connection_gone(int sd)
{
    long long window;
    return tcp_state(sd, &window) == TCP_CLOSE;
}

/* The bytes this connection never delivered go out first on the next. */
void salvage(Relay &r)
{
    note_acks(r);
    if (bq_size(r.held) == 0)
        return;
    ByteQueue q;
    q.buf.assign(bq_data(r.held), bq_size(r.held));
    q.buf.append(bq_data(r.resend), bq_size(r.resend));
    r.resend = std::move(q);
    r.held = ByteQueue();
}

/* Close the data connection and forget what it carried; the alarm
 * handler learns at once that what it salvaged is still to be sent, as
 * the reconnection may wait long. */
void drop_connection(Relay &r)
{
    if (r.data_sd >= 0)
        close(r.data_sd);
    r.data_sd = -1;
    r.held = ByteQueue();
    r.conn_sent = 0;
    r.fin_queued = false;
    r.printer_ended = false;
    r.acked_at_end = 0;
    r.acked_before_end = 0;
    r.sent_after_end = false;
    r.took_after_end = false;
    r.none_acked_at_end = false;
    r.wnd_max = 0;
    r.wnd_end = LLONG_MAX;
    r.wnd_now = 0;
    r.wnd_told = true;
    r.holding = false;
    r.wnd_held = 0;
    r.hold_moved_ms = 0;
    r.end_unread = false;
    mirror(r);
}

/* Stop watching the quiet connection let go last. */
void unwatch(Relay &r)
{
    if (r.watch_sd >= 0)
        close(r.watch_sd);
    r.watch_sd = -1;
}

/* A reset of the quiet connection let go last, within its watch: its
 * printer threw away bytes it had acknowledged, and the job lost them.
 * Looked at whenever the loop wakes, and at the end of the watch. */
void look_at_watched(Relay &r)
{
    if (r.watch_sd < 0)
        return;
    if (connection_gone(r.watch_sd)) {
        unwatch(r);
        printer_timeout(-1, ECONNRESET); /* outside device mode it ends the job */
    } else if (wf_now_ms() >= r.watch_until) {
        unwatch(r);
    }
}

/* Let go of a quiet connection whose printer read all it took, as far as
 * its window tells: the rest goes to a new one at once, and this one
 * stays open a while, unclosed, so that a reset still reaches us.  Only
 * the latest is watched, so reconnections cost no wait. */
void let_go_quiet(Relay &r)
{
    unwatch(r);
    r.watch_sd = r.data_sd;
    r.watch_until = wf_now_ms() + WF_QUIET_WATCH_MS;
    r.data_sd = -1;
    drop_connection(r);
}

/* At the end of the job what is left of the watch is waited out; a
 * reset wakes the wait (an ended connection asked for nothing else tells
 * only its error). */
void watch_out(Relay &r)
{
    while (r.watch_sd >= 0) {
        long long left = r.watch_until - wf_now_ms();
        if (left > 0) {
            pollfd p{r.watch_sd, 0, 0};
            poll(&p, 1, static_cast<int>(left));
        }
        look_at_watched(r);
    }
}

/* The end of the job: a quiet connection let go is watched to the end
 * of its watch, and what the printer answered still goes to standard
 * output, unless the end wait is over (its alarm bounds these waits too). */
[[noreturn]] void finish(Relay &r, int status)
{
    relay_sd = -1;
    relay_pending = 0;
    relay_holding = 0;
    if (status == 0)
        watch_out(r);
    while (bq_size(r.to_stdout) > 0 && !relay_alarmed) {
        fd_set w;
        FD_ZERO(&w);
        FD_SET(1, &w);
        if (select(2, nullptr, &w, nullptr, nullptr) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        ssize_t n = write(1, bq_data(r.to_stdout), std::min<size_t>(bq_size(r.to_stdout), PIPE_BUF));
        if (n < 0 && errno != EINTR && errno != EAGAIN)
            break;
        if (n > 0)
            bq_drop(r.to_stdout, static_cast<size_t>(n));
    }
    exit_prog(status);
}

/* The end wait after the input (outside device mode): 120 seconds from
 * now, both in the relay's select and as an alarm for every other wait. */
void arm_end(Relay &r)
{
    if (device_path[0])
        return;
    r.deadline = wf_now_ms() + relay_end_wait * 1000LL;
    std::string text;
    if (return_resp) {
        darray *list = ir_notice("Connection to printer was lost.\n");
        for (uint32_t i = 0; list && i < list->count; i++)
            text += list->items[i];
        darray_free(&list);
    }
    /* Re-armed before the notice is rewritten: the last alarm, due just
     * now, still finds the notice it gives. */
    alarm(static_cast<unsigned>(relay_end_wait));
    alarm_notice_len = 0;
    size_t n = std::min(text.size(), sizeof alarm_notice);
    memcpy(alarm_notice, text.data(), n);
    alarm_notice_len = static_cast<sig_atomic_t>(n);
    relay_armed = 1;
}

/* The end wait is over: the job ends, unless the printer still holds
 * back bytes of it. */
[[noreturn]] void end_wait_over(Relay &r)
{
    if (!r.reconnect && r.data_sd >= 0)
        note_acks(r);
    if (pending(r) > 0 || bq_size(r.held) > 0 || ((r.holding || r.end_unread) && !queue_read(r))) {
        /* the notice goes out here, whole; the alarm only bounds its
         * terminals and mail.  Re-armed first: an alarm that came before
         * the re-arm still has the notice to give. */
        alarm(static_cast<unsigned>(relay_end_wait));
        alarm_notice_len = 0;
        printer_timeout(-1, ETIMEDOUT);
    }
    finish(r, 0);
}

/* The data connection is gone: reconnect before anything more is sent,
 * and take the IR channel up again. */
void lost_connection(Relay &r)
{
    wf_diag("Detected a lost connection.  Trying to resend packet.\n");
    salvage(r);
    drop_connection(r);
    close_ir(&r.ir_sd);
    r.ir_sd = open_socket(host, port_ir, 1);
    r.reconnect = true;
    r.input_in_set = true;
}

/*
 * After the printer's end the connection may still take bytes: a printer
 * that only half-closed reads on, and it keeps the job.  Its fate shows
 * when the connection ends: a printer that had read all it acknowledged
 * and closed outright refuses what came after its end, which then goes to
 * a new connection.  A reset throws away what the printer had not read:
 * when it ended with bytes it acknowledged still unread, or took bytes
 * after its end, the job has lost them.
 */
void settle_ended(Relay &r)
{
    note_acks(r);
    if (acked(r) > r.acked_at_end)
        r.took_after_end = true;
    if (r.input_ended && pending(r) == 0 && bq_size(r.held) == 0 && (!r.holding || queue_read(r))) {
        wf_diag("Connection closed, exiting.\n");
        finish(r, 0);
    }
    if (!connection_gone(r.data_sd))
        return;
    if ((r.took_after_end || !read_all_at_end(r)) && printer_timeout(-1, ECONNRESET))
        wf_diag("Detected a lost connection.  Trying to resend packet.\n");
    salvage(r);
    drop_connection(r);
    if (r.input_ended && pending(r) == 0) {
        wf_diag("Connection closed, exiting.\n");
        finish(r, 0);
    }
    if (pending(r) > 0)
        wf_diag("Reopening printer\n");
    r.reconnect = true;
    r.input_in_set = true;
}

/* The printer's end (a read gave 0): note what it had acknowledged. */
void printer_closed(Relay &r)
{
    wf_diag("Printer closed\n");
    r.printer_ended = true;
    note_acks(r);
    r.none_acked_at_end = acked(r) == 0;
    r.sent_after_end = bq_size(r.held) > 0;
    /* With bytes on their way, what it acknowledged between its end and
     * this look counts as taken after the end. */
    r.acked_at_end = r.sent_after_end ? r.acked_before_end : acked(r);
    /* an end found with the connection already gone hides what the
     * printer acknowledged after it and may never have read */
    r.took_after_end = connection_gone(r.data_sd);
    /* A quiet connection, all it took read: the job ends, or the rest goes
     * to a new one. */
    if (!r.took_after_end && !r.sent_after_end && read_all_at_end(r)) {
        if (r.input_ended && pending(r) == 0) {
            drop_connection(r);
            wf_diag("Connection closed, exiting.\n");
            finish(r, 0);
        }
        let_go_quiet(r);
        r.reconnect = true;
        r.input_in_set = true;
        return;
    }
    settle_ended(r);
}

/* A new data connection (a new job header in print server mode). */
void reopen_printer(Relay &r)
{
    open_printer(&r.data_sd, host);
    r.reconnect = false;
}

/* The end of the job for the printer, while its answers still come. */
void half_close(Relay &r)
{
    int rc = shutdown(r.data_sd, SHUT_WR);
    wf_diag("shutdown returned : %d\n", rc);
    r.fin_queued = rc == 0;
    if (r.holding)
        keepalive(r.data_sd, false);
    r.holding = false;
    mirror(r);
}

/* After the input, our end goes to the printer once it has read the job
 * (outside device mode, where no end wait bounds the wait).  Till then
 * the connection stays as it is and is looked at now and then. */
void half_close_when_read(Relay &r)
{
    if (!r.fin_queued && !device_path[0] && note_acks(r))
        arm_end(r); /* the printer took or read more of the job */
    if (r.fin_queued || device_path[0] || queue_read(r)) {
        half_close(r);
        return;
    }
    if (!r.holding) {
        keepalive(r.data_sd, true);
        r.holding = true;
        r.wnd_held = r.wnd_now;
        r.hold_look_ms = 1;
        r.hold_moved_ms = wf_now_ms();
        mirror(r);
        return;
    }
    /* A printer whose window stays small after it read the job looks like
     * one that stopped on a queue it will throw away: once it has
     * acknowledged every byte and then neither read nor taken more for a
     * while, our end goes out all the same.  A printer that ended itself
     * needs no end of ours. */
    if (!r.printer_ended && bq_size(r.held) == 0 && wf_now_ms() - r.hold_moved_ms >= WF_HOLD_STILL_MS) {
        r.end_unread = true;
        half_close(r);
    }
}

/* Hand the device what it takes of the printer data.  When it takes no
 * more and no program has it open, nobody will: what it holds is dropped,
 * so that the printer is not held back for nobody. */
void device_write(Relay &r)
{
    while (bq_size(r.to_device) > 0) {
        ssize_t n = write(input_fd, bq_data(r.to_device), bq_size(r.to_device));
        if (n > 0)
            bq_drop(r.to_device, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    if (bq_size(r.to_device) >= WF_OUTPUT_HOLD && !device_in_use(input_fd))
        r.to_device = ByteQueue();
}

/* Relay one block the printer sent. */
void printer_data(Relay &r, const char *buf, ssize_t n)
{
    if (debug == 1) {
        std::string text(buf, static_cast<size_t>(n));
        wf_diag("-------------- Input from printer -----------------\n");
        wf_diag("len = %d, errno = %d\n", static_cast<int>(n), errno);
        wf_diag("%s\n", text.c_str());
        if (device_path[0])
            wf_diag("Writing to slave pty\n");
        wf_diag("-------------------------------------------------\n");
    }
    if (device_path[0]) {
        r.to_device.buf.append(buf, static_cast<size_t>(n));
        device_write(r);
    }
    if (return_resp)
        r.to_stdout.buf.append(buf, static_cast<size_t>(n));
    darray *list = new_message_list(false);
    if (list) {
        darray_add(list, printable_copy(buf, static_cast<size_t>(n)).c_str());
        write_info(WF_RESPONSE, list);
        darray_free(&list);
    }
}

/* The input has ended: report, half-close, wait for the printer. */
void end_of_input(Relay &r)
{
    wf_diag("Got eof\n");
    r.input_ended = true;
    r.input_in_set = false;
    /* armed first: the reports below may wait on terminals and mail */
    arm_end(r);
    close_info();
    if (r.reconnect) {
        if (r.data_sd >= 0)
            close(r.data_sd);
        if (r.ir_sd >= 0)
            close(r.ir_sd);
        finish(r, 0);
    }
    half_close_when_read(r);
}
/* Read the next block of input; false when the pass ends here. */
bool read_input(Relay &r)
{
    /* Where the block size shows (job status lines, diagnostics) it is
     * the 1024 bytes of old; elsewhere a larger block costs fewer calls. */
    size_t want = (printer_status || debug == 1) ? WF_BLOCK : relay_block;
    if (r.inbuff.size() < want + 1)
        r.inbuff.resize(want + 1);
    ssize_t n = read(input_fd, r.inbuff.data(), want);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return true;
    if (n < 0) {
        int e = errno;
        fprintf(stderr, "Error reading the job: %s\n", strerror(e));
        wf_diag("Error reading the job: %s\n", strerror(e));
        close_info();
        exit_prog(-1);
    }
    if (n == 0) {
        end_of_input(r);
        return false;
    }
    r.inbuff[static_cast<size_t>(n)] = '\0';
    r.pos = 0;
    r.buff_read = static_cast<size_t>(n);
    wf_diag("Read #%d from user |%s|\n", static_cast<int>(n), r.inbuff.data());
    if (printer_status) {
        r.printed_so_far += n;
        write_job_status(r.printed_so_far);
    }
    if (r.reconnect) {
        wf_diag("Reopening printer\n");
        reopen_printer(r);
    }
    return true;
}

} // namespace

int relay_alarm_status()
{
    if (!relay_armed)
        return 0;
    if (relay_pending || relay_holding)
        return 255;
    int q = 0;
    if (relay_sd >= 0 && ioctl(relay_sd, SIOCOUTQ, &q) == 0 && q - relay_fin > 0)
        return 255;
    return 0;
}

bool relay_takes_alarm()
{
    if (!relay_armed || !relay_in_select)
        return false;
    relay_alarmed = 1;
    return true;
}

void relay_alarm_notice()
{
    if (alarm_notice_len > 0) {
        ssize_t n = write(2, alarm_notice, static_cast<size_t>(alarm_notice_len));
        (void)n;
    }
}

/* Write the pending bytes: the rest a closed connection left first, then
 * the block.  False when the pass ends here. */
static bool write_pending(Relay &r)
{
    bool from_resend = bq_size(r.resend) > 0;
    const char *p = from_resend ? bq_data(r.resend) : r.inbuff.data() + r.pos;
    size_t len = from_resend ? bq_size(r.resend) : r.buff_read;
    ssize_t n = write(r.data_sd, p, len);
    int e = n < 0 ? errno : 0;
    wf_diag("len = %d , errno = %d\n", static_cast<int>(n), e);
    if (n < 0) {
        if (e == EPIPE && !r.fin_queued) {
            /* the printer's end came ahead of its refusal */
            if (r.printer_ended)
                settle_ended(r);
            else
                printer_closed(r);
            return false;
        }
        if (printer_timeout(static_cast<int>(n), e)) {
            lost_connection(r);
            return false;
        }
        return true;
    }
    size_t done = static_cast<size_t>(n);
    r.held.buf.append(p, done);
    r.conn_sent += n;
    if (r.printer_ended && n > 0)
        r.sent_after_end = true;
    if (from_resend) {
        bq_drop(r.resend, done);
    } else {
        r.pos += done;
        r.buff_read -= done;
    }
    note_acks(r);
    return true;
}

void relay_loop(int data_sd, int ir_sd, bool reconnect)
{
    Relay r;
    r.data_sd = data_sd;
    r.ir_sd = ir_sd;
    r.reconnect = reconnect;
    char pbuf[WF_BLOCK + 1];
    for (;;) {
        /* unsent bytes go out on a new connection first */
        if (r.reconnect && pending(r) > 0)
            reopen_printer(r);
        /* after the end of the input a new connection ends as the first did */
        if (r.input_ended && !r.reconnect && pending(r) == 0 && !r.fin_queued)
            half_close_when_read(r);
        if (!r.reconnect && r.printer_ended) {
            settle_ended(r);
            if (r.reconnect)
                continue;
        }
        mirror(r);

        fd_set rset, wset;
        FD_ZERO(&rset);
        FD_ZERO(&wset);
        int maxfd = -1;
        auto add = [&maxfd](int fd, fd_set &s) {
            FD_SET(fd, &s);
            if (fd > maxfd)
                maxfd = fd;
        };
        bool connected = !r.reconnect && r.data_sd >= 0;
        if (connected) {
            /* what standard output or the device has not taken holds the printer back */
            if (!r.printer_ended && bq_size(r.to_stdout) < WF_OUTPUT_HOLD &&
                bq_size(r.to_device) < WF_OUTPUT_HOLD)
                add(r.data_sd, rset);
            if (pending(r) > 0)
                add(r.data_sd, wset);
        }
        if (r.ir_sd >= 0)
            add(r.ir_sd, rset);
        if (r.input_in_set && pending(r) == 0)
            add(input_fd, rset);
        if (bq_size(r.to_stdout) > 0)
            add(1, wset);
        if (bq_size(r.to_device) > 0)
            add(input_fd, wset);

        /* A connection whose printer has ended, that holds unacknowledged
         * bytes after the input, or whose printer our end waits for to read
         * the job, is looked at now and then: the kernel
         * gives no event for an acknowledgement.  Before the end of the
         * input a write being waited for wakes the loop when the
         * connection takes more or ends. */
        long long limit_ms = -1;
        if (connected && (r.printer_ended || r.input_ended) && bq_size(r.held) > 0 &&
            (r.input_ended || pending(r) == 0))
            limit_ms = WF_WATCH_MS;
        /* a device holding the printer back is looked at now and then:
         * its last program may have let go of it */
        if (bq_size(r.to_device) >= WF_OUTPUT_HOLD)
            limit_ms = WF_WATCH_MS;
        if (r.watch_sd >= 0) {
            long long left = std::max(0LL, r.watch_until - wf_now_ms());
            if (limit_ms < 0 || left < limit_ms)
                limit_ms = left;
        }
        if (connected && r.holding) {
            limit_ms = limit_ms < 0 ? r.hold_look_ms : std::min(limit_ms, r.hold_look_ms);
            r.hold_look_ms = std::min<long long>(r.hold_look_ms * 2, WF_WATCH_MS);
        }
        if (r.deadline) {
            long long left = std::max(0LL, r.deadline - wf_now_ms());
            if (limit_ms < 0 || left < limit_ms)
                limit_ms = left;
        }
        timeval tv{}, *limit = nullptr;
        if (limit_ms >= 0) {
            tv.tv_sec = static_cast<time_t>(limit_ms / 1000);
            tv.tv_usec = static_cast<suseconds_t>(limit_ms % 1000 * 1000);
            limit = &tv;
        }
        relay_in_select = 1;
        int ready = select(maxfd + 1, &rset, &wset, nullptr, limit);
        relay_in_select = 0;
        if (ready < 0 && errno != EINTR)
            exit_prog(-1);
        if (r.deadline && (relay_alarmed || wf_now_ms() >= r.deadline))
            end_wait_over(r);
        look_at_watched(r);
        if (connected) {
            if (note_acks(r) && r.input_ended)
                arm_end(r); /* the printer took more of the job */
            if (r.printer_ended) {
                settle_ended(r);
                if (r.reconnect)
                    continue;
            }
        }
        if (bq_size(r.to_device) > 0)
            device_write(r);
        if (ready <= 0)
            continue;

        if (bq_size(r.to_stdout) > 0 && FD_ISSET(1, &wset)) {
            ssize_t n = write(1, bq_data(r.to_stdout), std::min<size_t>(bq_size(r.to_stdout), PIPE_BUF));
            if (n > 0)
                bq_drop(r.to_stdout, static_cast<size_t>(n));
            else if (n < 0 && errno != EINTR && errno != EAGAIN)
                r.to_stdout = ByteQueue(); /* nobody will take them */
        }
        if (r.ir_sd >= 0 && FD_ISSET(r.ir_sd, &rset)) {
            handle_ir_packet(&r.ir_sd);
            if (r.input_ended)
                arm_end(r);
        }
        if (connected && FD_ISSET(r.data_sd, &rset)) {
            ssize_t n = read(r.data_sd, pbuf, WF_BLOCK);
            if (n < 0) {
                if (printer_timeout(static_cast<int>(n), errno)) {
                    lost_connection(r);
                    continue;
                }
            } else if (n == 0) {
                printer_closed(r);
                continue;
            } else {
                pbuf[n] = '\0';
                printer_data(r, pbuf, n);
                if (r.input_ended)
                    arm_end(r);
            }
        }
        bool input_read = false;
        if (pending(r) == 0 && r.input_in_set && FD_ISSET(input_fd, &rset)) {
            input_read = true;
            if (!read_input(r))
                continue;
        }
        if (!input_read && connected && !r.reconnect && pending(r) > 0 && FD_ISSET(r.data_sd, &wset)) {
            if (!write_pending(r))
                continue;
        }
        r.input_in_set = pending(r) == 0;
    }
}
