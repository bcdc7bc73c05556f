/* sniff: tells the data stream class of a file in its exit status. */
#include "sniff/sniff.h"

int main(int argc, char **argv)
{
    return sniff_command(argc, argv);
}
