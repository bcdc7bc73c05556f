/*
 * Device mode end to end: the daemon behind its link and a printer on
 * loopback.  These touch no shared fixture file (login records, console,
 * mail program), so they run beside the other agent tests.
 */
#include "wftest.h"

#include <atomic>
#include <chrono>
#include <dirent.h>
#include <thread>

#include "agent.h"
#include "peers/netns.h"
#include "peers/printer.h"
#include "wfnet.h"

namespace {

// Starts the agent in device mode against a loopback address and follows the link from its
// creation to its removal by SIGTERM. One test keeps the agent in the foreground as a direct
// child; the other lets it go into the background, finds it through /proc and passes data both
// ways between the device and a scripted printer. The fixture resets the settings, the user ids
// and the debug flag before each test, since these are globals of the test process.
class WirefeedDaemon : public ::testing::Test {
protected:
    void SetUp() override
    {
        wf_reset_settings();
        init_uids();
        debug = 0;
    }
};

TEST_F(WirefeedDaemon, DeviceModeWithDiagnosticsStaysInTheForeground)
{
    QEL_IN_PRIVATE_NETNS();
    std::string link = fixture_path("/dev/wf_lp8");
    unlink(link.c_str());
    Agent a({"-x", "-d", "wf_lp8", PRINTER}, false, "fg");
    struct stat st;
    EXPECT_TRUE(wait_for([&] { return lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode); }, 8000));
    /* The link comes before the IR attempt and its trace: wait for both. */
    EXPECT_TRUE(wait_for([&] { return read_file(a.err_path).find("data_sd = ") != std::string::npos; }, 8000));
    EXPECT_TRUE(a.running());
    // SIGTERM counts as an orderly end here: the status is 0 and the link is gone afterwards.
    kill(a.pid, SIGTERM);
    EXPECT_EQ(a.wait(), 0);
    EXPECT_NE(lstat(link.c_str(), &st), 0);
    EXPECT_EQ(a.err().rfind("Host = 127.0.0.2\n", 0), 0u) << a.err();
    // This test starts no printer, so both descriptors are traced as -1.
    EXPECT_NE(a.err().find("ir_sd = -1\ndata_sd = -1\n"), std::string::npos) << a.err();
}

/* The process that holds a descriptor on this path. */
pid_t holder_of(const std::string &target)
{
    pid_t found = -1;
    DIR *d = opendir("/proc");
    while (dirent *e = d ? readdir(d) : nullptr) {
        // Names in /proc that are not numbers give 0 and are skipped, as is the test process
        // itself.
        pid_t pid = atoi(e->d_name);
        if (pid <= 0 || pid == getpid())
            continue;
        std::string fddir = std::string("/proc/") + e->d_name + "/fd";
        DIR *f = opendir(fddir.c_str());
        while (dirent *fe = f ? readdir(f) : nullptr) {
            char buf[256];
            ssize_t n = readlink((fddir + "/" + fe->d_name).c_str(), buf, sizeof buf - 1);
            // readlink adds no final zero, so the string is built from the returned length.
            if (n > 0 && std::string(buf, static_cast<size_t>(n)) == target)
                found = pid;
        }
        if (f)
            closedir(f);
    }
    if (d)
        closedir(d);
    return found;
}

TEST_F(WirefeedDaemon, DeviceModeServesThePrinterBehindALink)
{
    QEL_IN_PRIVATE_NETNS();
    PeerLog got;
    std::atomic<int> phase{0};
    PeerListener printer(PRINTER, 9100, [&](int fd, int i) {
        if (i == 0) {
            got.put(i, peer_read_n(fd, 5));
            peer_send(fd, "READY\r\n\x04");
            wait_for([&] { return phase.load() == 1; });
            peer_reset(fd);
            return;
        }
        got.put(i, peer_read_n(fd, 6));
        phase = 2;
        wait_for([&] { return phase.load() == 3; });
        close(fd);
    });
    std::string link = fixture_path("/dev/wf_lp9");
    unlink(link.c_str());
    std::string logpath = work_dir() + "/wirefeed-device.log";
    unlink(logpath.c_str());
    RunResult r = run_program(spec({"wirefeed", "-d", "wf_lp9", "-l", logpath, PRINTER}));
    EXPECT_EQ(r.status, 0) << "the first process ends once the link is made";
    EXPECT_EQ(r.out + r.err, "");
    char target[256] = {};
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
    pid_t daemon = holder_of(target);
    ASSERT_GT(daemon, 0);

    int dev = open(link.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(dev, 0);
    ASSERT_EQ(write(dev, "first", 5), 5);
    pollfd p{dev, POLLIN, 0};
    std::string answer;
    while (answer.size() < 8 && poll(&p, 1, 5000) > 0) {
        char buf[64];
        ssize_t n = read(dev, buf, sizeof buf);
        if (n <= 0)
            break;
        answer.append(buf, static_cast<size_t>(n));
    }
    EXPECT_EQ(answer, "READY\r\n\x04") << "the answer comes back unchanged";
    phase = 1;  /* the printer resets; the daemon survives and reconnects */
    std::string lost = notice("printer", "Connection to printer was lost.\n");
    /* "second" goes out once the daemon has seen the reset */
    auto lost_seen = [&] { return no_time(read_file(logpath)).find(lost) != std::string::npos; };
    EXPECT_TRUE(wait_for(lost_seen, 20000));
    ASSERT_EQ(write(dev, "second", 6), 6);
    EXPECT_TRUE(wait_for([&] { return phase.load() == 2; }));
    close(dev);
    auto conns = got.get();
    ASSERT_EQ(conns.size(), 2u);
    EXPECT_EQ(conns[0], "first");
    EXPECT_EQ(conns[1], "second");

    kill(daemon, SIGTERM);
    EXPECT_TRUE(wait_for([&] { return kill(daemon, 0) != 0; }));
    struct stat st;
    EXPECT_NE(lstat(link.c_str(), &st), 0) << "SIGTERM removes the link";
    phase = 3;
    std::string log = no_time(read_file(logpath));
    EXPECT_NE(log.find("Printer responses:\nREADY^M\n^D\n"), std::string::npos) << log;
    EXPECT_NE(log.find(lost), std::string::npos) << log;
}

/* A device daemon started as the spooler would: the link and the
 * daemon's process, once the first process has ended. */
struct DeviceDaemon {
    std::string link;
    pid_t pid = -1;

    explicit DeviceDaemon(const std::string &name)
    {
        link = fixture_path("/dev/" + name);
        unlink(link.c_str());
        /* what the agent frees stays its own under the address sanitizer */
        RunSpec s = spec({"wirefeed", "-d", name, PRINTER});
        s.env = {"ASAN_OPTIONS=quarantine_size_mb=16"};
        RunResult r = run_program(s);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        char target[256] = {};
        if (readlink(link.c_str(), target, sizeof target - 1) > 0)
            pid = holder_of(target);
    }
    /* A program on the device that has written these bytes; -1 when it could not. */
    int writer(const std::string &bytes)
    {
        int fd = open(link.c_str(), O_RDWR | O_NOCTTY);
        if (fd >= 0 && write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            close(fd);
            fd = -1;
        }
        return fd;
    }
    ~DeviceDaemon()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            wait_for([&] { return kill(pid, 0) != 0; });
        }
    }
};

/* The largest the process grew to, in kB, or -1. */
long peak_kb(pid_t pid) { return proc_status(pid, "VmHWM:"); }

/* A program on the device that reads its answers 4 KiB at a time, a
 * millisecond apart: it gets every byte the printer sent, in order; once
 * it lets go of the device the printer is no longer held back. */
TEST_F(WirefeedDaemon, SlowReaderOnTheDeviceGetsEveryPrinterByte)
{
    QEL_IN_PRIVATE_NETNS();
    const std::string answer = job_bytes(1 << 20);
    AnsweringPrinter printer(PRINTER, 9100, 2, answer + job_bytes(4 << 20));
    ASSERT_TRUE(printer.listener.ok());
    DeviceDaemon d("wf_lp7");
    ASSERT_GT(d.pid, 0);
    int dev = d.writer("go");
    ASSERT_GE(dev, 0);
    std::string got;
    char buf[4096];
    pollfd p{dev, POLLIN, 0};
    while (got.size() < answer.size() && poll(&p, 1, 10000) > 0) {
        ssize_t n = read(dev, buf, std::min(sizeof buf, answer.size() - got.size()));
        if (n <= 0)
            break;
        got.append(buf, static_cast<size_t>(n));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(got.size(), answer.size());
    EXPECT_TRUE(got == answer) << "every byte, in order";
    close(dev);
    EXPECT_TRUE(wait_for([&] { return printer.sent.load(); }, 30000)) << "the device nobody holds drops the rest";
}

/* A program keeps the device open and reads nothing while the printer
 * streams 64 MB of answers: the printer is held back, and the daemon
 * stays small. */
TEST_F(WirefeedDaemon, DeviceHeldOpenAndUnreadHoldsThePrinterBack)
{
    QEL_IN_PRIVATE_NETNS();
    AnsweringPrinter printer(PRINTER, 9100, 3, job_bytes(64 << 20));
    ASSERT_TRUE(printer.listener.ok());
    DeviceDaemon d("wf_lp5");
    ASSERT_GT(d.pid, 0);
    int dev = d.writer("job");
    ASSERT_GE(dev, 0);
    /* a daemon taking all it is sent would hold it in well under this time */
    auto grown = [&] { return printer.sent.load() || peak_kb(d.pid) >= peak_limit_kb; };
    EXPECT_FALSE(wait_for(grown, 8000)) << "kB: " << peak_kb(d.pid);
    EXPECT_FALSE(printer.sent.load()) << "the printer is held back";
    long peak = peak_kb(d.pid);
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, peak_limit_kb) << "kB, while 64 MB of answers wait";
    close(dev);
}

/* A device no program has open: a printer that streams answers is not
 * held back, and the daemon stays small. */
TEST_F(WirefeedDaemon, DeviceNobodyHasOpenDoesNotHoldThePrinterBack)
{
    QEL_IN_PRIVATE_NETNS();
    AnsweringPrinter printer(PRINTER, 9100, 3, job_bytes(64 << 20));
    ASSERT_TRUE(printer.listener.ok());
    DeviceDaemon d("wf_lp6");
    ASSERT_GT(d.pid, 0);
    int dev = d.writer("job");
    ASSERT_GE(dev, 0);
    close(dev);
    EXPECT_TRUE(wait_for([&] { return printer.sent.load(); }, 30000));
    long peak = peak_kb(d.pid);
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, peak_limit_kb) << "kB, after 64 MB of answers";
}

} // namespace
