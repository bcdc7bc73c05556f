/* The agent's settings, its children and its common exit path. */
#include "wirefeed/wirefeed.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

char host[WF_HOST_SIZE];
char user[WF_NAME_SIZE];
char admin[WF_NAME_SIZE];
char printer_name[WF_NAME_SIZE];
char hostname[WF_NAME_SIZE];
char job_name[WF_NAME_SIZE];
char logfile[WF_PATH_SIZE];
char printer_status_logfile[WF_PATH_SIZE];
char device_name[WF_NAME_SIZE];
int write_opts;
int mail_opts;
int return_resp;
int printer_status;
int ospry;
// The non-zero defaults here are repeated in wf_reset_settings, so a changed default has to go in
// both places.
int adapter_port = -1;
int port_ir = 9200;
int port_resp = 9100;
int input_fd;

char device_path[WF_PATH_SIZE];

darray *pr_info;
FILE *info_log;
FILE *debug_log = stderr;
FILE *printer_status_log;
FILE *status_log = stderr;
char submit_time[WF_NAME_SIZE];

void wf_reset_settings()
{
    host[0] = user[0] = admin[0] = printer_name[0] = '\0';
    strcpy(hostname, " ");
    strcpy(job_name, " ");
    logfile[0] = printer_status_logfile[0] = device_name[0] = '\0';
    write_opts = mail_opts = return_resp = printer_status = ospry = 0;
    adapter_port = -1;
    port_ir = 9200;
    port_resp = 9100;
    input_fd = 0;
    device_path[0] = '\0';
    pr_info = nullptr;
    info_log = nullptr;
    debug_log = stderr;
    debug_file = stderr;
    printer_status_log = nullptr;
    status_log = stderr;
    submit_time[0] = '\0';
    forget_missed_terminals();
}

void wf_diag(const char *format, ...)
{
    if (debug != 1 || !debug_log)
        return;
    va_list ap;
    va_start(ap, format);
    vfprintf(debug_log, format, ap);
    va_end(ap);
    // Flushed line by line, so the diagnostics survive an abrupt end.
    fflush(debug_log);
}

pid_t wf_fork()
{
    /* A child must not write out what the parent buffered. */
    fflush(nullptr);
    return fork();
}

// Accepts the -1 of a failed wf_fork and passes it on. A child killed by a signal also gives -1.
int wf_wait(pid_t pid)
{
    if (pid < 0)
        return -1;
    int st;
    while (waitpid(pid, &st, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

void exit_prog(int status)
{
    remove_device_path();
    // Non-blocking mode belongs to the open file, which the shell may share, so it would outlast
    // the agent.
    tty_ndelay(0, 0);
    tty_ndelay(1, 0);
    exit(status & 0xFF);
}
