/* The detector: blank skipping, the look-ahead and the signature table. */
#include "sniff/sniff.h"

#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <unistd.h>

namespace {

/* Bytes read after the first non-blank one; the table tests four. */
const int sniff_lookahead = 5;

bool sniff_blank(unsigned char b)
{
    return b == 0x04 || b == '\t' || b == '\n' || b == '\r' || b == ' ';
}

/*
 * One read of up to len bytes that waits out interrupts and a descriptor
 * left in non-blocking mode.  The count read; 0 at the end, -1 on an error.
 */
ssize_t sniff_read(int fd, unsigned char *buf, size_t len)
{
    for (;;) {
        ssize_t n = read(fd, buf, len);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, -1) >= 0 || errno == EINTR)
                continue;
        }
        return -1;
    }
}

/* A byte of the look-ahead, or -1 where the data ended before it. */
typedef int sniff_byte;

/* One row of the signature table: the bytes from c on that must match. */
struct sniff_signature {
    int len;           /* bytes tested, c first */
    const char *bytes; /* the bytes; letters match either case when fold */
    bool fold;
    int first_max;     /* when not 0, c may be anything from bytes[0] to this */
    sniff_result result;
    const char *line;  /* the verbose line */
};

const sniff_signature sniff_table[] = {
    {2, "\xFF\xD8", false, 0, SNIFF_PV, "JPEG File detected.\n"},
    {5, "<!DOC", true, 0, SNIFF_PV, "HMTL - DOCTYPE detected.\n"},
    {4, "<HTM", true, 0, SNIFF_PV, "HMTL - HTML detected.\n"},
    {5, "<TITL", true, 0, SNIFF_PV, "HMTL - Title detected.\n"},
    {5, "<HEAD", true, 0, SNIFF_PV, "HMTL - HEAD detected.\n"},
    {5, "%PDF-", false, 0, SNIFF_PV, "PDF file detected.\n"},
    /* a PCX file's first byte 0x0A is skipped as a blank: c is its
     * version, b0 its encoding */
    {2, "\x02\x01", false, 0x05, SNIFF_PV, "PCX File detected.\n"},
    {4, "\xB1\x68\xDE\x3A", false, 0, SNIFF_PV, "DCX File detected.\n"},
    {4, "\x89PNG", false, 0, SNIFF_PV, "PNG File detected.\n"},
    {4, "MM\0*", false, 0, SNIFF_PV, "TIFF File detected.\n"},
    {4, "II*\0", false, 0, SNIFF_PV, "TIFF File detected.\n"},
    {2, "BM", false, 0, SNIFF_PV, "BMP File detected.\n"},
    {4, "GIF8", false, 0, SNIFF_PV, "GIF File detected.\n"},
    {2, "%!", false, 0, SNIFF_PS, "POSTSCRIPT File detected.\n"},
};

int sniff_fold(int b)
{
    return (b >= 'a' && b <= 'z') ? b - 'a' + 'A' : b;
}

bool sniff_matches(const sniff_signature &s, const sniff_byte *look)
{
    for (int i = 0; i < s.len; i++) {
        sniff_byte b = look[i];
        int want = static_cast<unsigned char>(s.bytes[i]);
        if (b < 0)
            return false;
        if (i == 0 && s.first_max) {
            if (b < want || b > s.first_max)
                return false;
        } else if (s.fold ? sniff_fold(b) != sniff_fold(want) : b != want) {
            return false;
        }
    }
    return true;
}

/* A verbose decision line on standard error. */
void sniff_say(int verbose, const char *line)
{
    if (verbose)
        fputs(line, stderr);
}

/* The string gatherer of sniff_stream. */
void sniff_append(void *context, const char *bytes, size_t len)
{
    static_cast<std::string *>(context)->append(bytes, len);
}

} // namespace

sniff_result sniff_stream_to(int fd, int verbose, sniff_keep keep, void *context)
{
    unsigned char c = 0;
    bool found = false;
    for (;;) {
        ssize_t n = sniff_read(fd, &c, 1);
        if (n <= 0)
            break;
        if (keep)
            keep(context, reinterpret_cast<const char *>(&c), 1);
        if (!sniff_blank(c)) {
            found = true;
            break;
        }
    }
    if (!found)
        return SNIFF_PCL;

    unsigned char more[sniff_lookahead];
    size_t got = 0;
    while (got < sizeof more) {
        ssize_t n = sniff_read(fd, more + got, sizeof more - got);
        if (n <= 0)
            break;
        if (keep)
            keep(context, reinterpret_cast<const char *>(more + got), static_cast<size_t>(n));
        got += static_cast<size_t>(n);
    }
    if (got < 3) {
        sniff_say(verbose, "Too small, return pcl\n");
        return SNIFF_PCL;
    }

    sniff_byte look[1 + sniff_lookahead];
    look[0] = c;
    for (size_t i = 0; i < sizeof more; i++)
        look[1 + i] = i < got ? more[i] : -1;
    if (verbose) {
        /* signed bytes widened to int, as the trace has always shown them;
         * a byte the data did not hold shows as 0 */
        int shown[5];
        for (int i = 0; i < 5; i++)
            shown[i] = look[i] < 0 ? 0 : static_cast<signed char>(look[i]);
        fprintf(stderr, "SNIFFING - [ %x %x %x %x %x ]\n\n", shown[0], shown[1], shown[2],
                shown[3], shown[4]);
    }
    for (const sniff_signature &s : sniff_table) {
        if (sniff_matches(s, look)) {
            sniff_say(verbose, s.line);
            return s.result;
        }
    }
    sniff_say(verbose, "File type not detected, defaulting to PCL type.\n");
    return SNIFF_PCL;
}

sniff_result sniff_stream(int fd, int verbose, std::string *consumed)
{
    if (!consumed)
        return sniff_stream_to(fd, verbose, nullptr, nullptr);
    consumed->clear();
    return sniff_stream_to(fd, verbose, sniff_append, consumed);
}

int sniff_exit_status(sniff_result result)
{
    switch (result) {
    case SNIFF_PS:
        return 1;
    case SNIFF_PV:
        return 2;
    default:
        return 0;
    }
}
