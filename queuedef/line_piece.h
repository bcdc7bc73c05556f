/* Reading text files in bounded pieces. */
#ifndef QUEUEDEF_LINE_PIECE_H
#define QUEUEDEF_LINE_PIECE_H

#include <cstdio>
#include <string>

/* Read up to max characters, stopping after a newline.  Returns the last
 * character read, or EOF when the stream ended first. */
int qd_read_piece(FILE *in, std::string &piece, size_t max);

#endif
