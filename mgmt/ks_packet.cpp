/* Management packet header, packet size, splitting and the field codecs. */
#include "mgmt/ks_packet.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Converts headers and single fields between host values and wire bytes, and cuts a command's data
// into packets. The field functions first check that the whole field fits between the cursor and
// the end, then copy it and move the cursor, so the cursor never passes the end. ks_packet_count
// and ks_build_packet both read the global ks_packet_size, so the setting must stay the same from
// counting a command's packets to building the last of them.
int ks_packet_size = KS_DEFAULT_PACKET_SIZE - KS_PACKET_OVERHEAD;
FILE *ks_message_stream = nullptr;

/* The stream for the client's messages. */
FILE *ks_messages()
{
    return ks_message_stream ? ks_message_stream : stdout;
}

namespace {

void put16(unsigned char *p, uint16_t v)
{
    // Shifting gives the high byte first on a host of either byte order: 0x1234 becomes 12 34.
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}

uint16_t get16(const unsigned char *p)
{
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

/* Room for n more bytes, else the writer fails. */
bool writer_room(ks_writer *w, size_t n)
{
    // The test subtracts because pos + n could wrap for a huge n; cap - pos cannot, since pos
    // never exceeds cap.
    if (w->failed || w->cap - w->pos < n) {
        w->failed = 1;
        return false;
    }
    return true;
}

/* n more bytes to read, else the reader fails. */
bool reader_has(ks_reader *r, size_t n)
{
    // With 10 bytes of input and pos at 8, a request for 4 fails because only 2 are left, and pos
    // stays at 8.
    if (r->failed || r->len - r->pos < n) {
        r->failed = 1;
        return false;
    }
    return true;
}

} // namespace

/* The 17 wire bytes of a header. */
void ks_header_encode(const ks_header *h, unsigned char out[KS_HEADER_SIZE])
{
    // Fields are placed one by one because the struct may hold padding and keeps its numbers in
    // host order, so it cannot be copied to the wire whole.
    out[0] = h->magic;
    put16(out + 1, h->length);
    put16(out + 3, h->flags);
    put16(out + 5, h->sequence);
    put16(out + 7, h->cli_ident);
    put16(out + 9, h->srv_ident);
    memcpy(out + 11, h->reserved, 4);
    out[15] = h->command;
    out[16] = h->subcommand;
}

/* The header at the start of a datagram. */
int ks_header_decode(const void *datagram, size_t len, ks_header *h)
{
    // On -1 the caller's header is left untouched. A return of 0 says only that 17 bytes were
    // there; the magic is not compared.
    if (!datagram || len < KS_HEADER_SIZE)
        return -1;
    const unsigned char *p = static_cast<const unsigned char *>(datagram);
    h->magic = p[0];
    h->length = get16(p + 1);
    h->flags = get16(p + 3);
    h->sequence = get16(p + 5);
    h->cli_ident = get16(p + 7);
    h->srv_ident = get16(p + 9);
    memcpy(h->reserved, p + 11, 4);
    h->command = p[15];
    h->subcommand = p[16];
    return 0;
}

/* The packet size setting: data bytes per packet are the setting less 26. */
void ks_set_packet_size(int size)
{
    if (size < KS_MIN_PACKET_SIZE || size > KS_MAX_PACKET_SIZE) {
        fprintf(ks_messages(), "Kestrin packet size must be >= 64 and <= %d\n", KS_MAX_PACKET_SIZE);
        exit(-1);
    }
    // The smallest setting, 64, leaves 38 data bytes per packet, so the divisor in ks_packet_count
    // stays positive.
    ks_packet_size = size - KS_PACKET_OVERHEAD;
}

/* Packets of a command of len data bytes; 0 when it cannot be sent. */
int ks_packet_count(size_t len)
{
    // The size is a writable global, so it is tested before it serves as a divisor. The length
    // limit keeps len plus 11 within 16 bits.
    if (len > KS_MAX_DATA || ks_packet_size <= 0)
        return 0;
    size_t d = static_cast<size_t>(ks_packet_size);
    // Rounds up: at 1474 bytes per packet, 1474 bytes need one packet and 1475 need two. An empty
    // command still needs one packet to carry its header.
    size_t n = len == 0 ? 1 : (len + d - 1) / d;
    return n > KS_MAX_PACKETS ? 0 : static_cast<int>(n);
}

/* Packet k of a command: header and its share of the data. */
size_t ks_build_packet(unsigned char *out, const ks_header *base, const void *data, size_t len,
                       int k)
{
    // A command that cannot be sent has count 0, so every k is refused here and out is not
    // written.
    int count = ks_packet_count(len);
    if (k < 0 || k >= count)
        return 0;
    size_t d = static_cast<size_t>(ks_packet_size);
    size_t start = static_cast<size_t>(k) * d;
    // Since k is below count, start never exceeds len and the subtraction cannot wrap. For 3000
    // bytes at 1474 each, packet 2 starts at 2948 and carries the last 52.
    size_t n = len - start < d ? len - start : d;
    ks_header h = *base;
    // Every packet states the length of the whole command, not of its own share: 3000 data bytes
    // give 3011 in each. The count check has already ruled out a value the cast would cut.
    h.length = static_cast<uint16_t>(len + KS_LENGTH_BIAS);
    h.sequence = static_cast<uint16_t>(k);
    // The comparison is strict, so a last packet that is exactly full does not announce another
    // one.
    if (len - start > d)
        h.flags = static_cast<uint16_t>(h.flags | KS_FLAG_CONTINUE);
    ks_header_encode(&h, out);
    if (n)
        memcpy(out + KS_HEADER_SIZE, static_cast<const unsigned char *>(data) + start, n);
    return KS_HEADER_SIZE + n;
}

void ks_reader_init(ks_reader *r, const void *data, size_t len)
{
    r->data = static_cast<const unsigned char *>(data);
    // Null data counts as empty input, so a read of one byte or more fails at the bounds check and
    // the pointer is never followed.
    r->len = data ? len : 0;
    r->pos = 0;
    r->failed = 0;
}

size_t ks_reader_left(const ks_reader *r)
{
    return r->failed ? 0 : r->len - r->pos;
}

void ks_writer_init(ks_writer *w, void *buf, size_t cap)
{
    w->buf = static_cast<unsigned char *>(buf);
    w->cap = buf ? cap : 0;
    w->pos = 0;
    w->failed = 0;
}

int ks_put_byte(ks_writer *w, uint8_t v)
{
    if (!writer_room(w, 1))
        return -1;
    w->buf[w->pos++] = v;
    return 1;
}

int ks_put_bytes(ks_writer *w, const void *bytes, size_t n)
{
    // The count is returned as an int, hence the upper limit. Zero bytes succeed with 0, and bytes
    // may then be null.
    if (n > 0x7FFFFFFF || !writer_room(w, n))
        return -1;
    if (n)
        memcpy(w->buf + w->pos, bytes, n);
    w->pos += n;
    return static_cast<int>(n);
}

/* A counted string: its length byte holds 255 at most, so longer is refused. */
int ks_put_string(ks_writer *w, const char *text)
{
    // A null text is written like an empty one, as a zero length byte and the NUL.
    size_t n = text ? strlen(text) : 0;
    if (n > 255) {
        w->failed = 1;
        return -1;
    }
    // Length byte, characters and NUL are checked together, so the string is written whole or not
    // at all: "abc" takes 5 bytes, 03 61 62 63 00.
    if (!writer_room(w, n + 2))
        return -1;
    w->buf[w->pos] = static_cast<unsigned char>(n);
    if (n)
        memcpy(w->buf + w->pos + 1, text, n);
    w->buf[w->pos + 1 + n] = '\0';
    w->pos += n + 2;
    return static_cast<int>(n + 2);
}

int ks_put_netl(ks_writer *w, uint32_t word)
{
    // The bytes are copied as they lie in memory, which suits a word already in network order;
    // ks_put_ulong is the one that converts a host value.
    return ks_put_bytes(w, &word, 4);
}

int ks_put_ulong(ks_writer *w, uint32_t v)
{
    unsigned char b[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                          static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    return ks_put_bytes(w, b, 4);
}

int ks_put_word(ks_writer *w, uint16_t v)
{
    unsigned char b[2];
    put16(b, v);
    return ks_put_bytes(w, b, 2);
}

/* The wire form of an address: kind byte, 4 address bytes, then by kind. */
int ks_put_adapter(ks_writer *w, const PrinterAddress *a)
{
    size_t need = a->kind == PRINTER_ADDR_PORT ? 6 : a->kind == PRINTER_ADDR_UDP ? 7
                  : a->kind == PRINTER_ADDR_IP ? 5 : 1;
    // With the full size checked first, the puts for a known kind cannot fail halfway, so their
    // results are not looked at.
    if (!writer_room(w, need))
        return -1;
    ks_put_byte(w, a->kind);
    switch (a->kind) {
    case PRINTER_ADDR_PORT:
        ks_put_netl(w, a->ip.s_addr);
        ks_put_byte(w, a->port);
        return 6;
    case PRINTER_ADDR_UDP:
        ks_put_netl(w, a->ip.s_addr);
        ks_put_word(w, a->udp_port);
        return 7;
    case PRINTER_ADDR_IP:
        ks_put_netl(w, a->ip.s_addr);
        return 5;
    default:
        fputs("UNKNOWN address type in ks_put_adapter\n", ks_messages());
        // The lone kind byte is already in the buffer; the failed mark keeps later fields from
        // being written behind it.
        w->failed = 1;
        return -1;
    }
}

int ks_get_byte(ks_reader *r, uint8_t *v)
{
    if (!reader_has(r, 1)) {
        *v = 0;
        return 0;
    }
    *v = r->data[r->pos++];
    return 1;
}

int ks_get_bytes(ks_reader *r, void *out, size_t n)
{
    // A read that does not fit zeroes out, so out needs room for n bytes even then. Reading zero
    // bytes also returns 0, so the result alone does not show that input ran out.
    if (n > 0x7FFFFFFF || !reader_has(r, n)) {
        if (n <= 0x7FFFFFFF)
            memset(out, 0, n);
        return 0;
    }
    if (n)
        memcpy(out, r->data + r->pos, n);
    r->pos += n;
    return static_cast<int>(n);
}

/* The length of the counted string at the cursor, when all of it is there. */
static bool counted_string(ks_reader *r, size_t *n)
{
    if (!reader_has(r, 1))
        return false;
    *n = r->data[r->pos];
    // The cursor stays on the length byte; callers move it once they accept the string. The 2
    // covers the length byte and the terminator.
    return reader_has(r, *n + 2);
}

/* A counted string inside the input; its NUL must be there too. */
int ks_get_string(ks_reader *r, const char **text, size_t *len)
{
    *text = nullptr;
    if (len)
        *len = 0;
    size_t n;
    if (!counted_string(r, &n))
        return 0;
    // This index is within the input because counted_string has checked n + 2 bytes.
    if (r->data[r->pos + 1 + n] != '\0') {
        r->failed = 1;
        return 0;
    }
    *text = reinterpret_cast<const char *>(r->data + r->pos + 1);
    if (len)
        *len = n;
    // The text is borrowed from the input and stays valid only as long as those bytes do.
    r->pos += n + 2;
    return static_cast<int>(n + 2);
}

/* An owned copy of exactly the counted characters. */
int ks_get_dup_string(ks_reader *r, char **text, size_t *len)
{
    *text = nullptr;
    if (len)
        *len = 0;
    size_t n;
    if (!counted_string(r, &n))
        return 0;
    // The copy gets its own NUL, so unlike ks_get_string this does not test the input's last byte.
    // The caller releases it with free.
    char *copy = static_cast<char *>(malloc(n + 1));
    if (!copy) {
        r->failed = 1;
        return 0;
    }
    memcpy(copy, r->data + r->pos + 1, n);
    copy[n] = '\0';
    *text = copy;
    if (len)
        *len = n;
    r->pos += n + 2;
    return static_cast<int>(n + 2);
}

int ks_get_netl(ks_reader *r, uint32_t *word)
{
    return ks_get_bytes(r, word, 4);
}

int ks_get_ulong(ks_reader *r, uint32_t *v)
{
    unsigned char b[4];
    if (!ks_get_bytes(r, b, 4)) {
        *v = 0;
        return 0;
    }
    *v = static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
         static_cast<uint32_t>(b[2]) << 8 | b[3];
    return 4;
}

int ks_get_word(ks_reader *r, uint16_t *v)
{
    unsigned char b[2];
    if (!ks_get_bytes(r, b, 2)) {
        *v = 0;
        return 0;
    }
    *v = get16(b);
    return 2;
}

/* The wire form of an address; a refused form consumes nothing. */
int ks_get_adapter(ks_reader *r, PrinterAddress *a)
{
    size_t start = r->pos;
    if (!reader_has(r, 1))
        return 0;
    // The kind is only peeked at, so an unknown one can be refused with the cursor still in place.
    a->kind = r->data[r->pos];
    size_t need = a->kind == PRINTER_ADDR_PORT ? 6 : a->kind == PRINTER_ADDR_UDP ? 7
                  : a->kind == PRINTER_ADDR_IP ? 5 : 1;
    if (need == 1) {
        fputs("UNKNOWN address type in ks_get_adapter\n", ks_messages());
        return 0;
    }
    // Input that is too short fails the reader, unlike a refused kind or port. Past this check the
    // reads below cannot fail.
    if (!reader_has(r, need))
        return 0;
    r->pos++;
    uint32_t word;
    ks_get_netl(r, &word);
    a->ip.s_addr = word;
    switch (a->kind) {
    case PRINTER_ADDR_PORT:
        ks_get_byte(r, &a->port);
        // The port is a character, not a number: '1' is accepted and the value 1 is not. Going
        // back to start returns all 6 bytes to the reader.
        if (a->port != '1' && a->port != '2' && a->port != '9') {
            r->pos = start;
            return 0;
        }
        return 6;
    case PRINTER_ADDR_UDP:
        ks_get_word(r, &a->udp_port);
        return 7;
    default:
        return 5;
    }
}
