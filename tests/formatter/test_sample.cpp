/* The bundled sample queue, definition and job that the demo formats. */
#include <gtest/gtest.h>

#include <string>

#include "builders/sample_definition.h"
#include "common/paths.h"
#include "fwtest.h"

// The expected output is one continuous string: the PJL job header, the printer codes, the
// language switch, the untouched job bytes and the closing reset. The title, user and host go in
// bare on the command line and come out quoted.
TEST(Sample, DefinitionIsTheBuildersAndTheJobGetsItsCodes)
{
    const std::string src = QEL_TEST_SOURCE_DIR;
    /* the committed definition is what the builder writes */
    EXPECT_EQ(read_file(src + "/sample/printers/sample.pdd"), sample_definition());

    // The definition and the queue must both be in place before the program runs, since it is
    // given only the queue name.
    make_dirs(QEL_PRODUCT_ROOT QEL_PRINTERS_BIN);
    write_file(std::string(QEL_PRODUCT_ROOT QEL_PRINTERS_BIN) + "/sample.pdd", sample_definition());
    write_system_queue("sample", read_file(src + "/sample/vir_queues/sample/.sample"));
    std::string job = read_file(src + "/sample/job.pcl");
    RunResult r = run_program(run_spec({"formwright", "-q", "sample", "-f",
                                        src + "/sample/job.pcl", "-s", "Sample job", "-u",
                                        "demo", "-h", "host1"}));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // The last escape is split from its E because E is a hex digit and would otherwise be read as
    // part of \x1b.
    EXPECT_EQ(r.out, "\x1b%-12345X@PJL\n"
                     "@PJL SET JOBNAME = \"Sample job\"\n"
                     "@PJL SET USERNAME = \"demo\"\n"
                     "@PJL LJOBINFO USERID = \"demo\" HOSTID = \"host1\"\n"
                     "\x1b&l2X\x1b&l26A\x1b&l0O\x1b&l1S"
                     "@PJL ENTER LANGUAGE = PCL\n" +
                         job + "\x1b" "E\x1b%-12345X");
}
