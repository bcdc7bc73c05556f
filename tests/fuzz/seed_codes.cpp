/* Seed texts for fuzz_codes: expressions and printer codes. */
#include <cstdio>
#include <string>

#include "builders/seed_write.h"

// Writes ten seeds, each a pair of file name and text, into the folder given as the first
// argument. The texts go from plain arithmetic through faulty expressions to printer codes with
// escapes, among them the neighbours 255 and 256 and one left unclosed.
int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: seed_codes folder\n");
        return 1;
    }
    const std::string dir = argv[1];
    const char *seeds[][2] = {
        {"arith", "(2+3)*4-8/2/2"},
        {"unary", "--2*-3- -1"},
        {"names", "a - 1*pcl_copies/pcl_pitch"},
        {"numbers", "1.5e5+.5+3.E+2"},
        {"divzero", "4/0+1"},
        {"error", "2 3)"},
        {"nested", "((((1))))"},
        {"escapes", "${27}E${0}${255}${256}${09}$${10}${1"},
        {"pjl", "@PJL SET JOBNAME = ${10}@PJL JOB PIN=$${pcl_pin_no}"},
        {"mixed", "${27}&l$${pcl_copies*2}X$${a}$${(}"},
    };
    for (auto &s : seeds)
        seed_write(dir, s[0], s[1]);
    return 0;
}
