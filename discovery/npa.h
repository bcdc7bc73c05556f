/*
 * NPA client: commands to an adapter's UDP port and a port byte behind
 * it, retransmitted until a reply begins, one command in flight per peer
 * and port byte, replies joined from numbered packets and acknowledged,
 * and each complete reply (or its failure) handed to the command's
 * callback.  Its socket and timers are one row of the event loop.
 */
#ifndef DISCOVERY_NPA_H
#define DISCOVERY_NPA_H

#include <cstdint>
#include <ctime>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/time.h>

#define NPA_PORT 9300      /* the adapters' NPA service */
#define NPA_ACK_PORT 9301  /* where acknowledgements go */
#define npa_net_port 9098  /* the standalone server's own port */

#define NPA_TIMEOUT 1          /* no reply after every transmission */
#define NPA_CONNECT_TIMEOUT 2  /* a reply began but did not complete */

#define NPA_DUMP_TRACE 0x1     /* debug bit: packet dumps */
#define NPA_SERVER_ANY 0x1000  /* debug bit: the standalone socket takes any port */
#define NPA_FLOW_TRACE 0x2000  /* debug bit: the client's flow */

#define NPA_MAX_DATAGRAM 1500
#define NPA_RETRY_SECS 5       /* between transmissions */
#define NPA_TRANSMISSIONS 4
#define NPA_CONNECT_SECS 30    /* for a begun reply to complete */

struct npa_session;
struct send_host_entry;

/* Called once per command that wants a reply; the session lives until it returns. */
typedef void (*npa_callback)(npa_session *session);

struct npa_data_block {
    int length;
    uint16_t seq;
    unsigned char *data;
    npa_data_block *next;
};

struct npa_session {
    struct sockaddr_in peer;
    unsigned char port;          /* port byte */
    unsigned char type;          /* session type bits */
    unsigned char command;
    unsigned char subcommand;
    uint16_t blocks_received;
    uint16_t blocks_expected;
    npa_data_block *data;        /* blocks, or the one joined block */
    npa_callback callback;
    void *argument;
    unsigned char status;        /* 0, NPA_TIMEOUT, NPA_CONNECT_TIMEOUT or error flags */
    unsigned char reply;         /* reply flag */
    uint32_t packet_id;
    uint16_t srv_ident;
    uint16_t alert_seq;
    send_host_entry *host;
};

extern int npa_fd;

/* Seconds clock of the client's deadlines; tests may replace it. */
extern time_t (*npa_clock)();

int npa_init();
int server_npa_init();
int npa_send(const struct sockaddr_in *peer, unsigned char port, unsigned char type,
             unsigned char command, unsigned char subcommand, const unsigned char *data, int len,
             unsigned char reply, npa_callback callback, void *argument);
int npa_get(const struct sockaddr_in *peer, unsigned char port, unsigned char type,
            unsigned char command, unsigned char subcommand, unsigned char reply,
            npa_callback callback, void *argument);
int npa_unregister(const struct sockaddr_in *peer, unsigned char port, unsigned char command,
                   unsigned char subcommand, unsigned char reply, void **argument);
void npa_close();

void read_npa_packet();
/* Handle one received datagram of len bytes from sender. */
void npa_handle_packet(const unsigned char *buf, int len, const struct sockaddr_in *sender);
int timeout_replies();
int npa_select_info(int *numfds, fd_set *fds, struct timeval *timeout, int *block);
int npa_select(int fd, struct timeval *timeout);

/* Printer-table hooks after a reply and on a time-out. */
void npa_printer_refresh(const struct sockaddr_in *peer, unsigned char port);
void npa_printer_down(const struct sockaddr_in *peer, unsigned char port);

/* 1 when the peer and port byte have no command queued. */
int empty_q(const struct sockaddr_in *peer, unsigned char port);

/* Forget every host, command, session and connection (tests start afresh). */
void npa_reset();

#endif
