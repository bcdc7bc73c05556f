/* Small helpers shared by the formatter tests. */
#ifndef TESTS_FORMATTER_FWTEST_H
#define TESTS_FORMATTER_FWTEST_H

#include <string>
#include <vector>

#include "support/run.h"

/* A run of argv with bytes on standard input. */
inline RunSpec run_spec(std::vector<std::string> argv, std::string in = "")
{
    RunSpec s;
    s.argv = std::move(argv);
    s.in = std::move(in);
    return s;
}

#endif
