/* The sniff command: the class of one file in the exit status. */
#include "sniff/sniff.h"

#include <cstdio>
#include <fcntl.h>

namespace {

/* Exit status of the command's two errors. */
const int sniff_error_status = 7;

} // namespace

/*
 * The name is opened as given, whatever its length: a name cut to a
 * fixed buffer would classify some other file.
 */
int sniff_command(int argc, char **argv)
{
    if (argc < 2 || !argv[1]) {
        fputs("Please provide a filename to check.\n", stdout);
        return sniff_error_status;
    }
    const char *name = argv[1];
    int fd = open(name, O_RDONLY);
    if (fd < 0) {
        printf("Error in opening [ %s ] file.\n", name);
        return sniff_error_status;
    }
    int verbose = argc > 2 ? 1 : 0;
    /* the file stays open until the process ends */
    return sniff_exit_status(sniff_stream(fd, verbose, nullptr));
}
