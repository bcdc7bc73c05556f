/* Prints is_in_group of a user id and a group id. */
#include <cstdio>
#include <cstdlib>

#include "queuedef/install_utils.h"

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    printf("%d\n", is_in_group(static_cast<uid_t>(atol(argv[1])),
                               static_cast<gid_t>(atol(argv[2]))));
    return 0;
}
