/* Larger pipes for the paths that move a whole job. */
#include "common/common.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

/* The largest pipe the system gives an unprivileged process; 0 when
 * the setting can't be read. */
long pipe_max_size()
{
    int fd = open("/proc/sys/fs/pipe-max-size", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char buf[32];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf - 1)) < 0 && errno == EINTR) {
    }
    close(fd);
    if (n <= 0)
        return 0;
    buf[n] = '\0';
    char *end;
    errno = 0;
    long v = strtol(buf, &end, 10);
    if (errno || end == buf || v <= 0)
        return 0;
    return v;
}

} // namespace

int pipe_raise_size(int fd)
{
    int now = fcntl(fd, F_GETPIPE_SZ);
    if (now < 0)
        return -1; /* not a pipe */
    long want = pipe_max_size();
    if (want > PIPE_RAISE_SIZE)
        want = PIPE_RAISE_SIZE;
    if (want <= 0) {
        errno = EPERM;
        return -1;
    }
    /* Never shrink: a smaller size may not hold what the pipe has. */
    if (now >= want)
        return 0;
    if (fcntl(fd, F_SETPIPE_SZ, static_cast<int>(want)) < 0)
        return -1;
    return 0;
}
