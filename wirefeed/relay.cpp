/*
 * The relay loop: one block of input in flight to the printer at a time,
 * the printer's answers relayed as they come, IR packets handled, and the
 * end of the job waited for after the input ends.
 */
#include "wirefeed/wirefeed.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#define WF_BLOCK 1024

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

static void write_fully(int fd, const char *p, size_t len)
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

namespace {

long long now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

struct Relay {
    int data_sd;
    int ir_sd;
    bool reconnect;          /* the printer must be connected before sending */
    bool input_ended = false;
    bool input_in_set = true;
    std::vector<char> inbuff;
    size_t pos = 0;          /* start of the unsent bytes of the block */
    size_t buff_read = 0;    /* unsent bytes of the block */
    long long printed_so_far = 0;
    long long deadline = 0;  /* end of the wait after the input ended, in ms */
};

/* The data connection is gone: reconnect before anything more is sent,
 * and take the IR channel up again. */
void lost_connection(Relay &r)
{
    wf_diag("Detected a lost connection.  Trying to resend packet.\n");
    close(r.data_sd);
    r.data_sd = -1;
    if (r.ir_sd >= 0)
        close(r.ir_sd);
    r.ir_sd = open_socket(host, port_ir, 1);
    r.reconnect = true;
    r.input_in_set = true;
}

void reopen_printer(Relay &r)
{
    open_printer(&r.data_sd, host);
    r.reconnect = false;
}

void printer_data(const char *buf, ssize_t n)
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
        /* what nobody reads on the device is dropped, not waited for */
        ssize_t w;
        while ((w = write(input_fd, buf, static_cast<size_t>(n))) < 0 && errno == EINTR)
            ;
    }
    if (return_resp)
        write_fully(1, buf, static_cast<size_t>(n));
    darray *list = new_message_list(false);
    if (list) {
        darray_add(list, printable_copy(buf, static_cast<size_t>(n)).c_str());
        write_info(WF_RESPONSE, list);
        darray_free(&list);
    }
}

void end_of_input(Relay &r)
{
    wf_diag("Got eof\n");
    close_info();
    if (r.reconnect) {
        if (r.data_sd >= 0)
            close(r.data_sd);
        if (r.ir_sd >= 0)
            close(r.ir_sd);
        exit_prog(0);
    }
    if (!device_path[0])
        r.deadline = now_ms() + relay_end_wait * 1000LL;
    int rc = shutdown(r.data_sd, SHUT_WR);
    wf_diag("shutdown returned : %d\n", rc);
    r.input_ended = true;
    r.input_in_set = false;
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
        fprintf(status_log, "%s:%s:%lld:%s\n", job_name, user, r.printed_so_far, submit_time);
        fflush(status_log);
    }
    if (r.reconnect) {
        wf_diag("Reopening printer\n");
        reopen_printer(r);
    }
    return true;
}

} // namespace

void relay_loop(int data_sd, int ir_sd, bool reconnect)
{
    Relay r{data_sd, ir_sd, reconnect, false, true, {}, 0, 0, 0, 0};
    char pbuf[WF_BLOCK + 1];
    for (;;) {
        /* unsent bytes of a block go out on a new connection first */
        if (r.reconnect && r.buff_read > 0)
            reopen_printer(r);

        fd_set rset, wset;
        FD_ZERO(&rset);
        FD_ZERO(&wset);
        int maxfd = -1;
        auto add = [&maxfd](int fd, fd_set &s) {
            FD_SET(fd, &s);
            if (fd > maxfd)
                maxfd = fd;
        };
        if (!r.reconnect) {
            add(r.data_sd, rset);
            if (r.buff_read > 0)
                add(r.data_sd, wset);
        }
        if (r.ir_sd >= 0)
            add(r.ir_sd, rset);
        if (r.input_in_set && r.buff_read == 0)
            add(input_fd, rset);

        timeval tv{}, *limit = nullptr;
        if (r.input_ended && r.deadline) {
            long long left = r.deadline - now_ms();
            if (left <= 0)
                exit_prog(0);
            tv.tv_sec = static_cast<time_t>(left / 1000);
            tv.tv_usec = static_cast<suseconds_t>(left % 1000 * 1000);
            limit = &tv;
        }
        int ready = select(maxfd + 1, &rset, &wset, nullptr, limit);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            exit_prog(-1);
        }
        if (ready == 0)
            continue; /* the deadline check above ends the agent */

        if (r.ir_sd >= 0 && FD_ISSET(r.ir_sd, &rset))
            handle_ir_packet(&r.ir_sd);
        if (!r.reconnect && FD_ISSET(r.data_sd, &rset)) {
            ssize_t n = read(r.data_sd, pbuf, WF_BLOCK);
            if (n < 0) {
                if (printer_timeout(static_cast<int>(n), errno)) {
                    lost_connection(r);
                    continue;
                }
            } else if (n == 0) {
                wf_diag("Printer closed\n");
                close(r.data_sd);
                r.data_sd = -1;
                if (r.input_ended) {
                    wf_diag("Connection closed, exiting.\n");
                    exit_prog(0);
                }
                r.reconnect = true;
                r.input_in_set = true;
                continue;
            } else {
                pbuf[n] = '\0';
                printer_data(pbuf, n);
            }
        }
        bool input_read = false;
        if (r.buff_read == 0 && r.input_in_set && FD_ISSET(input_fd, &rset)) {
            input_read = true;
            if (!read_input(r))
                continue;
        }
        if (!input_read && !r.reconnect && r.buff_read > 0 && FD_ISSET(r.data_sd, &wset)) {
            ssize_t n = write(r.data_sd, r.inbuff.data() + r.pos, r.buff_read);
            int e = n < 0 ? errno : 0;
            wf_diag("len = %d , errno = %d\n", static_cast<int>(n), e);
            if (n < 0) {
                if (printer_timeout(static_cast<int>(n), e)) {
                    lost_connection(r);
                    continue;
                }
            } else {
                r.pos += static_cast<size_t>(n);
                r.buff_read -= static_cast<size_t>(n);
            }
        }
        r.input_in_set = r.buff_read == 0;
    }
}
