/* The job copy: splice from a pipe, read and write otherwise. */
#include "formatter/jobcopy.h"

#include "common/common.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

/* Wait until a descriptor that said EAGAIN is ready again. */
void fw_wait_ready(int fd, short events)
{
    pollfd p = {fd, events, 0};
    while (poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
}

/* Bytes asked of splice at once; the pipe's size bounds what moves. */
const size_t fw_splice_chunk = 1 << 20;

/* Wait for bytes in the input pipe or its end: 1 at the end, 0 when
 * bytes wait, -1 when poll fails. */
int fw_wait_input(int in)
{
    pollfd p = {in, POLLIN, 0};
    int r;
    while ((r = poll(&p, 1, -1)) < 0 && errno == EINTR) {
    }
    if (r < 0)
        return -1;
    return (p.revents & POLLHUP) && !(p.revents & POLLIN);
}

/*
 * Move the job from the pipe `in` with splice.  Returns 1 at the end of
 * the input, 0 when splice can't serve this pair (nothing of the failing
 * call has moved, so the read and write loop goes on where it stopped).
 * Between two pipes a waiting splice waits for room in the output before
 * it looks at the input, so a job that ends as the output fills would
 * wait for its reader: splice is asked not to wait, and the waits here
 * look at the input first.
 */
int fw_splice_all(int in, int out)
{
    for (;;) {
        ssize_t n = splice(in, nullptr, out, nullptr, fw_splice_chunk,
                           SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        if (n > 0)
            continue;
        if (n == 0)
            return 1;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN) {
            int end = fw_wait_input(in);
            if (end != 0)
                return end > 0; /* poll failed: the plain loop waits in read */
            fw_wait_ready(out, POLLOUT);
            continue;
        }
        /* Splice refuses this output, or a real error: the plain loop
         * repeats the step and tells a read from a write error. */
        return 0;
    }
}

} // namespace

int fw_write_all(int fd, const void *buf, size_t len)
{
    const char *p = static_cast<const char *>(buf);
    while (len > 0) {
        ssize_t n = write(fd, p, len);
        if (n > 0) {
            p += n;
            len -= static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            fw_wait_ready(fd, POLLOUT);
        } else {
            if (n == 0)
                errno = EIO;
            return -1;
        }
    }
    return 0;
}

fw_copy_status fw_copy_fd(int in, int out, const struct stat *in_st)
{
    /* With larger pipes on both sides each splice or write moves more
     * and each end of the pipeline wakes less often; where a side can't
     * be raised (no pipe, a limit) the copy runs as it is. */
    (void)pipe_raise_size(in);
    (void)pipe_raise_size(out);
    /* From anything but a pipe splice hands on references to the source's
     * pages, not its bytes: a file rewritten after the copy would change
     * what the reader gets.  Only a pipe's bytes are its own. */
    struct stat st;
    if (!in_st && fstat(in, &st) == 0)
        in_st = &st;
    if (in_st && S_ISFIFO(in_st->st_mode) && fw_splice_all(in, out))
        return FW_COPY_OK;
    std::vector<char> buf(FW_COPY_BUFFER);
    for (;;) {
        ssize_t n = read(in, buf.data(), buf.size());
        if (n == 0)
            return FW_COPY_OK;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                fw_wait_ready(in, POLLIN);
                continue;
            }
            return FW_COPY_READ_ERROR;
        }
        if (fw_write_all(out, buf.data(), static_cast<size_t>(n)) != 0)
            return FW_COPY_WRITE_ERROR;
    }
}

bool fw_copy_reaches_input(int in, int out, size_t ahead, struct stat *in_st)
{
    struct stat out_st;
    if (fstat(in, in_st) != 0) {
        in_st->st_mode = 0;
        return false;
    }
    if (!S_ISREG(in_st->st_mode) || fstat(out, &out_st) != 0 ||
        in_st->st_dev != out_st.st_dev || in_st->st_ino != out_st.st_ino)
        return false;
    off_t in_at = lseek(in, 0, SEEK_CUR);
    int flags = fcntl(out, F_GETFL);
    off_t out_at = flags >= 0 && (flags & O_APPEND) ? in_st->st_size : lseek(out, 0, SEEK_CUR);
    if (in_at < 0 || out_at < 0)
        return false;
    if (ahead == 0 && in_at >= in_st->st_size)
        return false;
    return out_at >= in_at || static_cast<unsigned long long>(out_at) + ahead >
                                  static_cast<unsigned long long>(in_at);
}
