/* One step of the event loop over the SNMP and NPA rows, seen through its select-table trace. */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/wait.h>

#include <string>

#include "builders/mib_builder.h"
#include "common/common.h"
#include "discovery/discovery.h"
#include "peers/netns.h"
#include "peers/snmp_agent.h"
#include "support/capture.h"

namespace {

// How many times count_call has run since SetUp set it back to zero; the tests read it to tell
// whether a request has ended.
int calls = 0;
int count_call(int, netsnmp_session *, netsnmp_variable_list *, probe_callback_record *)
{
    calls++;
    return 2;
}
void npa_ignore(npa_session *) {}

const char ports_var[] = ".iso.org.dod.internet.private.enterprises.corvane.adapter.cvnhdwr.cvnhdwrNumPorts.0";

class EventLoop : public ::testing::Test {
protected:
    // Nothing is set up or torn down unless the namespace variable is set, so the tree and the
    // socket exist only in that run.
    void SetUp() override
    {
        if (!getenv(QEL_NETNS_ENV))
            return;
        std::string b = mib_file(sample_mib_tree());
        Mib = mib_read_bytes(reinterpret_cast<const unsigned char *>(b.data()), b.size());
        mib_set_printers(Mib);
        mib_set_prefix(nullptr);
        calls = 0;
        npa_reset();
        ASSERT_EQ(npa_init(), 0);
    }
    void TearDown() override
    {
        if (!getenv(QEL_NETNS_ENV))
            return;
        npa_reset();
        close(npa_fd);
        // The descriptor and the tree are globals, so both are put back to empty values once
        // released, and the next test does not start with stale ones.
        npa_fd = -1;
        mib_free_tree(Mib);
        Mib = nullptr;
    }

    // The timeout is in microseconds. The peer in these tests does not reply, so count_call can
    // run only when the timer and its retries are used up.
    void silent_get(long timeout, int retries)
    {
        snmp_conf_timeout = timeout;
        snmp_conf_retries = retries;
        netsnmp_variable_list *list = nullptr;
        snmp_add_get_var_string(&list, ports_var);
        ASSERT_EQ(snmp_get("127.0.0.3", list, count_call, 0, 0, 0, 0), 0);
    }
};

std::string step(int secs, int usecs)
{
    return capture_debug([=] { np_select(secs, usecs); }, SELECT_TRACE);
}

} // namespace

TEST_F(EventLoop, CallerTimeAndRowTimersJoinByTheEarliest)
{
    QEL_IN_PRIVATE_NETNS();
    SilentPeer snmp_peer, npa_peer;
    ASSERT_TRUE(snmp_peer.bind_to("127.0.0.3", 161));
    ASSERT_TRUE(npa_peer.bind_to("127.0.0.3", 9300));

    /* A retransmission 3 seconds away and a caller time of (1, 5): at most 1 s and 5 us. */
    silent_get(3000000, 1);
    std::string t = step(1, 5);
    // The row shows 2 whole seconds, not 3, because a little of the 3000000 us has passed when the
    // table is filled. The microseconds vary from run to run, so the match stops before them.
    EXPECT_NE(t.find("| Select table: size = 2\n| Entry\t\tBlocking\tsecs\tusecs\n| SNMP                0\t\t2\t"),
              std::string::npos)
        << t;
    // With no NPA command waiting the row has no timer: Blocking is 1 and its time is zero.
    EXPECT_NE(t.find("| NPA                 1\t\t0\t0\n"), std::string::npos) << t;
    EXPECT_NE(t.find("| KESTRIN select ( 1, 5) \n"), std::string::npos) << t;
    EXPECT_EQ(calls, 0);

    /* An NPA command due again in 5 seconds gives its row a timer; the earliest still wins. */
    struct sockaddr_in peer = peer_address("127.0.0.3", 9300);
    npa_send(&peer, 0x29, 1, 0xE0, 0xD7, nullptr, 0, 1, npa_ignore, nullptr);
    t = step(0, 1000);
    // The caller's 1000 us is shorter than both the 5 seconds here and the nearly 2 left on the
    // SNMP row.
    EXPECT_NE(t.find("| NPA                 0\t\t5\t0\n"), std::string::npos) << t;
    EXPECT_NE(t.find("| KESTRIN select ( 0, 1000) \n"), std::string::npos) << t;
    npa_reset();

    /* Already overdue while the table is filled: the SNMP row does its timer work first. */
    silent_get(0, 0);
    t = step(0, 1000);
    EXPECT_EQ(calls, 1) << "the expiry is delivered before the step waits";
    /* What remains is the first request's timer, a second on. */
    EXPECT_NE(t.find("| SNMP                0\t\t1\t"), std::string::npos) << t;
}

TEST_F(EventLoop, WithoutTimersTheStepBlocksUntilAPacketArrives)
{
    QEL_IN_PRIVATE_NETNS();
    // An SNMP session still open would put a timer in the table and keep the step from blocking,
    // so short steps run until none is left.
    while (snmp_layer_sessions() > 0)
        np_select(0, 1000);
    struct sockaddr_in me;
    socklen_t l = sizeof me;
    getsockname(npa_fd, reinterpret_cast<struct sockaddr *>(&me), &l);
    // Only the port from getsockname is kept; the child sends to it over loopback.
    me.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // The delay lets the parent reach its wait first. A packet that came sooner would stay
        // queued on the socket and end the wait just the same.
        usleep(100000);
        int s = socket(AF_INET, SOCK_DGRAM, 0);
        sendto(s, "x", 1, 0, reinterpret_cast<struct sockaddr *>(&me), sizeof me);
        _exit(0);
    }
    // A caller time of (0, 0) means no limit here, not a poll.
    std::string t = step(0, 0);
    waitpid(pid, nullptr, 0);
    EXPECT_NE(t.find("| KESTRIN select block until data\n"), std::string::npos) << t;
}

TEST_F(EventLoop, SnmpOnlyWaitStep)
{
    QEL_IN_PRIVATE_NETNS();
    SilentPeer snmp_peer;
    ASSERT_TRUE(snmp_peer.bind_to("127.0.0.3", 161));
    silent_get(3000000, 0);
    std::string t = capture_debug([] { snmp_select(0, 1000); }, SNMP_WAIT_TRACE | SNMP_WAIT_END_TRACE);
    // The descriptor number between head and tail can differ between runs, so the two ends are
    // compared separately.
    const std::string head = "In snmp select\nSNMP_SELECT (0,1000) nextfd = ";
    EXPECT_EQ(t.substr(0, head.size()), head) << t;
    const std::string tail = ", outstanding = 0\nout of snmp select\n";
    // Without this check a short trace would make the unsigned subtraction below wrap round.
    ASSERT_GE(t.size(), tail.size());
    EXPECT_EQ(t.substr(t.size() - tail.size()), tail) << t;
    /* Overdue: the expiry is delivered before the wait. */
    silent_get(0, 0);
    t = capture_debug([] { snmp_select(0, 1000); }, SNMP_WAIT_TRACE);
    EXPECT_EQ(calls, 1);
}
