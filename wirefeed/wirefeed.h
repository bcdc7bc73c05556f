/*
 * The network transport agent: copies a job to a network printer or its
 * print server, relays the printer's answers and intervention-required
 * conditions, and tells the people its command line names.  The program's
 * settings and streams are globals, as the agent has one job per process.
 */
#ifndef WIREFEED_WIREFEED_H
#define WIREFEED_WIREFEED_H

#include <cstdio>
#include <string>
#include <sys/types.h>

#include "common/common.h"
#include "queuedef/darray.h"

/* Sizes of the text settings, the terminating NUL included. */
#define WF_HOST_SIZE 128
#define WF_NAME_SIZE 255
#define WF_PATH_SIZE 1024

/* Notification bits of write_opts and mail_opts. */
#define WF_IR_USER 1
#define WF_IR_ADMIN 2
#define WF_RESP_USER 4
#define WF_RESP_ADMIN 8

/* Kinds of report that write_info hands on. */
#define WF_CONDITION 1 /* IR notices and connection problems */
#define WF_RESPONSE 2  /* printer answers on the data connection */

/* Settings from the command line. */
extern char host[WF_HOST_SIZE];
extern char user[WF_NAME_SIZE];
extern char admin[WF_NAME_SIZE];
extern char printer_name[WF_NAME_SIZE];
extern char hostname[WF_NAME_SIZE];
extern char job_name[WF_NAME_SIZE];
extern char logfile[WF_PATH_SIZE];
extern char printer_status_logfile[WF_PATH_SIZE];
extern char device_name[WF_NAME_SIZE];
extern int write_opts;
extern int mail_opts;
extern int return_resp;
extern int printer_status;
extern int ospry;
extern int adapter_port;
extern int port_ir;
extern int port_resp;
extern int input_fd;

/* Device mode: "/dev/" and the device name; empty outside device mode. */
extern char device_path[WF_PATH_SIZE];

/* Streams and state of the notifications. */
extern darray *pr_info;           /* gathered printer responses, or null */
extern FILE *info_log;            /* the -l log file, or null */
extern FILE *debug_log;           /* diagnostics: the log, else standard error */
extern FILE *printer_status_log;  /* the -z job status file, or null */
extern FILE *status_log;          /* where job status lines go */
extern char submit_time[WF_NAME_SIZE];

/* Set everything above to its start-up value (also used by tests). */
void wf_reset_settings();

/* One diagnostic line on the diagnostic stream when debug is 1. */
void wf_diag(const char *format, ...) __attribute__((format(printf, 1, 2)));

/* Flush every stream and fork: the one way the agent starts a child. */
pid_t wf_fork();

/* Wait for a child; its exit status, or -1 when it did not exit. */
int wf_wait(pid_t pid);

/* Real and effective ids. */
void init_uids();
int change_to_real_user();
int change_to_effective_user();
/* Open a file that the user named with the real user's rights; -1 with
 * errno set when the real user may not. */
int open_as_real_user(const char *path, int flags, mode_t mode);

/* Milliseconds of the monotonic clock: every wait of the agent is timed by it. */
long long wf_now_ms();

/* Notifications and logs. */
/* Seconds a terminal, the console or a mail program has to take its
 * message in; the agent then goes on. */
extern int notify_wait;
/* Terminals and the console that let a notice's time pass are not waited
 * for again during the run; this forgets them. */
void forget_missed_terminals();
std::string header_line();
darray *new_message_list(bool with_header);
void open_info();
void open_printer_status();
/* One job status line: job name, user, bytes read so far, submit time. */
void write_job_status(long long printed_so_far);
void write_info(int kind, darray *list);
void close_info();
void write_message(const char *address, darray *list);
int write_user(const char *name, darray *list);
const char *find_users_line(const char *name);
void write_device(const char *path, darray *list);
void write_console(darray *list);
void mail_message(const char *address, darray *list);
void print_env(const char *name);
/* The list as a terminal may show it: control bytes written as ^X. */
std::string terminal_text(darray *list);

/* Device mode and the terminal helpers. */
extern int device_link_wait;  /* seconds between removing the path and linking */
int device_startup();
int open_pty(int *master, int *slave, const char *link_path);
int tty_ndelay(int fd, int on);
int tty_raw(int fd);
/* Remove device_path when it holds what this agent made there. */
void remove_device_path();
/* Does a program other than the daemon have the device open? */
bool device_in_use(int master);

/* The printer connection and the print server's IR channel.  The waits
 * (seconds) between connection attempts: after a refusal, after a time-out,
 * and between rounds of attempts that all failed. */
extern int connect_refused_wait;
extern int connect_timeout_wait;
extern int connect_round_wait;
/* Seconds an IR packet may take, from its first byte to its acknowledgement. */
extern int ir_packet_wait;
int is_hostname(const char *text);
int open_socket(const char *name, int port, int mode);
void open_printer(int *sd, const char *name);
std::string ospry_header();
const char *ir_error(int code);
darray *ir_notice(const char *condition);
/* Take what the IR channel brought; once a packet is whole, acknowledge and
 * report it.  Closes the channel (and sets the holder to -1) when what
 * arrives is not a packet, or not whole in time. */
void handle_ir_packet(int *ir_sd);
/* Close the IR channel, and forget the packet it was bringing. */
void close_ir(int *ir_sd);
int printer_timeout(int result, int err);
/* A connection's TCP state and the receive window its peer last advertised
 * (bytes; -1 when the system does not tell); false when it can't be read. */
bool tcp_look(int sd, int *state, long long *window);

/* The command line and the relay loop. */
extern int relay_end_wait;  /* seconds of printer silence after the end of input */
extern size_t relay_block;  /* input block size where nobody sees it */
/* Parse the command line into the settings (from their start-up values):
 * -1 to go on, else the exit status, after its message. */
int wf_parse_command_line(int argc, char **argv);
int wirefeed_main(int argc, char **argv);
/* The end-wait alarm, from its signal handler: true when the relay's
 * select takes it (and ends the job itself); else the status to end with
 * (255 while job bytes are undelivered) and the notice for standard error. */
bool relay_takes_alarm();
int relay_alarm_status();
void relay_alarm_notice();
void usage_short();
void usage_long();
/* Bits of a -m or -w selector, or -1 after its message. */
int parse_selector(const char *sel);
/* Device mode sends no printer responses: warn about bits that ask for
 * them, clear them and gather none. */
void device_drops_responses();
/* The printable copy of a printer block: controls as ^ and a letter. */
std::string printable_copy(const char *data, size_t len);

/* The common exit path: remove the device path, clear non-blocking mode on
 * descriptors 0 and 1, end with the status (-1 gives 255). */
[[noreturn]] void exit_prog(int status);

#endif
