/* Seed files for fuzz_ks_data: reply packets in and out of order. */
#include <string>

#include "builders/seed_write.h"

namespace {

/* One packet of the fuzz input: sequence, length byte, data. */
std::string packet(unsigned seq, const std::string &data)
{
    std::string p;
    p += static_cast<char>(seq >> 8);
    p += static_cast<char>(seq);
    p += static_cast<char>(data.size());
    return p + data;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 1;
    std::string dir = argv[1];
    static const char raw[] = "\x00\x03" "abc\0" "\x02\x12\x34" "\x04\x02\x7f\x00\x00\x01\x23\x8c";
    std::string fields(raw, sizeof raw - 1);
    seed_write(dir, "one", packet(0, fields));
    seed_write(dir, "reordered", packet(2, "\x03\x00\x00\x00\x01") + packet(0, fields) +
                                     packet(1, std::string("\x01\x01\x00", 3)));
    seed_write(dir, "missing", packet(0, fields) + packet(2, "xyz"));
    seed_write(dir, "empty", packet(1, "") + packet(0, ""));
    return 0;
}
