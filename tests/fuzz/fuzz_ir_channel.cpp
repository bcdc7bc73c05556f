/*
 * The print server's IR channel as any byte stream, cut anywhere: the
 * agent takes what has come, at most one packet a call and no byte past
 * it, acknowledges exactly the packets it read whole, and gives the
 * channel up at the first byte that does not start a whole packet.
 */
#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "piece_feed.h"
#include "wirefeed/wirefeed.h"

namespace {

FILE *null_stream;

/* The whole packets at the start of a stream, as a print server sends them. */
std::vector<std::string> whole_packets(const std::string &s)
{
    std::vector<std::string> packets;
    size_t at = 0;
    while (at < s.size()) {
        int len = static_cast<signed char>(s[at]);
        if (len < 3 || len > 8 || static_cast<size_t>(len) > s.size() - at)
            break;
        packets.push_back(s.substr(at, static_cast<size_t>(len)));
        at += static_cast<size_t>(len);
    }
    return packets;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    null_stream = fopen("/dev/null", "w");
    if (!null_stream)
        abort();
    return 0;
}

/* The input: a flag byte (bit 0: diagnostics on), then the pieces (piece_cut). */
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    debug = 0;
    wf_reset_settings();
    debug = data[0] & 1;
    debug_log = null_stream;
    std::string stream;
    std::vector<size_t> pieces;
    piece_cut(data + 1, size - 1, 64, stream, pieces);
    std::vector<std::string> want = whole_packets(stream);

    /* Where each whole packet ends in the stream. */
    std::vector<size_t> ends;
    for (const std::string &p : want)
        ends.push_back((ends.empty() ? 0 : ends.back()) + p.size());
    auto whole_before = [&ends](size_t at) {
        size_t k = 0;
        while (k < ends.size() && ends[k] <= at)
            k++;
        return k;
    };

    piece_feed feed(stream, pieces);
    int ir_sd = feed.reader;
    size_t taken = 0;
    while (ir_sd >= 0) {
        /* The agent is called when the channel is readable, and takes
         * what has come without waiting for more. */
        pollfd pf{ir_sd, POLLIN, 0};
        while (poll(&pf, 1, -1) < 0 && errno == EINTR) {
        }
        handle_ir_packet(&ir_sd);
        if (ir_sd < 0)
            break;
        /* One call takes at most one packet, and no byte past its end. */
        size_t now = feed.taken();
        if (now < taken || whole_before(now) > whole_before(taken) + 1)
            abort();
        if (whole_before(now) > whole_before(taken) && now != ends[whole_before(now) - 1])
            abort();
        taken = now;
    }
    feed.finish();
    std::string acks;
    for (std::string p : want) {
        p[2] = static_cast<char>(0xFF);
        acks += p;
    }
    if (feed.written_back() != acks)
        abort();
    debug = 0;
    return 0;
}
