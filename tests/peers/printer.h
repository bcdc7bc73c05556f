/*
 * A network printer or print server for the transport agent's tests: a TCP
 * listener on 127.0.0.x whose connections a test's own function serves in
 * a thread.  Fixed ports (9100, 9400, 9200 and up) need a network
 * namespace of their own (netns.h).
 */
#ifndef TESTS_PEERS_PRINTER_H
#define TESTS_PEERS_PRINTER_H

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <linux/sockios.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/run.h"

/* Read until the peer half-closes (or ms pass without a byte). */
inline std::string peer_read_all(int fd, int ms = 10000)
{
    std::string got;
    char buf[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0)
            break;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

/* Read exactly n bytes, or what came before the peer stopped. */
inline std::string peer_read_n(int fd, size_t n, int ms = 10000)
{
    std::string got;
    char buf[65536];
    while (got.size() < n) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0)
            break;
        ssize_t r = read(fd, buf, std::min(sizeof buf, n - got.size()));
        if (r <= 0)
            break;
        got.append(buf, static_cast<size_t>(r));
    }
    return got;
}

inline void peer_send(int fd, const std::string &bytes)
{
    size_t off = 0;
    while (off < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + off, bytes.size() - off);
        if (n <= 0)
            return;
        off += static_cast<size_t>(n);
    }
}

/* Send the bytes one at a time, gap_ms apart, until stop is set or the
 * other end is gone: a print server that trickles.  How many went out. */
inline size_t peer_trickle(int fd, const std::string &bytes, int gap_ms, const std::atomic<bool> &stop)
{
    size_t sent = 0;
    for (; sent < bytes.size() && !stop.load(); sent++) {
        if (send(fd, bytes.data() + sent, 1, MSG_NOSIGNAL) != 1)
            break;
        for (int waited = 0; waited < gap_ms && !stop.load(); waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return sent;
}

/* Close so that the other side sees a reset, not an orderly end. */
inline void peer_reset(int fd)
{
    linger l{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close(fd);
}

/*
 * TCP connection attempts that failed in this process's network namespace
 * so far, or -1: a refused connect counts once the refusal is back.  In a
 * namespace of its own, a rise tells a test that its client was turned away.
 */
inline long failed_connects()
{
    FILE *f = fopen("/proc/net/snmp", "r");
    if (!f)
        return -1;
    std::vector<std::string> tcp;  /* the names line, then the values line */
    char line[1024];
    while (tcp.size() < 2 && fgets(line, sizeof line, f))
        if (strncmp(line, "Tcp:", 4) == 0)
            tcp.emplace_back(line + 4);
    fclose(f);
    if (tcp.size() < 2)
        return -1;
    std::istringstream names(tcp[0]), values(tcp[1]);
    std::string name;
    long value;
    while (names >> name && values >> value)
        if (name == "AttemptFails")
            return value;
    return -1;
}

/* Bytes waiting in this end's receive queue. */
inline int peer_queued(int fd)
{
    int n = 0;
    return ioctl(fd, SIOCINQ, &n) == 0 ? n : -1;
}

/* Read what is queued now, and nothing that comes after. */
inline std::string peer_read_queued(int fd)
{
    std::string got;
    char buf[65536];
    for (int left = peer_queued(fd); left > 0;) {
        ssize_t n = recv(fd, buf, std::min<size_t>(sizeof buf, static_cast<size_t>(left)), MSG_DONTWAIT);
        if (n <= 0)
            break;
        got.append(buf, static_cast<size_t>(n));
        left -= static_cast<int>(n);
    }
    return got;
}

/* Wait until bytes lie unread in this end's receive queue and no more
 * come in: a printer that stopped reading, with its queue full.  A sender
 * that is only slow for a while leaves the queue short of a quarter of
 * the receive buffer; a full queue takes more. */
inline void peer_wait_queue_full(int fd, int ms = 10000)
{
    int was = -1, buffer = 0;
    socklen_t len = sizeof buffer;
    getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, &len);
    for (int waited = 0; waited < ms; waited += 50) {
        int now = peer_queued(fd);
        if (now > 0 && now >= buffer / 4 && now == was)
            return;
        was = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

/*
 * A printer that reads n bytes and stops reading: once its queue is full
 * it sends its answer (if any) and half-closes; when ended() returns it
 * closes on the queue it never read, which resets the connection (or it
 * resets outright).  What it read.
 */
inline std::string peer_stop_reading_and_end(int fd, size_t n, const std::string &answer,
                                             const std::function<void()> &ended, bool reset)
{
    std::string got = peer_read_n(fd, n);
    peer_wait_queue_full(fd);
    peer_send(fd, answer);
    shutdown(fd, SHUT_WR);
    ended();
    if (reset)
        peer_reset(fd);
    else
        close(fd);
    return got;
}

/* Drop every packet sent to this port, or stop dropping: a printer that
 * takes no packets for a while.  Only inside a network namespace of the
 * test's own (netns.h). */
inline bool peer_drop_to_port(int port, bool on)
{
    RunSpec s;
    s.argv = {"/usr/bin/env", "nft", "-f", "-"};
    s.in = on ? "add table inet qelpeer\n"
                "add chain inet qelpeer in { type filter hook input priority 0; }\n"
                "add rule inet qelpeer in tcp dport " + std::to_string(port) + " drop\n"
              : "delete table inet qelpeer\n";
    return run_program(s).status == 0;
}

class PeerListener {
public:
    /* serve(fd, index) handles the index-th connection, then it is closed
     * (unless serve closed it and returned -1). */
    using Serve = std::function<void(int fd, int index)>;

    PeerListener(const char *addr, int port, Serve serve, int rcvbuf = 0)
        : serve_(std::move(serve))
    {
        lfd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(lfd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (rcvbuf)
            setsockopt(lfd_, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, addr, &sa.sin_addr);
        ok_ = bind(lfd_, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0 && listen(lfd_, 8) == 0;
        if (pipe(stop_) != 0)
            ok_ = false;
        thread_ = std::thread([this] { run(); });
    }
    ~PeerListener()
    {
        stop();
        close(lfd_);
        close(stop_[0]);
        close(stop_[1]);
    }
    bool ok() const { return ok_; }
    int accepted() const { return accepted_; }
    /* Stop accepting and wait for the connections being served. */
    void stop()
    {
        if (thread_.joinable()) {
            ssize_t n = write(stop_[1], "x", 1);
            (void)n;
            thread_.join();
        }
    }

private:
    void run()
    {
        std::vector<std::thread> served;
        for (;;) {
            pollfd p[2] = {{lfd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (poll(p, 2, -1) < 0 && errno != EINTR)
                break;
            if (p[1].revents)
                break;
            if (!(p[0].revents & POLLIN))
                continue;
            int fd = accept4(lfd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            int index = accepted_++;
            served.emplace_back([this, fd, index] { serve_(fd, index); });
        }
        for (auto &t : served)
            t.join();
    }

    Serve serve_;
    int lfd_ = -1;
    int stop_[2] = {-1, -1};
    bool ok_ = false;
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

/* A printer that reads the first `take` bytes of a job, answers with a
 * stream of bytes as fast as they are taken, and keeps the connection
 * until the test ends (at most a minute). */
struct AnsweringPrinter {
    std::atomic<bool> sent{false};  /* the whole answer went out */
    std::atomic<bool> stop{false};
    PeerListener listener;

    AnsweringPrinter(const char *addr, int port, size_t take, std::string answer)
        : listener(addr, port, [this, take, answer](int fd, int) {
              peer_read_n(fd, take);
              peer_send(fd, answer);
              sent = true;
              for (int i = 0; i < 6000 && !stop.load(); i++)
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              close(fd);
          })
    {
    }
    ~AnsweringPrinter() { stop = true; }
};

/* What a peer's connections received, one text per connection. */
struct PeerLog {
    std::mutex m;
    std::vector<std::string> conns;
    void put(int index, const std::string &bytes)
    {
        std::lock_guard<std::mutex> g(m);
        if (conns.size() <= static_cast<size_t>(index))
            conns.resize(static_cast<size_t>(index) + 1);
        conns[static_cast<size_t>(index)] += bytes;
    }
    std::vector<std::string> get()
    {
        std::lock_guard<std::mutex> g(m);
        return conns;
    }
};

#endif
