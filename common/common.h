/*
 * Common diagnostics and allocation helpers: the debug mask and stream,
 * hex dumps, time stamps, byte-as-bits text, dotted-quad text,
 * allocators that wait and retry instead of failing, and larger pipes.
 */
#ifndef COMMON_COMMON_H
#define COMMON_COMMON_H

#include <cstddef>
#include <cstdio>
#include <netinet/in.h>

#include "common/paths.h"

extern int debug;         /* diagnostic bit mask; 0 is silent */
extern FILE *debug_file;  /* diagnostic stream */

/* Seconds to wait between allocation tries; read again before each wait. */
extern int ks_malloc_sleep;
extern int ks_realloc_sleep;
extern int ks_calloc_sleep;

#define KS_ALLOC_TRACE 0x20000 /* debug bit of the allocation traces */

void open_debug(const char *name);
void close_debug();
char *curtime();
void print_char(int c);
void print_hex(const void *buf, int len, int ascii);
char *b_binary(unsigned char c);

/* The dump helpers on a stream of the caller's; no test of `debug`. */
void print_char_on(FILE *out, int c);
void print_hex_on(FILE *out, const void *buf, int len, int ascii);

void *ks_malloc(size_t size);
void *ks_realloc(void *block, size_t size);
void *ks_calloc(size_t count, size_t size);

/* Size pipe_raise_size asks for: a pipe this large lets a job move in
 * few, large steps. */
#define PIPE_RAISE_SIZE (1 << 20)

/*
 * Raise the buffer of the pipe fd to PIPE_RAISE_SIZE, or to the system's
 * pipe-max-size when that is smaller; a pipe that large already is left
 * as it is.  0 when the pipe holds at least that size now; -1 with errno
 * set when fd is no pipe, the limit can't be read or the kernel refuses;
 * the pipe is unchanged then.
 */
int pipe_raise_size(int fd);

/* The standard dotted-quad text, provided by the program itself. */
extern "C" char *inet_ntoa(struct in_addr in) noexcept;

#endif
