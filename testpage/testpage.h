/*
 * The test page: a PJL job header and one PCL page that shows the user,
 * host, queue facts and the time of the test, with titles and labels in
 * the character set of the locale's printer font.
 */
#ifndef TESTPAGE_TESTPAGE_H
#define TESTPAGE_TESTPAGE_H

#include <ctime>
#include <string>

/* The eight words of the command line, each cut to its longest kept
 * length and with control bytes made harmless. */
struct testpage_arguments {
    std::string user;     /* 99 */
    std::string host;     /* 99 */
    std::string queue;    /* 99 */
    std::string printer;  /* 199 */
    std::string device;   /* 99 */
    std::string emulation; /* 99 */
    std::string paper;    /* 199 */
    std::string locale;   /* 4 */
};

#define TP_PAPER_LETTER 1
#define TP_PAPER_A4 2
#define TP_PAPER_LEGAL 3 /* sized by the table; the program never asks for it */

/* The fixed text of the footer: the firm's full name. */
extern const char tp_firm_name[];

/* The arguments from argv[1] to argv[8]. */
testpage_arguments tp_arguments(char **words);

/* Point size for a text of the given length on a paper kind; stores the
 * width in characters (not for an unknown kind, which is returned). */
int get_point_size(int length, int paper, int *width);
/* The title font command of the locale at a point size. */
void print_point_size(const char *locale, int point_size);
/* The blanks that centre a text of the given length. */
void margin(int width, int length, int divisor);
/* Newlines before the queue block or the logo; nothing calls it. */
void skip_lines(const int &paper, const char *word);

/* The whole job onto standard output, at the time given. */
void write_test_page(const testpage_arguments &args, time_t now);

/* The run of the program at a time given; the exit status. */
int testpage_run(int argc, char **argv, time_t now);

#endif
