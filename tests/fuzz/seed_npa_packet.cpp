/* Seed inputs for fuzz_npa_packet: the replies of a one-port and an indexed adapter. */
#include <string>
#include <vector>

#include "builders/seed_write.h"

namespace {

/* One reply datagram without a packet id, after its length byte. */
std::string packet(std::vector<unsigned char> data, unsigned char sub = 0xD7)
{
    // The count covers what follows its own two bytes: 0x50, 0xE0, the sub byte and the data. The
    // six data bytes of the adapter reply give 9, stored high byte first.
    size_t n = data.size() + 3;
    std::string p = {0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x29, static_cast<char>(0xA5),
                     static_cast<char>(n >> 8), static_cast<char>(n), 0x50, static_cast<char>(0xE0),
                     static_cast<char>(sub)};
    for (unsigned char b : data)
        p += static_cast<char>(b);
    // The prefix counts the datagram without itself, 13 fixed bytes plus the data, so 19 for the
    // adapter reply. It is one byte, which limits the data to 242 bytes.
    return std::string(1, static_cast<char>(p.size())) + p;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 1;
    std::string dir = argv[1];
    std::string adapter = packet({0x00, 0x06, 0x15, 0x01, 0x00, 0x83});
    std::string ports = packet({0x00, 0x06, 0x0C, 0x01, 0x01, 0x00, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0,
                                0xFF, 0, 0xFF, 0, 0xFF, 0});
    std::string status = packet({0x00, 0x81, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 'P', '4', '1'});
    seed_write(dir, "one-port", std::string(1, '\x00') + adapter + ports + status);
    // Differs from the one-port list in its fifth byte alone, 0x05 instead of 0x01.
    std::string indexed_ports = packet({0x00, 0x06, 0x0C, 0x01, 0x05, 0x00, 0xFF, 0, 0xFF, 0, 0xFF, 0,
                                        0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0});
    // Sent with sub byte 0xD9 instead of the default. The 0x00, 0x02 before the text matches its
    // two characters.
    std::string items = packet({0x00, 0x06, 0x4B, 0x01, 0x00, 0x02, 'Q', '1'}, 0xD9);
    seed_write(dir, "indexed", std::string(1, '\x01') + packet({0x00, 0x06, 0x15, 0x01, 0x00, 0x00}) +
                                   indexed_ports + items);
    /* The colon form: ports 10, 12 and 79, whose characters are ':', '<' and DEL. */
    std::string odd_ports = packet({0x00, 0x06, 0x4B, 10, 0x00, 0x02, 'T', 'X', 0x06, 0x4B, 12, 0x00, 0x02, 'W', 'D',
                                    0x06, 0x4B, 79, 0x00, 0x02, 'D', 'L'},
                                   0xD9);
    // A port's character is '0' plus its number, so 79 gives 48 + 79 = 127, the last 7-bit code.
    seed_write(dir, "colon-ports", std::string(1, '\x04') + packet({0x00, 0x06, 0x15, 0x01, 0x00, 0x00}) +
                                       indexed_ports + odd_ports);
    return 0;
}
