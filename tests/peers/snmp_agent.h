/*
 * SNMP peers for the tests: net-snmp's snmpd answering on 127.0.0.x port
 * 161 with fixed values (override lines), and a silent peer that only
 * counts the datagrams it gets.  Both need a network namespace of their
 * own (peers/netns.h).
 */
#ifndef TESTS_PEERS_SNMP_AGENT_H
#define TESTS_PEERS_SNMP_AGENT_H

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "support/run.h"

/* Puts UDP peers on the other end of a test's SNMP traffic: a real snmpd child process, or a bound
   socket that never replies. Starting the agent writes a fresh configuration, forks snmpd and then
   probes it with a hand-built request until something comes back, so a true result means it is
   already serving. The child's pid ties start, probe and stop together: it is -1 whenever there is
   no child left to signal or reap. Both peers clean up in their destructors. */
inline struct sockaddr_in peer_address(const std::string &ip, int port)
{
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    return a;
}

struct SnmpAgent {
    pid_t pid = -1;
    std::string dir;
    /* Set this and the extra addresses before start(), which copies them into the configuration;
       the probe sends the same community. */
    std::string community = "public";     /* the read community it answers */
    std::vector<std::string> also;         /* further addresses it answers on */

    /* Start snmpd on ip:161 with lines "OID TYPE VALUE"; true once it answers. */
    bool start(const std::string &ip, const std::vector<std::string> &overrides, std::string *why)
    {
        /* The process id and address keep concurrent test processes and several agents in one test
           apart. */
        dir = work_dir() + "/snmpd-" + std::to_string(getpid()) + "-" + ip;
        remove_tree(dir);
        make_dirs(dir + "/persist");
        std::string addresses = "udp:" + ip + ":161";
        for (const std::string &a : also)
            addresses += ",udp:" + a + ":161";
        std::string conf = "agentaddress " + addresses + "\nrocommunity " + community + " default\n";
        for (const std::string &o : overrides)
            conf += "override " + o + "\n";
        write_file(dir + "/snmpd.conf", conf);
        pid = fork();
        if (pid == 0) {
            /* The kernel kills snmpd if the test dies without reaching stop(). */
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            int log = open((dir + "/snmpd.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(log, 1);
            dup2(log, 2);
            setenv("SNMP_PERSISTENT_DIR", (dir + "/persist").c_str(), 1);
            setenv("MIBS", "", 1);
            setenv("MIBDIRS", (dir + "/no-mibs").c_str(), 1);
            /* -f keeps snmpd in the foreground, so the forked pid is the daemon itself and stop()
               signals the right process; -Lo logs to stdout, which now leads to the log file. */
            execl("/usr/sbin/snmpd", "snmpd", "-f", "-Lo", "-C", "-c", (dir + "/snmpd.conf").c_str(),
                  "-p", (dir + "/snmpd.pid").c_str(), "-I", "override,vacm_conf,vacm_vars",
                  static_cast<char *>(nullptr));
            /* Reached only if exec fails; the probe then reaps the child and gives up early. */
            _exit(127);
        }
        if (pid < 0) {
            *why = "fork";
            return false;
        }
        if (wait_until_answering(ip))
            return true;
        *why = "snmpd did not answer:\n" + read_file(dir + "/snmpd.log");
        stop();
        return false;
    }

    /* Ask for an object until any answer comes, for at most 15 seconds. */
    bool wait_until_answering(const std::string &ip)
    {
        /* A version 1 GET of 1.3 with the agent's community. */
        static const unsigned char pdu[] = {0xa0, 0x12, 0x02, 0x01, 0x01, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00,
                                            0x30, 0x07, 0x30, 0x05, 0x06, 0x01, 0x2b, 0x05, 0x00};
        /* Lengths here are single BER bytes, so the total must stay below 128. For "public" it is
           5 + 6 + 20 = 31. */
        std::vector<unsigned char> get = {0x30, static_cast<unsigned char>(5 + community.size() + sizeof pdu),
                                          0x02, 0x01, 0x00, 0x04, static_cast<unsigned char>(community.size())};
        get.insert(get.end(), community.begin(), community.end());
        get.insert(get.end(), pdu, pdu + sizeof pdu);
        int s = socket(AF_INET, SOCK_DGRAM, 0);
        if (s < 0)
            return false;
        struct sockaddr_in to = peer_address(ip, 161);
        bool up = false;
        time_t end = time(nullptr) + 15;
        while (!up && time(nullptr) < end) {
            int st;
            /* An snmpd that has exited is reaped here, and clearing pid keeps stop() from
               signalling or waiting for it again. */
            if (waitpid(pid, &st, WNOHANG) == pid) {
                pid = -1;
                break;
            }
            sendto(s, get.data(), get.size(), 0, reinterpret_cast<struct sockaddr *>(&to), sizeof to);
            fd_set rd;
            FD_ZERO(&rd);
            FD_SET(s, &rd);
            /* The 100 ms wait also paces the resends while snmpd is still starting. */
            struct timeval tv = {0, 100000};
            if (select(s + 1, &rd, nullptr, nullptr, &tv) > 0) {
                char buf[1500];
                up = recv(s, buf, sizeof buf, 0) > 0;
            }
        }
        close(s);
        return up;
    }

    void stop()
    {
        if (pid <= 0)
            return;
        kill(pid, SIGTERM);
        /* Allows about 5 seconds (50 polls of 100 ms) for an orderly exit before SIGKILL. */
        for (int i = 0; i < 50; i++) {
            int st;
            if (waitpid(pid, &st, WNOHANG) == pid) {
                pid = -1;
                return;
            }
            usleep(100000);
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }

    ~SnmpAgent() { stop(); }
};

/* A peer that never answers: it only counts what arrives. */
struct SilentPeer {
    int sock = -1;

    bool bind_to(const std::string &ip, int port)
    {
        sock = socket(AF_INET, SOCK_DGRAM, 0);
        struct sockaddr_in a = peer_address(ip, port);
        /* If bind fails the socket stays open until the destructor closes it. */
        return sock >= 0 && bind(sock, reinterpret_cast<struct sockaddr *>(&a), sizeof a) == 0;
    }

    /* Datagrams received since the last call. */
    int drain()
    {
        int n = 0;
        char buf[1500];
        /* MSG_DONTWAIT ends the loop once the queue is empty instead of blocking; a datagram
           longer than the buffer is truncated but still counts once. */
        while (recv(sock, buf, sizeof buf, MSG_DONTWAIT) > 0)
            n++;
        return n;
    }

    ~SilentPeer()
    {
        if (sock >= 0)
            close(sock);
    }
};

#endif
