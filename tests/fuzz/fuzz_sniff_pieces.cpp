/*
 * The detector on any bytes, delivered in any pieces: the bytes it hands
 * back followed by the rest of the stream are the input, and the class and
 * the bytes handed back are those of the same input read in one piece.
 */
#include <sys/mman.h>
#include <cerrno>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "piece_feed.h"
#include "sniff/sniff.h"

namespace {

FILE *null_stream;

/* The rest of a stream, to its end. */
std::string rest_of(int fd)
{
    std::string rest;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) /* libFuzzer's own alarm */
            continue;
        if (n < 0)
            abort();
        if (n == 0)
            return rest;
        rest.append(buf, static_cast<size_t>(n));
    }
}

/* The detector with its verbose lines sent nowhere. */
sniff_result detect(int fd, int verbose, std::string *consumed)
{
    FILE *err = stderr;
    if (verbose)
        stderr = null_stream;
    sniff_result r = sniff_stream(fd, verbose, consumed);
    stderr = err;
    return r;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    null_stream = fopen("/dev/null", "w");
    if (!null_stream)
        abort();
    return 0;
}

/* The input: a flag byte (bit 0: verbose), then the pieces (piece_cut). */
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    int verbose = data[0] & 1;
    std::string stream;
    std::vector<size_t> pieces;
    piece_cut(data + 1, size - 1, 64, stream, pieces);

    /* The same bytes read in one piece. */
    int whole = memfd_create("sniff", MFD_CLOEXEC);
    if (whole < 0 ||
        write(whole, stream.data(), stream.size()) != static_cast<ssize_t>(stream.size()) ||
        lseek(whole, 0, SEEK_SET) != 0)
        abort();
    std::string whole_kept;
    sniff_result whole_result = detect(whole, verbose, &whole_kept);
    if (whole_kept + rest_of(whole) != stream)
        abort();
    close(whole);

    piece_feed feed(stream, pieces);
    std::string kept;
    sniff_result result = detect(feed.reader, verbose, &kept);
    std::string rest = rest_of(feed.reader);
    feed.finish();
    close(feed.reader);
    if (kept + rest != stream)
        abort();
    if (result != whole_result || kept != whole_kept)
        abort();
    if (result != SNIFF_PS && result != SNIFF_PCL && result != SNIFF_PV)
        abort();
    return 0;
}
