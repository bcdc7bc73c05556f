/*
 * The agent against real peers on loopback: a raw printer on 9100 and a
 * print server on 9400 with its IR channel.  The ports are fixed, so each
 * test runs in a network namespace of its own.
 */
#include "wftest.h"

#include <atomic>
#include <chrono>
#include <dirent.h>
#include <functional>
#include <memory>
#include <sys/wait.h>
#include <thread>

#include "agent.h"
#include "builders/pdd_builder.h"
#include "peers/netns.h"
#include "peers/printer.h"
#include "wfnet.h"

namespace {

using namespace std::chrono_literals;

/* Wait until the agent's diagnostics (-x) show text. */
bool agent_said(Agent &a, const std::string &text)
{
    // The leading :: is needed: the name of this wrapper hides the global function of the same
    // name, which takes the path of the file holding the agent's standard error.
    return ::agent_said(a.err_path, text);
}

TEST_F(WirefeedTest, RawPrinterGetsTheJobInBlocksAndAnswersAreRelayed)
{
    QEL_IN_PRIVATE_NETNS();
    // What a handler captures by reference is declared ahead of its listener, so it is destroyed
    // after it.
    PeerLog got;
    std::atomic<bool> answered{false};
    PeerListener printer(PRINTER, 9100, [&](int fd, int i) {
        got.put(i, peer_read_n(fd, 1024));
        peer_send(fd, std::string("OK\r\n\x1b", 5));
        answered = true;
        // Two puts under the same connection number add up to one entry: the first 1024 bytes and
        // this rest are compared below as a single job of 3000.
        got.put(i, peer_read_all(fd));
        close(fd);
    });
    ASSERT_TRUE(printer.ok());
    std::string logpath = work_dir() + "/wirefeed-raw.log";
    std::string status = work_dir() + "/wirefeed-raw.status";
    // The whole log is compared below, so one left by an earlier run must go. The status file
    // needs no unlink, since the agent empties it when it opens it.
    unlink(logpath.c_str());
    Agent a({"-r", "-l", logpath, "-z", status, "-j", "rep", "-u", "ann", PRINTER});
    std::string job = job_bytes(3000);
    a.send(job.substr(0, 1024));
    // The second part is held back until the answer has been sent, so the answer comes while the
    // job is still unfinished.
    ASSERT_TRUE(wait_for([&] { return answered.load(); }));
    a.send(job.substr(1024));
    a.close_input();
    EXPECT_EQ(a.wait(), 0);
    printer.stop();
    ASSERT_EQ(got.get().size(), 1u);
    EXPECT_TRUE(got.get()[0] == job) << "the printer got the job byte for byte";
    EXPECT_EQ(a.out(), std::string("OK\r\n\x1b", 5));
    EXPECT_EQ(a.err(), "");
    // In the log a carriage return shows as ^M and an escape as ^[, while the line feed stays a
    // line end. Standard output, checked above, carries the raw bytes.
    EXPECT_EQ(no_time(read_file(logpath)),
              "--- T ---\nPrinter responses:\nOK^M\n^[\n--- T ---\n");
    // The third field is a running total, written after each block of at most 1024 bytes: 1024,
    // then 1024 + 1024 = 2048, then the last 952 make 3000.
    EXPECT_EQ(no_time(read_file(status)),
              "--- T ---\nrep:ann:1024:T\nrep:ann:2048:T\nrep:ann:3000:T\n");
}

TEST_F(WirefeedTest, SlowPrinterGetsALargeJobWhole)
{
    QEL_IN_PRIVATE_NETNS();
    PeerLog got;
    PeerListener printer(PRINTER, 9100, [&](int fd, int i) {
        std::string all;
        char buf[8192];
        for (;;) {
            // At most 8192 bytes are taken per millisecond, so the 3145728 bytes of the job need
            // at least 384 reads. The agent can offer data much faster than that and has to cope
            // with a connection that takes no more for a while.
            std::this_thread::sleep_for(1ms);
            ssize_t n = read(fd, buf, sizeof buf);
            // An error ends the loop just as the end of the job does; a job cut short that way
            // fails the comparison at the end of the test.
            if (n <= 0)
                break;
            all.append(buf, static_cast<size_t>(n));
        }
        got.put(i, all);
        close(fd);
    }, 4096);
    ASSERT_TRUE(printer.ok());
    std::string job = job_bytes(3 << 20);
    RunResult r = run_program(spec({"wirefeed", PRINTER}, job));
    EXPECT_EQ(r.status, 0);
    printer.stop();
    ASSERT_EQ(got.get().size(), 1u);
    EXPECT_TRUE(got.get()[0] == job);
}

/* The print server: a job header on 9400, IR packets on the IR port. */
TEST_F(WirefeedTest, PrintServerHeaderIrPacketsAndNotices)
{
    QEL_IN_PRIVATE_NETNS();
    PeerLog job, acks;
    std::atomic<bool> ir_done{false};
    PeerListener server(PRINTER, 9400, [&](int fd, int i) {
        job.put(i, peer_read_all(fd));
        // The job connection stays open until the IR exchange is over, so that the agent does not
        // see its printer leave while packets are still due.
        wait_for([&] { return ir_done.load(); });
        close(fd);
    });
    PeerListener ir(PRINTER, 9200, [&](int fd, int i) {
        // The first byte of these packets equals their length: 6, 6, 3 and 8. The lengths are also
        // given to std::string, because the zero bytes inside would otherwise end the text early.
        for (std::string pkt : {std::string("\x06\x10\0\0\0\0", 6), std::string("\x06\0\0\x07\0\0", 6),
                                std::string("\x03\x90\0", 3), std::string("\x08\x2d\x01\x02\x03\x04\x05\x06", 8)}) {
            peer_send(fd, pkt);
            // The answer, as long as the packet, is awaited before the next packet goes out, so
            // the exchange stays in step.
            acks.put(i, peer_read_n(fd, pkt.size()));
        }
        /* not a packet: the agent closes the channel without an answer */
        peer_send(fd, std::string("\x09\x10\0\0\0\0\0\0\0", 9));
        // Whatever the agent still sent here would be added to the acknowledgements and break
        // their exact comparison below.
        acks.put(i, peer_read_all(fd, 3000));
        ir_done = true;
        close(fd);
    });
    ASSERT_TRUE(server.ok() && ir.ok());
    std::string data = job_bytes(5000);
    RunResult r = run_program(spec({"wirefeed", "-r", "-miu", "-s", "host1", "-j", "report", "-u", "ann",
                                    "-n", "q1", PRINTER}, data));
    EXPECT_EQ(r.status, 0);
    server.stop();
    ir.stop();
    ASSERT_EQ(job.get().size(), 1u);
    // The fields are host, job, user and queue, each closed by a zero byte: 6 + 7 + 4 + 3 = 20
    // bytes. With the 15 bytes in front of them the header is 35 long.
    std::string h = header("1", std::string("host1\0report\0ann\0q1\0", 20));
    ASSERT_EQ(h.size(), 35u);
    // The header opens with a two-byte count, high byte first, of what follows the first four
    // bytes: 35 - 4 = 31, which is 0x1f.
    EXPECT_EQ(h.substr(0, 2), std::string("\x00\x1f", 2));
    EXPECT_TRUE(job.get()[0] == h + data) << "header, then the job";
    ASSERT_EQ(acks.get().size(), 1u);
    // An acknowledgement is the packet sent back with its third byte set to 0xff, whatever that
    // byte held: 08 2d 01 02 comes back as 08 2d ff 02, and the rest is unchanged.
    EXPECT_EQ(acks.get()[0], std::string("\x06\x10\xff\0\0\0", 6) + std::string("\x06\0\xff\x07\0\0", 6) +
                                 std::string("\x03\x90\xff", 3) +
                                 std::string("\x08\x2d\xff\x02\x03\x04\x05\x06", 8));
    // Four packets are acknowledged but three notices come out: an answer on the channel does not
    // imply a notice.
    std::string want = notice("queue: q1", "Paper Jam\n") + notice("queue: q1", "Unknown Problem\n") +
                       notice("queue: q1", "Cover Open\n");
    EXPECT_EQ(no_time(r.err), want);
    std::string mail = no_time(read_file(mail_record()));
    // The search starts at offset 4 to step over the heading of the first mail, so it finds the
    // heading of the second and the substring is the first mail alone.
    EXPECT_EQ(mail.substr(0, mail.find("== 1", 4)),
              "== 1 [ann]\nsubject: Message from queue: q1 [ T ] ...\nfrom: q1\n\n" +
                  notice("queue: q1", "Paper Jam\n") + "\n.\n");
    EXPECT_NE(mail.find("Cover Open"), std::string::npos);
}

TEST_F(WirefeedTest, PrinterPortOptionSkipsTheProbe)
{
    QEL_IN_PRIVATE_NETNS();
    PeerLog job;
    std::atomic<int> ir_seen{0};
    PeerListener server(PRINTER, 9400, [&](int fd, int i) {
        job.put(i, peer_read_all(fd));
        close(fd);
    });
    // With -p 3 the channel is expected on 9203 and the header carries "3"; the test above,
    // without the option, has 9200 and "1".
    PeerListener ir(PRINTER, 9203, [&](int fd, int) {
        ir_seen++;
        close(fd);
    });
    ASSERT_TRUE(server.ok() && ir.ok());
    RunResult r = run_program(spec({"wirefeed", "-p", "3", PRINTER}, "abc"));
    EXPECT_EQ(r.status, 0);
    /* the agent may end before the channel's connection is accepted */
    wait_for([&] { return ir_seen.load() >= 1; }, 10000);
    server.stop();
    ir.stop();
    ASSERT_EQ(job.get().size(), 1u);
    EXPECT_EQ(job.get()[0], header("3", default_fields) + "abc");
    // The shorter default fields make a header of 23 bytes, so its count is 23 - 4 = 19, or 0x13.
    EXPECT_EQ(header("3", default_fields).substr(0, 2), std::string("\x00\x13", 2));
    EXPECT_EQ(ir_seen.load(), 1);
}

TEST_F(WirefeedTest, PrinterClosingMidJobGetsTheRestOnANewConnection)
{
    QEL_IN_PRIVATE_NETNS();
    PeerLog job;
    PeerListener server(PRINTER, 9400, [&](int fd, int i) {
        if (i == 0) {
            // Exactly the 23 bytes of the header and the first 1000 of the job are read. Closing a
            // socket with unread data would reset the connection, which is a different case from
            // the orderly close wanted here.
            job.put(i, peer_read_n(fd, 23 + 1000));
            close(fd);
            return;
        }
        job.put(i, peer_read_all(fd));
        close(fd);
    });
    ASSERT_TRUE(server.ok());
    Agent a({"-x", PRINTER});
    std::string data = job_bytes(1800);
    a.send(data.substr(0, 1000));
    // The rest is sent only after the agent has noticed the close; sent earlier, it could be
    // written to the old connection and lost.
    ASSERT_TRUE(agent_said(a, "Printer closed\n"));
    a.send(data.substr(1000));
    a.close_input();
    EXPECT_EQ(a.wait(), 0);
    server.stop();
    auto conns = job.get();
    ASSERT_EQ(conns.size(), 2u);
    std::string h = header("1", default_fields);
    EXPECT_TRUE(conns[0] == h + data.substr(0, 1000));
    EXPECT_TRUE(conns[1] == h + data.substr(1000)) << "a new header, then the rest";
    std::string err = a.err();
    // The 800 bytes are read from the input after the close has been noticed, and the reopening
    // follows from having something to deliver.
    EXPECT_NE(err.find("Printer closed\nRead #800 from user |"), std::string::npos) << err;
    EXPECT_NE(err.find("Reopening printer\nOpen a ospry port 1:\n"), std::string::npos) << err;
}

TEST_F(WirefeedTest, ResetOutsideDeviceModeEnds255AfterTheNotice)
{
    QEL_IN_PRIVATE_NETNS();
    PeerListener printer(PRINTER, 9100, [&](int fd, int) {
        peer_read_n(fd, 4096);
        peer_reset(fd);
    });
    ASSERT_TRUE(printer.ok());
    // The peer takes at most 4096 of the 8388608 bytes, so the agent still has most of the job in
    // hand when the connection breaks. Unlike an orderly close, this leads to no new connection.
    RunResult r = run_program(spec({"wirefeed", "-r", PRINTER}, job_bytes(8 << 20)));
    printer.stop();
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(no_time(r.err), notice("printer", "Connection to printer was lost.\n"));
}

TEST_F(WirefeedTest, SignalsEndTheAgentWithZero)
{
    QEL_IN_PRIVATE_NETNS();
    std::atomic<bool> stop{false};
    PeerListener printer(PRINTER, 9100, [&](int fd, int) {
        // The handler neither reads nor closes until the test is done with its signals, so the
        // printer gives the agent no reason to end.
        wait_for([&] { return stop.load(); }, 10000);
        close(fd);
    });
    int started = 0;
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTSTP, SIGUSR1, SIGUSR2, SIGALRM}) {
        // The input of this agent is left open, so it is the signal that must end it. One listener
        // serves the whole loop, which is why its count of accepted connections is compared with
        // the number of agents started so far.
        Agent a({PRINTER});
        started++;
        a.send(job_bytes(1 << 16));
        /* the agent sets its handlers before it connects */
        EXPECT_TRUE(wait_for([&] { return printer.accepted() == started; }, 20000)) << sig;
        EXPECT_TRUE(a.running());
        kill(a.pid, sig);
        EXPECT_EQ(a.wait(), 0) << sig;
    }
    stop = true;
}

/* Run the agent with its end wait shortened; feed writes its input and
 * closes it. */
int agent_in_child(std::vector<std::string> args, const std::function<void(int)> &feed, int end_wait)
{
    ChildAgent a(args, end_wait, -1, "in-child");
    feed(a.in);
    // The input is closed here, once feed has returned; the feeds in this file just write.
    a.close_input();
    int status = a.wait(120);
    // Statuses from 0 to 127 are passed on, and anything else becomes -1: 0 stays 0, while 255 or
    // a negative result gives -1.
    return status >= 0 && status < 128 ? status : -1;
}

int agent_in_child(std::vector<std::string> args, const std::string &in, int end_wait)
{
    // Capturing the text by reference is enough, since feed has run and returned before this call
    // ends.
    return agent_in_child(std::move(args), [&in](int fd) {
        EXPECT_EQ(write(fd, in.data(), in.size()), static_cast<ssize_t>(in.size()));
    }, end_wait);
}

TEST_F(WirefeedTest, SilentPrinterEndsTheJobAfterTheWait)
{
    QEL_IN_PRIVATE_NETNS();
    std::atomic<bool> stop{false};
    // One listener serves both runs below: connection 0 stays silent and connection 1 answers
    // late.
    PeerListener printer(PRINTER, 9100, [&](int fd, int i) {
        // This returns when the agent has ended its sending side, so the delay that follows counts
        // from the end of the job.
        peer_read_all(fd);
        if (i == 1) {
            /* an answer after the end of input moves the end */
            std::this_thread::sleep_for(700ms);
            peer_send(fd, "late");
        }
        wait_for([&] { return stop.load(); }, 10000);
        close(fd);
    });
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(agent_in_child({PRINTER}, "job", 1), 0);
    auto quiet = std::chrono::steady_clock::now() - t0;
    t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(agent_in_child({PRINTER}, "job", 1), 0);
    auto answered = std::chrono::steady_clock::now() - t0;
    // The handlers are released only after both times are taken; closing the connection earlier
    // could end the agent's wait and spoil the measurement.
    stop = true;
    // The end wait is one second, less 100 ms of slack.
    EXPECT_GE(quiet, 900ms);
    EXPECT_LT(quiet, 5000ms) << "the end wait, not a much longer one";
    // The answer comes 700 ms after the end of the job and the one-second wait starts anew from
    // there: 1700 ms, less 100 ms of slack.
    EXPECT_GE(answered, 1600ms);
}

TEST_F(WirefeedTest, InputEndedWhileDisconnectedEndsWithZero)
{
    QEL_IN_PRIVATE_NETNS();
    PeerListener printer(PRINTER, 9100, [&](int fd, int) {
        close(fd);
    });
    Agent a({"-x", PRINTER});
    ASSERT_TRUE(agent_said(a, "Printer closed\n"));
    a.close_input();
    EXPECT_EQ(a.wait(), 0);
    EXPECT_EQ(printer.accepted(), 1);
    /* the printer took nothing and left: its connection is closed, and the
     * end of the input ends the job with no new one */
    std::string err = a.err(), trace = "Printer closed\nGot eof\n";
    // Only the tail of the trace is compared. The minimum keeps the subtraction from wrapping
    // round when the trace is shorter than the 23 bytes expected; the whole of it is then compared
    // and shown.
    EXPECT_EQ(err.substr(err.size() - std::min(err.size(), trace.size())), trace) << err;
    EXPECT_EQ(err.find("shutdown returned"), std::string::npos) << "nothing to half-close";
}

TEST_F(WirefeedTest, UnreachableHostIsReportedAndEndsWithZero)
{
    QEL_IN_PRIVATE_NETNS();
    /* only loopback exists in the namespace: no route to 10.1.2.3 */
    RunResult r = run_program(spec({"wirefeed", "-r", "-n", "q1", "10.1.2.3"}, "job"));
    // A host that cannot be reached ends with zero although nothing was delivered, unlike a
    // connection lost in mid-job, which gives 255.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "10.1.2.3 is unreachable.\n");
}

TEST_F(WirefeedTest, FailingInputReadEnds255)
{
    QEL_IN_PRIVATE_NETNS();
    PeerListener printer(PRINTER, 9100, [&](int fd, int) {
        peer_read_all(fd);
        close(fd);
    });
    /* a folder opens, but reading it fails */
    RunResult r = run_program(spec({"wirefeed", "-f", work_dir(), PRINTER}));
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Error reading the job: Is a directory\n");
}

TEST_F(WirefeedTest, RefusedPrintServerIsTriedAgain)
{
    QEL_IN_PRIVATE_NETNS();
    // This is set before the agent starts; the time check below relies on the agent waiting a
    // second after a refusal.
    connect_refused_wait = 1;
    PeerLog job;
    std::unique_ptr<PeerListener> server;
    // The count is taken before the agent starts, so that a later rise can be put down to its
    // refused attempt; nothing else connects in this namespace meanwhile.
    long failed = failed_connects();
    ASSERT_GE(failed, 0);
    bool refused = false;
    // No ASSERT may stand between here and the join: it would return from the test, and destroying
    // a thread that is still joinable ends the whole program.
    std::thread later([&] {
        /* 9400 listens once the first attempt has been turned away */
        refused = wait_for([&] { return failed_connects() > failed; }, 20000);
        // The listener is made even when the wait above has run out, so server is never null at
        // the stop below.
        server.reset(new PeerListener(PRINTER, 9400, [&](int fd, int i) {
            job.put(i, peer_read_all(fd));
            close(fd);
        }));
    });
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(agent_in_child({"-p", "3", PRINTER}, "abc", 5), 0);
    // The join also makes the thread's writes to refused and server visible here, which is why
    // neither needs to be atomic.
    later.join();
    EXPECT_TRUE(refused);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 900ms);
    server->stop();
    ASSERT_EQ(job.get().size(), 1u);
    EXPECT_EQ(job.get()[0], header("3", default_fields) + "abc");
}

/* Raw mode is not kept: each new connection asks the print server first. */
TEST_F(WirefeedTest, RawPrinterReconnectionProbesThePrintServerAgain)
{
    QEL_IN_PRIVATE_NETNS();
    PeerLog raw, served;
    // Nothing listens on 9400 yet, so the agent's first connection is turned away there and goes
    // to the raw port.
    PeerListener printer(PRINTER, 9100, [&](int fd, int i) {
        raw.put(i, peer_read_n(fd, 1000));
        close(fd);
    });
    ASSERT_TRUE(printer.ok());
    Agent a({"-x", PRINTER});
    std::string data = job_bytes(1800);
    a.send(data.substr(0, 1000));
    ASSERT_TRUE(agent_said(a, "Printer closed\n"));
    // The print server appears only after the raw connection has closed, so just the second
    // connection can find it.
    PeerListener server(PRINTER, 9400, [&](int fd, int i) {
        served.put(i, peer_read_all(fd));
        close(fd);
    });
    ASSERT_TRUE(server.ok());
    a.send(data.substr(1000));
    a.close_input();
    EXPECT_EQ(a.wait(), 0);
    printer.stop();
    server.stop();
    ASSERT_EQ(raw.get().size(), 1u);
    EXPECT_TRUE(raw.get()[0] == data.substr(0, 1000)) << "no header in raw mode";
    ASSERT_EQ(served.get().size(), 1u);
    EXPECT_TRUE(served.get()[0] == header("1", default_fields) + data.substr(1000));
}

/* Once the print server has accepted, a refusal is waited out on 9400:
 * the agent never falls back to the raw port. */
TEST_F(WirefeedTest, PrintServerModeStaysAfterTheFirstConnection)
{
    QEL_IN_PRIVATE_NETNS();
    connect_refused_wait = 1;
    PeerLog first, second;
    std::atomic<int> closed{0};
    std::unique_ptr<PeerListener> server(new PeerListener(PRINTER, 9400, [&](int fd, int i) {
        first.put(i, peer_read_n(fd, 23 + 1000));
        close(fd);
        closed = 1;
    }));
    // The raw port is open all along: a fallback would succeed and show up in the count of
    // accepted connections, which must stay zero.
    PeerListener raw(PRINTER, 9100, [&](int fd, int) { close(fd); });
    ASSERT_TRUE(server->ok() && raw.ok());
    std::string data = job_bytes(1800);
    std::unique_ptr<PeerListener> again;
    int status = agent_in_child({PRINTER}, [&](int fd) {
        EXPECT_EQ(write(fd, data.data(), 1000), 1000);
        EXPECT_TRUE(wait_for([&] { return closed.load() == 1; }));
        long failed = failed_connects();
        // The order matters here. The old count is read before the port closes, and the port
        // closes before the rest of the job is written, since new input is what makes the agent
        // connect again.
        server.reset();  /* 9400 refuses from now on */
        EXPECT_EQ(write(fd, data.data() + 1000, 800), 800);
        /* 9400 listens again once the agent has been turned away there */
        EXPECT_TRUE(wait_for([&] { return failed_connects() > failed; }, 20000));
        again.reset(new PeerListener(PRINTER, 9400, [&](int cfd, int i) {
            second.put(i, peer_read_all(cfd));
            close(cfd);
        }));
    }, 5);
    EXPECT_EQ(status, 0);
    // The feed has filled this pointer by now, because agent_in_child runs it to its end before it
    // waits for the agent.
    again->stop();
    raw.stop();
    EXPECT_EQ(raw.accepted(), 0);
    std::string h = header("1", default_fields);
    ASSERT_EQ(first.get().size(), 1u);
    EXPECT_TRUE(first.get()[0] == h + data.substr(0, 1000));
    ASSERT_EQ(second.get().size(), 1u);
    EXPECT_TRUE(second.get()[0] == h + data.substr(1000));
}

} // namespace

namespace {

/* A printer definition with one PCL data stream and one paper option. */
void lay_pcl_definition(const std::string &name)
{
    pdd::ListRecord paper;
    paper.tag = paper.label = "wf_paper";
    paper.items = {{"letter", "", "letter", "${27}&l2A", ""}, {"a4", "", "a4", "${27}&l26A", ""}};
    pdd::PddRecord pcl;
    pcl.tag = "pcl";
    // This names the tag of the option list above. The code of the item the queue chooses goes out
    // between the two strings below: with wf_paper=a4 the output starts with ESC %-12345X@PJL and
    // a line feed, then ESC &l26A, then the ENTER LANGUAGE line. In these strings ${27} stands for
    // the escape byte and ${10} for the line feed.
    pcl.init_sequence = "wf_paper";
    pcl.ds_init_string = "${27}%-12345X@PJL${10}";
    pcl.ds_end_string = "@PJL ENTER LANGUAGE = PCL${10}";
    pcl.string1 = "${27}%-12345X";
    pcl.string2 = "${27}E";
    pdd::PddBuilder b;
    b.add(paper).add(pcl);
    std::string dir = QEL_PRODUCT_ROOT QEL_PRINTERS_BIN;
    make_dirs(dir);
    // ASSERT_TRUE returns from the function it stands in, so this helper has to return void.
    ASSERT_TRUE(b.write(dir + "/" + name));
}

/*
 * The road of a job: formwright's output piped into the line agentline
 * prints for the queue, delivered by wirefeed to the printer; for a
 * pass-through queue and for a PCL queue with its printer codes.
 */
TEST_F(WirefeedTest, FormattedJobReachesThePrinterThroughAgentlinesLine)
{
    QEL_IN_PRIVATE_NETNS();
    lay_pcl_definition("wf_road.pdd");
    // The queue definitions below name this device by device_name=wfroad; it supplies the log path
    // and the printer address that agentline puts into its line.
    write_file(fixture_path("/usr/spool/qel/spoolkit/vir_devices/wfroad"),
               std::string("transport_type=network\nlogfile=") + work_dir() +
                   "/wirefeed-road.log\nnetwork_host=" + PRINTER + "\n");
    make_dirs(QEL_PRODUCT_BIN);
    // symlink fails when the name already exists, so a link left by an earlier run is removed
    // first. The link is needed because the line agentline prints starts the agent from this
    // folder.
    unlink(QEL_PRODUCT_BIN "/wirefeed");
    ASSERT_EQ(symlink(program_path("wirefeed").c_str(), QEL_PRODUCT_BIN "/wirefeed"), 0);
    std::string job = work_dir() + "/wirefeed-road.job";
    // The literal is split before the E because E is a hexadecimal digit and would otherwise be
    // taken into the \x1b escape. The form feed and the escape at the end check that control bytes
    // of the job pass unchanged.
    std::string body = job_bytes(200000) + "\f\x1b" "E";
    write_file(job, body);

    // The expected start shows what is put in front of the job: nothing for the pass-through
    // queue, so the output begins with the job's own first 64 bytes, and the printer codes for the
    // PCL queue.
    struct {
        const char *queue_def;
        std::string starts;
    } cases[] = {
        {"ds_list=passthrough\nlocale=C\ndevice_name=wfroad\n", body.substr(0, 64)},
        {"ds_list=pcl\npdd=wf_road.pdd\nwf_paper=a4\nlocale=C\ndevice_name=wfroad\n",
         "\x1b%-12345X@PJL\n\x1b&l26A@PJL ENTER LANGUAGE = PCL\n"},
    };
    for (auto &c : cases) {
        write_system_queue("wfroad", c.queue_def);
        // formwright runs alone first; its output is the yardstick for what the printer receives
        // from the whole pipeline below.
        RunResult formatted = run_program(spec({"formwright", "-q", "wfroad", "-f", job}));
        ASSERT_EQ(formatted.status, 0) << formatted.err;
        EXPECT_EQ(formatted.out.substr(0, c.starts.size()), c.starts);
        EXPECT_NE(formatted.out.find(body), std::string::npos) << "the job inside";
        RunResult line = run_program(spec({"agentline", "-q", "wfroad", "-u", "ann", "-h", "alpha", "-j", "road"}));
        ASSERT_EQ(line.status, 0) << line.err;
        EXPECT_EQ(line.out, std::string(QEL_PRODUCT_BIN) + "/wirefeed -u ann@alpha -n wfroad -l " +
                                work_dir() + "/wirefeed-road.log -j \"road\" " + PRINTER + "\n");

        PeerLog got;
        PeerListener printer(PRINTER, 9100, [&](int fd, int i) {
            got.put(i, peer_read_all(fd));
            close(fd);
        });
        // The shell gets formwright as $0, the job as $1 and agentline as $2. The eval parses the
        // printed line as a command, so the quotes around the job name do their work. The status
        // of a pipeline is that of its last command, here the agent's.
        RunResult r = run_program(spec({"/bin/sh", "-c",
                                        "\"$0\" -q wfroad -f \"$1\" | eval \"$(\"$2\" -q wfroad -u ann -h alpha -j road)\"",
                                        program_path("formwright"), job, program_path("agentline")}));
        EXPECT_EQ(r.status, 0) << r.err;
        printer.stop();
        ASSERT_EQ(got.get().size(), 1u);
        // The sizes are compared separately so that a failure shows two numbers; the contents are
        // compared as a plain truth value, which keeps 200000 bytes out of the test output.
        EXPECT_EQ(got.get()[0].size(), formatted.out.size());
        EXPECT_TRUE(got.get()[0] == formatted.out) << "the printer got formwright's bytes unchanged";
    }
    unlink(QEL_PRODUCT_BIN "/wirefeed");
}

} // namespace
