/* Seed queue definitions for fuzz_vqd. */
#include <cstdio>
#include <string>

#include "builders/seed_write.h"

// Writes four seeds: an ordinary definition, lines of odd shape, very long lines and binary bytes.
int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: seed_vqd folder\n");
        return 1;
    }
    const std::string dir = argv[1];
    seed_write(dir, "pcl", "ds_list=pcl\npdd=printer.pdd\nlocale=en_US\npcl_copies=1\n"
                           "pcl_banner_page=yes\npcl_banner_file=default.pcl\n");
    seed_write(dir, "shapes", "=x\nkey=\n\nnoequals\n a = b \npdd=a=b\r\nlast=no newline");
    // The first line is 2 + 1500 characters long; the second has 2100 and no "=".
    seed_write(dir, "long", "k=" + std::string(1500, 'v') + "\n" + std::string(2100, 'k') + "\n");
    const char binary[] = "a\0b=c\n\xff=\x01\n";
    // The explicit size keeps the text after the embedded NUL and drops only the terminator.
    seed_write(dir, "binary", std::string(binary, sizeof binary - 1));
    return 0;
}
