/* The agent's command line and start-up. */
#include "wirefeed/wirefeed.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include "sniff/sniff.h"

/* The relay loop, with the connections start-up opened. */
void relay_loop(int data_sd, int ir_sd, bool reconnect);

// Reads one or two different message letters (i, l), then one or two different user letters (u,
// a), each pair in either order, and returns the WF_ bits for every combination. "ilu" sets ir,
// resp and to_user and yields WF_IR_USER | WF_RESP_USER. Errors are printed here and give -1; a
// good selector has at least one bit set.
int parse_selector(const char *sel)
{
    const char *p = sel;
    bool ir = false, resp = false;
    if (*p != 'i' && *p != 'l') {
        printf("Unknown Message type :%c\nUse i or l.\n", *p);
        return -1;
    }
    (*p == 'i' ? ir : resp) = true;
    p++;
    // A repeated letter is not consumed: "iiu" stops at the second i, which is then reported as an
    // unknown user type.
    if ((*p == 'i' || *p == 'l') && *p != sel[0]) {
        (*p == 'i' ? ir : resp) = true;
        p++;
    }
    if (!*p) {
        printf("No user type specified.\nUse u or a.\n");
        return -1;
    }
    if (*p != 'u' && *p != 'a') {
        printf("Unknown user type: %c\nUse u or a.\n", *p);
        return -1;
    }
    bool to_user = false, to_admin = false;
    char first = *p;
    (*p == 'u' ? to_user : to_admin) = true;
    p++;
    // Likewise "iuu" leaves its last u to be reported as an extra character.
    if ((*p == 'u' || *p == 'a') && *p != first) {
        (*p == 'u' ? to_user : to_admin) = true;
        p++;
    }
    if (*p) {
        printf("Extra characters at end of %s : %s\n", sel, p);
        return -1;
    }
    int bits = 0;
    if (ir && to_user)
        bits |= WF_IR_USER;
    if (ir && to_admin)
        bits |= WF_IR_ADMIN;
    if (resp && to_user)
        bits |= WF_RESP_USER;
    if (resp && to_admin)
        bits |= WF_RESP_ADMIN;
    return bits;
}

/* -p: i<N> the IR port, l<N> the response port, else the print server's
 * printer port, whose digit goes into the job header. */
static bool parse_port(const char *arg)
{
    // With a letter the number is a TCP port, 1 to 65535, and only that one port changes. Without
    // one it must be 0 to 9, and wirefeed_main later derives both ports from it.
    if (arg[0] == 'i' || arg[0] == 'l') {
        int n = atoi(arg + 1);
        if (n < 1 || n > 65535)
            return false;
        (arg[0] == 'i' ? port_ir : port_resp) = n;
        return true;
    }
    int n = atoi(arg);
    if (n < 0 || n > 9)
        return false;
    adapter_port = n;
    ospry = 1;
    return true;
}

static void exit_program(int sig)
{
    /* only async-signal-safe work from here */
    int status = 0;
    // The alarm is shared with the relay. If the relay claims it, the handler returns and the
    // program goes on; otherwise the relay supplies the exit status, and a nonzero one is
    // announced first. The other signals end the program with status 0.
    if (sig == SIGALRM) {
        if (relay_takes_alarm())
            return;
        status = relay_alarm_status();
        if (status)
            relay_alarm_notice();
    }
    // The non-blocking flag belongs to the open file, which the calling shell may share, so it
    // would outlast this process if left set.
    remove_device_path();
    tty_ndelay(0, 0);
    tty_ndelay(1, 0);
    // Unlike exit(), this runs no atexit handlers and flushes no stdio buffers, neither of which
    // may be done in a signal handler.
    _exit(status);
}

static void setup_signals()
{
    // sa_flags stays 0, without SA_RESTART, so when the handler returns from an alarm the relay
    // claimed, a blocking call it interrupted can fail with EINTR.
    for (int sig : {SIGALRM, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGTSTP, SIGUSR1, SIGUSR2}) {
        struct sigaction sa{};
        sa.sa_handler = exit_program;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, nullptr);
    }
    /* a closed connection shows as EPIPE where it is written */
    signal(SIGPIPE, SIG_IGN);
}

// Must run before wirefeed_main checks for a user name: with -d and -w lu the bits are cleared
// here, and a missing -u is then no error.
void device_drops_responses()
{
    int resp = WF_RESP_USER | WF_RESP_ADMIN;
    if ((write_opts | mail_opts) & resp) {
        printf("WARNING: The printer response will be ignored.\n");
        printf("You cannot use this option in the device mode.\n");
        write_opts &= ~resp;
        mail_opts &= ~resp;
    }
    /* The daemon never reaches the end of input: a list gathered for it
     * would only grow. */
    if (pr_info)
        darray_free(&pr_info);
}

static void dump_settings()
{
    // Entry i describes bit 1 << i, so both tables must stay in the order of the WF_ bit values.
    static const char *const write_lines[] = {
        "\twrite IR to user\n", "\twrite IR to administrator\n",
        "\twrite Printer Responses to user\n", "\twrite Printer Responses to admin\n"};
    static const char *const mail_lines[] = {
        "\tmail IR to user\n", "\tmail IR to administrator\n",
        "\tmail Printer Responses to user\n", "\tmail Printer Responses to admin\n"};
    wf_diag("Host = %s\nIR port = %d\nResp port = %d\nlogfile = %s\n", host, port_ir, port_resp,
            logfile);
    wf_diag("user = %s\nadmin = %s\n", user, admin);
    wf_diag("Write options :\n");
    for (int i = 0; i < 4; i++)
        if (write_opts & (1 << i))
            wf_diag("%s", write_lines[i]);
    wf_diag("Mail options :\n");
    for (int i = 0; i < 4; i++)
        if (mail_opts & (1 << i))
            wf_diag("%s", mail_lines[i]);
}

// Returns -1 when the program should go on, otherwise the exit status: 255 for usage errors and
// help, 1 for an input file that can't be opened.
int wf_parse_command_line(int argc, char **argv)
{
    debug = 0;
    wf_reset_settings();
    init_uids();

    int c;
    optind = 0; /* getopt starts afresh, also after a parse that stopped inside a word */
    // The leading + stops parsing at the first word that isn't an option, so options must precede
    // the host: "printer -x" leaves two words and ends in the usage message.
    while ((c = getopt(argc, argv, "+Hxd:u:a:n:p:f:m:w:l:rs:j:h:M:DW:z:S:c:")) != -1) {
        switch (c) {
        case 'H':
            usage_long();
            return 255;
        case 'x':
        case 'D':
            debug = 1;
            break;
        case 'd':
            ksstrcpy(device_name, optarg, sizeof device_name);
            break;
        case 'u':
        case 'M':
            ksstrcpy(user, optarg, sizeof user);
            break;
        case 'a':
            ksstrcpy(admin, optarg, sizeof admin);
            break;
        case 'n':
            ksstrcpy(printer_name, optarg, sizeof printer_name);
            break;
        case 'p':
            if (!parse_port(optarg)) {
                fprintf(stderr, "%s: invalid port -- '%s'\n", argv[0], optarg);
                return 255;
            }
            break;
        case 'f': {
            // The program may be installed set-user-id, so a file the user names is opened with
            // that user's own rights.
            int fd = open_as_real_user(optarg, O_RDONLY, 0);
            if (fd < 0) {
                perror(optarg);
                return 1;
            }
            // A repeated -f replaces the earlier file; descriptor 0 is left open.
            if (input_fd > 0)
                close(input_fd);
            input_fd = fd;
            break;
        }
        case 'm':
        case 'w': {
            // Repeated options add up: -w iu -w la asks for both.
            int bits = parse_selector(optarg);
            if (bits < 0)
                return 255;
            (c == 'm' ? mail_opts : write_opts) |= bits;
            break;
        }
        case 'l':
            ksstrcpy(logfile, optarg, sizeof logfile);
            break;
        case 'r':
            return_resp = 1;
            break;
        case 's':
            ksstrcpy(hostname, optarg, sizeof hostname);
            break;
        case 'j':
            ksstrcpy(job_name, optarg, sizeof job_name);
            break;
        case 'h':
            ksstrcpy(host, optarg, sizeof host);
            break;
        case 'z':
            ksstrcpy(printer_status_logfile, optarg, sizeof printer_status_logfile);
            printer_status = 1;
            break;
        case 'W':
        case 'S':
        case 'c':
            break; /* accepted and ignored */
        default:
            return 255;
        }
    }
    // A host given with -h wins, and any remaining words are then ignored.
    if (!host[0]) {
        if (argc - optind != 1 || !argv[optind][0]) {
            usage_short();
            printf("You must specify the printer hostname or IP address\n\n");
            return 255;
        }
        ksstrcpy(host, argv[optind], sizeof host);
    }
    // Tested after the loop so that the order of the two options doesn't matter.
    if (return_resp && device_name[0]) {
        printf("-r and -d can not be used at the same time.\n");
        return 255;
    }
    return -1;
}

int wirefeed_main(int argc, char **argv)
{
    int status = wf_parse_command_line(argc, argv);
    if (status >= 0)
        exit(status);
    setup_signals();
    // Diagnostics go to the log once it is open, so this comes before dump_settings.
    open_info();
    if (printer_status)
        open_printer_status();
    // A digit given with -p overrides ports set with -p i or -p l, whatever their order. Digits 0
    // and 1 both give IR port 9200, while 2 gives 9202.
    if (ospry) {
        port_resp = 9400;
        port_ir = adapter_port == 1 ? 9200 : 9200 + adapter_port;
    }
    if (debug == 1)
        dump_settings();
    if (device_name[0])
        device_drops_responses();
    int user_bits = WF_IR_USER | WF_RESP_USER;
    if (((write_opts | mail_opts) & user_bits) && !user[0]) {
        printf("You must specify a user.\n");
        exit_prog(-1);
    }
    // In device mode no data connection is opened here: the relay loop starts with -1 and
    // reconnect set.
    int data_sd = -1;
    bool reconnect = false;
    if (device_name[0]) {
        input_fd = device_startup();
        /* answers for the device must never block the daemon */
        tty_ndelay(input_fd, 1);
        reconnect = true;
    } else {
        /* a larger input pipe: the job arrives in fewer, larger reads */
        (void)pipe_raise_size(input_fd);
        open_printer(&data_sd, host);
    }
    int ir_sd = open_socket(host, port_ir, 1);
    if (debug)
        wf_diag("ir_sd = %d\ndata_sd = %d\n", ir_sd, data_sd);
    relay_loop(data_sd, ir_sd, reconnect);
    return 0;
}
