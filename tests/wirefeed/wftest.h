/* Fixtures of the transport agent's tests: terminals, login records, mail. */
#ifndef TESTS_WIREFEED_WFTEST_H
#define TESTS_WIREFEED_WFTEST_H

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "support/run.h"
#include "wirefeed/wirefeed.h"

/* A pseudo-terminal standing in for a user's terminal or the console. */
struct TestPty {
    int master = -1;
    int slave = -1;
    std::string slave_name;

    TestPty()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(master);
        unlockpt(master);
        slave_name = ptsname(master);
        slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
        termios t;
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
    }
    ~TestPty()
    {
        close(slave);
        close(master);
    }
    /* What arrived on the master side, waiting at most ms for the first byte. */
    std::string drain(int ms = 2000)
    {
        std::string out;
        char buf[4096];
        pollfd p{master, POLLIN, 0};
        while (poll(&p, 1, out.empty() ? ms : 100) > 0) {
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0)
                break;
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }
    /* The terminal's line as a login record names it ("pts/5"); the
     * fixture's device folder reaches it through its pts link. */
    std::string line() const { return slave_name.substr(strlen("/dev/")); }
    /* Stop its output as a user's Ctrl-S does; back once it has stopped. */
    void stop_output()
    {
        termios t;
        tcgetattr(slave, &t);
        t.c_iflag |= IXON;
        tcsetattr(slave, TCSANOW, &t);
        EXPECT_EQ(write(master, "\x13", 1), 1);
        /* the Ctrl-S is taken in a moment later: a probe byte gets
         * through until then */
        int flags = fcntl(slave, F_GETFL);
        fcntl(slave, F_SETFL, flags | O_NONBLOCK);
        bool stopped = false;
        for (int i = 0; i < 500 && !stopped; i++) {
            stopped = write(slave, "x", 1) < 0 && errno == EAGAIN;
            if (!stopped)
                usleep(10000);
        }
        fcntl(slave, F_SETFL, flags);
        drain(0);
        EXPECT_TRUE(stopped) << "the terminal's output stopped";
    }
    /* Link a fixture path to this terminal. */
    void link_at(const std::string &path)
    {
        size_t slash = path.rfind('/');
        make_dirs(path.substr(0, slash));
        unlink(path.c_str());
        EXPECT_EQ(symlink(slave_name.c_str(), path.c_str()), 0) << path;
    }
};

/* The fixture's device folder reaches the system's terminals as the
 * device folder does: its pts is a link to the system's. */
inline void link_fixture_pts()
{
    std::string pts = fixture_path("/dev/pts");
    struct stat st;
    if (lstat(pts.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        return;
    remove_tree(pts);
    make_dirs(fixture_path("/dev"));
    EXPECT_EQ(symlink("/dev/pts", pts.c_str()), 0) << pts;
}

/* Run fn in a child of its own process group: its exit status, or -1 when
 * it did not end within ms (the whole group is then killed). */
inline int run_bounded(int ms, const std::function<int()> &fn)
{
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        _exit(fn());
    }
    setpgid(pid, pid);
    for (int waited = 0;; waited += 10) {
        int st;
        if (waitpid(pid, &st, WNOHANG) == pid)
            return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        if (waited >= ms)
            break;
        usleep(10000);
    }
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

/* Ends the test's process when the test still runs after secs: a test
 * whose code under test waits for ever fails in a time of its own.  The
 * watch is a child that only sleeps, writes and kills. */
struct Watchdog {
    pid_t pid = -1;
    explicit Watchdog(int secs, const char *test)
    {
        pid_t watched = getpid();
        pid = fork();
        if (pid != 0)
            return;
        close_range(3, ~0U, 0);
        timespec left{secs, 0};
        while (nanosleep(&left, &left) != 0 && errno == EINTR)
            ;
        if (getppid() == watched) {
            const char said[] = ": still running after its watchdog's time; ended\n";
            (void)!write(2, test, strlen(test));
            (void)!write(2, said, sizeof said - 1);
            kill(watched, SIGKILL);
        }
        _exit(0);
    }
    ~Watchdog()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

/* One 36-byte login record: user at 0, id at 8, terminal line at 12. */
inline std::string utmp_record(const std::string &name, const std::string &line)
{
    std::string r(36, '\0');
    memcpy(&r[0], name.data(), std::min<size_t>(name.size(), 8));
    memcpy(&r[8], "ab", 2);
    memcpy(&r[12], line.data(), std::min<size_t>(line.size(), 12));
    r[24] = 0x39;  /* a process id, unused */
    return r;
}

inline void write_utmp(const std::vector<std::pair<std::string, std::string>> &logins,
                       const std::string &tail = "")
{
    std::string f;
    for (auto &l : logins)
        f += utmp_record(l.first, l.second);
    write_file(QEL_UTMP, f + tail);
}

/* Is the process there and not yet ended? */
inline bool process_running(pid_t pid)
{
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

/* A mail program that appends its arguments and message to a record. */
inline std::string mail_record() { return work_dir() + "/wirefeed-mail.txt"; }

inline void install_fake_sendmail()
{
    write_file(QEL_SENDMAIL,
               "#!/bin/sh\n"
               "{ echo \"== $# [$*]\"; cat; } >> '" + mail_record() + "'\n");
    chmod(QEL_SENDMAIL, 0755);
    unlink(mail_record().c_str());
}

/* Blank out every time stamp (the 24 characters of ctime) as "T". */
inline std::string no_time(const std::string &s)
{
    /* "Mon Dec 21 20:48:57 2026": which characters are letters, digits, ... */
    static const char shape[] = "Aaa Aaa _9 99:99:99 9999";
    auto fits = [&s](size_t at) {
        for (size_t i = 0; i < 24; i++) {
            unsigned char c = static_cast<unsigned char>(s[at + i]);
            bool ok = false;
            switch (shape[i]) {
            case 'A': ok = isupper(c); break;
            case 'a': ok = islower(c); break;
            case '9': ok = isdigit(c); break;
            case '_': ok = c == ' ' || isdigit(c); break;
            default: ok = c == static_cast<unsigned char>(shape[i]);
            }
            if (!ok)
                return false;
        }
        return true;
    };
    std::string out;
    size_t i = 0;
    while (i < s.size()) {
        if (i + 24 <= s.size() && fits(i)) {
            out += 'T';
            i += 24;
        } else {
            out += s[i++];
        }
    }
    return out;
}

/* A message list from its lines. */
inline darray *make_list(const std::vector<std::string> &lines)
{
    darray *l = nullptr;
    darray_new(&l);
    for (auto &s : lines)
        darray_add(l, s.c_str());
    return l;
}

/* A run of a program with its input, users and hosts from the fixture. */
inline RunSpec spec(std::vector<std::string> argv, std::string in = "", bool users = false)
{
    RunSpec s;
    s.argv = std::move(argv);
    s.in = std::move(in);
    s.users = users;
    return s;
}

/* Start every test from the agent's start-up settings. */
class WirefeedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        wf_reset_settings();
        init_uids();
        debug = 0;
        install_fake_sendmail();
        unlink(QEL_UTMP);
        unlink(QEL_CONSOLE);
        link_fixture_pts();
    }
    void TearDown() override
    {
        if (pr_info)
            darray_free(&pr_info);
        if (info_log)
            fclose(info_log);
        wf_reset_settings();
        debug = 0;
        notify_wait = 5;
    }
};

#endif
