/*
 * Notifications and logs: the log file, the job status file, and messages
 * to terminals, the console and by mail.  Every terminal write and every
 * access test runs in a child that the agent waits for; a terminal, the
 * console and the mail program get notify_wait seconds for a message.  A
 * terminal or the console that lets that time pass is not waited for
 * again during the run: it is taken for one that cannot be opened.
 */
#include "wirefeed/wirefeed.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/utsname.h>
#include <termios.h>
#include <unistd.h>
#include <set>

int notify_wait = 5;

/* Write all bytes, over several calls when the peer takes them slowly. */
static void write_all(int fd, const char *data, size_t len)
{
    while (len > 0) {
        ssize_t n = write(fd, data, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        len -= static_cast<size_t>(n);
    }
}

/* A notice's time: its terminal or mail program takes it by then, or the
 * agent goes on without waiting longer. */
static long long notice_deadline() { return wf_now_ms() + notify_wait * 1000LL; }

/* Milliseconds left until the deadline, 0 when it has passed. */
static int ms_left(long long deadline)
{
    long long left = deadline - wf_now_ms();
    return left > 0 ? static_cast<int>(left) : 0;
}

/* Write all bytes to a non-blocking descriptor, waiting for room until the
 * deadline; false when they were not all taken by then. */
static bool write_until(int fd, const std::string &text, long long deadline)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return false;
        int left = ms_left(deadline);
        if (left == 0)
            return false;
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, left);
    }
    return true;
}

/*
 * A notifying child holds the write end of a pipe until it ends, so the
 * agent can wait for its end with a bound.  0 in the child (*life the
 * write end), the child's pid in the agent (*life the read end), or -1.
 */
static pid_t fork_notifier(int *life)
{
    int p[2];
    *life = -1;
    if (pipe2(p, O_CLOEXEC) != 0)
        return -1;
    pid_t pid = wf_fork();
    if (pid == 0) {
        close(p[0]);
        *life = p[1];
        return 0;
    }
    close(p[1]);
    if (pid < 0)
        close(p[0]);
    else
        *life = p[0];
    return pid;
}

/* Wait until the child holding the pipe has ended, at most until the
 * deadline; true when it ended.  The pipe is closed. */
static bool wait_notifier_end(int life, long long deadline)
{
    int r;
    pollfd p{life, POLLIN, 0};
    while ((r = poll(&p, 1, ms_left(deadline))) < 0 && errno == EINTR)
        ;
    close(life);
    return r > 0;
}

/* A terminal's child ends soon after the notice's time; one that does not
 * (a terminal that holds its close) is ended. */
#define WF_NOTIFIER_GRACE_MS 1000

/* A terminal's child's status when the notice's time passed before its
 * terminal took the whole notice. */
#define WF_TERMINAL_LATE 2

/* The terminals and the console that let a notice's time pass. */
static std::set<std::string> missed_terminals;

void forget_missed_terminals() { missed_terminals.clear(); }

static bool terminal_missed(const std::string &path) { return missed_terminals.count(path) > 0; }

/* The exit status of the child writing to the terminal at path, or -1.  A
 * child that was late, or had to be ended, marks its terminal missed. */
static int wait_terminal_child(pid_t pid, int life, long long deadline, const std::string &path)
{
    if (pid < 0)
        return -1;
    bool ended = wait_notifier_end(life, deadline + WF_NOTIFIER_GRACE_MS);
    if (!ended)
        kill(pid, SIGKILL);
    int status = wf_wait(pid);
    if (!ended || status == WF_TERMINAL_LATE)
        missed_terminals.insert(path);
    return status;
}

// Concatenates the items with nothing between them, so each item has to carry its own newline. A
// null list gives an empty string, which lets the writers below take a list that could not be
// made.
static std::string joined(darray *list)
{
    std::string s;
    if (list)
        for (uint32_t i = 0; i < list->count; i++)
            s += list->items[i];
    return s;
}

// The line ends in a newline because it becomes item 0 of a list. mail_message takes that item as
// the subject and strips the newline again.
std::string header_line()
{
    std::string h;
    if (printer_name[0])
        h = std::string("Message from queue: ") + printer_name + " [ " + curtime() + " ] ...\n";
    else
        h = std::string("Message from printer [ ") + curtime() + " ] ...\n";
    return h;
}

// The caller owns the list and frees it with darray_free. Null means that the list or its header
// could not be made; a half-built list is freed here and not handed out.
darray *new_message_list(bool with_header)
{
    darray *list = nullptr;
    if (!darray_new(&list))
        return nullptr;
    if (with_header && !darray_add(list, header_line().c_str())) {
        darray_free(&list);
        return nullptr;
    }
    return list;
}

/*
 * Bytes a terminal would act on are shown instead: C0 controls other than
 * LF as ^ and the byte plus 0x40, DEL as ^?, the C1 controls 0x80 to 0x9F
 * as M-^ and the same letter.
 */
std::string terminal_text(darray *list)
{
    std::string in = joined(list), out;
    out.reserve(in.size());
    for (unsigned char b : in) {
        // Bytes from 0xA0 up pass unchanged, and LF is the one control that does. ESC, 0x1B,
        // becomes ^[ because 0x1B + 0x40 is 0x5B; the one-byte CSI, 0x9B, becomes M-^[ because
        // 0x9B - 0x80 + 0x40 is 0x5B too. A tab comes out as ^I.
        if (b == '\n' || (b >= 0x20 && b < 0x7F) || b > 0x9F) {
            out += static_cast<char>(b);
        } else if (b == 0x7F) {
            out += "^?";
        } else if (b < 0x20) {
            out += '^';
            out += static_cast<char>(b + 0x40);
        } else {
            out += "M-^";
            out += static_cast<char>(b - 0x80 + 0x40);
        }
    }
    return out;
}

void print_env(const char *name)
{
    const char *v = getenv(name);
    if (v && info_log)
        fprintf(info_log, "%-11s:%s\n", name, v);
}

/* Open a file the user named as a stream, with the real user's rights. */
static FILE *open_user_stream(const char *path, int flags, const char *mode)
{
    int fd = open_as_real_user(path, flags, 0666);
    if (fd < 0)
        return nullptr;
    FILE *f = fdopen(fd, mode);
    if (!f)
        close(fd);
    return f;
}

/* The printer responses gathered for the end of the input stay within
 * these bounds, however much the printer answers; later ones go only to
 * the log. */
#define WF_GATHER_TEXT (1 << 20)
#define WF_GATHER_LINES 4096
static size_t gathered_text = 0;

void open_info()
{
    pr_info = nullptr;
    gathered_text = 0;
    int resp = WF_RESP_USER | WF_RESP_ADMIN;
    if ((write_opts | mail_opts) & resp) {
        pr_info = new_message_list(true);
        if (pr_info && !darray_add(pr_info, "Printer response: \n"))
            darray_free(&pr_info);
    }
    info_log = nullptr;
    if (logfile[0]) {
        info_log = open_user_stream(logfile, O_WRONLY | O_CREAT | O_APPEND, "a");
        if (info_log)
            fprintf(info_log, "--- %s ---\n", curtime());
    }
    debug_log = info_log ? info_log : stderr;
    debug_file = debug_log;
    if (info_log) {
        for (const char *name : {"printer", "user", "title", "request_id"})
            print_env(name);
        fflush(info_log);
    }
}

void open_printer_status()
{
    printer_status_log = nullptr;
    if (printer_status_logfile[0]) {
        // This file is truncated while the log is appended to: it holds the status of one run, and
        // the log collects run after run.
        printer_status_log =
            open_user_stream(printer_status_logfile, O_WRONLY | O_CREAT | O_TRUNC, "w");
        if (printer_status_log) {
            /* Lines reach the file as they are written, whatever ends us. */
            setvbuf(printer_status_log, nullptr, _IOLBF, 0);
            fprintf(printer_status_log, "--- %s ---\n", curtime());
        }
    }
    status_log = printer_status_log ? printer_status_log : stderr;
    // Copied once, so that each status line of the relay loop carries the same time however long
    // the job runs.
    snprintf(submit_time, sizeof submit_time, "%s", curtime());
}

/* A field of a job status line in its printable copy; a line end shows
 * as ^J too, so that no field starts a line of its own. */
static std::string status_field(const char *text)
{
    std::string out;
    for (char c : printable_copy(text, strlen(text)))
        out += c == '\n' ? std::string("^J") : std::string(1, c);
    return out;
}

void write_job_status(long long printed_so_far)
{
    fprintf(status_log, "%s:%s:%lld:%s\n", status_field(job_name).c_str(), status_field(user).c_str(),
            printed_so_far, submit_time);
    fflush(status_log);
}

void write_info(int kind, darray *list)
{
    if (!list)
        return;
    if (info_log) {
        fputs("Printer responses:\n", info_log);
        for (uint32_t i = 0; i < list->count; i++)
            fprintf(info_log, "%s", list->items[i]);
        fputs("\n", info_log);
        fflush(info_log);
    }
    if (return_resp && kind == WF_CONDITION) {
        std::string s = joined(list);
        write_all(2, s.data(), s.size());
    }
    if (kind == WF_RESPONSE && pr_info) {
        size_t text = 0;
        for (uint32_t i = 0; i < list->count; i++)
            text += strlen(list->items[i]);
        if (pr_info->count + list->count <= WF_GATHER_LINES && gathered_text + text <= WF_GATHER_TEXT) {
            darray_cat(pr_info, list);
            gathered_text += text;
        }
    }
    if (kind == WF_CONDITION) {
        if (write_opts & WF_IR_USER)
            write_message(user, list);
        if (write_opts & WF_IR_ADMIN)
            write_message(admin, list);
        if (mail_opts & WF_IR_USER)
            mail_message(user, list);
        if (mail_opts & WF_IR_ADMIN)
            mail_message(admin, list);
    }
}

/* The log stays open while the gathered responses go out, so that it can
 * tell of a notice that was not mailed; its last line has the time of the
 * end of the input. */
void close_info()
{
    std::string ended = curtime();
    if (pr_info && pr_info->count > 2) {
        if (write_opts & WF_RESP_USER)
            write_message(user, pr_info);
        if (write_opts & WF_RESP_ADMIN)
            write_message(admin, pr_info);
        if (mail_opts & WF_RESP_USER)
            mail_message(user, pr_info);
        if (mail_opts & WF_RESP_ADMIN)
            mail_message(admin, pr_info);
    }
    if (pr_info)
        darray_free(&pr_info);
    if (info_log) {
        fprintf(info_log, "--- %s ---\n", ended.c_str());
        fclose(info_log);
        info_log = nullptr;
        debug_log = stderr;
        debug_file = stderr;
    }
}

// Chooses the way to a person: no address means the console, a plain name means the terminal with
// mail as the fallback, and name@host tries the terminal only when host is this machine.
void write_message(const char *address, darray *list)
{
    if (!address || !address[0]) {
        write_console(list);
        return;
    }
    const char *at = strchr(address, '@');
    if (at) {
        std::string name(address, static_cast<size_t>(at - address));
        utsname u;
        if (uname(&u) == 0 && strcmp(u.nodename, at + 1) == 0) {
            if (write_user(name.c_str(), list) == 0)
                return;
        }
        mail_message(address, list);
        return;
    }
    if (write_user(address, list) == -1)
        mail_message(address, list);
}

/* The 36-byte login record: user name at 0, terminal line at 12. */
#define UTMP_RECORD 36
#define UTMP_USER_AT 0
#define UTMP_USER_LEN 8
#define UTMP_LINE_AT 12
#define UTMP_LINE_LEN 12

/* A record field as a text: up to its first NUL, at most len bytes. */
static std::string utmp_field(const unsigned char *rec, int at, int len)
{
    const char *p = reinterpret_cast<const char *>(rec + at);
    // A field that fills its whole width has no NUL, so strnlen bounds the length; the bytes after
    // it belong to the next field.
    return std::string(p, strnlen(p, static_cast<size_t>(len)));
}

// Returns null when the login file cannot be opened, an empty string when the user has no record,
// and the device path otherwise. The result lives in a static buffer that the next call
// overwrites.
const char *find_users_line(const char *name)
{
    static char result[sizeof(QEL_DEV_DIR) + UTMP_LINE_LEN];
    int fd = open(QEL_UTMP, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    std::string chosen;
    result[0] = '\0';
    wf_diag("------------------------------------------\n");
    wf_diag("WRITE MODE, Looking for tty for user [%s].\n", name);
    // Records hold at most 8 bytes of a name, so the wanted name is cut to match: "operators1" is
    // looked up as "operator".
    std::string want(name, strnlen(name, UTMP_USER_LEN));
    unsigned char rec[UTMP_RECORD];
    for (;;) {
        /* Whole records only: a short tail ends the file. */
        size_t got = 0;
        while (got < sizeof rec) {
            ssize_t n = read(fd, rec + got, sizeof rec - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        if (got < sizeof rec)
            break;
        std::string ruser = utmp_field(rec, UTMP_USER_AT, UTMP_USER_LEN);
        std::string rline = utmp_field(rec, UTMP_LINE_AT, UTMP_LINE_LEN);
        wf_diag("UTMP_USER = %-10s", ruser.c_str());
        wf_diag("UTMP_LINE = %s\n", rline.c_str());
        if (ruser != want)
            continue;
        // The first matching record is taken. If it is not the console, the next match ends the
        // search and the first stays. If it is the console, the search goes on, and a line sorting
        // before "console" replaces it: after "console", "pts/1" changes nothing, but "a1" is
        // chosen.
        if (chosen.empty()) {
            chosen = rline;
        } else if (chosen != "console") {
            break;
        } else if (rline == "console") {
            chosen = rline;
            break;
        } else if (strcmp(rline.c_str(), "console") < 0) {
            chosen = rline;
        }
    }
    if (!chosen.empty()) {
        snprintf(result, sizeof result, "%s%s", QEL_DEV_DIR, chosen.c_str());
        wf_diag("WRITE DEVICE [%s]\n", result);
        wf_diag("--------------------------------------\n");
    }
    close(fd);
    return result;
}

/* A login record's line names a terminal in the device folder: a ".."
 * component would lead out of it. */
static bool line_leaves_dev(const std::string &line)
{
    size_t start = 0;
    for (;;) {
        size_t slash = line.find('/', start);
        size_t end = slash == std::string::npos ? line.size() : slash;
        if (line.compare(start, end - start, "..") == 0)
            return true;
        if (slash == std::string::npos)
            return false;
        start = slash + 1;
    }
}

/* Open a user's terminal for writing: the terminal itself only, never what
 * a link of its name leads to, nor a file or FIFO; -1 for anything else. */
static int open_terminal(const char *path)
{
    int fd = open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || !isatty(fd)) {
        close(fd);
        return -1;
    }
    return fd;
}

int write_user(const char *name, darray *list)
{
    const char *line = find_users_line(name);
    if (!line || !line[0] || line_leaves_dev(line + strlen(QEL_DEV_DIR)))
        return -1;
    std::string path = line;
    if (terminal_missed(path))
        return -1;
    std::string text = "\a\n" + terminal_text(list) + "\n<EOT>\n";
    long long deadline = notice_deadline();
    int life;
    pid_t pid = fork_notifier(&life);
    if (pid == 0) {
        if (change_to_effective_user() != 0)
            _exit(1);
        int fd = open_terminal(path.c_str());
        if (fd < 0)
            _exit(1);
        /* a terminal stopped with Ctrl-S gets what it takes in time */
        bool whole = write_until(fd, text, deadline);
        close(fd);
        _exit(whole ? 0 : WF_TERMINAL_LATE);
    }
    int status = wait_terminal_child(pid, life, deadline, path);
    return status == 0 || status == WF_TERMINAL_LATE ? 0 : -1;
}

void write_device(const char *path, darray *list)
{
    if (terminal_missed(path))
        return;
    std::string text = "\n\a" + terminal_text(list) + "\n";
    long long deadline = notice_deadline();
    int life;
    pid_t pid = fork_notifier(&life);
    if (pid != 0) {
        wait_terminal_child(pid, life, deadline, path);
        return;
    }
    if (change_to_effective_user() != 0)
        _exit(1);
    int fd = open(path, O_WRONLY | O_APPEND | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        _exit(1);
    termios saved;
    bool have = tcgetattr(fd, &saved) == 0;
    if (have) {
        termios t = saved;
        t.c_oflag |= OPOST | ONLCR;
        tcsetattr(fd, TCSANOW, &t);
    }
    bool whole = write_until(fd, text, deadline);
    if (have)
        tcsetattr(fd, TCSANOW, &saved);
    close(fd);
    _exit(whole ? 0 : WF_TERMINAL_LATE);
}

void write_console(darray *list) { write_device(QEL_CONSOLE, list); }

/* A header field on one line: CR and LF would start a header of their own. */
static std::string header_field(const char *text)
{
    std::string s;
    for (const char *p = text; *p; p++)
        if (*p != '\r' && *p != '\n')
            s += *p;
    return s;
}

/* A body line of a lone "." would end the message early: stuff it. */
static std::string mail_body(const std::string &body)
{
    std::string out;
    size_t start = 0;
    while (start < body.size()) {
        size_t nl = body.find('\n', start);
        size_t end = nl == std::string::npos ? body.size() : nl;
        if (body.compare(start, end - start, ".") == 0)
            out += '.';
        out.append(body, start, end - start);
        if (nl == std::string::npos)
            break;
        out += '\n';
        start = nl + 1;
    }
    return out;
}

/* The agent's word to the process that waits for the mail program: the
 * text was taken whole.  Anything else, its end included, ends the mail
 * program before it sees the end of its input. */
#define WF_MAIL_WHOLE 'w'

/*
 * In the child of fork_notifier: start the mail program on the message
 * pipe.  Neither the mail program nor the process that waits for it is a
 * child of the agent, so one that never ends leaves the agent nothing to
 * wait for or reap: this child ends at once; its own child keeps the pipe
 * whose end tells the agent that the mail program has ended, and waits for
 * it.  That child also holds the message pipe's write end until the agent
 * has said whether the text was taken whole; when it was not, the mail
 * program is ended before the end of its input can reach it.  Nothing
 * else of the agent's stays open in them.
 */
[[noreturn]] static void run_mail_program(const char *address, int msg_in, int msg_out, int word_in,
                                          int life)
{
    device_path[0] = '\0'; /* the daemon's device is not theirs to remove */
    if (fork() != 0)
        _exit(0);
    /* Copies above 5 first: a daemon's pipes may hold 0 to 2.  Then the
     * message and /dev/null at 0 to 2, the kept ones at 3, 4 and 5, and
     * nothing else. */
    int keep[] = {msg_out, word_in, life};
    for (int &fd : keep)
        if ((fd = fcntl(fd, F_DUPFD_CLOEXEC, 6)) < 0)
            _exit(127);
    int in = fcntl(msg_in, F_DUPFD_CLOEXEC, 6);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    int out = null < 0 ? -1 : fcntl(null, F_DUPFD_CLOEXEC, 6);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0)
        _exit(127);
    for (int i = 0; i < 3; i++)
        if (dup3(keep[i], 3 + i, O_CLOEXEC) < 0)
            _exit(127);
    close_range(6, ~0U, 0);
    pid_t mail = fork();
    if (mail == 0) {
        signal(SIGPIPE, SIG_DFL);
        const char *argv[] = {QEL_SENDMAIL, address, nullptr};
        execv(QEL_SENDMAIL, const_cast<char *const *>(argv));
        _exit(127);
    }
    close(0); /* the mail program alone reads the message */
    if (mail < 0)
        _exit(0);
    char word = 0;
    while (read(4, &word, 1) < 0 && errno == EINTR)
        ;
    /* not yet waited for, so the pid is still the mail program's */
    if (word != WF_MAIL_WHOLE)
        kill(mail, SIGKILL);
    close(3);
    while (waitpid(mail, nullptr, 0) < 0 && errno == EINTR)
        ;
    _exit(0);
}

void mail_message(const char *address, darray *list)
{
    wf_diag("Mail to %s\n", address ? address : "");
    if (!address || !address[0]) {
        write_console(list);
        return;
    }
    /* A leading "-" would make the address an option of the mail program. */
    if (address[0] == '-')
        return;
    struct stat st;
    if (stat(QEL_SENDMAIL, &st) != 0) {
        if (info_log) {
            fprintf(info_log, "Send mail not found : %s\n", QEL_SENDMAIL);
            fflush(info_log);
        }
        return;
    }
    std::string first = list && list->count ? list->items[0] : "";
    if (!first.empty() && first.back() == '\n')
        first.pop_back();
    std::string msg = "subject: " + header_field(first.c_str()) + "\n";
    if (printer_name[0])
        msg += "from: " + header_field(printer_name) + "\n";
    msg += "\n" + mail_body(joined(list)) + "\n.\n";

    long long deadline = notice_deadline();
    int p[2], word[2];
    if (pipe2(p, O_CLOEXEC) != 0)
        return;
    if (pipe2(word, O_CLOEXEC) != 0) {
        close(p[0]);
        close(p[1]);
        return;
    }
    int life;
    pid_t pid = fork_notifier(&life);
    if (pid == 0)
        run_mail_program(address, p[0], p[1], word[0], life);
    close(p[0]);
    close(word[0]);
    if (pid < 0) {
        close(p[1]);
        close(word[1]);
        return;
    }
    wf_wait(pid);
    /* A mail program that stops reading must not end the agent, nor one
     * that reads slowly or never ends hold it. */
    fcntl(p[1], F_SETFL, fcntl(p[1], F_GETFL) | O_NONBLOCK);
    sighandler_t old = signal(SIGPIPE, SIG_IGN);
    bool whole = write_until(p[1], msg, deadline);
    close(p[1]);
    if (whole) {
        char w = WF_MAIL_WHOLE;
        whole = write(word[1], &w, 1) == 1;
    }
    close(word[1]);
    signal(SIGPIPE, old);
    if (!whole && info_log) {
        fprintf(info_log, "Mail to %s not sent : not taken in time\n", address);
        fflush(info_log);
    }
    wait_notifier_end(life, deadline);
}
