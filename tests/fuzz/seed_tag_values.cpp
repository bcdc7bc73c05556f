/* Seed files for fuzz_tag_values: value streams for the sample table. */
#include <cstdio>
#include <string>

#include "builders/seed_write.h"
#include "builders/tag_builder.h"

// Writes three value streams in hex, each opening with a word that counts its entries: 2 in
// "pair", 0 in "empty" and 0x13, or 19, in "every", which has one entry for each index from 0 to
// 0x12.
int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s folder\n", argv[0]);
        return 1;
    }
    std::string dir = argv[1];
    seed_write(dir, "pair", tag_hex("00 02 00 01 02 61 62 00 00 02 01 F4"));
    seed_write(dir, "empty", tag_hex("00 00"));
    seed_write(dir, "every", tag_hex("00 13 00 00 00 00 00 01 03 61 62 63 00 00 02 02 58 00 03 FF FE"
                                     " 00 04 FF FE 79 60 00 05 EE 6B 28 00 00 06 C0 A8 01 02 00 07"
                                     " 00 08 07 00 09 02 00 0A 00 01 86 A0 00 0B 00 02 00 0C 05"
                                     " 00 0D 80 00 00 01 00 0E 00 03 00 0F 04 00 10 00 00 00 11 00 00 00 12"));
    return 0;
}
