/*
 * A compiled printer definition for the benchmarks: list options and, last,
 * a pcl block whose initialization sequence names the first twenty of them;
 * the choices are spread evenly over the lists.  The reader takes at most
 * 199 records, so no more are written.
 *   bench_pdd_gen records choices output-file
 */
#include <cstdio>
#include <cstdlib>
#include <string>

#include "builders/pdd_builder.h"

namespace {
const long max_records = 199;
}

int main(int argc, char **argv)
{
    long records = argc == 4 ? atol(argv[1]) : 0;
    long choices = argc == 4 ? atol(argv[2]) : 0;
    if (records < 2 || records > max_records || choices < records - 1) {
        fprintf(stderr, "usage: bench_pdd_gen records choices output-file\n"
                        "  2 to %ld records, at least one choice per list\n", max_records);
        return 2;
    }
    long lists = records - 1;
    pdd::PddBuilder b;
    std::string sequence;
    for (long opt = 0; opt < lists; opt++) {
        pdd::ListRecord l;
        l.tag = "pcl_opt" + std::to_string(opt);
        l.label = "Option " + std::to_string(opt);
        l.description = "A choice of the benchmark printer";
        long items = choices / lists + (opt < choices % lists ? 1 : 0);
        for (long i = 0; i < items; i++)
            l.items.push_back({"Choice " + std::to_string(i), "", "v" + std::to_string(i),
                               "${27}&l" + std::to_string(i) + "X", ""});
        b.add(l);
        if (opt < 20)
            sequence += (sequence.empty() ? "" : ",") + l.tag;
    }
    pdd::PddRecord pcl;
    pcl.tag = "pcl";
    pcl.init_sequence = sequence;
    pcl.ds_init_string = "${27}%-12345X,@PJL${10}";
    pcl.ds_end_string = "@PJL ENTER LANGUAGE = PCL${10}";
    pcl.string1 = "${27}%-12345X";
    pcl.string2 = "${27}E${27}%-12345X";
    b.add(pcl);
    if (!b.write(argv[3])) {
        perror(argv[3]);
        return 1;
    }
    printf("%ld records, %ld choices\n", records, choices);
    return 0;
}
