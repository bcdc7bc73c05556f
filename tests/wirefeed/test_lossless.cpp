/*
 * The agent against printers that let go of a job halfway, hold bytes
 * back, or keep it waiting elsewhere: every job byte reaches the printer
 * once and in order, or the job ends with the lost-connection notice and
 * 255; nothing spins; the end after the input holds wherever the agent
 * waits.
 */
#include "wftest.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <signal.h>
#include <sys/wait.h>
#include <thread>

#include "agent.h"
#include "peers/netns.h"
#include "peers/printer.h"
#include "wfnet.h"

namespace {

using namespace std::chrono_literals;

const std::string lost_notice = notice("printer", "Connection to printer was lost.\n");
constexpr size_t MiB = 1 << 20;

/* The lost-connection notice among the agent's diagnostics (-x). */
std::string notice_among(const std::string &err)
{
    size_t from = err.find("Message from printer"), to = err.find("was lost.\n");
    if (from < to && to != std::string::npos)
        return err.substr(from, to + 10 - from);
    return err.size() > 400 ? "..." + err.substr(err.size() - 400) : err;
}

/* A job of n bytes no stretch of which comes twice, so that a piece of
 * it tells where it stood. */
std::string unique_job(size_t n)
{
    std::string s(n, '\0');
    uint64_t x = 0x9e3779b97f4a7c15ull;
    for (size_t i = 0; i < n; i++) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        s[i] = static_cast<char>(x >> 24);
    }
    return s;
}

/* What the connections carried after their headers, one after another;
 * false when a connection did not begin with the header. */
bool job_pieces(const std::vector<std::string> &conns, const std::string &head, std::vector<std::string> &pieces)
{
    pieces.clear();
    for (auto &c : conns) {
        if (c.compare(0, head.size(), head) != 0)
            return false;
        pieces.push_back(c.substr(head.size()));
    }
    return true;
}

/* Is each piece a stretch of the job after the one before it? */
bool in_order(const std::vector<std::string> &pieces, const std::string &job)
{
    size_t from = 0;
    for (auto &p : pieces) {
        if (p.empty())
            continue;
        size_t at = job.find(p.substr(0, 64), from);
        if (at == std::string::npos || job.compare(at, p.size(), p) != 0)
            return false;
        from = at + p.size();
    }
    return true;
}

/* The job's bytes as the printer got them: all of them; or when the job
 * ended with the notice and 255, stretches of it in order, each
 * connection's bytes one stretch: a prefix, or with a gap where the rest
 * went to a new connection before the old one's loss was known. */
void expect_once_in_order(int status, const std::string &err, const std::vector<std::string> &conns,
                          const std::string &head, const std::string &job, const char *name)
{
    std::vector<std::string> pieces;
    ASSERT_TRUE(job_pieces(conns, head, pieces)) << name << ": a header on every connection";
    std::string got;
    for (auto &p : pieces)
        got += p;
    if (status == 0) {
        EXPECT_EQ(got.size(), job.size()) << name << " over " << conns.size() << " connections";
        EXPECT_TRUE(got == job) << name << ": every byte once and in order";
    } else {
        EXPECT_EQ(status, 255) << name;
        EXPECT_EQ(no_time(err), lost_notice) << name;
        EXPECT_LE(got.size(), job.size()) << name;
        EXPECT_TRUE(job.compare(0, got.size(), got) == 0 || in_order(pieces, job))
            << name << ": no byte twice, none out of order";
    }
}

/* A printer of the table: what its connections got, and the agent's
 * diagnostics, by which it waits for the agent to have seen its end. */
struct LetGoPrinter {
    PeerLog got;
    std::string agent_err;
    int port = 9100;
    std::atomic<bool> go_on{false}; /* the input goes on before the agent saw an end */
    std::atomic<bool> keep_input{false}; /* its end waits until this is cleared */
    /* the agent has said "Printer closed" n times (waiting at most ms) */
    bool end_seen(int n, int ms = 20000) { return agent_said(agent_err, "Printer closed\n", n, ms); }
};

/* How a printer serves its i-th connection. */
using Serve = std::function<void(int fd, int i, LetGoPrinter &p)>;

/* How a printer lets go of the job. */
struct LetGo {
    const char *name;
    int port;
    size_t job;
    Serve serve;
    int status;   /* 0 with the whole job, or 255 with the notice */
    size_t pause; /* the input stops here until the agent saw the first end, or the
                   * printer lets it go on; 0: no stop */
    int rcvbuf = 0; /* its receive buffer; 0: the system's, which grows */
    int secs = 120; /* the agent must end within this */
};

/* Reads n bytes, then stops taking packets for a while: the bytes the
 * agent puts on their way meanwhile never arrive. */
void read_then_drop(int fd, int i, LetGoPrinter &p, size_t n)
{
    p.got.put(i, peer_read_n(fd, n));
    EXPECT_TRUE(peer_drop_to_port(p.port, true));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    p.got.put(i, peer_read_queued(fd));
}

/* Takes packets again once the agent has seen the i-th connection's end. */
void take_again_after_end(int i, LetGoPrinter &p)
{
    EXPECT_TRUE(p.end_seen(i + 1));
    EXPECT_TRUE(peer_drop_to_port(p.port, false));
}

/* Reads n bytes, stops taking packets, reads its queue and closes: it read
 * all it took, and what the agent had on its way it refuses. */
void read_then_drop_and_close(int fd, int i, LetGoPrinter &p, size_t n)
{
    read_then_drop(fd, i, p, n);
    close(fd);
    take_again_after_end(i, p);
}

/* The printer that stops reading, half-closes and closes on its queue
 * once the agent has seen its end. */
void read_then_stop_and_end(int fd, int i, LetGoPrinter &p, size_t n, const std::string &answer, bool reset)
{
    p.got.put(i, peer_stop_reading_and_end(fd, n, answer, [&] { EXPECT_TRUE(p.end_seen(i + 1)); }, reset));
}

/* The printer that reads n bytes, waits for the agent to have seen the end
 * of its input, then answers, half-closes and closes on its unread queue.
 * Its kernel may not take the whole job: then the input cannot end, and
 * after a while it ends all the same. */
void read_then_end_after_eof(int fd, int i, LetGoPrinter &p, size_t n)
{
    p.got.put(i, peer_read_n(fd, n));
    agent_said(p.agent_err, "Got eof\n");
    peer_send(fd, "READY\r\n");
    shutdown(fd, SHUT_WR);
    std::this_thread::sleep_for(500ms);
    close(fd);
}

/* Reads n bytes, waits for `unread` more to lie in its queue, half-closes,
 * and closes on them once the agent has seen its end: a reset. */
void read_then_end_on_unread(int fd, int i, LetGoPrinter &p, size_t n, size_t unread)
{
    p.got.put(i, peer_read_n(fd, n));
    wait_for([&] { return peer_queued(fd) >= static_cast<int>(unread); });
    shutdown(fd, SHUT_WR);
    EXPECT_TRUE(p.end_seen(i + 1));
    close(fd);
}

void read_to_end(int fd, int i, PeerLog &got)
{
    got.put(i, peer_read_all(fd));
    close(fd);
}

void read_to_end(int fd, int i, LetGoPrinter &p) { read_to_end(fd, i, p.got); }

/* The first n connections served by script, the rest read to the end. */
Serve then_to_end(int n, Serve script)
{
    return [n, script](int fd, int i, LetGoPrinter &p) {
        if (i < n)
            script(fd, i, p);
        else
            read_to_end(fd, i, p);
    };
}

/* A printer that shrinks its receive buffer to size 50 ms after the
 * accept and reads the whole job. */
Serve shrink_then_read(int size)
{
    return [size](int fd, int i, LetGoPrinter &p) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        read_to_end(fd, i, p);
    };
}

/* Each printer against one agent, whose job must end as the row says. */
void run_let_go(const std::vector<LetGo> &cases)
{
    int row = 0;
    for (auto &c : cases) {
        std::string tag = "letgo-" + std::to_string(getpid()) + "-" + std::to_string(row++);
        LetGoPrinter p;
        p.port = c.port;
        p.agent_err = work_dir() + "/wirefeed-" + tag + ".err";
        PeerListener printer(PRINTER, c.port, [&](int fd, int i) { c.serve(fd, i, p); }, c.rcvbuf);
        ASSERT_TRUE(printer.ok()) << c.name;
        std::string job = unique_job(c.job);
        Agent a({"-x", "-r", PRINTER}, false, tag);
        std::thread feed([&] {
            a.send(job.substr(0, c.pause));
            if (c.pause) {
                EXPECT_TRUE(wait_for([&] { return p.go_on.load() || p.end_seen(1, 0); }, 20000)) << c.name;
            }
            a.send(job.substr(c.pause));
            wait_for([&] { return !p.keep_input.load(); }, 20000);
            a.close_input();
        });
        int status = a.wait(c.secs);
        if (status < 0)
            kill(a.pid, SIGKILL);  /* its input is then taken no more */
        feed.join();
        printer.stop();
        std::string head = c.port == 9400 ? header("1", default_fields) : "";
        expect_once_in_order(status, notice_among(a.err()), p.got.get(), head, job, c.name);
        EXPECT_EQ(status, c.status) << c.name;
        if (!::testing::Test::HasFailure()) {
            unlink(a.err_path.c_str());
            unlink(a.out_path.c_str());
        }
    }
}

TEST_F(WirefeedTest, PrinterLettingGoMidJobGetsEveryByteOnceOrTheJobEnds255)
{
    QEL_IN_PRIVATE_NETNS();
    run_let_go({
        {"closes mid-job three times", 9100, 8 * MiB, then_to_end(3, [](int fd, int i, LetGoPrinter &p) {
             read_then_drop_and_close(fd, i, p, (i + 1) * MiB / 2 + 1000);
         }), 0, 0},
        {"print server closes mid-job three times", 9400, 6 * MiB, then_to_end(3, [](int fd, int i, LetGoPrinter &p) {
             read_then_drop_and_close(fd, i, p, MiB + 23);
         }), 0, 0},
        {"reads all it got and closes, the input standing still", 9100, 4 * MiB,
         then_to_end(1, [](int fd, int i, LetGoPrinter &p) {
             p.got.put(i, peer_read_n(fd, 2 * MiB));
             close(fd);
         }), 0, 2 * MiB},
        {"reads 1 MiB and closes with bytes it never read", 9100, 8 * MiB,
         [](int fd, int i, LetGoPrinter &p) {
             p.got.put(i, peer_read_n(fd, MiB));
             wait_for([&] { return peer_queued(fd) > 0; });
             close(fd);
         }, 255, 0},
        {"resets", 9100, 8 * MiB,
         [](int fd, int i, LetGoPrinter &p) {
             p.got.put(i, peer_read_n(fd, MiB));
             peer_reset(fd);
         }, 255, 0},
        {"stops taking packets, then reads the queue and closes", 9100, 32 * MiB,
         then_to_end(1, [](int fd, int i, LetGoPrinter &p) { read_then_drop_and_close(fd, i, p, MiB); }), 0, 0},
        {"stops taking packets at the end of the input, then closes", 9100, MiB,
         then_to_end(1, [](int fd, int i, LetGoPrinter &p) { read_then_drop_and_close(fd, i, p, 1 << 16); }), 0, 0},
        {"stops reading, answers, half-closes and closes on its queue", 9100, 32 * MiB,
         then_to_end(1, [](int fd, int i, LetGoPrinter &p) {
             read_then_stop_and_end(fd, i, p, MiB, "READY\r\n", false);
         }), 255, 0},
        {"print server stops reading, half-closes and resets", 9400, 32 * MiB,
         then_to_end(1, [](int fd, int i, LetGoPrinter &p) { read_then_stop_and_end(fd, i, p, MiB, "", true); }),
         255, 0},
        {"half-closes, reads on, then resets", 9100, 8 * MiB,
         [](int fd, int i, LetGoPrinter &p) {
             read_then_drop(fd, i, p, MiB);
             shutdown(fd, SHUT_WR);
             take_again_after_end(i, p);
             p.got.put(i, peer_read_n(fd, MiB));
             peer_reset(fd);
         }, 255, 0},
        {"reads 1 MiB, ends after the input on a queue filling most of its window", 9100, MiB + 1700 * 1024,
         then_to_end(1, [](int fd, int i, LetGoPrinter &p) { read_then_end_after_eof(fd, i, p, MiB); }), 255, 0,
         1 << 20},
        {"stops reading a second with the job queued, then reads it all", 9100, MiB + 65536,
         [](int fd, int i, LetGoPrinter &p) {
             p.got.put(i, peer_read_n(fd, MiB));
             std::this_thread::sleep_for(1s);
             read_to_end(fd, i, p);
         }, 0, 0},
        {"half-closes and keeps reading", 9100, 8 * MiB, then_to_end(1, [](int fd, int i, LetGoPrinter &p) {
             p.got.put(i, peer_read_n(fd, MiB));
             shutdown(fd, SHUT_WR);
             read_to_end(fd, i, p);
         }), 0, 0},
        /* its window stays a quarter of the largest it showed, read or not */
        {"shrinks its receive buffer to 16 KiB after the accept and reads it all", 9100, 256 * 1024,
         shrink_then_read(16 * 1024), 0, 0, 0, 20},
        {"shrinks its receive buffer to 4 KiB after the accept and reads it all", 9100, 160 * 1024,
         shrink_then_read(4 * 1024), 0, 0, 0, 20},
        /* its window stays near the largest: what it took after its end tells */
        {"stops taking packets for the last bytes, half-closes, reads them at once and resets, the input open", 9100,
         2 * MiB + 2048, then_to_end(1, [](int fd, int i, LetGoPrinter &p) {
             p.got.put(i, peer_read_n(fd, 2 * MiB));
             EXPECT_TRUE(peer_drop_to_port(p.port, true));
             p.keep_input = true;
             p.go_on = true;
             /* a while, for the agent to put them on their way */
             std::this_thread::sleep_for(300ms);
             shutdown(fd, SHUT_WR);
             take_again_after_end(i, p);
             p.got.put(i, peer_read_n(fd, 2048));
             peer_reset(fd);
             p.keep_input = false;
         }), 255, 2 * MiB},
        /* between a 16th and half its window unread at its end: more than its waver */
        {"stops taking packets, reads all but 3/8 of its full queue, half-closes and resets", 9100, 8 * MiB,
         then_to_end(1, [](int fd, int i, LetGoPrinter &p) {
             p.got.put(i, peer_read_n(fd, MiB));
             peer_wait_queue_full(fd);
             EXPECT_TRUE(peer_drop_to_port(p.port, true));
             p.got.put(i, peer_read_n(fd, static_cast<size_t>(peer_queued(fd)) * 5 / 8));
             shutdown(fd, SHUT_WR);
             EXPECT_TRUE(p.end_seen(i + 1));
             peer_reset(fd);
             EXPECT_TRUE(peer_drop_to_port(p.port, false));
         }), 255, 0, 256 * 1024},
        /* too little to show in its window: the reset tells */
        {"reads all but 16 KiB it got, half-closes and closes on them, the input standing still", 9100, 4 * MiB,
         then_to_end(1, [](int fd, int i, LetGoPrinter &p) {
             read_then_end_on_unread(fd, i, p, 2 * MiB - 16 * 1024, 16 * 1024);
         }), 255, 2 * MiB},
    });
}

/* A printer that closes each connection after half a second without a
 * byte, having read all it got: every pause of the input costs a new
 * connection, and the job ends 0 with every byte, the last connection let
 * go watched for a while but no wait for each. */
TEST_F(WirefeedTest, PrinterClosingQuietConnectionsGetsTheJobWithNoWaitForEach)
{
    QEL_IN_PRIVATE_NETNS();
    PeerLog got;
    PeerListener printer(PRINTER, 9100, [&](int fd, int i) {
        got.put(i, peer_read_all(fd, 500));
        close(fd);
    });
    ASSERT_TRUE(printer.ok());
    const int pieces = 8;
    const auto pause = 800ms;
    std::string job = unique_job(pieces * MiB);
    Agent a({"-r", PRINTER}, false, "quiet-closes");
    auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < pieces; k++) {
        if (k)
            std::this_thread::sleep_for(pause);
        a.send(job.substr(k * MiB, MiB));
    }
    a.close_input();
    int status = a.wait(60);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    printer.stop();
    expect_once_in_order(status, a.err(), got.get(), "", job, "quiet closes");
    EXPECT_EQ(status, 0);
    EXPECT_GT(got.get().size(), 2u) << "connections";
    /* the pauses, the last watch and some slack; a watch for each
     * connection would come to 14 seconds more */
    std::chrono::duration<double> pauses = (pieces - 1) * pause;
    EXPECT_LT(took.count(), pauses.count() + 5) << "seconds";
}

/*
 * Disabled: shows a job ending 0 with bytes the printer never read.  The
 * whole job fits in the printer's queue and is acknowledged before the
 * input ends; the printer reads 1 MiB, and once the input has ended it
 * answers, half-closes and closes on the rest.  Once both ends have sent
 * their end, its close sends no reset, so nothing tells.  The agent holds
 * its end while the printer's window is below half its largest, but a
 * queue that leaves more of the window open looks read: with 64 KiB
 * unread the window stays within a 16th of its largest (5,427,200 of
 * 5,506,048 seen).  Tried with a 4 MiB job: the printer's receive buffer
 * 8 MiB and 3 MiB never read, 10 of 10 runs ended 0; a 50 ms link with
 * the system's buffers and 1 MiB never read, 10 of 10; window scaling
 * off, 3 of 3; on loopback with the system's buffers and 1 byte to
 * 16 KiB never read, 5 of 5 at each size.
 */
TEST_F(WirefeedTest, DISABLED_PrinterEndingAfterTheInputOnAnAcknowledgedQueueEnds255)
{
    QEL_IN_PRIVATE_NETNS();
    run_let_go({
        {"reads 1 MiB of 4, ends after the input on its queue", 9100, 4 * MiB,
         then_to_end(1, [](int fd, int i, LetGoPrinter &p) { read_then_end_after_eof(fd, i, p, MiB); }), 255, 0},
        {"reads 1 MiB of 1.06, ends after the input on its queue", 9100, MiB + 65536,
         then_to_end(1, [](int fd, int i, LetGoPrinter &p) { read_then_end_after_eof(fd, i, p, MiB); }), 255, 0},
    });
}

/* A printer that takes part of the job into its queue and then nothing
 * more, without closing: the end wait after the input finds job bytes
 * the printer never acknowledged.  Or it reads 1 MiB and leaves the rest,
 * all acknowledged, in its queue: its window shows it unread, also when
 * the end wait is long enough for the agent's end to go out meanwhile. */
void printer_holding_job_bytes(const std::vector<std::pair<size_t, int>> &cases,
                               const std::string &program = "wirefeed-waits")
{
    for (auto [reads, end_wait] : cases) {
        std::atomic<bool> stop{false};
        PeerListener printer(PRINTER, 9100, [&](int fd, int) {
            peer_read_n(fd, reads);
            wait_for([&] { return stop.load(); }, 30000);
            close(fd);
        }, reads ? 1 << 20 : 0);
        ASSERT_TRUE(printer.ok());
        ChildAgent a({"-r", PRINTER}, end_wait, -1, "held", program);
        a.send(job_bytes(reads ? MiB + 1700 * 1024 : MiB));
        a.close_input();
        int status = a.wait(20);
        stop = true;
        EXPECT_EQ(status, 255) << reads << " " << end_wait;
        EXPECT_EQ(no_time(a.err()), lost_notice) << reads << " " << end_wait;
    }
}

TEST_F(WirefeedTest, PrinterHoldingJobBytesAtTheEndWaitEnds255WithTheNotice)
{
    QEL_IN_PRIVATE_NETNS();
    printer_holding_job_bytes({{0, 1}, {MiB, 1}, {MiB, 6}});
}

/* The same with the alarm coming just as the relay, its end wait over by
 * its own clock, makes its verdict and re-arms the alarm for the notice:
 * the alarm's ending still brings the notice. */
TEST_F(WirefeedTest, EndWaitAlarmComingAsTheVerdictIsMadeStillBringsTheNotice)
{
    QEL_IN_PRIVATE_NETNS();
    printer_holding_job_bytes({{0, 1}, {MiB, 6}}, "wirefeed-late-alarm");
}

/* A print server that queues the whole job and never reads it, while a
 * mail program that never ends holds the agent when its end wait runs
 * out: the alarm finds the agent holding its end for a queue its printer
 * has not read, and the job ends 255 with the notice. */
TEST_F(WirefeedTest, PrintServerNotReadingWhileAMailProgramHoldsTheAgentEnds255)
{
    QEL_IN_PRIVATE_NETNS();
    std::string job = job_bytes(1250 * 1024);
    std::string head = header("1", default_fields);
    std::string mail_pid = work_dir() + "/wirefeed-held-mail.pid";
    unlink(mail_pid.c_str());
    write_file(QEL_SENDMAIL, "#!/bin/sh\necho $$ > '" + mail_pid + "'\nexec sleep 600\n");
    chmod(QEL_SENDMAIL, 0755);
    std::atomic<bool> queued{false}, stop{false};
    PeerListener server(PRINTER, 9400, [&](int fd, int) {
        /* the job and its header, which names the user */
        queued = wait_for([&] { return peer_queued(fd) == static_cast<int>(head.size() + 2 + job.size()); }, 20000);
        wait_for([&] { return stop.load(); }, 30000);
        close(fd);
    }, 1 << 20);
    /* a paper jam once the job lies queued: its notice is mailed */
    PeerListener ir(PRINTER, 9200, [&](int fd, int) {
        wait_for([&] { return queued.load(); }, 20000);
        peer_send(fd, std::string("\x06\x10\0\0\0\0", 6));
        wait_for([&] { return stop.load(); }, 30000);
        close(fd);
    });
    ASSERT_TRUE(server.ok() && ir.ok());
    ChildAgent a({"-r", "-miu", "-u", "ann", "-p", "1", PRINTER}, 2, -1, "held-mail");
    a.send(job);
    a.close_input();
    EXPECT_TRUE(wait_for([&] { return !read_file(mail_pid).empty(); }, 20000)) << "the mail program runs";
    int status = a.wait(20);
    stop = true;
    EXPECT_TRUE(queued.load()) << "the whole job lay in the print server's queue";
    EXPECT_EQ(status, 255);
    std::string err = no_time(a.err());
    EXPECT_EQ(err.substr(err.size() - std::min(err.size(), lost_notice.size())), lost_notice);
    std::string pid = read_file(mail_pid);
    if (!pid.empty())
        kill(atoi(pid.c_str()), SIGKILL);
}

/* Sends n bytes, giving up once the other end has taken nothing for ms. */
size_t send_while_taken(int fd, const std::string &bytes, int ms = 300)
{
    size_t off = 0;
    while (off < bytes.size()) {
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, ms) <= 0)
            break;
        ssize_t n = send(fd, bytes.data() + off, bytes.size() - off, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && errno == EAGAIN)
            continue;
        if (n <= 0)
            break;
        off += static_cast<size_t>(n);
    }
    return off;
}

/* A non-blocking standard output that is full: the agent waits for it in
 * its select instead of retrying, and every answer byte comes out. */
TEST_F(WirefeedTest, FullNonBlockingStandardOutputIsWaitedForNotSpunOn)
{
    QEL_IN_PRIVATE_NETNS();
    std::string answer = job_bytes(300000);
    std::atomic<bool> answering{false}, stop{false};
    PeerListener printer(PRINTER, 9100, [&](int fd, int) {
        peer_read_all(fd);
        answering = true;
        peer_send(fd, answer);
        wait_for([&] { return stop.load(); }, 30000);
        close(fd);
    });
    ASSERT_TRUE(printer.ok());
    int out[2];
    ASSERT_EQ(pipe2(out, O_NONBLOCK), 0);
    std::string before;
    for (;;) {
        std::string more = job_bytes(4096);
        ssize_t n = write(out[1], more.data(), more.size());
        if (n <= 0)
            break;
        before += more.substr(0, static_cast<size_t>(n));
    }
    ChildAgent a({"-r", PRINTER}, 30, out[1], "full-out");
    close(out[1]);
    a.send("job");
    a.close_input();
    ASSERT_TRUE(wait_for([&] { return answering.load(); }));
    /* standard output stays full for a while: the agent must sleep */
    std::this_thread::sleep_for(1500ms);
    std::string got;
    char buf[65536];
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0)
            break;
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, static_cast<size_t>(n));
        if (got.size() >= before.size() + answer.size())
            stop = true;
    }
    close(out[0]);
    EXPECT_EQ(a.wait(20), 0);
    stop = true;
    EXPECT_EQ(got.size(), before.size() + answer.size());
    EXPECT_TRUE(got == before + answer) << "every answer byte, after what was there";
    EXPECT_LT(a.cpu, 0.75) << "the agent waited in select while its output was full";
}

/* Bytes this end sent that the other has not taken in. */
int peer_unsent(int fd)
{
    int n = 0;
    return ioctl(fd, SIOCOUTQ, &n) == 0 ? n : -1;
}

/* Wherever the agent waits after the end of its input, it ends with 0
 * once the printer has been quiet for the end wait (three seconds here):
 * also while a print server takes none of its acknowledgements, or a mail
 * program never ends, though those waits would hold it five.  Each row
 * sees the agent in its wait first. */
TEST_F(WirefeedTest, EndWaitHoldsWhereverTheAgentWaits)
{
    QEL_IN_PRIVATE_NETNS();
    const int end_wait = 3;
    std::atomic<bool> stop{false}, job_in{false}, reached{false};
    std::atomic<pid_t> agent{0};
    auto hold = [&](int fd) {
        wait_for([&] { return stop.load(); }, 30000);
        close(fd);
    };
    /* the running agent has stopped taking what this peer sends: for a
     * whole second it takes none of what it has been sent */
    auto stalled = [&](int fd, const std::string &bytes) {
        size_t off = 0;
        for (int i = 0; i < 15 && process_running(agent.load()); i++) {
            off += send_while_taken(fd, bytes.substr(off));
            int unsent = peer_unsent(fd);
            std::this_thread::sleep_for(1s);
            if (unsent > 0 && peer_unsent(fd) == unsent)
                return process_running(agent.load());
        }
        return false;
    };
    std::string mail_pid = work_dir() + "/wirefeed-mail.pid";
    struct Wait {
        const char *name;
        std::vector<std::string> args;
        std::function<void()> peers_up;
        std::function<bool()> in_wait;
    };
    std::vector<std::unique_ptr<PeerListener>> peers;
    int out[2] = {-1, -1};
    const Wait waits[] = {
        {"writing a standard output nobody reads, the printer answering 2 MB", {"-r", PRINTER},
         [&] {
             ASSERT_EQ(pipe(out), 0);
             peers.emplace_back(new PeerListener(PRINTER, 9100, [&](int fd, int) {
                 peer_read_all(fd);
                 reached = stalled(fd, job_bytes(2 << 20));
                 hold(fd);
             }));
         },
         [&] { return reached.load(); }},
        {"acknowledging a print server's flood of IR packets it never reads", {"-p", "1", PRINTER},
         [&] {
             peers.emplace_back(new PeerListener(PRINTER, 9400, [&](int fd, int) {
                 peer_read_all(fd);
                 job_in = true;
                 hold(fd);
             }));
             peers.emplace_back(new PeerListener(PRINTER, 9200, [&](int fd, int) {
                 /* more acknowledgements than any send buffer holds */
                 std::string flood;
                 for (int i = 0; i < 750000; i++)
                     flood += std::string("\x08\0\0\0\0\0\0\0", 8);
                 wait_for([&] { return job_in.load(); }, 10000);
                 reached = stalled(fd, flood) && peer_queued(fd) > 0;
                 hold(fd);
             }, 4096));
         },
         [&] { return reached.load(); }},
        {"for a mail program that never ends", {"-miu", "-u", "ann", "-p", "1", PRINTER},
         [&] {
             write_file(QEL_SENDMAIL, "#!/bin/sh\necho $$ > '" + mail_pid + "'\nexec sleep 600\n");
             chmod(QEL_SENDMAIL, 0755);
             peers.emplace_back(new PeerListener(PRINTER, 9400, [&](int fd, int) {
                 peer_read_all(fd);
                 job_in = true;
                 hold(fd);
             }));
             /* a paper jam after the end of the job: its notice is mailed */
             peers.emplace_back(new PeerListener(PRINTER, 9200, [&](int fd, int) {
                 wait_for([&] { return job_in.load(); }, 10000);
                 peer_send(fd, std::string("\x06\x10\0\0\0\0", 6));
                 hold(fd);
             }));
         },
         [&] { return !read_file(mail_pid).empty() && process_running(agent.load()); }},
    };
    for (auto &w : waits) {
        stop = job_in = reached = false;
        unlink(mail_pid.c_str());
        w.peers_up();
        ChildAgent a(w.args, end_wait, out[1], "end-wait");
        agent = a.pid;
        if (out[1] >= 0)
            close(out[1]);
        a.send(job_bytes(5000));
        a.close_input();
        EXPECT_TRUE(wait_for(w.in_wait, 15000)) << w.name << ": the agent reached the wait";
        auto reached_at = std::chrono::steady_clock::now();
        EXPECT_EQ(a.wait(20), 0) << w.name;
        /* the printer's last sign came before the wait began */
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - reached_at;
        EXPECT_LT(took.count(), end_wait + 1.5) << w.name << ": the end wait ended it";
        stop = true;
        peers.clear();
        if (out[0] >= 0)
            close(out[0]);
        out[0] = out[1] = -1;
        std::string pid = read_file(mail_pid);
        if (!pid.empty())
            kill(atoi(pid.c_str()), SIGKILL);
    }
}

/* A printer that half-closes, reads on and resets while the agent is
 * not looking: the agent comes to the printer's end after the reset, or
 * after what the printer acknowledged past its end.  Nothing then tells
 * what the printer took after its end and never read: the job ends 255,
 * never 0 with those bytes missing. */
TEST_F(WirefeedTest, PrinterEndingAndResettingUnseenEnds255)
{
    QEL_IN_PRIVATE_NETNS();
    for (bool end_seen_first : {false, true}) {
        const char *name = end_seen_first ? "end seen after the printer read on" : "end seen after the reset";
        std::atomic<bool> first_read{false}, stopped{false}, read_on{false}, end_seen{false};
        PeerLog got;
        PeerListener printer(PRINTER, 9100, [&](int fd, int i) {
            if (i > 0)
                return read_to_end(fd, i, got);
            got.put(i, peer_read_n(fd, 1 << 20));
            /* bytes to read on after its end lie in its queue before the
             * agent stops: 64 KiB, or as much as its window lets in */
            int queued = peer_queued(fd);
            for (int was = -1, waited = 0; waited < 10000 && queued < 1 << 16 && (queued <= 0 || queued != was);
                 waited += 50) {
                was = queued;
                std::this_thread::sleep_for(50ms);
                queued = peer_queued(fd);
            }
            EXPECT_GT(queued, 0) << name;
            first_read = true;
            wait_for([&] { return stopped.load(); });
            shutdown(fd, SHUT_WR);
            /* what the stopped agent's end still sends comes on top */
            std::string on = peer_read_n(fd, 1 << 16, 1000);
            EXPECT_GE(on.size(), std::min<size_t>(queued, 1 << 16)) << name;
            got.put(i, on);
            read_on = true;
            if (end_seen_first)
                wait_for([&] { return end_seen.load(); });
            peer_reset(fd);
        }, 1 << 16);  /* a small window: bytes stay on their way */
        ASSERT_TRUE(printer.ok()) << name;
        std::string job = job_bytes(4 << 20);
        Agent a({"-x", "-r", PRINTER}, false, "unseen");
        std::thread feed([&] {
            a.send(job);
            a.close_input();
        });
        ASSERT_TRUE(wait_for([&] { return first_read.load(); }, 20000)) << name;
        kill(a.pid, SIGSTOP);
        stopped = true;
        EXPECT_TRUE(wait_for([&] { return read_on.load(); })) << name;
        /* a while, for what the printer read on to be acknowledged (and, at
         * first, for its reset to reach the agent's end) */
        std::this_thread::sleep_for(100ms);
        kill(a.pid, SIGCONT);
        if (end_seen_first) {
            EXPECT_TRUE(wait_for([&] { return a.err().find("Printer closed\n") != std::string::npos; })) << name;
        }
        end_seen = true;
        int status = a.wait(60);
        feed.join();
        printer.stop();
        expect_once_in_order(status, notice_among(a.err()), got.get(), "", job, name);
        EXPECT_EQ(status, 255) << name;
    }
}

/* After the end of the input the printer closes with bytes of the job
 * still on their way, and then refuses to be connected again: the agent
 * waits in its reconnection when the end wait runs out, and the bytes it
 * still holds end the job with the notice and 255. */
TEST_F(WirefeedTest, PrinterRefusingTheReconnectionAfterTheInputEnds255WithTheNotice)
{
    QEL_IN_PRIVATE_NETNS();
    connect_refused_wait = 60;
    std::atomic<bool> dropping{false}, rest_sent{false}, closed{false};
    PeerLog got;
    std::unique_ptr<PeerListener> printer(new PeerListener(PRINTER, 9100, [&](int fd, int i) {
        got.put(i, peer_read_n(fd, 1000));
        EXPECT_TRUE(peer_drop_to_port(9100, true));
        dropping = true;
        wait_for([&] { return rest_sent.load(); });
        /* a while, for the agent to put the rest and its end on their way */
        std::this_thread::sleep_for(300ms);
        got.put(i, peer_read_queued(fd));
        close(fd);
        closed = true;
    }));
    ASSERT_TRUE(printer->ok());
    std::string job = job_bytes(10000);
    ChildAgent a({"-r", PRINTER}, 5, -1, "refused");
    a.send(job.substr(0, 1000));
    ASSERT_TRUE(wait_for([&] { return dropping.load(); }));
    a.send(job.substr(1000));
    a.close_input();
    rest_sent = true;
    ASSERT_TRUE(wait_for([&] { return closed.load(); }));
    printer.reset();  /* refused from now on */
    /* the printer's end reaches the agent ahead of the refusal of the rest */
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(peer_drop_to_port(9100, false));
    int status = a.wait(30);
    expect_once_in_order(status, a.err(), got.get(), "", job, "refused");
    EXPECT_EQ(status, 255);
}

/* A printer that floods answers during the job while responses are
 * gathered for the end of the input: the agent's memory stays bounded,
 * and what it gathered first still goes out. */
TEST_F(WirefeedTest, PrinterFloodingAnswersDuringTheJobKeepsTheAgentSmall)
{
    QEL_IN_PRIVATE_NETNS();
    std::atomic<bool> flooded{false};
    PeerListener printer(PRINTER, 9100, [&](int fd, int) {
        peer_send(fd, job_bytes(64 << 20));
        flooded = true;
        peer_read_all(fd);
        close(fd);
    });
    ASSERT_TRUE(printer.ok());
    /* what the agent frees stays its own under the address sanitizer */
    Agent a({"-mlu", "-u", "ann", PRINTER}, false, "flood", {"ASAN_OPTIONS=quarantine_size_mb=16"});
    ASSERT_TRUE(wait_for([&] { return flooded.load(); }, 30000));
    long peak = proc_status(a.pid, "VmHWM:");
    a.send("job");
    a.close_input();
    EXPECT_EQ(a.wait(30), 0);
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, peak_limit_kb) << "kB, after 64 MB of answers";
    std::string mail = read_file(mail_record());
    std::string answer = job_bytes(1000);
    std::string first = printable_copy(answer.data(), answer.size());
    EXPECT_NE(mail.find("Printer response: \n" + first.substr(0, 500)), std::string::npos);
}

/* A printer that answers in many small pieces during the job while
 * responses are gathered for the end of the input: the first 4096 lines
 * are mailed (the header, its second line and 4094 answers), the rest go
 * only to the log. */
TEST_F(WirefeedTest, PrinterAnsweringInSmallPiecesGathersAtMost4096Lines)
{
    QEL_IN_PRIVATE_NETNS();
    const int pieces = 4200;
    std::string log = work_dir() + "/wirefeed-pieces.log";
    unlink(log.c_str());
    auto log_size = [&] {
        struct stat st{};
        return stat(log.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1L;
    };
    std::string answers;
    std::atomic<bool> answered{false};
    std::atomic<int> apart{0};
    PeerListener printer(PRINTER, 9100, [&](int fd, int) {
        peer_read_n(fd, 3);
        /* one piece at a time: the next once the log holds the last, so
         * that each is a read and a response of its own */
        long want = log_size();
        for (int k = 0; k < pieces; k++) {
            std::string piece(1, static_cast<char>('a' + k % 26));
            peer_send(fd, piece);
            answers += piece;
            want += static_cast<long>(std::string("Printer responses:\n").size() + 2);
            auto t0 = std::chrono::steady_clock::now();
            while (log_size() < want && std::chrono::steady_clock::now() - t0 < 10s)
                std::this_thread::sleep_for(50us);
            if (log_size() == want)
                apart++;
        }
        answered = true;
        peer_read_all(fd);
        close(fd);
    });
    ASSERT_TRUE(printer.ok());
    Agent a({"-mlu", "-u", "ann", "-l", log, PRINTER}, false, "pieces");
    a.send("job");
    EXPECT_TRUE(wait_for([&] { return answered.load(); }, 100000));
    a.close_input();
    EXPECT_EQ(a.wait(), 0);
    printer.stop();
    ASSERT_EQ(apart.load(), pieces) << "pieces read one by one";
    std::string mail = read_file(mail_record());
    size_t from = mail.find("Printer response: \n");
    ASSERT_NE(from, std::string::npos) << mail.substr(0, 200);
    from += std::string("Printer response: \n").size();
    EXPECT_EQ(mail.substr(from), answers.substr(0, 4094) + "\n.\n");
}

/* A printer that half-closes in the middle of the job and then takes
 * nothing more: the agent sleeps until the printer does something, instead
 * of looking at the connection ten times a second for ever. */
TEST_F(WirefeedTest, PrinterHalfClosedAndNotReadingLeavesTheAgentAsleep)
{
    QEL_IN_PRIVATE_NETNS();
    std::atomic<bool> half_closed{false}, stop{false};
    PeerListener printer(PRINTER, 9100, [&](int fd, int) {
        peer_read_n(fd, 1 << 20);
        shutdown(fd, SHUT_WR);
        half_closed = true;
        wait_for([&] { return stop.load(); }, 30000);
        close(fd);
    });
    ASSERT_TRUE(printer.ok());
    ChildAgent a({PRINTER}, 30, -1, "half-closed");
    std::thread feed([&] { a.send(job_bytes(16 << 20)); });
    ASSERT_TRUE(wait_for([&] { return half_closed.load(); }));
    /* a while, for the agent to fill the connection */
    std::this_thread::sleep_for(500ms);
    long before = proc_status(a.pid, "voluntary_ctxt_switches:");
    std::this_thread::sleep_for(1000ms);
    long after = proc_status(a.pid, "voluntary_ctxt_switches:");
    EXPECT_GE(before, 0);
    EXPECT_LE(after - before, 2) << "times the agent woke in a second";
    /* asleep, not ended: it ends by the signal */
    EXPECT_TRUE(a.running());
    stop = true;
    kill(a.pid, SIGKILL);
    EXPECT_EQ(a.wait(20), 128 + SIGKILL);
    feed.join();
}

/* The pseudo-terminal of device mode stays with the agent: a mail program
 * it starts holds neither side. */
TEST_F(WirefeedTest, PseudoTerminalDoesNotReachTheMailProgram)
{
    Watchdog watch(60, "PseudoTerminalDoesNotReachTheMailProgram");
    device_link_wait = 0;
    std::string link = fixture_path("/dev/wf-lp-cloexec");
    unlink(link.c_str());
    int master = -1, slave = -1;
    ASSERT_EQ(open_pty(&master, &slave, link.c_str()), 0);
    std::string fds = work_dir() + "/wirefeed-mail-fds.txt";
    write_file(QEL_SENDMAIL, "#!/bin/sh\ncat >/dev/null\nls -l /proc/$$/fd > '" + fds + "'\n");
    chmod(QEL_SENDMAIL, 0755);
    darray *list = make_list({"Message from printer [ now ] ...\n", "jam\n"});
    mail_message("ann", list);
    darray_free(&list);
    char target[256] = {};
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
    std::string open_files = read_file(fds);
    EXPECT_NE(open_files, "");
    EXPECT_EQ(open_files.find("ptmx"), std::string::npos) << open_files;
    EXPECT_EQ(open_files.find(std::string(target) + "\n"), std::string::npos) << open_files;
    close(master);
    close(slave);
    unlink(link.c_str());
}

} // namespace
