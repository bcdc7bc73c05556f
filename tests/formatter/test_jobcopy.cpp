/* The job copy under short writes, interrupted system calls, raised and
 * unraised pipes, files and sockets. */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "common/common.h"
#include "formatter/formatter.h"
#include "fwtest.h"
#include "support/run.h"

namespace {

std::atomic<int> interrupts{0};
std::atomic<bool> call_done{false}; /* the call under test has returned */

void count_interrupt(int) { interrupts++; }

/* SIGUSR1 with a handler and without SA_RESTART: a blocked call fails
 * with EINTR, as under any handler a program may install. */
struct InterruptHandler {
    struct sigaction old;
    InterruptHandler()
    {
        struct sigaction sa = {};
        sa.sa_handler = count_interrupt;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGUSR1, &sa, &old);
        signal(SIGPIPE, SIG_IGN);
        interrupts = 0;
        call_done = false;
    }
    ~InterruptHandler()
    {
        sigaction(SIGUSR1, &old, nullptr);
        signal(SIGPIPE, SIG_DFL);
    }
};

/* Whether the thread is asleep in the system call nr (any call: -1). */
bool blocked_in(pid_t tid, long nr)
{
    std::string s = read_file("/proc/self/task/" + std::to_string(tid) + "/syscall");
    if (s.empty() || s.compare(0, 7, "running") == 0)
        return false;
    return nr < 0 || strtol(s.c_str(), nullptr, 10) == nr;
}

bool syscall_file_readable()
{
    return !read_file("/proc/self/task/" + std::to_string(gettid()) + "/syscall").empty();
}

/* How long the helpers wait to see the thread where they want it. */
const int seen_within_seconds = 20;

/* Interrupt the thread once while it sleeps in nr, then wait until it
 * sleeps again in a retry.  A call that gave up ends the waiting; a call
 * never seen asleep in nr in time is not interrupted at all: false. */
bool interrupt_once(pthread_t thread, pid_t tid, long nr)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seen_within_seconds);
    auto wait_until = [&](auto seen) {
        while (!call_done && !seen()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            sched_yield();
        }
        return true;
    };
    if (!wait_until([&] { return blocked_in(tid, nr); }))
        return false;
    if (call_done)
        return true;
    pthread_kill(thread, SIGUSR1);
    return wait_until([] { return interrupts != 0; }) &&
           wait_until([&] { return blocked_in(tid, -1); });
}

/* Ends the test process with a message when the call under test has not
 * returned in time, so a copy that blocks fails by itself. */
struct CallDeadline {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread watcher;
    CallDeadline(const char *what, int seconds)
        : watcher([this, what, seconds] {
              std::unique_lock<std::mutex> lock(m);
              if (!cv.wait_for(lock, std::chrono::seconds(seconds), [this] { return done; })) {
                  fprintf(stderr, "%s did not return within %d s\n", what, seconds);
                  _exit(1);
              }
          })
    {
    }
    ~CallDeadline()
    {
        {
            std::lock_guard<std::mutex> lock(m);
            done = true;
        }
        cv.notify_all();
        watcher.join();
    }
};

std::string pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++)
        s[i] = static_cast<char>(i * 31 + i / 509);
    return s;
}

} // namespace

TEST(JobCopy, ShortWritesAreFinished)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    /* one page of room and no waiting: every write is cut short */
    fcntl(p[1], F_SETPIPE_SZ, 4096);
    fcntl(p[1], F_SETFL, O_NONBLOCK);
    std::string data = pattern(1 << 20), got;
    std::thread reader([&] { got = fw_drain(p[0]); });
    EXPECT_EQ(fw_write_all(p[1], data.data(), data.size()), 0);
    close(p[1]);
    reader.join();
    close(p[0]);
    EXPECT_TRUE(got == data);
}

TEST(JobCopy, InterruptedWriteIsRetried)
{
    if (!syscall_file_readable())
        GTEST_SKIP() << "no /proc/<tid>/syscall";
    InterruptHandler h;
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    fcntl(p[1], F_SETPIPE_SZ, 4096);
    /* fill the pipe, so the write sleeps before it has moved a byte */
    fcntl(p[1], F_SETFL, O_NONBLOCK);
    std::string fill;
    for (std::string page = pattern(4096); write(p[1], page.data(), page.size()) > 0;)
        fill += page;
    fcntl(p[1], F_SETFL, 0);
    std::string data = pattern(100000), got;
    pthread_t self = pthread_self();
    pid_t tid = gettid();
    bool seen = false;
    std::thread helper([&] {
        seen = interrupt_once(self, tid, SYS_write);
        got = fw_drain(p[0]);
    });
    {
        CallDeadline limit("fw_write_all", 2 * seen_within_seconds);
        EXPECT_EQ(fw_write_all(p[1], data.data(), data.size()), 0);
        call_done = true;
    }
    close(p[1]);
    helper.join();
    close(p[0]);
    EXPECT_TRUE(seen) << "the write was never seen waiting";
    EXPECT_EQ(interrupts, 1);
    EXPECT_TRUE(got == fill + data);
}

TEST(JobCopy, InterruptedReadAndSpliceAreRetried)
{
    if (!syscall_file_readable())
        GTEST_SKIP() << "no /proc/<tid>/syscall";
    const std::string data = pattern(200000);
    /* an appending file refuses splice, so the read loop serves it; the
     * splice between pipes waits in poll */
    std::string path = work_dir() + "/jobcopy_interrupted.out";
#ifdef SYS_poll
    const long poll_call = SYS_poll;
#else
    const long poll_call = SYS_ppoll;
#endif
    struct {
        const char *name;
        bool to_pipe;
        long waits_in;
    } rows[] = {{"read loop", false, SYS_read}, {"splice", true, poll_call}};
    for (auto &r : rows) {
        InterruptHandler h;
        int in[2], out[2] = {-1, -1};
        ASSERT_EQ(pipe(in), 0);
        int outfd;
        if (r.to_pipe) {
            ASSERT_EQ(pipe(out), 0);
            outfd = out[1];
        } else {
            write_file(path, "");
            outfd = open(path.c_str(), O_WRONLY | O_APPEND);
            ASSERT_GE(outfd, 0);
        }
        std::string got;
        std::thread reader;
        if (r.to_pipe)
            reader = std::thread([&] { got = fw_drain(out[0]); });
        pthread_t self = pthread_self();
        pid_t tid = gettid();
        bool seen = false;
        /* the bytes come whether or not the copy was seen waiting for them */
        std::thread feeder([&] {
            seen = interrupt_once(self, tid, r.waits_in);
            fw_write_all(in[1], data.data(), data.size());
            close(in[1]);
        });
        {
            CallDeadline limit("fw_copy_fd", 2 * seen_within_seconds);
            EXPECT_EQ(fw_copy_fd(in[0], outfd), FW_COPY_OK) << r.name;
            call_done = true;
        }
        close(in[0]);
        close(outfd);
        feeder.join();
        if (r.to_pipe) {
            reader.join();
            close(out[0]);
        } else {
            got = read_file(path);
        }
        EXPECT_TRUE(seen) << r.name << ": the copy was never seen waiting for its input";
        EXPECT_EQ(interrupts, 1) << r.name;
        EXPECT_TRUE(got == data) << r.name;
    }
}

namespace {

enum Kind { PIPE, FILE_, SOCKET };

/* Both ends of one side of a copy: what the copy uses and what the test
 * feeds or drains; a file has the copy's end only. */
struct Side {
    int fd = -1;
    int peer = -1;
    std::string path;
};

Side make_side(Kind k, bool input, const std::string &path, const std::string &data)
{
    Side s;
    int p[2];
    if (k == PIPE) {
        if (pipe(p) != 0)
            return s;
        s.fd = input ? p[0] : p[1];
        s.peer = input ? p[1] : p[0];
    } else if (k == SOCKET) {
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, p) != 0)
            return s;
        s.fd = p[0];
        s.peer = p[1];
    } else {
        s.path = path;
        write_file(path, input ? data : "");
        s.fd = open(path.c_str(), input ? O_RDONLY : O_WRONLY);
    }
    return s;
}

/* Copy data from a side of kind in to a side of kind out with fw_copy_fd,
 * fed and drained by threads; what arrived, and the pipe sizes the copy
 * left (-1 for no pipe). */
struct CopyOutcome {
    fw_copy_status status = FW_COPY_READ_ERROR;
    std::string got;
    int in_size = -1, out_size = -1;
};

CopyOutcome copy_between(Kind in, Kind out, const std::string &data, const std::string &tag)
{
    CopyOutcome o;
    Side i = make_side(in, true, work_dir() + "/jobcopy_" + tag + ".in", data);
    Side w = make_side(out, false, work_dir() + "/jobcopy_" + tag + ".out", "");
    if (i.fd < 0 || w.fd < 0)
        return o;
    std::thread feeder, reader;
    if (i.peer >= 0)
        feeder = std::thread([&] {
            fw_write_all(i.peer, data.data(), data.size());
            close(i.peer);
        });
    if (w.peer >= 0)
        reader = std::thread([&] { o.got = fw_drain(w.peer); });
    o.status = fw_copy_fd(i.fd, w.fd);
    o.in_size = fcntl(i.fd, F_GETPIPE_SZ);
    o.out_size = fcntl(w.fd, F_GETPIPE_SZ);
    close(i.fd);
    close(w.fd);
    if (feeder.joinable())
        feeder.join();
    if (reader.joinable()) {
        reader.join();
        close(w.peer);
    } else {
        o.got = read_file(w.path);
    }
    return o;
}

} // namespace

TEST(JobCopy, EveryPairOfPipeFileAndSocketCopiesTheSameBytes)
{
    signal(SIGPIPE, SIG_IGN);
    /* more than a raised pipe holds, ending inside a page */
    const std::string data = pattern((3 << 20) + 12345);
    const int raised = fw_raised_pipe_size();
    struct {
        const char *name;
        Kind in, out;
    } rows[] = {
        {"pipe_pipe", PIPE, PIPE},     {"pipe_file", PIPE, FILE_},
        {"file_pipe", FILE_, PIPE},    {"pipe_socket", PIPE, SOCKET},
        {"socket_pipe", SOCKET, PIPE}, {"socket_file", SOCKET, FILE_},
        {"file_file", FILE_, FILE_},
    };
    for (auto &r : rows) {
        CopyOutcome o = copy_between(r.in, r.out, data, r.name);
        EXPECT_EQ(o.status, FW_COPY_OK) << r.name;
        EXPECT_EQ(o.got.size(), data.size()) << r.name;
        EXPECT_TRUE(o.got == data) << r.name;
        /* each pipe was raised; the other kinds have no size to raise */
        EXPECT_EQ(o.in_size, r.in == PIPE ? raised : -1) << r.name;
        EXPECT_EQ(o.out_size, r.out == PIPE ? raised : -1) << r.name;
    }
    signal(SIGPIPE, SIG_DFL);
}

TEST(JobCopy, PipesTheKernelWontRaiseCopyAsBefore)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to take a pipe allowance of its own";
    const std::string data = pattern((1 << 20) + 777);
    /* The child spends a pipe allowance of its own: from then on the
     * kernel refuses to raise a pipe.  The exit status tells what went
     * wrong. */
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (int spent = fw_spend_pipe_allowance())
            _exit(spent);
        CopyOutcome o = copy_between(PIPE, PIPE, data, "refused");
        if (o.status != FW_COPY_OK)
            _exit(13);
        if (o.got != data)
            _exit(14);
        if (o.in_size >= fw_raised_pipe_size() || o.out_size >= fw_raised_pipe_size())
            _exit(15);
        _exit(0);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0) << "10 no own allowance, 11 no pipe, 12 never refused, "
                                     "13 copy failed, 14 other bytes, 15 pipe raised";
}
