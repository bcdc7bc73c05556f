/* Seed inputs for fuzz_ir_channel: IR packets of the agent's tests, whole and cut. */
#include <string>

#include "builders/seed_write.h"

namespace {

/* The input of the target: the flag byte, then the stream in pieces of `step` bytes. */
std::string cut(const std::string &stream, size_t step, bool diagnostics)
{
    std::string in(1, diagnostics ? '\x01' : '\x00');
    for (size_t at = 0; at < stream.size(); at += step) {
        std::string piece = stream.substr(at, step);
        in += static_cast<char>(piece.size() - 1);
        in += piece;
    }
    return in;
}

std::string b(const char *s, size_t n) { return std::string(s, n); }

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 1;
    std::string dir = argv[1];
    std::string jam = b("\x06\x10\x00\x00\x00\x00", 6);
    std::string clear = b("\x06\x00\x00\x00\x00\x00", 6);
    std::string unknown = b("\x06\x90\x00\x00\x00\x00", 6);
    std::string shortest = b("\x03\x2F\x00", 3);
    std::string longest = b("\x08\x2C\x00\x01\x02\x03\x04\x05", 8);
    seed_write(dir, "jam", cut(jam, 32, true));
    seed_write(dir, "jam-bytes", cut(jam, 1, false));
    seed_write(dir, "three", cut(clear + jam + unknown, 4, false));
    seed_write(dir, "sizes", cut(shortest + longest + jam, 5, true));
    seed_write(dir, "then-too-long", cut(jam + b("\x09\x10\x00\x00\x00\x00\x00\x00\x00", 9), 7, false));
    seed_write(dir, "then-negative", cut(jam + b("\xFA\x10\x00", 3), 32, false));
    seed_write(dir, "cut-short", cut(jam + b("\x06\x10\x00", 3), 2, false));
    return 0;
}
