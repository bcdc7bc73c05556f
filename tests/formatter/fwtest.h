/* Small helpers shared by the formatter tests. */
#ifndef TESTS_FORMATTER_FWTEST_H
#define TESTS_FORMATTER_FWTEST_H

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/run.h"

/* A run of argv with bytes on standard input. */
inline RunSpec run_spec(std::vector<std::string> argv, std::string in = "")
{
    RunSpec s;
    s.argv = std::move(argv);
    s.in = std::move(in);
    return s;
}

/* What iconv itself makes of a text; empty on failure. */
inline std::string iconv_of(const char *from, const char *to, const std::string &in)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return "";
    std::string src = in, out(4 * in.size() + 16, '\0');
    char *ip = &src[0], *op = &out[0];
    size_t il = src.size(), ol = out.size();
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1))
        return "";
    out.resize(out.size() - ol);
    return out;
}

/* Run formwright (argv[0] is its name) with in and out as its standard
 * input and output and wait for its end: the exit status, or -1 when it
 * had not ended within `seconds` (it is killed then). */
inline int fw_status_on(const std::vector<std::string> &argv, int in, int out,
                        int seconds = 20)
{
    std::string prog = program_path("formwright");
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        dup2(in, 0);
        dup2(out, 1);
        signal(SIGPIPE, SIG_DFL);
        std::vector<char *> av;
        for (const std::string &a : argv)
            av.push_back(const_cast<char *>(a.c_str()));
        av.push_back(nullptr);
        execv(prog.c_str(), av.data());
        _exit(127);
    }
    int st = 0;
    for (int waited = 0;; waited += 10) {
        pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid)
            break;
        if ((r < 0 && errno != EINTR) || waited >= seconds * 1000) {
            kill(pid, SIGKILL);
            waitpid(pid, &st, 0);
            return -1;
        }
        poll(nullptr, 0, 10);
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

/* Read a descriptor to its end. */
inline std::string fw_drain(int fd)
{
    std::string got;
    char b[65536];
    ssize_t n;
    while ((n = read(fd, b, sizeof b)) > 0)
        got.append(b, static_cast<size_t>(n));
    return got;
}

#endif
