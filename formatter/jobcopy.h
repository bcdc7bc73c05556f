/* Direct writes of printer data and the copy of a job to standard output. */
#ifndef FORMATTER_JOBCOPY_H
#define FORMATTER_JOBCOPY_H

#include <cstddef>
#include <sys/stat.h>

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
 * a read and write loop copies them.  in_st, when given, is in's fstat.
 * On an error errno is set.
 */
fw_copy_status fw_copy_fd(int in, int out, const struct stat *in_st = nullptr);

/*
 * Whether copying `in` to `out`, after `ahead` bytes written to out first,
 * would write over or after bytes of in still to be read, so that the copy
 * would read what it wrote: both the same regular file, out appending or
 * writing at or after in's position, or the first bytes reaching that
 * position from out's.  A copy that writes only behind what it has read
 * is left as asked; with nothing to read and nothing ahead nothing moves.
 * in_st receives in's fstat (st_mode 0 when it fails).
 */
bool fw_copy_reaches_input(int in, int out, size_t ahead, struct stat *in_st);

#endif
