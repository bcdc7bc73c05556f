/* Device mode: the pseudo-terminal, its link and the start-up checks. */
#include "wftest.h"

#include <sys/wait.h>

namespace {

/* Run f in a child; its standard output and exit status. */
template <typename F>
std::pair<std::string, int> in_child(F f)
{
    int p[2];
    EXPECT_EQ(pipe(p), 0);
    // Text still buffered at the fork would be copied into the child and turn up in the captured
    // output.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(p[1], 1);
        close(p[0]);
        close(p[1]);
        f();
        // _exit does not flush stdio, so what f printed would be lost without this.
        fflush(stdout);
        _exit(0);
    }
    // While the parent holds the write end, the read loop below can't reach end of file.
    close(p[1]);
    std::string out;
    char buf[512];
    ssize_t n;
    // The pipe is emptied before waitpid; a child blocked on a full pipe would otherwise never
    // end.
    while ((n = read(p[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    close(p[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    return {out, WIFEXITED(st) ? WEXITSTATUS(st) : -1};
}

// Reads until at least want bytes have come, or until 2 seconds pass without data. Surplus bytes
// from the last read are kept, so a comparison with the expected text also notices extra output.
std::string read_some(int fd, size_t want)
{
    std::string got;
    char buf[256];
    pollfd p{fd, POLLIN, 0};
    while (got.size() < want && poll(&p, 1, 2000) > 0) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

TEST_F(WirefeedTest, PtyLinkPassesBytesUnchangedBothWays)
{
    device_link_wait = 0;
    std::string link = fixture_path("/dev/wf-lp-raw");
    unlink(link.c_str());
    int master = -1, slave = -1;
    ASSERT_EQ(open_pty(&master, &slave, link.c_str()), 0);
    char target[256] = {};
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target).rfind("/dev/pts/", 0), 0u) << target;
    struct stat st;
    ASSERT_EQ(stat(link.c_str(), &st), 0);
    // stat follows the link, so this is the mode of the terminal itself: the owner may read and
    // write, everyone else may only write.
    EXPECT_EQ(st.st_mode & 07777, 0622u);

    /* A writer on the device, as a local program would open it. */
    int dev = open(link.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(dev, 0);
    // These bytes mean something to a terminal in its usual mode: interrupt, start, stop, suspend
    // and erase. They arrive unchanged only if the device is raw.
    const std::string job("a\r\nb\x03\x11\x13\x1a\x7f\xff\n", 11);
    ASSERT_EQ(write(dev, job.data(), job.size()), static_cast<ssize_t>(job.size()));
    EXPECT_EQ(read_some(master, job.size()), job);
    const std::string answer("OK\r\n\x04\x03\x1a\x13", 8);
    ASSERT_EQ(write(master, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
    EXPECT_EQ(read_some(dev, answer.size()), answer);
    // With echo on, the answer just written to the master would come back here as if it were a new
    // print job.
    pollfd p{master, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 100), 0) << "nothing echoed back to the printer";
    close(dev);

    /* The link is removed on the way out; something else there is not. */
    strcpy(device_path, link.c_str());
    remove_device_path();
    EXPECT_NE(lstat(link.c_str(), &st), 0);
    // An ordinary file now stands at the same path, and the second call must leave it alone.
    write_file(link, "not ours\n");
    remove_device_path();
    EXPECT_EQ(read_file(link), "not ours\n");
    unlink(link.c_str());
    close(slave);
    close(master);
}

TEST_F(WirefeedTest, TtyHelpers)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_EQ(tty_ndelay(fds[0], 1), 1);
    EXPECT_TRUE(fcntl(fds[0], F_GETFL) & O_NONBLOCK);
    EXPECT_EQ(tty_ndelay(fds[0], 0), 1);
    EXPECT_FALSE(fcntl(fds[0], F_GETFL) & O_NONBLOCK);
    close(fds[0]);
    close(fds[1]);
    EXPECT_EQ(tty_ndelay(fds[0], 1), 1) << "a closed descriptor changes nothing";

    TestPty t;
    termios cooked;
    tcgetattr(t.slave, &cooked);
    // The flags are switched on first, so finding them cleared later proves that tty_raw did it.
    // VMIN likewise starts at 0 to show the change to 1.
    cooked.c_iflag |= ICRNL | IXON | ISTRIP;
    cooked.c_oflag |= OPOST | ONLCR;
    cooked.c_lflag |= ISIG | ICANON | ECHO;
    cooked.c_cc[VMIN] = 0;
    cooked.c_cc[VTIME] = 3;
    tcsetattr(t.slave, TCSANOW, &cooked);
    EXPECT_EQ(tty_raw(t.slave), 1);
    termios raw;
    tcgetattr(t.slave, &raw);
    EXPECT_EQ(raw.c_iflag & (ICRNL | IXON | ISTRIP), 0u);
    EXPECT_EQ(raw.c_oflag & (OPOST | ONLCR), 0u);
    EXPECT_EQ(raw.c_lflag & (ISIG | ICANON | ECHO), 0u);
    EXPECT_EQ(raw.c_cc[VMIN], 1);
    EXPECT_EQ(raw.c_cc[VTIME], 3) << "VTIME stays";
}

TEST_F(WirefeedTest, DeviceStartupRefusesWhatItMayNotMake)
{
    std::string path = fixture_path("/dev/lp9");
    write_file(path, "a device\n");
    // device_startup ends the process when it refuses, so it runs in a child. The device name set
    // there is the child's copy and does not reach the later cases.
    auto r = in_child([] {
        strcpy(device_name, "lp9");
        device_startup();
    });
    EXPECT_EQ(r.second, 255);
    EXPECT_EQ(r.first, "Could not create " + path + ".\n"
                       "This file already exists.  Please remove it or specify another device name.\n");
    EXPECT_EQ(read_file(path), "a device\n");
    unlink(path.c_str());

    // The names "." and ".." contain no slash but get the same refusal, as neither can name a new
    // file.
    for (const char *bad : {"../lp9", "a/b", "..", "."}) {
        r = in_child([bad] {
            strcpy(device_name, bad);
            device_startup();
        });
        EXPECT_EQ(r.second, 255) << bad;
        EXPECT_EQ(r.first, std::string("Could not create ") + QEL_DEV_DIR + bad + ".\n"
                           "A device name is one file name, without '/'.\n") << bad;
    }

    // Only root can switch the ids as the next case needs, so other users stop here.
    if (geteuid() != 0)
        return;
    /* The real user may not create files in the device folder. */
    r = in_child([] {
        // Only the real ids change, while the effective ids stay 0. Root's rights would still
        // allow the file, so the refusal has to come from a check of the real user. Status 3 tells
        // a failed switch from the expected 255.
        if (setresgid(4101, 0, 0) != 0 || setresuid(4101, 0, 0) != 0)
            _exit(3);
        init_uids();
        strcpy(device_name, "lp9");
        device_startup();
    });
    EXPECT_EQ(r.second, 255);
    // The file from the first case was removed above, so this refusal is about permission and not
    // about an existing path.
    EXPECT_EQ(r.first, "Could not create " + path + ".\n"
                       "You do not have permission to create this file.\n");
    struct stat st;
    EXPECT_NE(lstat(path.c_str(), &st), 0);
}

} // namespace
