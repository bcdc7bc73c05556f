/* Registration of the found printers with the fake management server. */
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "common/paths.h"
#include "discovery/printers.h"
#include "ks_clock.h"
#include "builders/ks_wire.h"
#include "mgmt/add_printers.h"
#include "peers/ks_server.h"
#include "peers/netns.h"
#include "support/capture.h"
#include "support/run.h"

namespace {

// Runs add_printers_to_server against a fake server in a private network namespace and compares
// the whole captured output. server_with answers registration and leaving the same way each time
// and passes each add command to the test's own function, so a test decides only what happens to
// its printers. The tests for silence put KsClock in place of the client's clock, so long waits
// pass quickly. This line is what a successful registration prints; it shows only the first line
// of the server's two-line version text.
const char HEAD[] = "Connected to server 127.0.0.1: version: KS 3.0\n";

/* Registration, leaving, and `add` for every printer added. */
FakeKsServer::Handler server_with(std::function<std::optional<FakeKsReply>(int)> add)
{
    // Shared by pointer, so that copies of the handler go on with one count; the lambda could not
    // change a plain int captured by value either.
    auto count = std::make_shared<int>(0);
    return [add, count](const FakeKsCommand &c) -> std::optional<FakeKsReply> {
        if (c.command == 6 && c.subcommand == 1)
            return FakeKsReply{6, 3, 0, "KS 3.0\nbuilt today"};
        if (c.command == 6 && c.subcommand == 2)
            return FakeKsReply{6, 2, 0, ""};
        // The number starts at 0 and goes up with each add command that arrives, so a command sent
        // twice would count twice.
        if (c.command == 1 && c.subcommand == 3)
            return add((*count)++);
        // No value means that the server stays silent.
        return std::nullopt;
    };
}

void two_printers()
{
    // The table is global, so what an earlier test left has to go before the two printers are
    // added.
    printer_table_clear(10);
    add_printer("10.0.0.1", 1, "public", "private", 0, "one", "Model A");
    add_printer("10.0.0.2", 2, "pub", "priv", 0, "two", "Model B");
}

TEST(AddPrinters, AnswersAreReportedPerRecord)
{
    QEL_IN_PRIVATE_NETNS();
    // The first printer is refused with code 7, the second accepted. The server's text "exists"
    // does not show in the output, because code 7 has a wording of its own.
    FakeKsServer server(server_with([](int n) -> std::optional<FakeKsReply> {
        if (n == 0)
            return FakeKsReply{1, 3, 0x10, wire_word(7) + wire_str("exists")};
        return FakeKsReply{1, 3, 0, ""};
    }));
    ASSERT_TRUE(server.start());
    two_printers();
    int r = 0;
    std::string out = capture_fd(1, [&] { r = add_printers_to_server("127.0.0.1"); });
    // A refused printer does not make the call fail; the result stays 0 and the refusal shows only
    // in the output.
    EXPECT_EQ(r, 0);
    EXPECT_EQ(out, std::string(HEAD) + "Adding 2 printer(s) to the server.\n"
                                       "Model A: Printer already exists on the server.\n"
                                       "Model B: Added to server.\n");
    auto cmds = server.commands();
    // Registration, two adds and leaving, so nothing was sent a second time.
    ASSERT_EQ(cmds.size(), 4u);
    // The port travels as the character '1', not as the number. The name sent is the model; the
    // host name "one" is not part of the command.
    EXPECT_EQ(cmds[1].data, wire_addr1(10, 0, 0, 1, '1') + wire_str("Model A") +
                                wire_str("public") + wire_str("private"));
    EXPECT_EQ(cmds[2].data,
              wire_addr1(10, 0, 0, 2, '2') + wire_str("Model B") + wire_str("pub") + wire_str("priv"));
    EXPECT_EQ(cmds[3].command, 6);
    EXPECT_EQ(cmds[3].subcommand, 2);
    // The flag is set even though the server refused this printer.
    EXPECT_EQ(printer_table[0]->flag, 1);
    EXPECT_EQ(num_of_add_entries, 0);
}

TEST(AddPrinters, ErrorCodesAndAnEmptyTable)
{
    QEL_IN_PRIVATE_NETNS();
    FakeKsServer server(server_with([](int n) -> std::optional<FakeKsReply> {
        // Code 14 has a fixed message, while code 9 falls back on the server's own text, here
        // "disk full".
        return FakeKsReply{1, 3, 0x10, wire_word(n == 0 ? 14 : 9) + wire_str("disk full")};
    }));
    ASSERT_TRUE(server.start());
    two_printers();
    std::string out = capture_fd(1, [&] { EXPECT_EQ(add_printers_to_server("127.0.0.1"), 0); });
    EXPECT_EQ(out, std::string(HEAD) +
                       "Adding 2 printer(s) to the server.\n"
                       "Model A: ERROR--Unknown print server or print server not responding.\n"
                       "Model B: ERROR--disk full\n");
    /* A record whose command cannot be sent is reported and not waited for. */
    printer_table_clear(10);
    add_printer("10.0.0.3", 1, "p", "q", 0, "three", "Model C");
    // Changed only after add_printer has stored a proper address, so that the failure comes when
    // the command is packed and the server never sees it.
    printer_table[0]->address.kind = 9;
    out = capture_fd(1, [&] { EXPECT_EQ(add_printers_to_server("127.0.0.1"), 0); });
    EXPECT_EQ(out, std::string(HEAD) + "Adding 1 printer(s) to the server.\n"
                                       "UNKNOWN address type in ks_put_adapter\n"
                                       "Model C: ERROR--Could not send the printer to the server.\n");
    EXPECT_EQ(num_of_add_entries, 0);
    printer_table_clear(10);
    // Even with an empty table the client registers first, as the HEAD line shows.
    out = capture_fd(1, [&] { EXPECT_EQ(add_printers_to_server("127.0.0.1"), 0); });
    EXPECT_EQ(out, std::string(HEAD) + "Adding 0 printer(s) to the server.\n");
}

TEST(AddPrinters, ServerThatStopsAnsweringTimesEachRecordOut)
{
    QEL_IN_PRIVATE_NETNS();
    KsClock::Use clock;
    // The slice is a static that KsClock::Use does not restore, so the test sets it back to 50
    // itself.
    KsClock::slice_ms() = 10;
    // Only the adds go unanswered. Registration still succeeds, so the time limit under test is
    // the one on the printers' results.
    FakeKsServer server(server_with([](int) { return std::nullopt; }));
    ASSERT_TRUE(server.start());
    two_printers();
    // Fake time runs on from test to test, so only the difference from this start means anything.
    time_t start = KsClock::now();
    std::string out = capture_fd(1, [&] { EXPECT_EQ(add_printers_to_server("127.0.0.1"), 0); });
    KsClock::slice_ms() = 50;
    EXPECT_EQ(out, std::string(HEAD) + "Adding 2 printer(s) to the server.\n"
                                       "Model A: ERROR--Timed out communicating with the server.\n"
                                       "Model B: ERROR--Timed out communicating with the server.\n");
    // These are seconds of the fake clock, which jumps to the end of a wait once a short real
    // slice brings nothing.
    EXPECT_GE(KsClock::now() - start, 180);
    EXPECT_EQ(server.commands().back().subcommand, 2); /* and it left the server */
}

TEST(AddPrinters, ServerNamedByTheHostNameFile)
{
    QEL_IN_PRIVATE_NETNS();
    FakeKsServer server(server_with([](int) { return FakeKsReply{1, 3, 0, ""}; }));
    ASSERT_TRUE(server.start());
    printer_table_clear(10);
    // With no name given and no file to take one from, the call has to fail before any connection.
    unlink(QEL_KS_SERVER_HOSTNAME);
    std::string err = capture_fd(2, [] { EXPECT_EQ(add_printers_to_server(nullptr), -1); });
    EXPECT_EQ(err, "No Kestrin Server was specified and there is no system default\n"
                   "Kestrin server.\n\nPlease use -S to specify a Kestrin Server.\n");
    /* Blanks around "=" make another key. */
    write_file(QEL_KS_SERVER_HOSTNAME,
               "# servers\nks_server_host = 10.9.9.9\nother=1\nks_server_host=127.0.0.1\n");
    std::string out = capture_fd(1, [] { EXPECT_EQ(add_printers_to_server(nullptr), 0); });
    EXPECT_EQ(out, std::string(HEAD) + "Adding 0 printer(s) to the server.\n");
    // Removed again so that later tests do not find a default server.
    unlink(QEL_KS_SERVER_HOSTNAME);

    // The .invalid domain is reserved and never resolves, so this fails whatever name service the
    // machine has.
    EXPECT_EQ(add_printers_to_server("no-such-host.invalid"), -1);
}

TEST(AddPrinters, UnreachableServer)
{
    QEL_IN_PRIVATE_NETNS();
    KsClock::Use clock;
    // No server is started here, so the client runs through its waits; the short slice keeps their
    // real time small.
    KsClock::slice_ms() = 5;
    printer_table_clear(10);
    std::string out = capture_fd(1, [] { EXPECT_EQ(add_printers_to_server("127.0.0.1"), -1); });
    KsClock::slice_ms() = 50;
    EXPECT_EQ(out, "Could not connect to server.");
}

TEST(KsSplitLine, SplitsAtTheFirstEquals)
{
    char line[] = "a=b=c\n";
    char *k, *v;
    // The second "=" stays in the value, and the newline at the end is dropped from it.
    ASSERT_EQ(ks_split_line(line, &k, &v), 0);
    EXPECT_STREQ(k, "a");
    EXPECT_STREQ(v, "b=c");
    char none[] = "no equals\n";
    EXPECT_EQ(ks_split_line(none, &k, &v), -1);
}

} // namespace
