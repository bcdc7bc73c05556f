/* Bounded pieces of text lines. */
#include "queuedef/line_piece.h"

// Cuts a stream into pieces; an unterminated last line arrives together with EOF.
int qd_read_piece(FILE *in, std::string &piece, size_t max)
{
    piece.clear();
    int c = EOF;
    // Size is tested first, so a full piece consumes no extra character.
    while (piece.size() < max && (c = getc(in)) != EOF) {
        piece.push_back(static_cast<char>(c));
        if (c == '\n')
            break;
    }
    return c;
}
