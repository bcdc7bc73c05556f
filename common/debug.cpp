/* Diagnostic stream, dumps and small text helpers. */
#include "common/common.h"

#include <cstring>
#include <ctime>
#include <unistd.h>

int debug = 0;
FILE *debug_file = nullptr;

/* Open the diagnostic stream: "-" is standard output. */
void open_debug(const char *name)
{
    if (!debug)
        return;
    FILE *f = (name && strcmp(name, "-") == 0) ? fdopen(1, "w") : fopen(name, "w");
    if (!f) {
        /* No trace may go to a stream that is not open: fall back. */
        fprintf(stderr, "Can't open debug file '%s', tracing to standard error\n",
                name ? name : "");
        f = stderr;
    }
    debug_file = f;
}

/* Close the diagnostic stream. */
void close_debug()
{
    if (!debug || !debug_file)
        return;
    fclose(debug_file);
    debug_file = nullptr;
}

/* The current local time in ctime form, without the newline. */
char *curtime()
{
    time_t now = time(nullptr);
    char *t = ctime(&now);
    if (!t)
        return const_cast<char *>("");
    size_t n = strlen(t);
    if (n)
        t[n - 1] = '\0';
    return t;
}

/* One dump character: printable ASCII and DEL as they are, else ".". */
void print_char_on(FILE *out, int c)
{
    unsigned char b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b <= 0x7F)
        fprintf(out, "%c", b);
    else
        fputc('.', out);
}

void print_char(int c)
{
    if (debug_file)
        print_char_on(debug_file, c);
}

/* Rows of 16 hex bytes, the last one padded so the text column lines up. */
void print_hex_on(FILE *out, const void *buf, int len, int ascii)
{
    if (!out || !buf || len <= 0)
        return;
    const unsigned char *p = static_cast<const unsigned char *>(buf);
    for (int off = 0; off < len; off += 16) {
        int n = len - off < 16 ? len - off : 16;
        const unsigned char *row = p + off;
        fputs("| ", out);
        for (int i = 0; i < n; i++)
            fprintf(out, "%02x ", row[i]);
        for (int i = n; i < 16; i++)
            fputs("   ", out);
        if (ascii == 1) {
            fputc('\t', out);
            for (int i = 0; i < n; i++)
                print_char_on(out, row[i]);
        }
        fputc('\n', out);
    }
}

void print_hex(const void *buf, int len, int ascii)
{
    if (!debug || !debug_file)
        return;
    print_hex_on(debug_file, buf, len, ascii);
}

/* The eight bits of a byte, most significant first. */
char *b_binary(unsigned char c)
{
    static char bits[9];
    int v = c;
    int i = 0;
    for (int mask = 128; mask > 0; mask >>= 1) {
        if (v >= mask) {
            bits[i++] = '1';
            v -= mask;
        } else {
            bits[i++] = '0';
        }
    }
    bits[8] = '\0';
    return bits;
}

/* Dotted-quad text of an address held in network byte order. */
extern "C" char *inet_ntoa(struct in_addr in) noexcept
{
    static char text[16];
    const unsigned char *o = reinterpret_cast<const unsigned char *>(&in.s_addr);
    snprintf(text, sizeof text, "%d.%d.%d.%d", o[0], o[1], o[2], o[3]);
    return text;
}
