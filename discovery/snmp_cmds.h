/*
 * SNMP request layer of the probes: request lists from object names, one
 * SNMP version 1 session per probed host, GET requests, and delivery of
 * each outcome to the probe's callback with four words of its own.
 *
 * The SNMP library's sessions and transport are used as they are; the
 * layer keeps its own retransmission schedule and runs the probe
 * callbacks after the library has returned, so a callback may open, use
 * and close sessions freely.  The event loop therefore drives the layer
 * through snmp_layer_select_info, snmp_layer_read and snmp_layer_timeout
 * instead of the library's own calls.
 */
#ifndef DISCOVERY_SNMP_CMDS_H
#define DISCOVERY_SNMP_CMDS_H

#include <cstdint>
#include <sys/select.h>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/types.h>

#include "discovery/mib_print.h"

struct probe_callback_record;

/*
 * Probe callback: status 0 with the reply's variables, an SNMP error
 * status without variables, or -1 (no reply after all retries, or a
 * follow-up request that could not be sent).  It returns 1 to keep the
 * session (a follow-up request was sent on it) or 2 to close it.
 */
typedef int (*probe_callback)(int status, netsnmp_session *session, netsnmp_variable_list *vars,
                              probe_callback_record *record);

/* One request's callback and the probe's four words. */
struct probe_callback_record {
    probe_callback callback;
    intptr_t a1, a2, a3, a4;
};

#define SNMP_TRACE 0x2      /* debug bit: SNMP traffic */
#define SNMP_SEND_TRACE 0x8 /* debug bit: send errors */

/* Append the object a dotted name stands for; 0, or -1 when it does not parse. */
int snmp_add_get_var_string(netsnmp_variable_list **list, const char *name);

/* Append a NULL-valued variable for the identifier at the end of the list. */
int snmp_add_get_var(netsnmp_variable_list **list, const oid *objid, size_t len);

/* Open a session to the host and send a GET of the list: 0 sent, -1 not. */
int snmp_get(const char *host, netsnmp_variable_list *list, probe_callback callback, intptr_t a1,
             intptr_t a2, intptr_t a3, intptr_t a4);

/* Send a GET on an open session: 0 sent, -1 not (the callback saw -1). */
int snmp_gets(netsnmp_session *session, netsnmp_variable_list *list, probe_callback callback,
              intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4);

/* Deliver one reply (operation 1) or time-out (operation 2) to the probe. */
int snmp_input(int operation, netsnmp_session *session, int reqid, netsnmp_pdu *pdu, void *magic);

/* Trace the names, or the names and values, of a list. */
void snmp_print_oids_debug(netsnmp_variable_list *list);
void snmp_print_vars_debug(netsnmp_variable_list *list);

/* Each variable's name and value on standard output. */
void snmp_print_vars(netsnmp_variable_list *list);

#define SNMP_WAIT_TRACE 0x10 /* debug bit: the SNMP-only wait step */
#define SNMP_WAIT_END_TRACE 0x4

/* An SNMP-only wait step: at most the caller's time unless it is (0, 0). */
void snmp_select(int secs, int usecs);

/* The event loop's SNMP row: descriptors and timer, input, due timer work. */
int snmp_layer_select_info(int *numfds, fd_set *fds, struct timeval *timeout, int *block);
void snmp_layer_read(fd_set *fds);
void snmp_layer_timeout(void);

/* Sessions the layer holds open. */
int snmp_layer_sessions(void);

/* True while replies are being delivered: the session of each is still open. */
int snmp_layer_delivering(void);

/*
 * Time-out in microseconds after the send numbered `send` (1 is the first):
 * the first time-out, doubled for every retransmission after the third,
 * the doubling capped at 30 seconds.
 */
long snmp_retry_interval(long first, int send);

#endif
