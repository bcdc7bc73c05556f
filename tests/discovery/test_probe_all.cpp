/* The probe scheduler's limits, and a search that cannot start a single probe. */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "discovery/discovery.h"
#include "support/capture.h"

namespace {

struct in_addr ip(const char *t)
{
    struct in_addr a;
    inet_pton(AF_INET, t, &a);
    return a;
}

/* Run f in a child whose every new descriptor fails; its result is the exit status. */
template <typename F>
int without_descriptors(F f)
{
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        alarm(20);
        int lowest = dup(0);
        close(lowest);
        struct rlimit rl = {static_cast<rlim_t>(lowest), static_cast<rlim_t>(lowest)};
        setrlimit(RLIMIT_NOFILE, &rl);
        _exit(f());
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

void fresh_search(const char *low, const char *high)
{
    search_reset();
    probe_reset();
    search_add_range(ip(low), ip(high));
}

} // namespace

TEST(ProbeScheduler, LimitFromTheFreeDescriptors)
{
    int saved = max_connections;
    max_connections = 240;
    raise_descriptor_limit();
    EXPECT_EQ(max_connections, 236);
    /* More than the select loop can hold is never asked for. */
    max_connections = 5000;
    raise_descriptor_limit();
    EXPECT_LE(max_connections, FD_SETSIZE - 4);
    EXPECT_GT(max_connections, 200);
    max_connections = 10;
    EXPECT_EQ(count_free_descriptors(1), 10);
    max_connections = saved;

    /* Nothing free: still one probe at a time, never none. */
    EXPECT_EQ(without_descriptors([] {
                  max_connections = 240;
                  raise_descriptor_limit();
                  return max_connections;
              }),
              1);
}

TEST(ProbeScheduler, FailedStartsRetryAndLowerTheLimit)
{
    struct Case {
        int limit, failed_before;
        int limit_after, failed_after;
    } cases[] = {{42, 1, 42, 2}, {100, 1, 98, 0}, {100, 0, 99, 0}};
    for (const Case &c : cases) {
        int got = without_descriptors([&c] {
            fresh_search("10.0.0.1", "10.0.0.3");
            max_connections = c.limit;
            failed_starts = c.failed_before;
            std::string trace = capture_debug([] { send_next_probe(); }, SCHED_TRACE);
            /* Every try is of the address given back. */
            std::string want;
            for (int i = 0; i <= c.failed_before; i++)
                want += "Send to 10.0.0.1, outstanding connections = 0\n";
            if (trace != want)
                return 1;
            return max_connections == c.limit_after && failed_starts == c.failed_after ? 0 : 2;
        });
        EXPECT_EQ(got, 0) << "limit " << c.limit;
    }
}

TEST(ProbeScheduler, SearchEndsWhenNoProbeCanStart)
{
    /* Each address is tried a bounded number of times; the search then ends. */
    int got = without_descriptors([] {
        fresh_search("10.0.0.1", "10.0.0.3");
        std::string trace = capture_debug([] { probe_all(); }, SCHED_TRACE);
        size_t tries = 0;
        for (size_t at = 0; (at = trace.find("Send to ", at)) != std::string::npos; at++)
            tries++;
        if (outstanding_connections != 0 || more_addresses != 0)
            return 1;
        return tries == 3 * PROBE_START_TRIES ? 0 : 2;
    });
    EXPECT_EQ(got, 0);
}

TEST(ProbeScheduler, WaitStepTraces)
{
    /* Nothing outstanding: one wait of the second asked for, then back. */
    probe_reset();
    std::string trace = capture_debug([] { probe_select(1); }, SCHED_TRACE);
    EXPECT_EQ(trace, "IN probe select\nprobe_select call np_select(1,5)\nprobel_select time remaining 0 (0)\n");
}
