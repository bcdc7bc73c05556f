/*
 * Checks the shared helpers for hex dumps, bit strings, time text, the debug log, retrying
 * allocation and pipe sizing by their exact output or effect. Most traces are taken through
 * capture_debug, which is given the code to run and a debug level. The globals debug and
 * debug_file are shared by the tests, so a test that sets debug in this process leaves it at 0.
 * The allocator's retry path needs real memory shortage, so it runs in forked children whose trace
 * files the parent reads after they exit.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/common.h"
#include "support/capture.h"
#include "support/run.h"

namespace {

// Twenty bytes give one full row of 16 and a short row of 4. The first row holds both edges of the
// printable range: 0x1f and 0x80 lie just outside it, 0x20 and 0x7f just inside.
const unsigned char twenty[20] = {'A', 'B', 0x00, 0xff, 0x7f, 0x20, 0x1f, 0x80,
                                  'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h',
                                  'x', 'y', 'z', 0x0a};

} // namespace

TEST(PrintHex, RowsPaddingAndAsciiColumn)
{
    std::string row1 = "| 41 42 00 ff 7f 20 1f 80 61 62 63 64 65 66 67 68 ";
    // The four bytes of the second row leave 12 cells empty at three characters each, so 36 blanks
    // keep the text column aligned with the row above.
    std::string row2 = "| 78 79 7a 0a " + std::string(12 * 3, ' ');
    EXPECT_EQ(capture_debug([] { print_hex(twenty, 20, 1); }, 1),
              row1 + "\tAB..\x7f ..abcdefgh\n" + row2 + "\txyz.\n");
    // The text column appears for the value 1 alone: 2 gives the same rows as 0, so the argument
    // is not a plain true or false.
    for (int ascii : {0, 2})
        EXPECT_EQ(capture_debug([ascii] { print_hex(twenty, 20, ascii); }, 1),
                  row1 + "\n" + row2 + "\n");
}

TEST(PrintHex, SizesAndSilence)
{
    std::string one = capture_debug([] { print_hex(twenty, 16, 0); }, 1);
    EXPECT_EQ(one, "| 41 42 00 ff 7f 20 1f 80 61 62 63 64 65 66 67 68 \n");
    EXPECT_EQ(capture_debug([] { print_hex(twenty, 0, 1); }, 1), "");
    EXPECT_EQ(capture_debug([] { print_hex(twenty, -3, 1); }, 1), "");
    // With the debug level at 0 the same call that prints two rows above prints nothing.
    EXPECT_EQ(capture_debug([] { print_hex(twenty, 20, 1); }, 0), "");
}

TEST(PrintChar, PrintableRange)
{
    struct {
        int c;
        const char *want;
    } rows[] = {{0x1f, "."}, {0x20, " "}, {0x41, "A"}, {0x7f, "\x7f"}, {0x80, "."}, {0xff, "."}};
    // The level is 0 here and the character is still expected, so print_char does not depend on
    // the debug level as print_hex does.
    for (auto &r : rows)
        EXPECT_EQ(capture_debug([&] { print_char(r.c); }, 0), r.want) << r.c;
}

TEST(BBinary, Bits)
{
    EXPECT_STREQ(b_binary(0xA5), "10100101");
    EXPECT_STREQ(b_binary(0), "00000000");
    EXPECT_STREQ(b_binary(0xFF), "11111111");
    EXPECT_STREQ(b_binary(1), "00000001");
}

TEST(InetNtoa, NetworkOrder)
{
    in_addr a;
    ASSERT_EQ(inet_pton(AF_INET, "192.168.1.20", &a), 1);
    EXPECT_STREQ(inet_ntoa(a), "192.168.1.20");
    ASSERT_EQ(inet_pton(AF_INET, "255.255.255.255", &a), 1);
    EXPECT_STREQ(inet_ntoa(a), "255.255.255.255");
}

// The text of ctime has 25 characters with its line end, as in "Thu Jan  1 00:00:00 1970", so 24
// remain. The blank after the weekday is at index 3 and the first colon at index 13.
TEST(Curtime, CtimeWithoutNewline)
{
    std::string t = curtime();
    ASSERT_EQ(t.size(), 24u);
    EXPECT_EQ(t.find('\n'), std::string::npos);
    EXPECT_EQ(t[3], ' ');
    EXPECT_EQ(t[13], ':');
}

TEST(OpenDebug, MaskZeroLeavesStreamUnset)
{
    // Kept and put back at the end, because the stream is global and later tests would otherwise
    // find it null.
    FILE *old = debug_file;
    debug = 0;
    debug_file = nullptr;
    open_debug((work_dir() + "/never.log").c_str());
    EXPECT_EQ(debug_file, nullptr);
    EXPECT_EQ(access((work_dir() + "/never.log").c_str(), F_OK), -1);
    debug_file = old;
}

TEST(OpenDebug, NamedFileIsTruncated)
{
    std::string path = work_dir() + "/open_debug.log";
    write_file(path, "old contents\n");
    debug = 1;
    open_debug(path.c_str());
    ASSERT_NE(debug_file, nullptr);
    fputs("new\n", debug_file);
    // Closing flushes the line before read_file looks at it, and it also sets debug_file back to
    // null, which is checked below.
    close_debug();
    debug = 0;
    EXPECT_EQ(debug_file, nullptr);
    EXPECT_EQ(read_file(path), "new\n");
}

TEST(OpenDebug, DashIsStandardOutput)
{
    FILE *old = debug_file;
    std::string out = capture_fd(1, [] {
        debug = 1;
        open_debug("-");
        fputs("to stdout\n", debug_file);
        close_debug();
        debug = 0;
    });
    debug_file = old;
    EXPECT_EQ(out, "to stdout\n");
}

TEST(KsAlloc, ImmediateSuccessIsSilent)
{
    void *p = nullptr;
    std::string trace = capture_debug([&] { p = ks_calloc(64, 4); }, KS_ALLOC_TRACE);
    EXPECT_EQ(trace, "");
    ASSERT_NE(p, nullptr);
    const unsigned char *b = static_cast<unsigned char *>(p);
    for (int i = 0; i < 256; i++)
        ASSERT_EQ(b[i], 0);
    p = ks_realloc(p, 1024);
    ASSERT_NE(p, nullptr);
    free(p);
    // The C standard lets malloc(0) return null, which a retry loop could take for a failure;
    // ks_malloc must give a pointer that can be freed.
    void *z = ks_malloc(0);
    EXPECT_NE(z, nullptr);
    free(z);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__has_feature)
// Set when the address sanitizer is off. The sanitizer reserves a huge address range for itself,
// so the RLIMIT_AS limit used below cannot work with it.
#define QEL_PLAIN_ALLOCATOR 1
#elif defined(__has_feature)
#if !__has_feature(address_sanitizer) && !defined(__SANITIZE_ADDRESS__)
#define QEL_PLAIN_ALLOCATOR 1
#endif
#endif

#ifdef QEL_PLAIN_ALLOCATOR
namespace {
// Runs as the SIGALRM handler in the child, while the allocator is between tries, and makes the
// next try succeed.
void lift_limit(int)
{
    rlimit r = {RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_AS, &r);
}

/* Start a child in which `alloc` asks for memory beyond a 64 MiB address
 * space that is lifted two seconds later; its trace goes to `path`. */
template <typename Alloc>
pid_t start_exhausted(const std::string &path, Alloc alloc)
{
    // The limit, the alarm and the changed debug globals stay in the child, so the test process
    // keeps its own memory and stream.
    pid_t pid = fork();
    if (pid == 0) {
        debug = KS_ALLOC_TRACE;
        debug_file = fopen(path.c_str(), "w");
        ks_malloc_sleep = ks_realloc_sleep = ks_calloc_sleep = 1;
        // Allocated before the limit is set, so that the realloc case has an existing block to
        // enlarge.
        void *small = malloc(16);
        rlimit r;
        getrlimit(RLIMIT_AS, &r);
        r.rlim_cur = 64u << 20;
        // The handler must be in place before alarm starts: the default action of SIGALRM would
        // end the child.
        signal(SIGALRM, lift_limit);
        setrlimit(RLIMIT_AS, &r);
        alarm(2);
        void *p = alloc(small);
        fclose(debug_file);
        // The trace is closed by hand just before, since _exit flushes no streams. It also keeps
        // the child from running the test program's exit handlers or writing out buffers copied
        // from the parent.
        _exit(p ? 0 : 1);
    }
    return pid;
}

bool ended_well(pid_t pid)
{
    int st = 0;
    // The check for a positive pid comes first because waitpid(-1) would wait for any child at all
    // after a failed fork.
    return pid > 0 && waitpid(pid, &st, 0) == pid && WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

// 256 MiB is 268435456 bytes, the number in the expected headings, and four times the child's 64
// MiB limit.
const size_t exhausting = 256u << 20;
const std::string frame_line =
    "+----------------------------------------------------------------------------+\n";
} // namespace

/* Memory runs out, then comes back while the allocator sleeps. */
TEST(KsAlloc, RetriesUntilMemoryReturns)
{
    std::string path = work_dir() + "/ks_malloc.trace";
    pid_t pid = start_exhausted(path, [](void *) { return ks_malloc(exhausting); });
    ASSERT_GE(pid, 0);
    ASSERT_TRUE(ended_well(pid));
    std::string t = read_file(path);
    std::string head = frame_line +
        "| KS_MALLOC: Sleep for:(1)       Allocating:( 268435456 ) bytes \n|\n";
    ASSERT_EQ(t.substr(0, head.size()), head);
    std::string rest = t.substr(head.size());
    EXPECT_EQ(rest.find("|    malloc failed .. try #1:Sleeping for 1 seconds\n"), 0u);
    // The number of tries depends on timing, so only the first failure's number is fixed here and
    // the success line is searched from the end.
    size_t tail = rest.rfind("|    malloc succeeded in try # ");
    ASSERT_NE(tail, std::string::npos);
    EXPECT_EQ(rest.substr(rest.size() - 2), "|\n");
}

/* The sisters trace their own words; calloc shows the element size. */
TEST(KsAlloc, ReallocAndCallocTraceTheirOwnLines)
{
    struct {
        const char *name;
        std::string head, failed, succeeded;
        pid_t pid;
    } rows[] = {
        {"realloc", "| KS_REALLOC: Sleep for:(1)       Allocating:( 268435456 ) bytes \n",
         "|    realloc failed .. try #", "|     realloc succeeded in try # ",
         start_exhausted(work_dir() + "/ks_realloc.trace",
                         [](void *b) { return ks_realloc(b, exhausting); })},
        {"calloc", "| KS_CALLOC: Sleep for:(1)       Allocating:( 16 ) bytes \n",
         "|    calloc failed .. try #", "|    calloc succeeded in try # ",
         start_exhausted(work_dir() + "/ks_calloc.trace",
                         [](void *) { return ks_calloc(exhausting / 16, 16); })},
    };
    // Both children were started while the table was built, so their waits overlap and this loop
    // merely collects them in turn.
    for (auto &r : rows) {
        ASSERT_TRUE(ended_well(r.pid)) << r.name;
        std::string t = read_file(work_dir() + "/ks_" + r.name + ".trace");
        /* one failure line per try, numbered from 1, then the success */
        std::string want = frame_line + r.head + "|\n";
        // Rebuilds the trace from the failures found. With two failures the loop adds #1 and #2
        // and leaves tries at 3, the number the success line must then show.
        int tries = 1;
        for (; t.size() > want.size() && t.compare(want.size(), r.failed.size(), r.failed) == 0;
             tries++)
            want += r.failed + std::to_string(tries) + ":Sleeping for 1 seconds\n";
        // At least one failure must have been traced, or the limit had no effect and the retry was
        // not tested.
        EXPECT_GT(tries, 1) << r.name;
        want += r.succeeded + std::to_string(tries) + ":\n|\n";
        EXPECT_EQ(t, want) << r.name;
    }
}
#endif

TEST(PipeRaiseSize, PipesAreRaisedNeverShrunkOtherDescriptorsRefused)
{
    long max = strtol(read_file("/proc/sys/fs/pipe-max-size").c_str(), nullptr, 10);
    // The kernel's limit for unprivileged users may be below PIPE_RAISE_SIZE, in which case the
    // smaller value is expected.
    const int raised = static_cast<int>(max < PIPE_RAISE_SIZE ? max : PIPE_RAISE_SIZE);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    EXPECT_EQ(pipe_raise_size(p[1]), 0);
    EXPECT_EQ(fcntl(p[0], F_GETPIPE_SZ), raised);
    EXPECT_EQ(pipe_raise_size(p[0]), 0); /* either end, again: no change */
    EXPECT_EQ(fcntl(p[0], F_GETPIPE_SZ), raised);
    /* a pipe larger than the raise stays as large (root may go past the limit) */
    if (fcntl(p[0], F_SETPIPE_SZ, 2 * raised) == 2 * raised) {
        EXPECT_EQ(pipe_raise_size(p[0]), 0);
        EXPECT_EQ(fcntl(p[0], F_GETPIPE_SZ), 2 * raised);
    }
    close(p[0]);
    close(p[1]);

    int s[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, s), 0);
    std::string path = work_dir() + "/pipe_raise.file";
    write_file(path, "x");
    int f = open(path.c_str(), O_RDONLY);
    struct {
        const char *name;
        int fd;
    } refused[] = {{"socket", s[0]}, {"file", f}, {"closed", p[0]}};
    for (auto &r : refused)
        EXPECT_EQ(pipe_raise_size(r.fd), -1) << r.name;
    close(s[0]);
    close(s[1]);
    close(f);
}
