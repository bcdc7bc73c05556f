/*
 * Management server packets: the 17-byte header, the flag bits, the packet
 * size, the field codecs that commands and replies are written and read
 * with, the splitting of a command into packets and the blocks in which the
 * packets of a reply are collected and joined.
 *
 * Every codec works on a bounded cursor: a reader over (data, length) or a
 * writer over (buffer, capacity).  Each moves its own cursor on by what it
 * handled and returns that count; a read past the end or a write past the
 * capacity handles nothing, returns 0 (readers) or -1 (writers) and marks
 * the cursor failed, so that every later call on it fails too.  A decoder
 * can therefore read a whole record and look at `failed` once.
 */
#ifndef MGMT_KS_PACKET_H
#define MGMT_KS_PACKET_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/printer_address.h"

/* Where the client's messages go; null means standard output. */
extern FILE *ks_message_stream;
FILE *ks_messages();

#define KS_SERVER_PORT 9199

#define KS_MAGIC 0xBA
#define KS_HEADER_SIZE 17       /* bytes of the header on the wire */
#define KS_ANSWER_SIZE 18       /* ACK, FIN and DONE: the header and one byte */
#define KS_LENGTH_BIAS 11       /* the length field is the data length plus this */
#define KS_MAX_DATAGRAM 8210    /* the largest datagram the client accepts */
#define KS_MAX_PACKETS 200      /* packets of one command (acknowledgement flags) */
#define KS_MAX_DATA (65535 - KS_LENGTH_BIAS) /* data of one command */
#define KS_DEFAULT_PACKET_SIZE 1500
#define KS_MIN_PACKET_SIZE 64
#define KS_MAX_PACKET_SIZE 8192
#define KS_PACKET_OVERHEAD 26   /* setting minus data bytes per packet */

/* Flag bits of the 16-bit flags field. */
#define KS_FLAG_ACK 0x01
#define KS_FLAG_FIN 0x02
#define KS_FLAG_RETRANSMIT 0x04
#define KS_FLAG_CONTINUE 0x08
#define KS_FLAG_ERROR 0x10
#define KS_FLAG_UNSOLICITED 0x20
#define KS_FLAG_DONE 0x40
#define KS_FLAG_PING 0x80

/* The header of every packet, in host order (the wire is big-endian). */
struct ks_header {
    uint8_t magic;        /* KS_MAGIC */
    uint16_t length;      /* data length of the whole command + 11 */
    uint16_t flags;       /* high byte 0 in what the client builds */
    uint16_t sequence;    /* packet number within the command, from 0 */
    uint16_t cli_ident;   /* the client's identifier of the command */
    uint16_t srv_ident;   /* the server's identifier of its reply */
    uint8_t reserved[4];  /* 0 in what the client builds */
    uint8_t command;      /* command group */
    uint8_t subcommand;   /* operation within the group */
};

/* Write a header as its 17 wire bytes. */
void ks_header_encode(const ks_header *h, unsigned char out[KS_HEADER_SIZE]);
/* Read the header of a datagram; -1 when it is shorter than a header. */
int ks_header_decode(const void *datagram, size_t len, ks_header *h);

/* Data bytes per packet (the setting less 26); 1474 by default. */
extern int ks_packet_size;
/* Set the packet size; a setting outside 64..8192 ends the process. */
void ks_set_packet_size(int size);

/*
 * Packets a command of `len` data bytes is split into at the current packet
 * size: at least 1; 0 when the command cannot be sent because its length
 * field would wrap or it needs more than KS_MAX_PACKETS packets.
 */
int ks_packet_count(size_t len);

/*
 * Build packet `k` of a command into `out`, which holds at least
 * KS_HEADER_SIZE + ks_packet_size bytes: the header `base` with the
 * sequence k, the length field of the whole command, its flags or'ed with
 * CONTINUE when more data follows, then the packet's share of the data.
 * Returns the datagram size, or 0 when k is not a packet of the command.
 */
size_t ks_build_packet(unsigned char *out, const ks_header *base, const void *data, size_t len,
                       int k);

/* A bounded reader over bytes from outside. */
struct ks_reader {
    const unsigned char *data;
    size_t len;
    size_t pos;
    int failed; /* set by the first read that did not fit; sticky */
};

void ks_reader_init(ks_reader *r, const void *data, size_t len);
/* Bytes not yet read (0 once the reader failed). */
size_t ks_reader_left(const ks_reader *r);

/* A bounded writer into a buffer of the caller's. */
struct ks_writer {
    unsigned char *buf;
    size_t cap;
    size_t pos;
    int failed; /* set by the first write that did not fit or was refused */
};

void ks_writer_init(ks_writer *w, void *buf, size_t cap);

/*
 * Writers: each returns the bytes written, or -1 (nothing written, the
 * writer failed) when the field does not fit.  A counted string is a length
 * byte, the characters and a NUL; a text over 255 bytes is refused.
 */
int ks_put_byte(ks_writer *w, uint8_t v);
int ks_put_bytes(ks_writer *w, const void *bytes, size_t n);
int ks_put_string(ks_writer *w, const char *text);
int ks_put_netl(ks_writer *w, uint32_t word); /* the 4 bytes as held */
int ks_put_ulong(ks_writer *w, uint32_t v);
int ks_put_word(ks_writer *w, uint16_t v);
/* 6, 7 or 5 bytes by kind; -1 for any other kind (the kind byte is written). */
int ks_put_adapter(ks_writer *w, const PrinterAddress *a);

/*
 * Readers: each returns the bytes consumed, or 0 when the input ends too
 * early (the value is zeroed and the reader failed).
 *
 * ks_get_string points into the input at the characters of a counted
 * string; the string must end in its NUL within the input.  An early NUL
 * inside the counted characters only shortens the text.  ks_get_dup_string
 * gives an owned copy of exactly the counted characters (null and 0 when
 * memory runs out).  `len`, when given, receives the length byte.
 */
int ks_get_byte(ks_reader *r, uint8_t *v);
int ks_get_bytes(ks_reader *r, void *out, size_t n);
int ks_get_string(ks_reader *r, const char **text, size_t *len = nullptr);
int ks_get_dup_string(ks_reader *r, char **text, size_t *len = nullptr);
int ks_get_netl(ks_reader *r, uint32_t *word);
int ks_get_ulong(ks_reader *r, uint32_t *v);
int ks_get_word(ks_reader *r, uint16_t *v);
/*
 * 6, 7 or 5 by kind; 0 for an unknown kind or a kind-1 port character other
 * than '1', '2' or '9' (what was read stays in *a, nothing is consumed and
 * the reader is not failed: the caller decides).
 */
int ks_get_adapter(ks_reader *r, PrinterAddress *a);

/* One received data packet of a reply; the newest block heads the list. */
struct ks_data_blk {
    uint32_t length;       /* data bytes */
    uint16_t sequence;     /* the packet's sequence number */
    unsigned char *data;   /* owned copy, or null when length is 0 */
    ks_data_blk *next;
};

int add_data(ks_data_blk **head, const void *bytes, uint32_t length, uint16_t sequence);
ks_data_blk *find_data(ks_data_blk *head, uint16_t sequence);
void compute_data(const ks_data_blk *head, uint32_t *total, int *count);
int combine_data(ks_data_blk **head);
void free_data(ks_data_blk *head);

#endif
