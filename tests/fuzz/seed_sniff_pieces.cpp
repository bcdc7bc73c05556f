/* Seed inputs for fuzz_sniff_pieces: the detector tests' data, whole and cut small. */
#include <string>
#include <vector>

#include "builders/seed_write.h"
#include "piece_feed.h"

int main(int argc, char **argv)
{
    if (argc < 2)
        return 1;
    std::string dir = argv[1];
    // Rows with zero bytes state their length, because a std::string made from a plain literal
    // stops at the first zero: the jpeg row would keep 4 of its 10 bytes.
    const struct {
        const char *name;
        std::string data;
    } rows[] = {
        {"jpeg", seed_bytes("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10)},
        {"doctype", "<!doctype html>"},
        {"html", "<HtMl>"},
        {"pdf", "%PDF-1.4\n"},
        {"pcx", seed_bytes("\x0A\x05\x01\x08\x00\x00", 6)},
        {"tiff", seed_bytes("II*\x00\x08\x00\x00\x00", 8)},
        {"blanks-ps", "\r\n\x04%!PS-Adobe-3.0\n"},
        {"short", "%!"},
        {"spaces", std::string(40, ' ') + "%!PS-Adobe"},
        {"text", "hello world\n"},
    };
    for (const auto &r : rows) {
        // The 32 given here exceeds the length of every row except spaces, which has 40 + 10 = 50
        // bytes. Row names must differ, since each forms three file names.
        seed_write(dir, (std::string(r.name) + "-whole").c_str(), piece_input('\x01', r.data, 32));
        seed_write(dir, (std::string(r.name) + "-bytes").c_str(), piece_input('\x00', r.data, 1));
        seed_write(dir, (std::string(r.name) + "-twos").c_str(), piece_input('\x00', r.data, 2));
    }
    return 0;
}
