/* Seed files for fuzz_mib: a few compiled MIB files from the builder. */
#include <cstdio>
#include <string>

#include "builders/mib_builder.h"
#include "builders/seed_write.h"

// Writes five seeds from the MIB builder: the sample tree as a whole file, a single record, a
// record with enumeration items, and a deep chain and a long peer list of 8 each.
int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s folder\n", argv[0]);
        return 1;
    }
    std::string dir = argv[1];
    seed_write(dir, "sample", mib_file(sample_mib_tree()));
    seed_write(dir, "single", mib_record(false, false, "iso", 1, 0, ""));
    // The items follow their record directly; the first argument is 1 on "up" and 0 on "down", the
    // last.
    seed_write(dir, "enums", mib_record(false, false, "state", 2, 3, "up or down", 1) + mib_enum_item(1, 1, "up") +
                          mib_enum_item(0, 2, "down"));
    seed_write(dir, "chain", mib_deep_chain(8));
    seed_write(dir, "peers", mib_long_peer_list(8));
    return 0;
}
