/* The job copy under short writes and interrupted system calls. */
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "formatter/formatter.h"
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

/* Interrupt the thread once while it sleeps in nr, then wait until it
 * sleeps again in a retry.  A call that gave up ends the waiting. */
void interrupt_once(pthread_t thread, pid_t tid, long nr)
{
    while (!call_done && !blocked_in(tid, nr))
        sched_yield();
    if (call_done)
        return;
    pthread_kill(thread, SIGUSR1);
    while (!call_done && interrupts == 0)
        sched_yield();
    while (!call_done && !blocked_in(tid, -1))
        sched_yield();
}

std::string pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++)
        s[i] = static_cast<char>(i * 31 + i / 509);
    return s;
}

/* Read a descriptor to its end. */
std::string drain(int fd)
{
    std::string got;
    char b[1500];
    ssize_t n;
    while ((n = read(fd, b, sizeof b)) > 0)
        got.append(b, static_cast<size_t>(n));
    return got;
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
    std::thread reader([&] { got = drain(p[0]); });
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
    std::thread helper([&] {
        interrupt_once(self, tid, SYS_write);
        got = drain(p[0]);
    });
    EXPECT_EQ(fw_write_all(p[1], data.data(), data.size()), 0);
    call_done = true;
    close(p[1]);
    helper.join();
    close(p[0]);
    EXPECT_EQ(interrupts, 1);
    EXPECT_TRUE(got == fill + data);
}

TEST(JobCopy, InterruptedReadAndSpliceAreRetried)
{
    if (!syscall_file_readable())
        GTEST_SKIP() << "no /proc/<tid>/syscall";
    const std::string data = pattern(200000);
    /* an appending file refuses splice, so the read loop serves it */
    std::string path = work_dir() + "/jobcopy_interrupted.out";
    struct {
        const char *name;
        bool to_pipe;
        long waits_in;
    } rows[] = {{"read loop", false, SYS_read}, {"splice", true, SYS_splice}};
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
            reader = std::thread([&] { got = drain(out[0]); });
        pthread_t self = pthread_self();
        pid_t tid = gettid();
        std::thread feeder([&] {
            interrupt_once(self, tid, r.waits_in);
            fw_write_all(in[1], data.data(), data.size());
            close(in[1]);
        });
        EXPECT_EQ(fw_copy_fd(in[0], outfd), FW_COPY_OK) << r.name;
        call_done = true;
        close(in[0]);
        close(outfd);
        feeder.join();
        if (r.to_pipe) {
            reader.join();
            close(out[0]);
        } else {
            got = read_file(path);
        }
        EXPECT_EQ(interrupts, 1) << r.name;
        EXPECT_TRUE(got == data) << r.name;
    }
}
