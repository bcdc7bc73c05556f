/* The agent's job input: a pipe is raised before the job moves, and the
 * printer gets the same bytes either way. */
#include "wftest.h"

#include <atomic>

#include "agent.h"
#include "peers/netns.h"
#include "peers/printer.h"
#include "wfnet.h"

TEST_F(WirefeedTest, InputPipeIsRaisedAndTheJobArrivesWhole)
{
    QEL_IN_PRIVATE_NETNS();
    PeerLog got;
    std::atomic<bool> connected{false};
    PeerListener printer(PRINTER, 9100, [&](int fd, int i) {
        connected = true;
        got.put(i, peer_read_all(fd));
        close(fd);
    });
    ASSERT_TRUE(printer.ok());
    Agent a({PRINTER}, false, "input-pipe");
    /* the agent raises its input before it connects to the printer */
    ASSERT_TRUE(wait_for([&] { return connected.load(); }));
    long max = strtol(read_file("/proc/sys/fs/pipe-max-size").c_str(), nullptr, 10);
    EXPECT_EQ(fcntl(a.in, F_GETPIPE_SZ), max < PIPE_RAISE_SIZE ? max : PIPE_RAISE_SIZE);
    std::string job = job_bytes((3 << 20) + 4321);
    a.send(job);
    a.close_input();
    EXPECT_EQ(a.wait(), 0);
    printer.stop();
    ASSERT_EQ(got.get().size(), 1u);
    EXPECT_TRUE(got.get()[0] == job);
    EXPECT_EQ(a.err(), "");
}
