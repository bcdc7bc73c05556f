/* Small helpers shared by the formatter tests. */
#ifndef TESTS_FORMATTER_FWTEST_H
#define TESTS_FORMATTER_FWTEST_H

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <iconv.h>
#include <linux/capability.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "common/common.h"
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

/* Start formwright (argv[0] is its name) with in and out as its standard
 * input and output, and err as its standard error unless it is -1; a
 * file it writes can't grow past max_file bytes when that is not -1.  Its
 * pid, or -1. */
inline pid_t fw_spawn(const std::vector<std::string> &argv, int in, int out, int err = -1,
                      long max_file = -1)
{
    std::string prog = program_path("formwright");
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in, 0);
        dup2(out, 1);
        if (err >= 0)
            dup2(err, 2);
        signal(SIGPIPE, SIG_DFL);
        if (max_file >= 0) {
            struct rlimit lim = {static_cast<rlim_t>(max_file), static_cast<rlim_t>(max_file)};
            setrlimit(RLIMIT_FSIZE, &lim);
        }
        std::vector<char *> av;
        for (const std::string &a : argv)
            av.push_back(const_cast<char *>(a.c_str()));
        av.push_back(nullptr);
        execv(prog.c_str(), av.data());
        _exit(127);
    }
    return pid;
}

/* fw_spawn, then wait for its end: the exit status, or -1 when it had not
 * ended within `seconds` (it is killed then). */
inline int fw_status_on(const std::vector<std::string> &argv, int in, int out,
                        int seconds = 20, int err = -1, long max_file = -1)
{
    pid_t pid = fw_spawn(argv, in, out, err, max_file);
    if (pid < 0)
        return -1;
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

/* Read a descriptor to its end, in the small reads of a slow reader. */
inline std::string fw_drain(int fd)
{
    std::string got;
    char b[1500];
    ssize_t n;
    while ((n = read(fd, b, sizeof b)) > 0)
        got.append(b, static_cast<size_t>(n));
    return got;
}

/* The size a raised pipe gets on this system. */
inline int fw_raised_pipe_size()
{
    long max = strtol(read_file("/proc/sys/fs/pipe-max-size").c_str(), nullptr, 10);
    return static_cast<int>(max < PIPE_RAISE_SIZE ? max : PIPE_RAISE_SIZE);
}

/* Give up the capabilities that exempt root from the pipe limit, in the
 * bounding set too, so that no program run from here gets them back. */
inline bool fw_drop_pipe_exemption()
{
    const int caps[] = {CAP_SYS_RESOURCE, CAP_SYS_ADMIN};
    for (int cap : caps)
        if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0)
            return false;
    __user_cap_header_struct head = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &head, data) != 0)
        return false;
    for (int cap : caps) {
        unsigned bit = 1u << (cap % 32);
        data[cap / 32].effective &= ~bit;
        data[cap / 32].permitted &= ~bit;
        data[cap / 32].inheritable &= ~bit;
    }
    return syscall(SYS_capset, &head, data) == 0;
}

/*
 * Spend a pipe allowance of the process's own and raise pipes until it is
 * gone: from then on the kernel refuses to raise a pipe of the process or
 * of a program it runs.  The kernel counts pipe memory by the real user,
 * so the real id becomes one nobody else runs as; the effective id stays
 * root, which still reaches the build wherever it is, even in a folder
 * only root may enter, and only the capabilities that lift the limit are
 * given up (needs root).  0, or 10 when that can't be done, 11 when no
 * pipe can be made, 12 when the kernel never refused.  The pipes stay open
 * until the process ends.
 */
inline int fw_spend_pipe_allowance()
{
    uid_t uid = 2000000000u + static_cast<uid_t>(getpid() % 100000);
    if (setresuid(uid, 0, 0) != 0 || !fw_drop_pipe_exemption())
        return 10;
    for (int k = 0; k < 4096; k++) {
        int p[2];
        if (pipe2(p, O_CLOEXEC) != 0)
            return 11;
        close(p[1]);
        if (pipe_raise_size(p[0]) != 0)
            return 0;
    }
    return 12;
}

#endif
