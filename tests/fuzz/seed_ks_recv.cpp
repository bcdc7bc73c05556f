/* Seed files for fuzz_ks_recv: acknowledgements, FINs and replies. */
#include <string>

#include "builders/seed_write.h"

namespace {

// Builds four recorded-style exchanges as byte strings. u8 and word give the fields, high byte
// first; header joins them into a packet head, datagram puts the byte count before head and body,
// and main strings the datagrams together after one leading byte of 0 or 1.
std::string u8(int v) { return std::string(1, static_cast<char>(v)); }
std::string word(unsigned v) { return u8((v >> 8) & 0xFF) + u8(v & 0xFF); }

std::string header(unsigned length, unsigned flags, unsigned seq, unsigned cli, unsigned srv,
                   int command, int sub)
{
    // Always 17 bytes: 11 for the mark and five words, four zeros, then command and sub. The
    // length is written as given and not counted: the first registration datagram has 17 + 1 = 18
    // bytes, which is what datagram writes, while its own field says 12.
    return u8(0xBA) + word(length) + word(flags) + word(seq) + word(cli) + word(srv) +
           std::string(4, '\0') + u8(command) + u8(sub);
}

/* One record of the fuzz input: the datagram's length, its repeat byte, its bytes. */
std::string datagram(const std::string &bytes, int repeat = 0)
{
    return word(static_cast<unsigned>(bytes.size())) + u8(repeat) + bytes;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 1;
    std::string dir = argv[1];
    std::string exchange = u8(1) + datagram(header(12, 1, 0, 1, 0, 6, 1) + u8(0)) +
                           datagram(header(12, 2, 0, 1, 0, 6, 1) + u8(0)) +
                           datagram(header(14, 0, 0, 1, 9, 6, 3) + "KS1") +
                           datagram(header(14, 0x40, 0, 1, 9, 6, 3) + u8(0));
    seed_write(dir, "registration", exchange);
    std::string split = u8(0) + datagram(header(20, 8, 1, 2, 5, 1, 8) + "bbbb") +
                        datagram(header(20, 0, 2, 2, 5, 1, 8) + "c") +
                        datagram(header(20, 8, 0, 2, 5, 1, 8) + "aaaa") +
                        datagram(header(20, 8, 0, 2, 5, 1, 8) + "aaaa") +
                        datagram(header(20, 0x40, 0, 2, 5, 1, 8) + u8(0));
    seed_write(dir, "split_reply", split);
    seed_write(dir, "vars_reply", u8(0) + datagram(header(16, 0, 0, 3, 7, 5, 3) + std::string("\x00\x06\x02\x01\x02", 5)) +
                                      datagram(header(11, 0x40, 0, 3, 7, 5, 3)));
    seed_write(dir, "ping_and_error", u8(1) + datagram(header(11, 0x80, 0, 0, 0, 0, 0)) +
                                          datagram(header(20, 0x10, 0, 4, 3, 1, 1) + word(7) +
                                                   u8(2) + "no" + u8(0)) +
                                          datagram(header(11, 0x40, 0, 4, 3, 1, 1)) +
                                          datagram("short"));
    /* A hostile server: 7922 full packets under each of two server identifiers,
     * then 1025 one-byte packets, then many replies begun at once. */
    std::string flood = u8(0) + datagram(header(65535, 8, 0, 2, 5, 1, 8), 0x80 | 89) +
                        datagram(header(65535, 8, 0, 3, 6, 1, 8), 0x80 | 89);
    seed_write(dir, "flood", flood);
    std::string small = u8(0) + datagram(header(65535, 8, 0, 3, 7, 5, 3) + "y", 32);
    for (unsigned srv = 100; srv < 140; srv++)
        small += datagram(header(14, 8, 0, 1 + srv % 4, srv, 6, 3) + "ab");
    seed_write(dir, "many_replies", small);
    /* One command answered twice under two server identifiers. */
    seed_write(dir, "answered_twice",
               u8(0) + datagram(header(16, 0, 0, 3, 7, 5, 3) + "12345") +
                   datagram(header(17, 0, 0, 3, 8, 5, 3) + "abcdef") +
                   datagram(header(16, 0x40, 0, 3, 7, 5, 3) + u8(0)) +
                   datagram(header(17, 0x40, 0, 3, 8, 5, 3) + u8(0)));
    /* Replies closed short of the length they state: after 2 of 3 packets,
     * and one packet of 10 bytes. */
    seed_write(dir, "cut_replies",
               u8(0) + datagram(header(3011, 8, 0, 3, 9, 5, 3) + std::string(1474, 'a')) +
                   datagram(header(3011, 8, 1, 3, 9, 5, 3) + std::string(1474, 'b')) +
                   datagram(header(3011, 0x40, 0, 3, 9, 5, 3) + u8(0)) +
                   datagram(header(3011, 0, 0, 2, 10, 1, 4) + std::string(10, 'c')) +
                   datagram(header(3011, 0x40, 0, 2, 10, 1, 4) + u8(0)));
    /* A server that restarts mid-reply: half a reply, then all of it under
     * a new server identifier; then one whose identifiers begin again, so
     * that another command's reply comes under the identifier of a part. */
    std::string restarted = u8(0) + datagram(header(19, 8, 0, 3, 11, 5, 3) + "ab") +
                            datagram(header(19, 8, 1, 3, 11, 5, 3) + "cd");
    for (unsigned k = 0; k < 4; k++)
        restarted += datagram(header(19, k < 3 ? 8 : 0, k, 3, 12, 5, 3) + std::string(2, 'a' + k));
    restarted += datagram(header(11, 0x40, 0, 3, 12, 5, 3) + u8(0));
    seed_write(dir, "restarted_server", restarted);
    seed_write(dir, "identifier_given_again",
               u8(0) + datagram(header(19, 8, 0, 2, 13, 1, 8) + "ab") +
                   datagram(header(16, 0, 0, 3, 13, 5, 3) + "12345") +
                   datagram(header(11, 0x40, 0, 3, 13, 5, 3) + u8(0)));
    return 0;
}
