/* Seeds for fuzz_pcode_text: code, pattern and replacement split by 0x01. */
#include <cstdio>
#include <string>

#include "builders/seed_write.h"

// Writes four seeds, each with exactly two 0x01 bytes and so three fields.
int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: seed_pcode_text folder\n");
        return 1;
    }
    const std::string dir = argv[1];
    // The literal is broken before the 3 because a hex escape takes in every hex digit that
    // follows.
    seed_write(dir, "expr", "${27}&l$${copies}X$${copies}\x01$${copies}\x01" "3");
    seed_write(dir, "keys", "a,b,,c,\x01,\x01");
    seed_write(dir, "open", "$${no close\x01$${\x01x");
    // Replacing each of the eight x's turns 8 bytes into 8 * 300 = 2400.
    seed_write(dir, "grow", "xxxxxxxx\x01x\x01" + std::string(300, 'y'));
    return 0;
}
