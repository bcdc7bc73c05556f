/* The usage texts of setlister, on standard error. */
#include "queuetools/queuetools.h"

#include <cstdio>
#include <initializer_list>

namespace setlister {

/* The short usage, ending with a pointer to -h. */
void usage_short()
{
    // The fixed name is used here, while the error messages in run show the name the program was
    // started with.
    const char *n = SL_PROGRAM_NAME;
    fputs("\nUSAGE:\n", stderr);
    // One line for each source, since sl_parse refuses -q together with -f. The letters -d and -P
    // also name a queue but are not shown.
    fprintf(stderr, "    %s -q name [-b] [-c] [-j] [-l] [-w number]\n", n);
    fprintf(stderr, "    %s -f name [-b] [-c] [-j] [-l] [-w number]\n", n);
    fprintf(stderr, "    %s -h\n", n);
    // The blank line at the end sets off the error line that run or sl_parse may print next.
    fprintf(stderr, "\nTry '%s -h' for more information\n\n", n);
}

/* The long usage: what the program does, its options and three examples. */
void usage_long()
{
    const char *n = SL_PROGRAM_NAME;
    // In this text the newline leads each line instead of ending it, so a new line of text must
    // start with "\n" to stand on its own.
    fprintf(stderr, "\n%s", n);
    fputs("\n    Lists the printer queue settings defined in the printer definition", stderr);
    fputs("\n    database (PDD) files. You can specify whether to display only banner", stderr);
    fputs("\n    page related settings, only job related settings, or both.", stderr);
    fputs("\n    Only job related settings are displayed by default.", stderr);
    // A lone newline ends the current line; the newline leading the next string then makes the
    // blank line.
    fputs("\n", stderr);
    fputs("\n    Results can be displayed in the default horizontal format or in", stderr);
    fputs("\n    long format.", stderr);
    fputs("\n", stderr);
    fputs("\nUSAGE:", stderr);
    fprintf(stderr, "\n    %s -q name [-b] [-c] [-j] [-l] [-w number]", n);
    fprintf(stderr, "\n    %s -f name [-b] [-c] [-j] [-l] [-w number]", n);
    fprintf(stderr, "\n    %s -h", n);
    fputs("\n", stderr);
    fputs("\nOPTIONS:", stderr);

    // Each option is a null-terminated array, so entries of two lines and the four-line -w entry
    // can share one loop.
    static const char *const opt_b[] = {"\n    -b", "\n       Display only banner related options.",
                                        nullptr};
    static const char *const opt_c[] = {"\n    -c", "\n       Display in colon separated format.",
                                        nullptr};
    static const char *const opt_f[] = {"\n    -f name", "\n       Specify the PDD filename.",
                                        nullptr};
    static const char *const opt_h[] = {"\n    -h", "\n       Display this help and exit.",
                                        nullptr};
    static const char *const opt_j[] = {"\n    -j", "\n       Display only job related options.",
                                        nullptr};
    static const char *const opt_l[] = {"\n    -l", "\n       Display in long format.", nullptr};
    static const char *const opt_q[] = {
        "\n    -q name", "\n       Specify the name of the printer queue.", nullptr};
    // The 79 repeats the initial width in sl_request; change both together.
    static const char *const opt_w[] = {
        "\n    -w number",
        "\n       Specify the number of columns to be shown.  Specifying 100 shows",
        "\n       100 columns of text. The default width value is 79.", nullptr};
    // The order in this list is the order on the screen, and an array left out of it is not
    // printed.
    for (const char *const *o : {opt_b, opt_c, opt_f, opt_h, opt_j, opt_l, opt_q, opt_w}) {
        // o is a copy of the array's start, so stepping it to the null leaves the table untouched.
        for (; *o; o++)
            fputs(*o, stderr);
        // Ends the entry's last line; the newline leading the next entry, or the examples heading,
        // adds the blank line between them.
        fputs("\n", stderr);
    }

    fputs("\nEXAMPLES:", stderr);
    fputs("\n    1. This example displays the settings for the printer queue", stderr);
    fputs("\n       \"test_q\".", stderr);
    fputs("\n", stderr);
    // The command is built from the program name, so a change of SL_PROGRAM_NAME reaches the
    // examples too.
    fprintf(stderr, "\n       $ %s -q test_q", n);
    fputs("\n", stderr);
    fputs("\n    2. This example displays only banner related setting for the printer", stderr);
    fputs("\n       queue \"test_q\".", stderr);
    fputs("\n", stderr);
    fprintf(stderr, "\n       $ %s -q test_q -b", n);
    fputs("\n", stderr);
    fputs("\n    3. This example displays both the job and banner related setting for", stderr);
    fputs("\n       the printer queue \"test_q\" in long format.", stderr);
    fputs("\n", stderr);
    // Both letters are needed here: -b without -j would switch the default job listing off.
    fprintf(stderr, "\n       $ %s -q test_q -b -j -l", n);
    // The first newline ends the example's line and the second leaves a blank one before whatever
    // follows.
    fputs("\n\n", stderr);
}

} // namespace setlister
