/*
 * Device mode: the agent becomes a daemon behind a pseudo-terminal whose
 * slave is linked at /dev/<name>, so local programs print by writing there.
 */
#include "wirefeed/wirefeed.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

int device_link_wait = 5;

/* What stands at device_path that this agent made, so that only that is
 * ever removed: the creation test's file, or the link to our slave. */
enum { MADE_NOTHING, MADE_TEST_FILE, MADE_LINK };
static volatile int made = MADE_NOTHING;
static dev_t made_dev;
static ino_t made_ino;
static char made_target[PATH_MAX];

/* The slave the daemon holds for its life. */
static int held_slave = -1;

int tty_ndelay(int fd, int on)
{
    int fl = fcntl(fd, F_GETFL);
    if (fl < 0)
        return 1;
    fcntl(fd, F_SETFL, on == 1 ? fl | O_NDELAY : fl & ~O_NDELAY);
    return 1;
}

int tty_raw(int fd)
{
    termios t;
    if (tcgetattr(fd, &t) != 0)
        return 1;
    t.c_iflag &= ~(IGNPAR | PARMRK | INPCK | ISTRIP | ICRNL | IXON | IXANY);
    t.c_oflag &= ~(OPOST | ONLCR);
    t.c_lflag &= ~(ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHONL);
    t.c_cc[VMIN] = 1;
    tcsetattr(fd, TCSANOW, &t);
    return 1;
}

/* The device passes bytes unchanged both ways: no echo, no input or
 * output processing, no signal characters, no flow control. */
static int device_raw(int fd)
{
    termios t;
    if (tcgetattr(fd, &t) != 0)
        return -1;
    cfmakeraw(&t);
    t.c_iflag &= ~(IXOFF | IXANY | INPCK);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &t);
}

/* Async-signal-safe: exit_prog calls it from the signal handlers. */
void remove_device_path()
{
    if (!device_path[0])
        return;
    struct stat st;
    if (lstat(device_path, &st) != 0)
        return;
    if (made == MADE_TEST_FILE) {
        if (S_ISREG(st.st_mode) && st.st_dev == made_dev && st.st_ino == made_ino)
            unlink(device_path);
    } else if (made == MADE_LINK && S_ISLNK(st.st_mode)) {
        char target[PATH_MAX];
        ssize_t n = readlink(device_path, target, sizeof target - 1);
        if (n >= 0) {
            target[n] = '\0';
            if (strcmp(target, made_target) == 0)
                unlink(device_path);
        }
    }
}

int open_pty(int *master, int *slave, const char *link_path)
{
    /* Neither side reaches the programs the agent starts (mail). */
    int m = posix_openpt(O_RDWR | O_NOCTTY);
    if (m < 0)
        return -1;
    fcntl(m, F_SETFD, FD_CLOEXEC);
    grantpt(m);
    unlockpt(m);
    const char *name = ptsname(m);
    char slave_name[PATH_MAX];
    if (!name || strlen(name) >= sizeof slave_name) {
        close(m);
        return -1;
    }
    strcpy(slave_name, name);
    /* Not our controlling terminal, so its last close cannot hang us up. */
    int s = open(slave_name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (s < 0) {
        close(m);
        return -1;
    }
    fchmod(s, 0622);
    if (device_raw(s) != 0) {
        close(s);
        close(m);
        return -1;
    }
    /* Replace the creation test's file, and nothing else. */
    struct stat st;
    if (lstat(link_path, &st) == 0 && made == MADE_TEST_FILE && S_ISREG(st.st_mode) &&
        st.st_dev == made_dev && st.st_ino == made_ino) {
        unlink(link_path);
        made = MADE_NOTHING;
    }
    if (device_link_wait > 0)
        sleep(static_cast<unsigned>(device_link_wait));
    strcpy(made_target, slave_name);
    if (symlink(slave_name, link_path) != 0) {
        close(s);
        close(m);
        return -1;
    }
    made = MADE_LINK;
    *master = m;
    *slave = s;
    return 0;
}

/* A device name is one path component of its own. */
static bool device_name_ok(const char *name)
{
    return name[0] && !strchr(name, '/') && strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

/* The creation test: the real user must be able to make the path. */
static void creation_test()
{
    pid_t pid = wf_fork();
    if (pid == 0) {
        if (change_to_real_user() != 0)
            _exit(0);
        int fd = open(device_path, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, 0600);
        if (fd >= 0) {
            close(fd);
            _exit(1);
        }
        int e = errno;
        printf("Could not create %s.\n", device_path);
        if (e == EACCES)
            printf("You do not have permission to create this file.\n");
        else
            printf("This file already exists.  Please remove it or specify another device name.\n");
        fflush(stdout);
        _exit(0);
    }
    struct stat st;
    if (wf_wait(pid) != 1 || lstat(device_path, &st) != 0) {
        device_path[0] = '\0';
        exit_prog(-1);
    }
    made_dev = st.st_dev;
    made_ino = st.st_ino;
    made = MADE_TEST_FILE;
}

/* Point descriptors 0 to 2 at /dev/null, so nothing the daemon opens
 * later takes their numbers. */
static void null_std_descriptors()
{
    int fd = open("/dev/null", O_RDWR);
    if (fd < 0)
        exit_prog(-1);
    for (int i = 0; i < 3; i++)
        if (fd != i)
            dup2(fd, i);
    if (fd > 2)
        close(fd);
}

int device_startup()
{
    if (!device_name_ok(device_name)) {
        printf("Could not create %s%s.\n", QEL_DEV_DIR, device_name);
        printf("A device name is one file name, without '/'.\n");
        exit_prog(-1);
    }
    snprintf(device_path, sizeof device_path, "%s%s", QEL_DEV_DIR, device_name);
    creation_test();

    /* The first process ends only once the daemon reports the link made
     * (a byte on the pipe) or failed (the pipe closes without one). */
    int ready[2] = {-1, -1};
    if (debug != 1) {
        if (pipe2(ready, O_CLOEXEC) != 0)
            exit_prog(-1);
        pid_t pid = wf_fork();
        if (pid < 0)
            exit_prog(-1);
        if (pid > 0) {
            close(ready[1]);
            char c;
            ssize_t n;
            while ((n = read(ready[0], &c, 1)) < 0 && errno == EINTR)
                ;
            /* The path now belongs to the daemon. */
            device_path[0] = '\0';
            exit_prog(n == 1 ? 0 : -1);
        }
        close(ready[0]);
        null_std_descriptors();
    }
    setsid();
    int master, slave;
    if (open_pty(&master, &slave, device_path) != 0) {
        if (debug == 1) {
            printf("Could not open pty exiting\n");
            fflush(stdout);
        }
        exit_prog(-1);
    }
    if (ready[1] >= 0) {
        ssize_t n;
        while ((n = write(ready[1], "1", 1)) < 0 && errno == EINTR)
            ;
        close(ready[1]);
    }
    /* The slave stays open for the daemon's life: the device never sees
     * its last close however often writers come and go. */
    held_slave = slave;
    return master;
}

/*
 * The daemon's own slave hides whether a program has the device open, so
 * it lets go of it for a moment: the master shows a hang-up exactly when
 * no other descriptor of the slave is left.  It takes the slave again at
 * once, through the master, before anything reads the master.
 */
bool device_in_use(int master)
{
    if (held_slave < 0)
        return true;
    close(held_slave);
    pollfd p{master, POLLOUT, 0};
    bool hung_up = poll(&p, 1, 0) > 0 && (p.revents & POLLHUP);
    held_slave = ioctl(master, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (held_slave < 0)
        held_slave = open(made_target, O_RDWR | O_NOCTTY | O_CLOEXEC);
    return !hung_up;
}
