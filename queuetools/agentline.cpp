/* agentline: prints the transport agent command line of a queue's device. */
#include "queuetools/queuetools.h"

int main(int argc, char **argv) { return agentline::run(argc, argv); }
