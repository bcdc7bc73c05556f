/* Small helpers of the queue tools. */
#include "queuetools/queuetools.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The value is read as a long and then clamped. "12abc" gives 12, and with a 64-bit long
// "99999999999" gives INT_MAX, not a wrapped number.
int qt_leading_number(const char *text)
{
    if (!text)
        return 0;
    errno = 0;
    long v = strtol(text, nullptr, 10);
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

int qt_flush_output(const char *program)
{
    // ferror also catches a write that failed earlier, even when this last flush succeeds.
    if (fflush(stdout) == 0 && !ferror(stdout))
        return 0;
    fprintf(stderr, "%s: write error on standard output: %s\n", program, strerror(errno));
    return -1;
}
