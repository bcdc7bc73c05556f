/* Writes the sample compiled MIB that the discovery benchmark installs. */
#include <cstdio>
#include <string>

#include "builders/mib_builder.h"

// Writes the bytes of the sample MIB tree to the named file, returning 1 on any failure.
int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s file\n", argv[0]);
        return 1;
    }
    std::string bytes = mib_file(sample_mib_tree());
    FILE *f = fopen(argv[1], "wb");
    bool ok = f && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Buffered bytes may fail to be written only at close.
    if (f && fclose(f) != 0)
        ok = false;
    if (!ok) {
        perror(argv[1]);
        return 1;
    }
    return 0;
}
