/* The connection helpers: condition names, host names, the printable copy. */
#include "wftest.h"

#include <atomic>
#include <chrono>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>

namespace {

TEST(WirefeedConnect, IrConditionNames)
{
    // Codes with no name of their own, such as 48, 66 and 126, must give the same fallback as the
    // negative ones.
    struct {
        int code;
        const char *name;
    } cases[] = {
        {0, "Clear"}, {1, "Service Printer"}, {14, "Service Printer"}, {24, "Service Printer"},
        {32, "Service Printer"}, {15, "Job Error"}, {26, "Job Error"}, {31, "Job Error"},
        {37, "Job Error"}, {16, "Paper Jam"}, {39, "Paper Jam"}, {42, "Paper Jam"},
        {17, "Change Paper"}, {18, "Output Full"}, {21, "Printer Error"}, {38, "Printer Error"},
        {64, "Printer Error"}, {65, "Printer Error"}, {33, "Disk Failure"}, {36, "Disk Failure"},
        {43, "Load Paper"}, {44, "Toner Low"}, {45, "Cover Open"}, {46, "Cover Open"},
        {47, "Off line"}, {112, "Busy"}, {127, "Port Timeout"}, {48, "Unknown Problem"},
        {66, "Unknown Problem"}, {126, "Unknown Problem"}, {-1, "Unknown Problem"},
        {-128, "Unknown Problem"},
    };
    for (auto &c : cases)
        EXPECT_STREQ(ir_error(c.code), c.name) << c.code;
}

TEST(WirefeedConnect, HostNamesHaveALetter)
{
    // A single letter decides: the same dotted number is a name with the trailing a and an address
    // without it.
    EXPECT_TRUE(is_hostname("10.0.0.1a"));
    EXPECT_TRUE(is_hostname("printer1"));
    EXPECT_FALSE(is_hostname("10.0.0.1"));
    EXPECT_FALSE(is_hostname(""));
}

TEST(WirefeedConnect, PrintableCopyShowsControlsBelowBlank)
{
    // The length is given because the text holds a NUL, at which a plain C string would end; \0A
    // is two bytes, the NUL and the letter A.
    std::string in("OK\r\n\x1b\t\x7f\x80\xff\0A", 11);
    // A control byte shows as ^ and the character 64 above it, so 13 becomes ^M and 0 becomes ^@.
    // The newline stays as it is, and so do 0x7f and the bytes above it.
    EXPECT_EQ(printable_copy(in.data(), in.size()), "OK^M\n^[^I\x7f\x80\xff^@A");
}

TEST(WirefeedConnect, HeaderOfLongestFields)
{
    wf_reset_settings();
    std::string f(254, 'x');
    strcpy(hostname, f.c_str());
    strcpy(job_name, f.c_str());
    strcpy(user, f.c_str());
    strcpy(printer_name, f.c_str());
    adapter_port = 2;
    std::string h = ospry_header();
    // The first two bytes hold the length, high byte first, without the leading four bytes: 1035 -
    // 4 = 1031, stored as 4 and 7 (4 * 256 + 7).
    ASSERT_EQ(h.size(), 1035u);
    EXPECT_EQ(static_cast<unsigned char>(h[0]), 1031 / 256);
    EXPECT_EQ(static_cast<unsigned char>(h[1]), 1031 % 256);
    EXPECT_EQ(h[4], '2');
    wf_reset_settings();
}

/* An IR packet must come whole within the wait (one second here), however
 * it is cut: the agent is never held while its pieces trickle in, and a
 * packet still not whole after the wait gives up the channel unanswered. */
TEST(WirefeedConnect, IrPacketIsBoundedWholeAndNeverWaitedFor)
{
    struct {
        const char *name;
        std::vector<std::string> pieces;
        // The sleep follows each piece. Two pieces 500 ms apart are whole within the second; six
        // bytes 400 ms apart end only after 5 * 400 = 2000 ms, too late.
        int gap_ms;
        bool answered;
    } cases[] = {
        {"whole", {std::string("\x06\x10\0\0\0\0", 6)}, 0, true},
        {"in two pieces", {std::string("\x06\x10", 2), std::string("\0\0\0\0", 4)}, 500, true},
        {"a byte every 0.4 s", {"\x06", "\x10", std::string(1, '\0'), std::string(1, '\0'),
                                std::string(1, '\0'), std::string(1, '\0')}, 400, false},
    };
    int saved_wait = ir_packet_wait;
    for (auto &c : cases) {
        wf_reset_settings();
        ir_packet_wait = 1;
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        std::atomic<bool> stop{false};
        std::thread server([&] {
            for (auto &p : c.pieces) {
                // Once the channel is given up the send fails; MSG_NOSIGNAL makes that an error
                // that ends the loop instead of a SIGPIPE that ends the test program.
                if (stop.load() || send(sv[1], p.data(), p.size(), MSG_NOSIGNAL) < 0)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(c.gap_ms));
            }
        });
        int ir_sd = sv[0];
        long longest_ms = 0;
        std::string ack;
        auto start = std::chrono::steady_clock::now();
        /* as the relay loop does: a packet is read when the channel is readable */
        while (ir_sd >= 0 && ack.size() < 6 && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
            // The peer's end is polled too, so that an acknowledgement wakes the loop; the 100 ms
            // timeout lets the five-second limit be checked when nothing comes.
            pollfd p[2] = {{ir_sd, POLLIN, 0}, {sv[1], POLLIN, 0}};
            if (poll(p, 2, 100) <= 0)
                continue;
            if (p[0].revents) {
                auto t = std::chrono::steady_clock::now();
                handle_ir_packet(&ir_sd);
                longest_ms = std::max<long>(longest_ms, static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                            std::chrono::steady_clock::now() - t).count()));
            }
            char buf[16];
            // Often only the agent's end was readable, so this read must not block.
            ssize_t n = recv(sv[1], buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0)
                ack.append(buf, static_cast<size_t>(n));
        }
        stop = true;
        // The thread uses sv[1] and this round's locals by reference, so it must end before they
        // go.
        server.join();
        // The limit lies below both gaps, 400 and 500 ms: a call that slept until the next piece
        // would exceed it.
        EXPECT_LT(longest_ms, 250) << c.name << ": the agent waited for the packet";
        if (c.answered) {
            EXPECT_EQ(ack, std::string("\x06\x10\xff\0\0\0", 6)) << c.name;
            EXPECT_GE(ir_sd, 0) << c.name;
        } else {
            EXPECT_EQ(ack, "") << c.name;
            EXPECT_EQ(ir_sd, -1) << c.name << ": the channel is given up";
        }
        close_ir(&ir_sd);
        close(sv[1]);
    }
    ir_packet_wait = saved_wait;
    wf_reset_settings();
}

TEST(WirefeedConnect, IrPeerThatTakesNoAcknowledgementIsGivenUp)
{
    /* The print server sends a packet but has read none of its earlier
     * acknowledgements: there is no room for this one. */
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    int small = 4096;
    // A small send buffer lets the loop below fill it quickly.
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    while (send(sv[0], "\x06\x10\xff\0\0\0", 6, MSG_DONTWAIT) == 6)
        ;
    // EAGAIN proves that the loop stopped for lack of room and not for another failure.
    ASSERT_EQ(errno, EAGAIN);
    // The other direction has its own buffer, so the packet still gets through.
    ASSERT_EQ(write(sv[1], "\x06\x10\0\0\0\0", 6), 6);
    fflush(nullptr);
    // The call runs in a child, so that a hang ends only the child, and the settings it changes
    // need no restoring here.
    pid_t pid = fork();
    if (pid == 0) {
        alarm(30); /* a wait without end shows as this signal */
        wf_reset_settings();
        ir_packet_wait = 1;
        int ir_sd = sv[0];
        handle_ir_packet(&ir_sd);
        // Status 2 tells a channel left open from a child ended by the alarm, which does not count
        // as exited.
        _exit(ir_sd == -1 ? 0 : 2);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "the channel is closed and the agent goes on";
    close(sv[0]);
    close(sv[1]);
}

} // namespace
