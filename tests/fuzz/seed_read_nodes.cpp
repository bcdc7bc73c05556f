/* Seed definitions for the reader's fuzz target. */
#include <cstdio>
#include <string>

#include "builders/pdd_builder.h"
#include "builders/seed_write.h"

// Fills one record of each kind, plus a second menu, and writes four definitions from them: the
// first holds all seven records, the others smaller choices. The records refer to each other by
// tag, so leaving one out gives a seed with names that lead nowhere.
int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: seed_read_nodes folder\n");
        return 1;
    }
    pdd::StringRecord s;
    s.title = "Job Name";
    s.tag = "jobname";
    s.default_string = "abc";
    s.include_set = "-_";
    s.exclude_set = "%";
    s.p_code = "@PJL JOB NAME=\"$${jobname}\"";
    s.maximum_length = 10;
    pdd::NumberRecord n;
    n.tag = "copies";
    n.printer_code = "${27}&l$${copies}X";
    n.default_number = 1;
    n.min_range = 1;
    n.max_range = 999;
    pdd::ListRecord l;
    l.tag = "paper";
    l.defaultItem = 1;
    l.items = {{"Letter", "US", "letter", "${27}&l2A", ""}, {"A4", "ISO", "a4", "${27}&l26A", ""}};
    pdd::PddRecord p;
    p.tag = "pcl";
    p.init_sequence = "paper,copies";
    p.ds_init_string = "${27}E";
    pdd::DddRecord d;
    d.tag = "net";
    d.Transport = "wirefeed";
    pdd::MenuRecord m;
    m.tag = "main";
    m.items = {"jobname", "copies", "paper"};
    pdd::MenuRecord outer;
    outer.tag = "outer";
    // Naming "main" twice makes a walk through the outer menu meet the same inner menu two times.
    outer.items = {"main", "pcl", "main"};

    const std::string dir = argv[1];
    seed_write(dir, "seed0.pdd",
               pdd::PddBuilder().add(s).add(n).add(l).add(p).add(d).add(m).add(outer).bytes());
    seed_write(dir, "seed1.pdd", pdd::PddBuilder().add(p).bytes());
    // Of the three names in the menu only "paper" is in this file; "jobname" and "copies" have no
    // record.
    seed_write(dir, "seed2.pdd", pdd::PddBuilder().add(l).add(m).bytes());
    // The raw bytes stand between two proper records, so the number record is reached only by a
    // reader that gets past them.
    seed_write(dir, "seed3.pdd", pdd::PddBuilder().add(d).raw(pdd::le32(5)).add(n).bytes());
    return 0;
}
