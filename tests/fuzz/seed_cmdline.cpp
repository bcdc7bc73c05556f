/* Seed inputs for fuzz_cmdline: command lines of the programs' tests. */
#include <string>
#include <vector>

#include "builders/seed_write.h"

namespace {

/* The input of the target: the program's number, then its words, each ended by a NUL. */
std::string line(char program, const std::vector<std::string> &words)
{
    std::string in(1, program);
    for (const std::string &w : words)
        in += w + '\0';
    return in;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 1;
    std::string dir = argv[1];
    seed_write(dir, "formwright", line(0, {"-q", "q1", "-s", "report", "-u", "ann", "-h", "host1", "-p",
                                           "duplex=yes", "-b"}));
    seed_write(dir, "formwright-trace", line(0, {"-d", "2", "-t", "trace", "-q", "q1", "-f", "trace"}));
    seed_write(dir, "formwright-help", line(0, {"-H"}));
    seed_write(dir, "wirefeed", line(1, {"-u", "ann", "-a", "root", "-n", "q1", "-m", "ilua", "-w", "iu",
                                         "-p", "3", "-s", "host1", "-j", "report", "printer1"}));
    seed_write(dir, "wirefeed-ports", line(1, {"-p", "i9201", "-p", "l9101", "-x", "-r", "-W", "any", "-h",
                                               "10.0.0.1"}));
    seed_write(dir, "wirefeed-selector", line(1, {"-m", "li", "10.0.0.1"}));
    seed_write(dir, "wirefeed-device", line(1, {"-d", "qel0", "-r", "10.0.0.1"}));
    seed_write(dir, "netsift-host", line(2, {"-i", "-h", "127.0.0.1", "-c", "public,private", "out"}));
    seed_write(dir, "netsift-net", line(2, {"-i", "-n", "192.168.1.0", "-t", "3,4", "-o", "20", "out"}));
    seed_write(dir, "netsift-range", line(2, {"-i", "-r", "192.168.1.1-192.168.2.255", "-x", "out"}));
    seed_write(dir, "netsift-name", line(2, {"-h", "localhost", "-I", "-p", "out"}));
    seed_write(dir, "netsift-server", line(2, {"-s", "server1", "found"}));
    seed_write(dir, "netsift-conflict", line(2, {"-i", "-s", "server1", "found"}));
    return 0;
}
