/*
 * The printer-code output language: "${N}" (N from 0 to 255, one to three
 * digits, a three-digit N from 100) stands for the byte N; every other
 * character stands for itself.
 */
#ifndef FORMATTER_PCODE_H
#define FORMATTER_PCODE_H

#include <string>

/* The code being scanned: a private copy the caller made. */
extern char *convert_this_string;

/* Scan convert_this_string to its end, write its bytes to descriptor 1;
 * always 0. */
int pcode_lex();

/* The bytes a code stands for, without writing them. */
std::string pcode_bytes(const char *code);

/* Hand a private copy of one code to the scanner; always 0. */
int write_codes(const char *code);

/* When set, the scanner appends the bytes of each code here instead of
 * writing them, for a caller that writes them later in the same order. */
extern std::string *pcode_hold;

/* Write printer-code bytes to descriptor 1 in one direct write; a write
 * error is only noted in pcode_write_errno. */
void pcode_write(const std::string &bytes);

/* errno of the first code write that failed in this process, or 0: the
 * scanner goes on, the run reports it at its end. */
extern int pcode_write_errno;

#endif
