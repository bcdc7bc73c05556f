/* Seed files for fuzz_tag_defs: definition streams from the builder. */
#include <cstdio>
#include <string>

#include "builders/seed_write.h"
#include "builders/tag_builder.h"

// Writes four definition streams: the sample table, one definition spelled out in hex, a bare
// count of zero, and two definitions with item lists.
int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s folder\n", argv[0]);
        return 1;
    }
    std::string dir = argv[1];
    seed_write(dir, "sample", tag_definition_stream(sample_tag_defs()));
    seed_write(dir, "string", tag_hex("00 01 00 04 00 F0 00 07 03 61 62 63 00 01 78 00 03 02 02 01 20 00"));
    seed_write(dir, "empty", tag_hex("00 00"));
    // Both definitions carry two items whose values leave gaps, 1 and 7, then 1 and 16, so a value
    // cannot be told from its place in the list.
    seed_write(dir, "items", tag_definition_stream({
                                 {4, 242, 0, "e", "enum", 12, 2, tag_item_list(4, {{1, "one"}, {7, "seven"}})},
                                 {4, 242, 1, "m", "mask", 16, 2, tag_item_list(2, {{1, "a"}, {16, "b"}})},
                             }));
    return 0;
}
