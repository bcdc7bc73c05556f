/*
 * A fake NPA adapter on 127.0.0.x:9300: it answers each command whose
 * data starts with a known prefix with a fixed reply, in a child process
 * bounded in time.  It can also stay silent, answer short, answer from
 * the wrong port, or flood: answer the first command of each client with
 * replies under server identifiers of their own, each of one packet or
 * more, none of them ever complete (each client's flood from a child of
 * its own).  Needs a network namespace of its own (peers/netns.h).
 */
#ifndef TESTS_PEERS_NPA_RESPONDER_H
#define TESTS_PEERS_NPA_RESPONDER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "peers/snmp_agent.h"

using npa_bytes_t = std::vector<unsigned char>;

/* One reply of the fake adapter: for a command data prefix, the reply data. */
struct NpaAnswer {
    unsigned char subcommand;
    npa_bytes_t prefix;
    npa_bytes_t reply;
    unsigned char flags = 0x50; /* NPAP, required response */
};

enum class NpaMode { answer, silent, short_reply, wrong_port, flood };

/* A reply datagram: receive header (count 9, ACK, Seq, port, id) and NPA packet. */
inline npa_bytes_t npa_reply_packet(uint16_t ack, uint16_t seq, unsigned char port, uint32_t id,
                                    unsigned char flags, unsigned char cmd, unsigned char sub,
                                    const npa_bytes_t &data, bool continuation = false)
{
    npa_bytes_t p = {0x00, 0x09, static_cast<unsigned char>(ack >> 8), static_cast<unsigned char>(ack),
                     static_cast<unsigned char>(seq >> 8), static_cast<unsigned char>(seq), port,
                     static_cast<unsigned char>(id >> 24), static_cast<unsigned char>(id >> 16),
                     static_cast<unsigned char>(id >> 8), static_cast<unsigned char>(id)};
    /* Seq 0 carries the subcommand; a continuation's data start in its place. */
    size_t n = data.size() + (continuation ? 2 : 3);
    for (unsigned char b : {static_cast<unsigned char>(0xA5), static_cast<unsigned char>(n >> 8),
                            static_cast<unsigned char>(n), flags, cmd})
        p.push_back(b);
    if (!continuation)
        p.push_back(sub);
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

struct NpaResponder {
    pid_t pid = -1;
    int flood_idents = 45000;     /* flood: replies, under server identifiers 1 on */
    int flood_seqs = 1;           /* flood: packets of each reply, Seq 0 on */
    size_t flood_bytes = 1400;    /* flood: data bytes of each packet */
    int flood_pause_us = 200;     /* flood: pause after each burst of 32 packets */

    /* Serve in a child until stopped or `limit` seconds have passed. */
    bool start(const std::string &ip, const std::vector<NpaAnswer> &answers, NpaMode mode = NpaMode::answer,
               int limit = 60)
    {
        int s = socket(AF_INET, SOCK_DGRAM, 0);
        struct sockaddr_in a = peer_address(ip, 9300);
        if (s < 0 || bind(s, reinterpret_cast<struct sockaddr *>(&a), sizeof a) != 0)
            return false;
        int other = -1;
        if (mode == NpaMode::wrong_port) {
            other = socket(AF_INET, SOCK_DGRAM, 0);
            struct sockaddr_in o = peer_address(ip, 9302);
            bind(other, reinterpret_cast<struct sockaddr *>(&o), sizeof o);
        }
        pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            alarm(static_cast<unsigned>(limit));
            serve(s, other, answers, mode, {flood_idents, flood_seqs, flood_bytes, flood_pause_us});
            _exit(0);
        }
        close(s);
        if (other >= 0)
            close(other);
        return pid > 0;
    }

    /*
     * Replies that never end, each under the next server identifier, its
     * packets numbered from Seq 0 (ACK = srv_ident + Seq) and all flagged
     * as followed by more; sent in small bursts so that a client reading
     * at once loses none of them.
     */
    struct Flood {
        int idents, seqs;
        size_t bytes;
        int pause_us;
    };

    static void flood(int s, const struct sockaddr_in &to, unsigned char port, uint32_t id, unsigned char cmd,
                      unsigned char sub, const Flood &f)
    {
        int idents = f.idents, seqs = f.seqs;
        size_t bytes = f.bytes;
        npa_bytes_t first = npa_reply_packet(0, 0, port, id, 0x70, cmd, sub, npa_bytes_t(bytes, 'F'));
        npa_bytes_t later = npa_reply_packet(0, 0, port, id, 0x70, cmd, sub, npa_bytes_t(bytes, 'F'), true);
        long sent = 0;
        for (int i = 1; i <= idents; i++) {
            for (int seq = 0; seq < seqs; seq++) {
                npa_bytes_t &p = seq == 0 ? first : later;
                unsigned ack = static_cast<unsigned>(i + seq);
                p[2] = static_cast<unsigned char>(ack >> 8);
                p[3] = static_cast<unsigned char>(ack);
                p[4] = static_cast<unsigned char>(seq >> 8);
                p[5] = static_cast<unsigned char>(seq);
                sendto(s, p.data(), p.size(), 0, reinterpret_cast<const struct sockaddr *>(&to), sizeof to);
                if (++sent % 32 == 0)
                    usleep(static_cast<useconds_t>(f.pause_us));
            }
        }
    }

    static void serve(int s, int other, const std::vector<NpaAnswer> &answers, NpaMode mode, const Flood &f)
    {
        std::set<std::pair<uint32_t, uint16_t>> flooded; /* clients, by address and port */
        for (;;) {
            unsigned char buf[1500];
            struct sockaddr_in from;
            socklen_t fl = sizeof from;
            ssize_t n = recvfrom(s, buf, sizeof buf, 0, reinterpret_cast<struct sockaddr *>(&from), &fl);
            if (n < 13 || mode == NpaMode::silent)
                continue;
            unsigned char port = buf[2];
            uint32_t id = static_cast<uint32_t>(buf[3]) << 24 | buf[4] << 16 | buf[5] << 8 | buf[6];
            unsigned char cmd = buf[11], sub = buf[12];
            if (mode == NpaMode::flood) {
                /* each client flooded at once, side by side */
                if (flooded.insert({from.sin_addr.s_addr, from.sin_port}).second && fork() == 0) {
                    prctl(PR_SET_PDEATHSIG, SIGKILL);
                    flood(s, from, port, id, cmd, sub, f);
                    _exit(0);
                }
                continue;
            }
            npa_bytes_t data(buf + 13, buf + n);
            for (const NpaAnswer &ans : answers) {
                if (ans.subcommand != sub || data.size() < ans.prefix.size() ||
                    !std::equal(ans.prefix.begin(), ans.prefix.end(), data.begin()))
                    continue;
                npa_bytes_t p = npa_reply_packet(0, 0, port, id, ans.flags, cmd, sub, ans.reply);
                if (mode == NpaMode::short_reply)
                    p.resize(9);
                int via = mode == NpaMode::wrong_port ? other : s;
                sendto(via, p.data(), p.size(), 0, reinterpret_cast<struct sockaddr *>(&from), sizeof from);
                break;
            }
        }
    }

    void stop()
    {
        if (pid <= 0)
            return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }

    ~NpaResponder() { stop(); }
};

#endif
