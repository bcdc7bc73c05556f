/* Seed files for fuzz_ks_status: one status of each form. */
#include <string>

#include "builders/ks_wire.h"
#include "builders/seed_write.h"

// Writes one seed for each status form, numbered 2 to 6 in the call to status, with form 2 both
// short and extended. Each chain of ks_wire calls lists the fields in turn and ends in .b, the
// bytes built so far.
int main(int argc, char **argv)
{
    if (argc < 2)
        return 1;
    std::string dir = argv[1];
    seed_write(dir, "cvn", ks_wire().status(5).u16(39).b);
    seed_write(dir, "hp", ks_wire().status(6).u16(0x0109).b);
    seed_write(dir, "down", ks_wire().status(2, 0x1000).u16(0).b);
    // The 4 after the status agrees with the four blk calls below; three of them are followed by a
    // value, of a different width each time.
    seed_write(dir, "ext", ks_wire()
                               .status(2)
                               .u16(4)
                               .blk(6, 3, 1, 1)
                               .blk(2, 0, 5, 0, 2)
                               .u16(0x17)
                               .blk(10, 8, 2, 1, 1)
                               .u8(9)
                               .blk(9, 1, 3, 10, 3)
                               .u32(1)
                               .b);
    seed_write(dir, "info", ks_wire().status(3).u16(2).blk(224, 0, 2, 0, 4).str("toner").blk(1, 0, 6, 0, 2).u16(0x25).b);
    // The leading 3 agrees with three groups, which start with 6, 3 and 8. In each group the next
    // word is 2 and two values follow: numbers in the first two groups, strings in the last, where
    // the second string is empty.
    seed_write(dir, "escape", ks_wire()
                                  .status(4)
                                  .u16(3)
                                  .u16(2)
                                  .u16(6)
                                  .u16(2)
                                  .u32(3)
                                  .u32(8)
                                  .u16(3)
                                  .u16(2)
                                  .u32(6)
                                  .u32(8)
                                  .u16(8)
                                  .u16(2)
                                  .str("cover")
                                  .str("")
                                  .b);
    return 0;
}
