/*
 * A fake management server for the tests: it listens on 127.0.0.x port
 * 9199 (in a network namespace of the test's own, peers/netns.h), answers
 * each packet of a command with an 18-byte ACK, sends FIN after the last
 * packet and, once the client's DONE is in, the reply from the test's
 * handler, split with CONTINUE and closed with DONE when the client sends
 * its FIN.  It can reorder and duplicate reply packets, lose a command
 * packet or withhold its ACK once, withhold a DONE once, send a PING, or
 * stay silent, from the start or from a moment the test chooses; it can
 * shuffle each reply's packets and send again those the client has not
 * acknowledged.  As a faulty server it can answer a command twice, state a
 * reply length its packets do not carry, or close a reply with DONE before
 * all of it went out; as one that restarts mid-reply it sends part of a
 * reply and then the whole of it again under a new server identifier, or
 * gives the identifier of the part it lost to its next reply.  It stops by
 * itself after its lifetime.
 */
#ifndef TESTS_PEERS_KS_SERVER_H
#define TESTS_PEERS_KS_SERVER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

/* One packet as the fake server saw it. */
struct FakeKsPacket {
    uint16_t length, flags, sequence, cli_ident, srv_ident;
    uint8_t command, subcommand;
    std::string data;
    size_t size; /* datagram bytes */
};

/* A command the client sent, joined. */
struct FakeKsCommand {
    uint16_t cli_ident;
    uint8_t command, subcommand;
    std::string data;
    int packets;
};

/* What the server answers a command with. */
struct FakeKsReply {
    uint8_t command, subcommand;
    uint16_t flags; /* e.g. 0x10 for an error reply */
    std::string data;
};

struct FakeKsOptions {
    size_t packet_data = 1474;      /* data bytes per reply packet */
    std::vector<int> order;         /* order the reply packets go in; empty: 0, 1, ... */
    std::set<int> duplicate;        /* reply packets sent twice */
    int lose_sequence = -1;         /* a command packet ignored the first time it comes */
    int withhold_ack_sequence = -1; /* a command packet not acknowledged the first time */
    int only_command = -1;          /* the two rules above and the three below only for
                                       this command group */
    bool withhold_done = false;     /* the client's first FIN gets no DONE */
    bool ping = false;              /* a PING before the first reply */
    bool silent = false;            /* nothing at all is answered */
    bool twice = false;             /* the handler is asked again and its second reply
                                       goes right after the first, under the next
                                       server identifier */
    int stated_length = -1;         /* data length in the reply headers, when not the true one */
    int cut_after = -1;             /* only the first packets of a reply go, then a DONE */
    int restart_after = -1;         /* only the first packets of each reply go under its
                                       server identifier, then the whole reply under the
                                       next one */
    int reuse_after = -1;           /* only the first packets of the first reply go; its
                                       server identifier goes to the next reply */
    unsigned shuffle_seed = 0;      /* not 0: each reply's packets in an order of their own */
    int resend_ms = 0;              /* not 0: reply packets not acknowledged within this
                                       time are sent again, until the client's FIN, and
                                       so is a FIN the client did not answer */
    size_t replies_out = 0;         /* with resend_ms, not 0: replies sent and not yet
                                       closed by the client at once; the rest wait */
    int lifetime_ms = 30000;
};

class FakeKsServer {
public:
    using Handler = std::function<std::optional<FakeKsReply>(const FakeKsCommand &)>;

    FakeKsServer(Handler handler, FakeKsOptions options = FakeKsOptions())
        : handler_(std::move(handler)), options_(std::move(options))
    {
    }
    ~FakeKsServer() { stop(); }

    bool start(const std::string &ip = "127.0.0.1", int port = 9199)
    {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0)
            return false;
        sockaddr_in a;
        memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
        if (bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) < 0) {
            close(fd_);
            fd_ = -1;
            return false;
        }
        thread_ = std::thread([this] { run(); });
        return true;
    }

    void stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

    /* From now on answer nothing (what comes in is still recorded). */
    void go_silent() { silent_now_ = true; }

    /* Send a datagram of our own to the client (it must have spoken first). */
    void send_raw(const std::string &bytes)
    {
        std::lock_guard<std::mutex> lock(mu_);
        send_locked(bytes);
    }

    std::vector<FakeKsPacket> packets()
    {
        std::lock_guard<std::mutex> lock(mu_);
        return packets_;
    }
    std::vector<FakeKsCommand> commands()
    {
        std::lock_guard<std::mutex> lock(mu_);
        return commands_;
    }

    /* Wait (real time) until `count` datagrams are in. */
    bool wait_packets(size_t count, int ms = 5000)
    {
        for (int i = 0; i < ms / 5; i++) {
            if (packets().size() >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return packets().size() >= count;
    }

    /* Wait (real time) until `count` commands are in. */
    bool wait_commands(size_t count, int ms = 5000)
    {
        for (int i = 0; i < ms / 5; i++) {
            if (commands().size() >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    static std::string header(uint16_t length, uint16_t flags, uint16_t sequence,
                              uint16_t cli_ident, uint16_t srv_ident, uint8_t command,
                              uint8_t subcommand)
    {
        unsigned char h[17] = {0xBA,
                               static_cast<unsigned char>(length >> 8),
                               static_cast<unsigned char>(length),
                               static_cast<unsigned char>(flags >> 8),
                               static_cast<unsigned char>(flags),
                               static_cast<unsigned char>(sequence >> 8),
                               static_cast<unsigned char>(sequence),
                               static_cast<unsigned char>(cli_ident >> 8),
                               static_cast<unsigned char>(cli_ident),
                               static_cast<unsigned char>(srv_ident >> 8),
                               static_cast<unsigned char>(srv_ident),
                               0, 0, 0, 0, command, subcommand};
        return std::string(reinterpret_cast<char *>(h), 17);
    }

private:
    struct Incoming {
        std::map<int, std::string> parts;
        int last = -1;
        bool fin_sent = false;
        bool replied = false;
        std::string fin; /* our FIN, sent again until the client's DONE */
        uint8_t command = 0, subcommand = 0;
    };

    Handler handler_;
    FakeKsOptions options_;
    int fd_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> silent_now_{false};
    std::mutex mu_;
    std::vector<FakeKsPacket> packets_;
    std::vector<FakeKsCommand> commands_;
    std::map<uint16_t, Incoming> incoming_;
    sockaddr_in client_{};
    bool have_client_ = false;
    uint16_t next_srv_ = 0x100;
    bool lost_ = false, withheld_ack_ = false, withheld_done_ = false, pinged_ = false;
    bool reused_ = false;
    std::mt19937 shuffler_{options_.shuffle_seed};

    /* Reply packets sent and not yet acknowledged, by (cli_ident, srv_ident). */
    struct Outgoing {
        std::map<int, std::string> unacked;
        std::chrono::steady_clock::time_point sent;
    };
    std::map<std::pair<uint16_t, uint16_t>, Outgoing> outgoing_;
    std::deque<std::pair<FakeKsCommand, FakeKsReply>> waiting_;
    std::chrono::steady_clock::time_point fins_sent_;

    void send_locked(const std::string &bytes)
    {
        if (have_client_)
            sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&client_),
                   sizeof client_);
    }

    /* An 18-byte answer: the packet's header with new flags and one byte. */
    void answer(const FakeKsPacket &p, uint16_t flags)
    {
        send_locked(header(p.length, flags, p.sequence, p.cli_ident, p.srv_ident, p.command,
                           p.subcommand) +
                    std::string(1, '\0'));
    }

    bool ruled(uint8_t command) const
    {
        return options_.only_command < 0 || options_.only_command == command;
    }

    void run()
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.lifetime_ms);
        while (!stop_ && std::chrono::steady_clock::now() < end) {
            pollfd pfd = {fd_, POLLIN, 0};
            if (poll(&pfd, 1, options_.resend_ms ? 5 : 20) <= 0) {
                resend_due();
                continue;
            }
            unsigned char buf[9000];
            sockaddr_in from;
            socklen_t fl = sizeof from;
            ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &fl);
            if (n < 17)
                continue;
            std::lock_guard<std::mutex> lock(mu_);
            client_ = from;
            have_client_ = true;
            FakeKsPacket p;
            p.length = static_cast<uint16_t>(buf[1] << 8 | buf[2]);
            p.flags = static_cast<uint16_t>(buf[3] << 8 | buf[4]);
            p.sequence = static_cast<uint16_t>(buf[5] << 8 | buf[6]);
            p.cli_ident = static_cast<uint16_t>(buf[7] << 8 | buf[8]);
            p.srv_ident = static_cast<uint16_t>(buf[9] << 8 | buf[10]);
            p.command = buf[15];
            p.subcommand = buf[16];
            p.data.assign(reinterpret_cast<char *>(buf + 17), static_cast<size_t>(n - 17));
            p.size = static_cast<size_t>(n);
            packets_.push_back(p);
            if (!options_.silent && !silent_now_)
                handle(p);
            resend_due_locked();
        }
    }

    void resend_due()
    {
        std::lock_guard<std::mutex> lock(mu_);
        resend_due_locked();
    }

    /* What the client has not acknowledged goes again, with RETRANSMIT. */
    void resend_due_locked()
    {
        if (!options_.resend_ms || options_.silent || silent_now_)
            return;
        auto now = std::chrono::steady_clock::now();
        if (now - fins_sent_ >= std::chrono::milliseconds(options_.resend_ms)) {
            fins_sent_ = now;
            for (auto &in : incoming_)
                if (in.second.fin_sent && !in.second.replied)
                    send_locked(in.second.fin);
        }
        for (auto &o : outgoing_) {
            if (now - o.second.sent < std::chrono::milliseconds(options_.resend_ms))
                continue;
            o.second.sent = now;
            for (auto &u : o.second.unacked) {
                std::string packet = u.second;
                packet[4] = static_cast<char>(packet[4] | 0x04);
                send_locked(packet);
            }
        }
    }

    void handle(const FakeKsPacket &p)
    {
        if (p.flags & 0x01) {
            /* the client acknowledges a reply packet */
            auto o = outgoing_.find({p.cli_ident, p.srv_ident});
            if (o != outgoing_.end())
                o->second.unacked.erase(p.sequence);
            return;
        }
        if (p.flags & 0x02) {
            /* The client has the whole reply. */
            if (outgoing_.erase({p.cli_ident, p.srv_ident}))
                while (!waiting_.empty() && outgoing_.size() < options_.replies_out) {
                    auto next = waiting_.front();
                    waiting_.pop_front();
                    send_reply(next.first, next.second);
                }
            if (options_.withhold_done && !withheld_done_) {
                withheld_done_ = true;
                return;
            }
            answer(p, 0x40);
            return;
        }
        if (p.flags & 0x40) {
            /* DONE for our FIN: the command is delivered, the reply follows. */
            auto it = incoming_.find(p.cli_ident);
            if (it == incoming_.end() || it->second.replied)
                return;
            it->second.replied = true;
            FakeKsCommand c = joined(p.cli_ident, it->second);
            std::optional<FakeKsReply> reply = handler_ ? handler_(c) : std::nullopt;
            if (reply && options_.replies_out && outgoing_.size() >= options_.replies_out)
                waiting_.emplace_back(c, *reply);
            else if (reply)
                send_reply(c, *reply);
            if (reply && options_.twice && ruled(c.command))
                if (std::optional<FakeKsReply> again = handler_(c))
                    send_reply(c, *again);
            return;
        }
        /* A command packet, first sent or sent again. */
        if (ruled(p.command) && options_.lose_sequence == p.sequence && !lost_) {
            lost_ = true;
            return;
        }
        if (ruled(p.command) && options_.withhold_ack_sequence == p.sequence && !withheld_ack_)
            withheld_ack_ = true;
        else
            answer(p, 0x01);
        Incoming &in = incoming_[p.cli_ident];
        in.command = p.command;
        in.subcommand = p.subcommand;
        in.parts[p.sequence] = p.data;
        if (!(p.flags & 0x08))
            in.last = p.sequence;
        if (in.fin_sent || in.last < 0 || static_cast<int>(in.parts.size()) != in.last + 1)
            return;
        in.fin_sent = true;
        in.fin = header(p.length, 0x02, p.sequence, p.cli_ident, p.srv_ident, p.command,
                        p.subcommand) +
                 std::string(1, '\0');
        commands_.push_back(joined(p.cli_ident, in));
        send_locked(in.fin);
    }

    static FakeKsCommand joined(uint16_t cli, const Incoming &in)
    {
        FakeKsCommand c;
        c.cli_ident = cli;
        c.command = in.command;
        c.subcommand = in.subcommand;
        c.packets = static_cast<int>(in.parts.size());
        for (auto &part : in.parts)
            c.data += part.second;
        return c;
    }

    void send_reply(const FakeKsCommand &c, const FakeKsReply &r)
    {
        if (options_.ping && !pinged_) {
            pinged_ = true;
            send_locked(header(11, 0x80, 0, 0, 0, 0, 0) + std::string(1, '\0'));
        }
        uint16_t srv = next_srv_++;
        size_t d = options_.packet_data;
        int count = r.data.empty() ? 1 : static_cast<int>((r.data.size() + d - 1) / d);
        std::vector<int> order = options_.order;
        if (order.empty())
            for (int k = 0; k < count; k++)
                order.push_back(k);
        if (options_.shuffle_seed)
            std::shuffle(order.begin(), order.end(), shuffler_);
        bool rule = ruled(c.command);
        int cut = rule ? options_.cut_after : -1;
        int stated = rule ? options_.stated_length : -1;
        uint16_t length =
            static_cast<uint16_t>((stated >= 0 ? static_cast<size_t>(stated) : r.data.size()) + 11);
        if (rule && options_.restart_after >= 0) {
            /* Part under one identifier, forgotten; then all of it under the next. */
            send_packets(c, r, srv, first(order, options_.restart_after), length, false);
            srv = next_srv_++;
        }
        if (rule && options_.reuse_after >= 0 && !reused_) {
            reused_ = true;
            send_packets(c, r, srv, first(order, options_.reuse_after), length, false);
            next_srv_ = srv;
            return;
        }
        if (cut >= 0)
            order = first(order, cut);
        send_packets(c, r, srv, order, length, true);
        if (cut >= 0)
            send_locked(header(length, 0x40, 0, c.cli_ident, srv, r.command, r.subcommand) +
                        std::string(1, '\0'));
    }

    static std::vector<int> first(std::vector<int> order, int n)
    {
        if (order.size() > static_cast<size_t>(n))
            order.resize(static_cast<size_t>(n));
        return order;
    }

    /* The packets `order` names of reply `r` under `srv`; kept for resends when `kept`. */
    void send_packets(const FakeKsCommand &c, const FakeKsReply &r, uint16_t srv,
                      const std::vector<int> &order, uint16_t length, bool kept)
    {
        size_t d = options_.packet_data;
        int count = r.data.empty() ? 1 : static_cast<int>((r.data.size() + d - 1) / d);
        Outgoing out;
        out.sent = std::chrono::steady_clock::now();
        for (int k : order) {
            if (k >= count)
                continue;
            size_t start = static_cast<size_t>(k) * d;
            std::string part = start < r.data.size() ? r.data.substr(start, d) : "";
            uint16_t flags = r.flags;
            if (r.data.size() > start + d)
                flags |= 0x08;
            std::string packet = header(length, flags, static_cast<uint16_t>(k), c.cli_ident,
                                        srv, r.command, r.subcommand) +
                                 part;
            send_locked(packet);
            if (options_.duplicate.count(k))
                send_locked(packet);
            out.unacked[k] = packet;
        }
        if (kept && options_.resend_ms)
            outgoing_[{c.cli_ident, srv}] = out;
    }
};

#endif
