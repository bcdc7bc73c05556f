/* The bounded string copy shared by the command-line programs. */
#include "sniff/sniff.h"

#include <cstring>

int ksstrcpy(char *dest, const char *src, size_t size)
{
    if (size == 0)
        return 0;
    strncpy(dest, src, size - 1);
    dest[size - 1] = '\0';
    return 0;
}
