/* Seed inputs for fuzz_ir_channel: IR packets of the agent's tests, whole and cut. */
#include <string>

#include "builders/seed_write.h"
#include "piece_feed.h"

int main(int argc, char **argv)
{
    if (argc < 2)
        return 1;
    std::string dir = argv[1];
    std::string jam = seed_bytes("\x06\x10\x00\x00\x00\x00", 6);
    std::string clear = seed_bytes("\x06\x00\x00\x00\x00\x00", 6);
    std::string unknown = seed_bytes("\x06\x90\x00\x00\x00\x00", 6);
    std::string shortest = seed_bytes("\x03\x2F\x00", 3);
    std::string longest = seed_bytes("\x08\x2C\x00\x01\x02\x03\x04\x05", 8);
    seed_write(dir, "jam", piece_input('\x01', jam, 32));
    seed_write(dir, "jam-bytes", piece_input('\x00', jam, 1));
    seed_write(dir, "three", piece_input('\x00', clear + jam + unknown, 4));
    seed_write(dir, "sizes", piece_input('\x01', shortest + longest + jam, 5));
    seed_write(dir, "then-too-long", piece_input('\x00', jam + seed_bytes("\x09\x10\x00\x00\x00\x00\x00\x00\x00", 9), 7));
    seed_write(dir, "then-negative", piece_input('\x00', jam + seed_bytes("\xFA\x10\x00", 3), 32));
    seed_write(dir, "cut-short", piece_input('\x00', jam + seed_bytes("\x06\x10\x00", 3), 2));
    return 0;
}
