/* Direct writes of printer data and the copy of a job to standard output. */
#ifndef FORMATTER_JOBCOPY_H
#define FORMATTER_JOBCOPY_H

#include <cstddef>

/* Copy buffer of the read and write path. */
#define FW_COPY_BUFFER (128 * 1024)

/* Write all bytes to a descriptor, retrying short writes and interrupts;
 * 0, or -1 with errno set. */
int fw_write_all(int fd, const void *buf, size_t len);

/* How a copy ended. */
enum fw_copy_status {
    FW_COPY_OK = 0,
    FW_COPY_READ_ERROR = -1,
    FW_COPY_WRITE_ERROR = -2,
};

/*
 * Copy the descriptor `in` to `out` until its end, unchanged.  Pipes on
 * either side are raised first (pipe_raise_size); splice(2) moves the
 * bytes from a pipe input; from any other input, or when splice gives up,
 * a read and write loop copies them.  On an error errno is set.
 */
fw_copy_status fw_copy_fd(int in, int out);

#endif
