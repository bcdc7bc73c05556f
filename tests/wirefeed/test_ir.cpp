/*
 * The agent against a print server whose IR channel misbehaves while the
 * job goes to 9400.  The ports are fixed, so each test runs in a network
 * namespace of its own.
 */
#include "wftest.h"

#include <atomic>
#include <chrono>

#include "peers/netns.h"
#include "peers/printer.h"
#include "wfnet.h"

namespace {

/* A print server that trickles an IR packet, a byte every 4 s, while the
 * job goes out: the job is not held while the packet comes. */
TEST_F(WirefeedTest, TricklingIrChannelDoesNotHoldTheJob)
{
    QEL_IN_PRIVATE_NETNS();
    PeerLog got;
    std::atomic<bool> stop{false};
    PeerListener server(PRINTER, 9400, [&](int fd, int i) {
        got.put(i, peer_read_all(fd, 60000));
        close(fd);
    });
    PeerListener ir(PRINTER, 9200, [&](int fd, int) {
        peer_trickle(fd, std::string("\x08\x10\0\0\0\0\0\0", 8), 4000, stop);
        close(fd);
    });
    ASSERT_TRUE(server.ok() && ir.ok());
    std::string job = job_bytes(8 << 20);
    auto start = std::chrono::steady_clock::now();
    RunResult r = run_program(spec({"wirefeed", "-p", "1", PRINTER}, job));
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    stop = true;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_LT(took.count(), 15) << "seconds: the job waited for the trickled packet";
    server.stop();
    ASSERT_EQ(got.get().size(), 1u);
    EXPECT_TRUE(got.get()[0] == header("1", default_fields) + job);
}

} // namespace
