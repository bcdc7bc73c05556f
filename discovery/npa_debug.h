/*
 * NPA packet dumps: transport headers, the NPA header with its flags
 * spelled out, command and subcommand names and the data in hexadecimal.
 * Packets are given as bytes and a length; nothing past the length is read.
 */
#ifndef DISCOVERY_NPA_DEBUG_H
#define DISCOVERY_NPA_DEBUG_H

#include <cstdio>

/* The NPA dumps' own stream; while unset they go to debug_file. */
extern FILE *npa_debug_file;
FILE *npa_trace_stream();

void npa_open_debug(const char *name);
void npa_close_debug();
void npa_print_hex(const void *buf, int len, int ascii);
void npa_print_char(int c);

/* Modes of print_npa_command. */
#define NPA_MODE_FULL 0
#define NPA_MODE_SHORT 1
#define NPA_MODE_ERROR 2

void print_ina(const unsigned char *header, int len);
void print_ina_rec(const unsigned char *header, int len);
void print_npa(const unsigned char *npa, int len, int received);
void print_send_flags(unsigned char flags);
void print_received_flags(unsigned char flags);
void print_npa_command(const unsigned char *npa, int len, int mode);

void npa_rdc(const unsigned char *npa, int len, int mode);
void npa_ric(const unsigned char *npa, int len, int mode);
void npa_pcc(const unsigned char *npa, int len, int mode);
void npa_rds(const unsigned char *npa, int len, int mode);
void npa_jcc(const unsigned char *npa, int len, int mode);
void npa_rluc(const unsigned char *npa, int len, int mode);
void npa_corvane(const unsigned char *npa, int len, int mode);

/* The data printers take the bytes after the NPA header. */
void npa_cvn_si(const unsigned char *data, int len, int mode);
void npa_cvn_pfpb(const unsigned char *data, int len, int mode);
void npa_cvn_fpcm(const unsigned char *data, int len, int mode);
void npa_cvn_osp_int_var(const unsigned char *data, int len, int mode);

#endif
