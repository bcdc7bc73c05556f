/*
 * A compiled printer definition of about the given number of records for
 * the benchmarks: a pcl block whose initialization sequence names twenty
 * options, and list options of up to 50 choices each (a choice is a record
 * of its own) until the count is reached.
 *   bench_pdd_gen records output-file
 */
#include <cstdio>
#include <cstdlib>
#include <string>

#include "builders/pdd_builder.h"

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: bench_pdd_gen records output-file\n");
        return 2;
    }
    long want = atol(argv[1]);
    pdd::PddBuilder b;
    long records = 0;
    std::string sequence;
    for (int opt = 0; records < want - 1; opt++) {
        pdd::ListRecord l;
        l.tag = "pcl_opt" + std::to_string(opt);
        l.label = "Option " + std::to_string(opt);
        l.description = "A choice of the benchmark printer";
        long room = want - 1 - records - 1;
        int items = static_cast<int>(room < 1 ? 1 : room > 50 ? 50 : room);
        for (int i = 0; i < items; i++)
            l.items.push_back({"Choice " + std::to_string(i), "", "v" + std::to_string(i),
                               "${27}&l" + std::to_string(i) + "X", ""});
        b.add(l);
        records += 1 + items;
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
    if (!b.write(argv[2])) {
        perror(argv[2]);
        return 1;
    }
    printf("%ld\n", records + 1);
    return 0;
}
