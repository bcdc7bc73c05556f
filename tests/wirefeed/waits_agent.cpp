/*
 * The agent's program with its waits set, for tests that would otherwise
 * wait minutes for them:
 *     wirefeed-waits END_WAIT REFUSED_WAIT [agent arguments...]
 * END_WAIT: seconds of printer silence after the end of the input;
 * REFUSED_WAIT: seconds between connection attempts a printer refused.
 */
#include <cstdlib>

#include "wirefeed/wirefeed.h"

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    relay_end_wait = atoi(argv[1]);
    connect_refused_wait = atoi(argv[2]);
    argv[2] = argv[0];
    return wirefeed_main(argc - 2, argv + 2);
}
