/* The agent as a child whose input the test feeds piece by piece. */
#ifndef TESTS_WIREFEED_AGENT_H
#define TESTS_WIREFEED_AGENT_H

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "support/run.h"

extern char **environ;

struct Agent {
    pid_t pid = -1;
    int in = -1;
    std::string out_path, err_path;

    /* for an agent a test starts in a way of its own */
    Agent() = default;
    explicit Agent(const std::vector<std::string> &args, bool users = false,
                   const std::string &tag = "agent")
    {
        out_path = work_dir() + "/wirefeed-" + tag + ".out";
        err_path = work_dir() + "/wirefeed-" + tag + ".err";
        std::vector<std::string> env;
        for (char **e = environ; *e; e++)
            env.emplace_back(*e);
        if (users)
            for (auto &e : nss_wrapper_env())
                env.push_back(e);
        std::vector<std::string> argv = {program_path("wirefeed")};
        argv.insert(argv.end(), args.begin(), args.end());
        /* emptied before the start, so that nothing of an earlier agent reads as this one's */
        write_file(out_path, "");
        write_file(err_path, "");
        int p[2];
        if (pipe(p) != 0)
            return;
        fflush(nullptr);
        pid = fork();
        if (pid == 0) {
            std::vector<char *> a, e;
            for (auto &s : argv)
                a.push_back(const_cast<char *>(s.c_str()));
            a.push_back(nullptr);
            for (auto &s : env)
                e.push_back(const_cast<char *>(s.c_str()));
            e.push_back(nullptr);
            FILE *o = fopen(out_path.c_str(), "w");
            FILE *r = fopen(err_path.c_str(), "w");
            if (!o || !r)
                _exit(126);
            dup2(p[0], 0);
            dup2(fileno(o), 1);
            dup2(fileno(r), 2);
            close(p[0]);
            close(p[1]);
            if (chdir(work_dir().c_str()) != 0)
                _exit(126);
            signal(SIGPIPE, SIG_DFL);
            execve(a[0], a.data(), e.data());
            _exit(127);
        }
        close(p[0]);
        in = p[1];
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
};

#endif
