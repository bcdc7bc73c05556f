/*
 * The identification probes of one address each, and the scheduler that
 * runs them over the search list under the concurrency limit.
 */
#ifndef DISCOVERY_PROBE_H
#define DISCOVERY_PROBE_H

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/types.h>

#include "discovery/npa.h"
#include "discovery/printers.h"
#include "discovery/snmp_cmds.h"

#define SCHED_TRACE 0x8 /* debug bit: the scheduler */

/* Scheduler state. */
extern int outstanding_connections;
extern int more_addresses;
extern int failed_starts;

/* Times one address is tried when its probe cannot be started. */
#define PROBE_START_TRIES 3

int probe_all();
int send_next_probe();
int send_burst(int n);
void probe_select(int secs);
void raise_descriptor_limit();
int count_free_descriptors(int n);

/* Scheduler state back to its start (tests run several searches). */
void probe_reset();

/* The adapter rows the probes can produce. */
#define ROW_TALVERN 1
#define ROW_TALVERN_K1 2
#define ROW_DELL INTERNAL_ETHERNET_ROW

/* One NPA probe: the peer, what the adapter GET said, and the port counts. */
struct npa_probe_state {
    struct sockaddr_in peer;
    int ports;
    char host[256];
    int code;
    int type2;
    int type0;
    int type1;
    int type5;
};

int probe(const char *host);
void release_slot();
void record_printer(const char *ip, int port, int row, const char *model);
int probe_corvane_ina(netsnmp_session *session, int row);
int probe_dell(netsnmp_session *session);
int probe_ups(netsnmp_session *session);
int probe_hp(netsnmp_session *session);
void npa_probe_start(const char *host, int ports, npa_probe_state *state);

/* The callbacks, reachable for tests. */
int classify_adapter(int status, netsnmp_session *session, netsnmp_variable_list *vars,
                     probe_callback_record *record);
int model_name_cb(int status, netsnmp_session *session, netsnmp_variable_list *vars,
                  probe_callback_record *record);
int dell_model_cb(int status, netsnmp_session *session, netsnmp_variable_list *vars,
                  probe_callback_record *record);
int sysdescr_cb(int status, netsnmp_session *session, netsnmp_variable_list *vars,
                probe_callback_record *record);
int hp_status_cb(int status, netsnmp_session *session, netsnmp_variable_list *vars,
                 probe_callback_record *record);
void npa_probe_adapter_cb(npa_session *session);
void npa_probe_ports_cb(npa_session *session);
void npa_probe_status_cb(npa_session *session);

#endif
