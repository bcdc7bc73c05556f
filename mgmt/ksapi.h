/*
 * The management client: reliable commands over UDP to one management
 * server (acknowledgements, resends, FIN and DONE, time-outs), driven by
 * the select step, and the commands a program sends with it.
 */
#ifndef MGMT_KSAPI_H
#define MGMT_KSAPI_H

#include <cstdint>
#include <ctime>
#include <netinet/in.h>
#include <sys/select.h>

#include "common/printer_address.h"
#include "mgmt/cli_tables.h"
#include "mgmt/ks_response.h"

#define KS_TRACE_TIMEOUT 0x10 /* debug bit of the transmit time-out line */
#define KS_COMMAND_TIMEOUT 180
#define KS_MAX_PING_ANSWERS 256 /* answers to the server's pings in flight at once */

/* The client's socket and the server's address (UDP 9199). */
extern int ks_cli_sd;
extern struct sockaddr_in ks_serv_addr;
extern uint16_t next_cli_ident;
extern int ks_ack_timeout;
extern int ks_done_timeout;
extern int kspc_limit_commands;
extern int kspc_limit_commands_to;

/*
 * The clock and the wait the client runs on: time() and select() unless a
 * test puts its own in place.
 */
extern time_t (*ks_now)();
extern int (*ks_wait)(int nfds, fd_set *read_set, struct timeval *timeout);

/* Callback shapes, fixed per command when it is sent. */
ks_callback ks_raw(ks_raw_callback callback);
ks_callback ks_resp(ks_resp_callback callback);
extern const ks_callback ks_no_callback;

int ks_send_packet(uint8_t command, uint8_t subcommand, uint16_t session_flags, const void *data,
                   int length, ks_callback callback, void *arg);
void ks_cli_recv_packet();
int ks_select(int fd, int seconds, int microseconds);
int ks_poll_timeouts(long *milliseconds);
void ks_cli_sentq_select_info(int *nfds, fd_set *read_set, struct timeval *wait, int *no_deadline);
int ks_cli_timeout_sentq();
int ks_cli_timeout_active();
void ks_cli_transmit_timeout(uint16_t cli_ident);
int ks_resend_packet(ks_sentq *entry);
int ks_cli_resend_fin(uint8_t command, uint8_t subcommand, uint16_t cli_ident,
                      uint16_t srv_ident);
int ks_send_ping_response();
int received_ack(ks_sentq *entry, uint16_t sequence);

/* Registration state: 0 waiting, 1 registered, -1 failed or left. */
extern int client_registered;
extern unsigned char cli_data_buff[65535];

/* Printer and adapter commands: 1 sent, 0 a send failed, -1 the address
 * cannot be written.  The result reaches the callback. */
int ks_get_printer(const PrinterAddress *address, ks_resp_callback callback, void *arg);
int ks_rm_printer(const PrinterAddress *address, ks_resp_callback callback, void *arg);
int ks_refresh_printer(const PrinterAddress *address, ks_resp_callback callback, void *arg);
int ks_reg_printer(const PrinterAddress *address, ks_resp_callback callback, void *arg);
int ks_unreg_printer(const PrinterAddress *address, ks_resp_callback callback, void *arg);
int ks_reset_adapter(const PrinterAddress *address, ks_resp_callback callback, void *arg);
int ks_add_printer(const PrinterAddress *address, const char *desc, const char *community,
                   const char *community_write, ks_resp_callback callback, void *arg);
int ks_change_printer(const PrinterAddress *address, const char *desc, const char *community,
                      const char *community_write, ks_resp_callback callback, void *arg);
int ks_send_vars_adapter(const PrinterAddress *address, const void *bytes, uint16_t length,
                         ks_resp_callback callback, void *arg);

/* Waiting commands: each returns when its reply or its time-out came. */
int ks_reg_client(const char *host, int payload, char **version);
int ks_unreg_client();
int ks_get_printer_list(PrinterAddress ***list, uint16_t *count);
int ks_get_printers_adapters(int values[2]);
int ks_download_tags();

#endif
