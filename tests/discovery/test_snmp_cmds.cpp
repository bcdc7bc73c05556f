/*
 * Drives the SNMP request layer against a live agent, a peer that stays silent and hand-built
 * replies. A test builds a variable list, sends it and lets pump run the select loop. The layer
 * then calls record_call, which stores each result in calls for the test to examine next to the
 * trace text. The fixture sets the global MIB, timeouts and trace stream for each test, so these
 * tests cannot share a process in parallel. The schedule and reply tests at either end need no
 * network.
 */
#include <gtest/gtest.h>

#include <sys/select.h>
#include <sys/time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <string>
#include <vector>

#include "builders/mib_builder.h"
#include "common/common.h"
#include "discovery/discovery.h"
#include "peers/netns.h"
#include "peers/snmp_agent.h"
#include "support/capture.h"

namespace {

const char *const agent_ip = "127.0.0.2";
const char *const silent_ip = "127.0.0.3";

// A macro rather than a constant, so that the compiler can join it to the string literals around
// it, here and in the expected traces.
#define ADAPTER ".iso.org.dod.internet.private.enterprises.corvane.adapter."
const char *const adapter_vars[] = {ADAPTER "cvnhdwr.cvnhdwrNumPorts.0", ADAPTER "opsys.15.0",
                                    ADAPTER "opsys.14.0", ADAPTER "opsys.opsysCardEC.0"};
const char *const printer_name =
    ".iso.org.dod.internet.private.enterprises.corvane.printer.prtgen.prtgenInfoTable.prtgenInfoEntry."
    "prtgenPrinterName.1";

/* The agent's objects, by the numbers of the sample MIB. */
const std::vector<std::string> agent_objects = {
    ".1.3.6.1.4.1.40123.1.1.1.0 integer 2",
    ".1.3.6.1.4.1.40123.1.2.15.0 octet_str 0x0004",
    ".1.3.6.1.4.1.40123.1.2.14.0 octet_str 0x4D0039003100360030",
    ".1.3.6.1.4.1.40123.1.2.3.0 octet_str \"774102C\"",
    ".1.3.6.1.4.1.40123.2.1.1.1.2.1 octet_str \"LaserPro 16\"",
};

struct Call {
    int status;
    std::string peer;
    // Kept as printed text, so that a stored Call holds no pointer into the reply after the
    // callback returns.
    std::vector<std::string> values;
    intptr_t a1, a2, a3, a4;
};
std::vector<Call> calls;
std::function<int(netsnmp_session *)> then; /* what the first callback does next */

// Stores the call first and only then runs the follow-up, so calls stays in order even if the
// follow-up calls back before it returns. The result tells the layer how to go on: the follow-ups
// here return 1 after sending on the same session, and a plain call returns 2.
int record_call(int status, netsnmp_session *session, netsnmp_variable_list *vars,
                probe_callback_record *rec)
{
    Call c{status, session->peername, {}, rec->a1, rec->a2, rec->a3, rec->a4};
    for (netsnmp_variable_list *v = vars; v; v = v->next_variable)
        c.values.push_back(sprint_value(v->name, v->name_length, v));
    calls.push_back(c);
    if (then) {
        // Copied and cleared before it runs. Clearing first makes the step happen once, since the
        // follow-up's own callback comes through here too, and the copy keeps the function alive
        // while it runs.
        auto next = then;
        then = nullptr;
        return next(session);
    }
    return 2;
}

// Builds the list in the order of the names. Tests that pass it to snmp_get or snmp_gets do not
// free it afterwards.
netsnmp_variable_list *request(std::vector<const char *> names)
{
    netsnmp_variable_list *list = nullptr;
    for (const char *n : names)
        EXPECT_EQ(snmp_add_get_var_string(&list, n), 0) << n;
    return list;
}

/* Drive the layer as the event loop does, until done or about 20 seconds. */
void pump(const std::function<bool()> &done, double max_secs = 20)
{
    struct timeval start, now;
    gettimeofday(&start, nullptr);
    for (;;) {
        // Tested before any waiting, so a finished request costs no further round. Tests also use
        // this call to look at the layer between rounds.
        if (done())
            return;
        gettimeofday(&now, nullptr);
        if ((now.tv_sec - start.tv_sec) + (now.tv_usec - start.tv_usec) / 1e6 > max_secs)
            return;
        // Set afresh each round, because both the library and select overwrite the descriptor set
        // and the timeout.
        int n = 0, block = 1;
        fd_set fds;
        FD_ZERO(&fds);
        struct timeval tv = {0, 0}, cap = {0, 100000};
        snmp_layer_select_info(&n, &fds, &tv, &block);
        // Waits at most 0.1 seconds, even when the layer has no timeout pending or a later one.
        // With 3 seconds left on a request, done and the deadline are still tested about ten times
        // a second.
        if (block || timercmp(&tv, &cap, >))
            tv = cap;
        // A ready descriptor means there is a reply to read. Otherwise the layer gets the chance
        // to resend or expire its requests.
        if (select(n, &fds, nullptr, nullptr, &tv) > 0)
            snmp_layer_read(&fds);
        else
            snmp_layer_timeout();
    }
}

/* In the namespace: sample MIB, fresh settings, the trace on a memory stream. */
class SnmpLayer : public ::testing::Test {
protected:
    // Filled by open_memstream; both fields are current only after a flush or a close of the
    // stream.
    char *trace_buf = nullptr;
    size_t trace_len = 0;

    void SetUp() override
    {
        // Without this variable the fixture prepares nothing. TearDown makes the same test, so it
        // does not close a stream that was never opened.
        if (!getenv(QEL_NETNS_ENV))
            return;
        std::string b = mib_file(sample_mib_tree());
        Mib = mib_read_bytes(reinterpret_cast<const unsigned char *>(b.data()), b.size());
        mib_set_printers(Mib);
        mib_set_prefix(nullptr);
        Suffix = 0;
        // Set for each test, since several tests shorten the timeout and change the retries.
        snmp_conf_timeout = 3000000;
        snmp_conf_retries = 4;
        calls.clear();
        then = nullptr;
        debug = SNMP_TRACE;
        debug_file = open_memstream(&trace_buf, &trace_len);
    }

    void TearDown() override
    {
        if (!getenv(QEL_NETNS_ENV))
            return;
        // Closed before the free below: the stream may still write to the buffer until then, and
        // after fclose the buffer is the caller's to release.
        fclose(debug_file);
        debug_file = nullptr;
        debug = 0;
        free(trace_buf);
        mib_free_tree(Mib);
        Mib = nullptr;
    }

    std::string trace()
    {
        // The flush brings trace_buf and trace_len up to date. The text accumulates over the whole
        // test, and the buffer may move as it grows, so a copy is returned.
        fflush(debug_file);
        return std::string(trace_buf, trace_len);
    }

    // Returns void because ASSERT_TRUE leaves the function with a plain return.
    void start_agent(SnmpAgent &agent)
    {
        std::string why;
        ASSERT_TRUE(agent.start(agent_ip, agent_objects, &why)) << why;
    }
};

const std::string frame = "+------------------------------------------\n";

// The lines the trace prints for the requested variables, one "| name" for each.
std::string names_block(const std::vector<const char *> &names)
{
    std::string s;
    for (const char *n : names)
        s += std::string("| ") + n + "\n";
    return s;
}

} // namespace

TEST(SnmpRetries, ScheduleOfTimeouts)
{
    /* Sends at 0, 3, 6, 9 and 12 seconds, expiry at 18. */
    long at = 0;
    std::vector<long> sends;
    // Four retries make five sends. The first four waits are 3 seconds each, which puts the fifth
    // send at 12, and the wait after it doubles to 6, which gives the expiry at 18.
    for (int send = 1; send <= 5; send++) {
        sends.push_back(at);
        at += snmp_retry_interval(3000000, send);
    }
    EXPECT_EQ(sends, (std::vector<long>{0, 3000000, 6000000, 9000000, 12000000}));
    EXPECT_EQ(at, 18000000);
    struct Case {
        // Up to send 4 the wait is the first timeout; from send 5 it doubles each time. With 1
        // second, send 5 waits 2 and send 7 waits 8. Send 9 would wait 32 but is held at 30. A
        // first timeout already above 30 seconds is kept as it is, and zero stays zero.
        long first;
        int send;
        long want;
    } cases[] = {
        {1000000, 1, 1000000}, {1000000, 4, 1000000}, {1000000, 5, 2000000}, {1000000, 7, 8000000},
        {1000000, 9, 30000000}, {1000000, 40, 30000000}, {45000000, 9, 45000000}, {0, 9, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(snmp_retry_interval(c.first, c.send), c.want) << c.first << " send " << c.send;
}

TEST_F(SnmpLayer, GetDeliversTheReplyInRequestOrder)
{
    QEL_IN_PRIVATE_NETNS();
    SnmpAgent agent;
    start_agent(agent);
    std::vector<const char *> names(std::begin(adapter_vars), std::end(adapter_vars));
    ASSERT_EQ(snmp_get(agent_ip, request(names), record_call, 11, 22, 33, 44), 0);
    // The session is open as soon as the request is sent and must be gone once the callback has
    // returned 2.
    EXPECT_EQ(snmp_layer_sessions(), 1);
    pump([] { return !calls.empty(); });
    ASSERT_EQ(calls.size(), 1u);
    const Call &c = calls[0];
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.peer, agent_ip);
    EXPECT_EQ(c.values, (std::vector<std::string>{"2", " Hex: 00 04 ", " Hex: 4D 00 39 00 31 00 36 00 30 ",
                                                  "\"774102C\""}));
    // The four numbers go through the layer untouched; four different values would show up any
    // swap.
    EXPECT_EQ(c.a1, 11);
    EXPECT_EQ(c.a2, 22);
    EXPECT_EQ(c.a3, 33);
    EXPECT_EQ(c.a4, 44);
    EXPECT_EQ(snmp_layer_sessions(), 0);
    EXPECT_EQ(trace(), frame + "| Get the following SNMP Variables from 127.0.0.2:\n" + names_block(names) + frame +
                           "| Got SNMP response from :127.0.0.2\n" + frame +
                           "| Got SNMP Variables from: 127.0.0.2\n"
                           "| " ADAPTER "cvnhdwr.cvnhdwrNumPorts.0 = 2\n"
                           "| " ADAPTER "opsys.15.0 =  Hex: 00 04 \n"
                           "| " ADAPTER "opsys.14.0 =  Hex: 4D 00 39 00 31 00 36 00 30 \n"
                           "| " ADAPTER "opsys.opsysCardEC.0 = \"774102C\"\n" +
                           frame);
}

TEST_F(SnmpLayer, NoSuchNameReachesTheCallbackOnce)
{
    QEL_IN_PRIVATE_NETNS();
    SnmpAgent agent;
    start_agent(agent);
    // With 0.1 seconds and two retries the sends would fall at 0, 0.1 and 0.2 and the expiry at
    // 0.3, well inside the one second pumped below.
    snmp_conf_timeout = 100000;
    snmp_conf_retries = 2;
    const char *missing = ".iso.org.dod.internet.private.enterprises.corvane.adapter.cvnhdwr.cvnhdwrState.0";
    ASSERT_EQ(snmp_get(agent_ip, request({adapter_vars[0], missing}), record_call, 1, 0, 0, 0), 0);
    /* Long enough for every retry and the expiry, had the reply not ended the request. */
    pump([] { return false; }, 1.0);
    ASSERT_EQ(calls.size(), 1u);
    // 2 is the protocol's noSuchName status. The callback gets no variables at all, not even the
    // one the agent does have.
    EXPECT_EQ(calls[0].status, 2);
    EXPECT_TRUE(calls[0].values.empty());
    EXPECT_EQ(snmp_layer_sessions(), 0);
    EXPECT_EQ(trace(), frame + "| Get the following SNMP Variables from 127.0.0.2:\n" +
                           names_block({adapter_vars[0], missing}) + frame +
                           "| Got SNMP response from :127.0.0.2\n"
                           "| SNMP Error has occured on 127.0.0.2: ERR_NOSUCHNAME\n");
}

TEST_F(SnmpLayer, FollowUpOnTheOpenSession)
{
    QEL_IN_PRIVATE_NETNS();
    SnmpAgent agent;
    start_agent(agent);
    // Runs inside the first callback while its session is still open. Returning 1 keeps the
    // session for the request just sent.
    then = [](netsnmp_session *s) {
        EXPECT_EQ(snmp_gets(s, request({printer_name}), record_call, 23, 0, 0, 0), 0);
        return 1;
    };
    ASSERT_EQ(snmp_get(agent_ip, request({adapter_vars[3]}), record_call, 0, 0, 0, 0), 0);
    // Starts at -1, so a round that never saw the state between the two replies cannot pass for a
    // count of zero.
    int open_during_second = -1;
    // pump calls this before each round, so it can read the session count while the first reply is
    // in and the second still pending.
    pump([&] {
        if (calls.size() == 1)
            open_during_second = snmp_layer_sessions();
        return calls.size() == 2;
    });
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(open_during_second, 1);
    EXPECT_EQ(calls[0].values, std::vector<std::string>{"\"774102C\""});
    EXPECT_EQ(calls[1].status, 0);
    EXPECT_EQ(calls[1].a1, 23);
    EXPECT_EQ(calls[1].values, std::vector<std::string>{"\"LaserPro 16\""});
    EXPECT_EQ(snmp_layer_sessions(), 0);
    std::string t = trace();
    EXPECT_NE(t.find(frame + "| Gets the following SNMP Variables from 127.0.0.2:\n| " + printer_name + "\n" +
                     frame),
              std::string::npos)
        << t;
}

TEST_F(SnmpLayer, SilenceTimesOutOnceAfterEveryRetry)
{
    QEL_IN_PRIVATE_NETNS();
    SilentPeer peer;
    // With a socket bound to the port the requests are received but left unanswered. With no
    // socket there, the kernel could report the port as unreachable.
    ASSERT_TRUE(peer.bind_to(silent_ip, 161));
    struct Case {
        long timeout;
        int retries;
        // One more than the retries, for the first send.
        int sends;
    } cases[] = {{50000, 0, 1}, {30000, 3, 4}, {10000, 5, 6}};
    for (const Case &c : cases) {
        calls.clear();
        snmp_conf_timeout = c.timeout;
        snmp_conf_retries = c.retries;
        ASSERT_EQ(snmp_get(silent_ip, request({adapter_vars[0]}), record_call, 5, 0, 0, 0), 0);
        pump([] { return !calls.empty(); });
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].status, -1);
        EXPECT_EQ(calls[0].a1, 5);
        // Emptied in each round of the loop, so the count covers this case alone.
        EXPECT_EQ(peer.drain(), c.sends) << "retries " << c.retries;
        EXPECT_EQ(snmp_layer_sessions(), 0);
    }
    std::string one = frame + "| Get the following SNMP Variables from 127.0.0.3:\n" + names_block({adapter_vars[0]}) +
                      frame + "| Got SNMP response from :127.0.0.3\n| SNMP Timeout has occured\n";
    // Resends leave no line of their own: each case adds one request block and one timeout,
    // however many sends it took.
    EXPECT_EQ(trace(), one + one + one);
}

TEST_F(SnmpLayer, FirstTimeoutIsTheConfiguredOne)
{
    QEL_IN_PRIVATE_NETNS();
    SilentPeer peer;
    ASSERT_TRUE(peer.bind_to(silent_ip, 161));
    snmp_conf_timeout = 1500000;
    snmp_conf_retries = 0;
    ASSERT_EQ(snmp_get(silent_ip, request({adapter_vars[0]}), record_call, 0, 0, 0, 0), 0);
    int n = 0, block = 1;
    fd_set fds;
    FD_ZERO(&fds);
    struct timeval tv = {0, 0};
    // Asked before any pumping, so what is left is the whole first timeout less the little time
    // since the send.
    snmp_layer_select_info(&n, &fds, &tv, &block);
    EXPECT_EQ(block, 0);
    long left = tv.tv_sec * 1000000L + tv.tv_usec;
    // The half second of slack allows for a slow machine. The upper bound shows that the wait is
    // not longer than the one configured.
    EXPECT_GT(left, 1000000L);
    EXPECT_LE(left, 1500000L);
    pump([] { return !calls.empty(); });
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(peer.drain(), 1);
}

TEST_F(SnmpLayer, FollowUpThatCannotBeSentEndsTheSessionOnce)
{
    QEL_IN_PRIVATE_NETNS();
    SnmpAgent agent;
    start_agent(agent);
    debug = SNMP_TRACE | SNMP_SEND_TRACE;
    then = [](netsnmp_session *s) {
        /* Make the session's socket unusable behind the library's back. */
        int n = 0, block = 1;
        fd_set fds;
        FD_ZERO(&fds);
        struct timeval tv = {0, 0};
        snmp_select_info(&n, &fds, &tv, &block);
        // Only one session is open, so n - 1, the highest descriptor in the set, is its socket.
        // dup2 puts /dev/null under the same number, so the next send fails because it is no
        // longer a socket, while the number stays open for the library to close later.
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, n - 1);
        close(devnull);
        EXPECT_EQ(snmp_gets(s, request({printer_name}), record_call, 9, 0, 0, 0), -1);
        return 1;
    };
    ASSERT_EQ(snmp_get(agent_ip, request({adapter_vars[0]}), record_call, 0, 0, 0, 0), 0);
    pump([] { return calls.size() >= 2; });
    // Keeps the loop running a little longer, so that a second report of the same failure would be
    // caught by the count below.
    pump([] { return false; }, 0.3);
    ASSERT_EQ(calls.size(), 2u);
    // A failed follow-up is reported twice over, by the -1 from snmp_gets and by a callback with
    // status -1. The 9 shows that the callback belongs to the second request.
    EXPECT_EQ(calls[1].status, -1);
    EXPECT_EQ(calls[1].a1, 9);
    EXPECT_EQ(snmp_layer_sessions(), 0);
    std::string t = trace();
    EXPECT_NE(t.find("| Gets the following SNMP Variables from 127.0.0.2:\n| " + std::string(printer_name) +
                     "\n" + frame + "| SNMP network send error\n"),
              std::string::npos)
        << t;
}

TEST_F(SnmpLayer, FirstGetThatFailsStartsNothing)
{
    QEL_IN_PRIVATE_NETNS();
    struct Case {
        const char *host;
        int mask;
        const char *trace;
    } cases[] = {
        /* The session cannot be opened. */
        {"no-such-host.invalid", SNMP_TRACE, ""},
        /* Port 0 is no destination: the send fails at once. */
        {"127.0.0.1:0", SNMP_SEND_TRACE, "| SNMP network send error\n"},
    };
    for (const Case &c : cases) {
        debug = c.mask;
        // The trace runs on from row to row, so each row compares only what was added after this
        // point.
        size_t before = trace().size();
        // Unlike a failed follow-up, a first request that cannot start is reported by the return
        // value alone. No callback comes and no session stays open.
        ASSERT_EQ(snmp_get(c.host, request({adapter_vars[0]}), record_call, 0, 0, 0, 0), -1) << c.host;
        pump([] { return false; }, 0.2);
        EXPECT_TRUE(calls.empty()) << c.host;
        EXPECT_EQ(snmp_layer_sessions(), 0) << c.host;
        EXPECT_EQ(trace().substr(before), c.trace) << c.host;
    }
}

TEST_F(SnmpLayer, NameThatDoesNotParseIsLeftOut)
{
    QEL_IN_PRIVATE_NETNS();
    netsnmp_variable_list *list = nullptr;
    // A good name between two bad ones: the first failure must leave the empty list usable, and
    // the last must leave the entry already there alone.
    std::string out = capture_fd(1, [&] {
        EXPECT_EQ(snmp_add_get_var_string(&list, ".iso.org.nosuch.0"), -1);
        EXPECT_EQ(snmp_add_get_var_string(&list, adapter_vars[0]), 0);
        EXPECT_EQ(snmp_add_get_var_string(&list, "nosuch"), -1);
    });
    EXPECT_EQ(out, "Invalid object identifier: .iso.org.nosuch.0\nInvalid object identifier: nosuch\n");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->next_variable, nullptr);
    // A GET request carries names with null values.
    EXPECT_EQ(list->type, ASN_NULL);
    EXPECT_EQ(sprint_objid(list->name, list->name_length), adapter_vars[0]);
    // This list is never sent, so the test has to free it.
    snmp_free_varbind(list);
}

TEST(SnmpInput, ErrorStatusesAndOtherReplies)
{
    struct Case {
        // The kind of message matters as well as the status. A GET arriving as the reply takes the
        // branch with " :" in its trace, and with status 0 it is reported as 5, a general error.
        // Status 16 is passed on as it is, but its trace line ends without a name.
        int command;
        long errstat;
        int status;
        const char *trace;
    } cases[] = {
        {SNMP_MSG_RESPONSE, 1, 1, "| SNMP Error has occured on 127.0.0.9: ERR_TOOBIG\n"},
        {SNMP_MSG_RESPONSE, 2, 2, "| SNMP Error has occured on 127.0.0.9: ERR_NOSUCHNAME\n"},
        {SNMP_MSG_RESPONSE, 3, 3, "| SNMP Error has occured on 127.0.0.9: ERR_BADVALUE\n"},
        {SNMP_MSG_RESPONSE, 4, 4, "| SNMP Error has occured on 127.0.0.9: ERR_READONLY\n"},
        {SNMP_MSG_RESPONSE, 5, 5, "| SNMP Error has occured on 127.0.0.9: ERR_GENERR\n"},
        {SNMP_MSG_RESPONSE, 16, 16, "| SNMP Error has occured on 127.0.0.9: "},
        {SNMP_MSG_GET, 2, 2, "| SNMP Error has occured on 127.0.0.9 :ERR_NOSUCHNAME\n"},
        /* Not a GET response and no error status: never taken for a good reply. */
        {SNMP_MSG_GET, 0, 5, "| SNMP Error has occured on 127.0.0.9 :ERR_GENERR\n"},
    };
    // Zeroed, with just the peer name filled in, since no real session is opened here.
    netsnmp_session session;
    memset(&session, 0, sizeof session);
    session.peername = const_cast<char *>("127.0.0.9");
    for (const Case &c : cases) {
        calls.clear();
        then = nullptr;
        netsnmp_pdu *pdu = snmp_pdu_create(c.command);
        pdu->errstat = c.errstat;
        // Allocated with malloc and handed to snmp_input; afterwards the test frees only the PDU.
        auto *rec = static_cast<probe_callback_record *>(malloc(sizeof(probe_callback_record)));
        *rec = probe_callback_record{record_call, 3, 0, 0, 0};
        std::string t = capture_debug(
            [&] { EXPECT_EQ(snmp_input(NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE, &session, 1, pdu, rec), 2); },
            SNMP_TRACE);
        snmp_free_pdu(pdu);
        EXPECT_EQ(t, std::string("| Got SNMP response from :127.0.0.9\n") + c.trace);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].status, c.status);
        EXPECT_TRUE(calls[0].values.empty());
        EXPECT_EQ(calls[0].a1, 3);
    }
}
