/* Short and long usage texts. */
#include "formatter/usage.h"

#include <cstdio>
#include <initializer_list>

/* The short usage, ending with a pointer to -H. */
void usage_short()
{
    // Usage goes to standard error because standard output carries the print job.
    fputs("\nUSAGE:\n", stderr);
    // This synopsis is written out again in usage_long, so a changed option has to be changed in
    // both, and in the option list there.
    fprintf(stderr, "    %s -q name [-f file] [-b] [-h host] [-p options] [-u user]\n",
            FW_PROGRAM_NAME);
    fputs("                             [-s name] [ -d number -t file ]\n", stderr);
    fprintf(stderr, "\nTry '%s -H' for more information\n\n", FW_PROGRAM_NAME);
}

namespace {

/* One option of the long usage: its lines, then a newline. */
void usage_option(const char *const *lines)
{
    // The list has no count and ends at its null pointer; an array without that last nullptr would
    // be read past its end.
    for (; *lines; lines++)
        fputs(*lines, stderr);
    // The option lines begin with a newline and have none at their end. This one closes the last
    // line, and the newline that opens the next option then leaves a blank line between the two.
    fputs("\n", stderr);
}

/* The example host of the long usage: the loopback host name. */
const char example_host[] = "localhost";

} // namespace

/* The long usage: what the program does, its options and two examples. */
void usage_long()
{
    // The paragraphs below follow the same pattern: each text starts its own line with "\n", and a
    // lone "\n" closes the line before, so the next text appears after a blank line.
    const char *n = FW_PROGRAM_NAME;
    fprintf(stderr, "\n%s", n);
    fputs("\n    Formats print jobs according to printer queue settings.", stderr);
    fputs("\n", stderr);
    fputs("\n    This program is designed to be called by an interface", stderr);
    fputs("\n    script when a print job is inserted into a printer queue.", stderr);
    fputs("\n    It reads the virtual queue definition file and prepends", stderr);
    fputs("\n    the correct printer codes to the print job before sending", stderr);
    fputs("\n    the print job to the printer.", stderr);
    fputs("\n", stderr);
    fputs("\n    This program reads from either a file or standard input and", stderr);
    fputs("\n    writes to standard output.", stderr);
    fputs("\n", stderr);
    fputs("\nUSAGE:", stderr);
    fprintf(stderr, "\n    %s -q name [-f file] [-b] [-h host] [-p options] [-u user]", n);
    fputs("\n       [-s name] [ -d number -t file ]\n", stderr);
    fputs("\nOPTIONS:", stderr);

    // The first string of each array is the option itself, the next ones its description, indented
    // three columns deeper. Static storage keeps the tables from being built again on each call.
    static const char *const opt_b[] = {"\n    -b", "\n       Prints the banner file.", nullptr};
    // The numbers are only described here, not checked; 2 is the bit FW_TRACE_RUN of
    // formatter/run.h.
    static const char *const opt_d[] = {
        "\n    -d number", "\n       Specify the debug number. Valid options are 2 or 4.",
        nullptr};
    static const char *const opt_f[] = {
        "\n    -f", "\n       Specify the input filename.  Use the specified filename",
        "\n       instead of standard input data.", nullptr};
    static const char *const opt_h[] = {
        "\n    -h host", "\n       Specify the hostname of the printing host.", nullptr};
    static const char *const opt_H[] = {"\n    -H", "\n       Display this help and exit.",
                                        nullptr};
    // The longest entry, with five lines; arrays of different lengths can share one loop because
    // each is passed on as a pointer to its first string.
    static const char *const opt_p[] = {
        "\n    -p options",
        "\n       Specify the options to override the printer queue settings.",
        "\n       Options are in the format of tag=value and should be enclosed",
        "\n       in quotation marks.  See [ setlister ] for a list of valid",
        "\n       queue options.", nullptr};
    static const char *const opt_q[] = {
        "\n    -q name", "\n       Specify the name of the printer queue.", nullptr};
    static const char *const opt_s[] = {
        "\n    -s name", "\n       Specify the job name that will be printed on the banner page.",
        nullptr};
    static const char *const opt_t[] = {"\n    -t file", "\n       Specify the debug filename.",
                                        nullptr};
    static const char *const opt_u[] = {"\n    -u user", "\n       Specify the current username.",
                                        nullptr};
    // The order in this list is the order on the screen, with -h before -H. A new option needs its
    // array above and its name here, or it is not printed. The braces form an initializer_list,
    // which is why that header is included.
    for (const char *const *o : {opt_b, opt_d, opt_f, opt_h, opt_H, opt_p, opt_q, opt_s, opt_t,
                                 opt_u})
        usage_option(o);

    // The examples are plain text, apart from the program name and the host name, which are filled
    // in from their constants.
    fputs("\nEXAMPLES:", stderr);
    fputs("\n    1. This example formats the file /etc/motd for the queue", stderr);
    fputs("\n       \"test_pcl\".", stderr);
    fputs("\n", stderr);
    fprintf(stderr, "\n       $ %s -q test_pcl -f /etc/motd", n);
    fputs("\n", stderr);
    fputs("\n    2. This example prints the default PostScript banner page", stderr);
    fputs("\n       for the PostScript queue \"test_ps\". This example", stderr);
    // The same constant fills the command at the end, so the description and the command name the
    // same host.
    fprintf(stderr, "\n       uses the username \"admin\", the hostname \"%s\" and the",
            example_host);
    fputs("\n       job title \"My Print Job\".", stderr);
    fputs("\n", stderr);
    fprintf(stderr, "\n       $ %s -q test_ps -f /etc/motd -b -u admin \\ ", n);
    /* the continuation stands under the options of the line above */
    int indent = static_cast<int>(sizeof "       $ " - 1 + sizeof FW_PROGRAM_NAME);
    // The width is 20: nine characters for "       $ " and sizeof "formwright", which is 11. Its
    // terminating null stands in for the space after the name, so -h starts right below -q.
    // Because "%*s" pads an empty string to that width, a longer program name moves the line along
    // with it.
    fprintf(stderr, "\n%*s-h %s -s 'My Print Job'", indent, "", example_host);
    fputs("\n\n", stderr);
}
