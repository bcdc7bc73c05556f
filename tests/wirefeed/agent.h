/* The agent as a child whose input the test feeds piece by piece. */
#ifndef TESTS_WIREFEED_AGENT_H
#define TESTS_WIREFEED_AGENT_H

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "support/run.h"
#include "wirefeed/wirefeed.h"

/* Runs the agent as a forked child that reads its standard input from a pipe and writes its output
   and errors to two files in the work folder. The constructor starts it, send() feeds it bytes,
   close_input() gives it end of file, and wait() collects its status. The process id and the
   pipe's write end are the shared state. Both are -1 when there is nothing left to signal or
   close, and the destructor relies on that. */
extern char **environ;

/*
 * The child runs the built program, and between its fork and its exec
 * only calls that take no lock: a lock another thread of the test (a
 * printer's) held at the fork stays held in the child for ever, the
 * allocator's above all.
 */
struct Agent {
    pid_t pid = -1;
    int in = -1;
    std::string out_path, err_path;

    /* for an agent a test starts in a way of its own */
    Agent() = default;
    /* env: NAME=value entries put in place of the test's own */
    explicit Agent(const std::vector<std::string> &args, bool users = false,
                   const std::string &tag = "agent", const std::vector<std::string> &env = {})
    {
        out_path = work_dir() + "/wirefeed-" + tag + ".out";
        std::vector<std::string> extra;
        if (users)
            extra = nss_wrapper_env();
        extra.insert(extra.end(), env.begin(), env.end());
        std::vector<std::string> argv = {program_path("wirefeed")};
        argv.insert(argv.end(), args.begin(), args.end());
        start(argv, extra, tag, -1, false);
    }
    ~Agent()
    {
        close_input();
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    void send(const std::string &bytes)
    {
        size_t off = 0;
        signal(SIGPIPE, SIG_IGN);
        while (off < bytes.size()) {
            ssize_t n = write(in, bytes.data() + off, bytes.size() - off);
            if (n <= 0)
                return;
            off += static_cast<size_t>(n);
        }
    }
    void close_input()
    {
        if (in >= 0)
            close(in);
        in = -1;
    }
    /* The exit status, 128 + signal, or -1 when it did not end in time. */
    int wait(int secs = 20)
    {
        for (int i = 0; i < secs * 100; i++) {
            int st;
            pid_t r = waitpid(pid, &st, WNOHANG);
            if (r == pid) {
                pid = -1;
                return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            }
            timespec ts{0, 10 * 1000 * 1000};
            nanosleep(&ts, nullptr);
        }
        return -1;
    }
    bool running() { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }
    std::string out() { return read_file(out_path); }
    std::string err() { return read_file(err_path); }

protected:
    /* Start argv in the work folder with the test's environment and extra,
     * its input from a pipe the test writes and its standard error to the
     * tag's file; its standard output to out, or to out_path when out is -1
     * and out_path is set, else the test's own.  own_fds_only: none of the
     * test's other descriptors (its peers' sockets) reach it. */
    void start(const std::vector<std::string> &argv, const std::vector<std::string> &extra,
               const std::string &tag, int out, bool own_fds_only)
    {
        err_path = work_dir() + "/wirefeed-" + tag + ".err";
        std::vector<std::string> env;
        for (char **e = environ; *e; e++) {
            std::string s = *e;
            bool replaced = false;
            for (auto &x : extra) {
                size_t name = x.find('=');
                replaced = replaced || (name != std::string::npos && s.compare(0, name + 1, x, 0, name + 1) == 0);
            }
            if (!replaced)
                env.push_back(s);
        }
        env.insert(env.end(), extra.begin(), extra.end());
        std::vector<char *> a, e;
        for (auto &s : argv)
            a.push_back(const_cast<char *>(s.c_str()));
        a.push_back(nullptr);
        for (auto &s : env)
            e.push_back(const_cast<char *>(s.c_str()));
        e.push_back(nullptr);
        std::string cwd = work_dir();
        /* emptied before the start, so that nothing of an earlier agent reads as this one's */
        int o = out < 0 && !out_path.empty()
                    ? open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
        int r = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        int p[2];
        if (r < 0 || (out < 0 && !out_path.empty() && o < 0) || pipe(p) != 0) {
            close(o);
            close(r);
            return;
        }
        if (out >= 0)
            o = out;
        fflush(nullptr);
        pid = fork();
        if (pid == 0) {
            dup2(p[0], 0);
            if (o >= 0)
                dup2(o, 1);
            dup2(r, 2);
            if (own_fds_only)
                for (int fd = 3; fd < 1024; fd++)
                    close(fd);
            else {
                close(p[0]);
                close(p[1]);
            }
            if (chdir(cwd.c_str()) != 0)
                _exit(126);
            signal(SIGPIPE, SIG_DFL);
            execve(a[0], a.data(), e.data());
            _exit(127);
        }
        close(p[0]);
        if (o >= 0 && o != out)
            close(o);
        close(r);
        in = p[1];
    }
};

/* The agent with its end wait shortened and this process's wait between
 * refused connections: standard output goes to out (-1: the test's own),
 * and nothing else of the test's reaches it. */
struct ChildAgent : Agent {
    double cpu = 0;  /* the seconds of processor time it used */

    /* program: wirefeed-waits or a program of its kind */
    ChildAgent(const std::vector<std::string> &args, int end_wait, int out, const std::string &tag,
               const std::string &program = "wirefeed-waits")
    {
        std::vector<std::string> argv = {program_path(program), std::to_string(end_wait),
                                         std::to_string(connect_refused_wait)};
        argv.insert(argv.end(), args.begin(), args.end());
        start(argv, {}, tag, out, true);
    }
    int wait(int secs)
    {
        rusage before{}, after{};
        getrusage(RUSAGE_CHILDREN, &before);
        int status = Agent::wait(secs);
        getrusage(RUSAGE_CHILDREN, &after);
        auto secs_of = [](const rusage &u) {
            return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
        };
        cpu = secs_of(after) - secs_of(before);
        return status;
    }
};

#endif
