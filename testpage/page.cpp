/* The test page job: PJL header, page set-up, the user line, the title,
 * the date, the label block and the footer. */
#include "testpage/testpage.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "testpage/locales.h"

// Turns the eight command line words into one print job, written to stdout from top to bottom in a
// single pass. testpage_run checks the word count, tp_arguments copies the words into bounded
// strings, and write_test_page prints from them. Placement rests on blanks, newlines and the font
// or line spacing selected last, so the order of the steps is part of the layout. The locale
// chooses title, fonts, labels and date forms. Output errors collect in the stream and are looked
// at once, after the final flush.
const char tp_firm_name[] = "Qel Print Systems Corporation";

namespace {

/* A word of the command line, cut to its longest kept length.  A control
 * byte would reach the printer as a command: it becomes "?". */
std::string kept_word(const char *word, size_t longest)
{
    std::string s(word ? word : "");
    if (s.size() > longest)
        s.resize(longest);
    for (char &c : s) {
        // Without the unsigned value, an accented byte such as 0xE9 would be negative where char
        // is signed, pass the test below 0x20 and turn into "?".
        unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7f)
            c = '?';
    }
    return s;
}

void put(const std::string &s) { fwrite(s.data(), 1, s.size(), stdout); }

// Zero or a negative count prints nothing; label_block relies on this when a label reaches past
// its value column.
void blanks(int n)
{
    for (int i = 0; i < n; i++)
        putchar(' ');
}

void newlines(int n)
{
    for (int i = 0; i < n; i++)
        putchar('\n');
}

/* A date in one of the forms of the page; the ctime text keeps its
 * newline. */
std::string date_text(tp_date_form form, time_t now)
{
    struct tm tm;
    // On failure the text is empty and the page goes on without a date.
    if (!localtime_r(&now, &tm))
        return "";
    char buf[64];
    switch (form) {
    case TP_DATE_CTIME:
        // The text needs 26 bytes including its newline and NUL. With the caller's own newline,
        // that newline leaves an empty line after the date.
        if (!asctime_r(&tm, buf))
            return "";
        break;
    case TP_DATE_DMY:
        snprintf(buf, sizeof buf, "%d:%02d:%02d %02d-%02d-%d", tm.tm_hour, tm.tm_min, tm.tm_sec,
                 tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
        break;
    case TP_DATE_YMD:
        snprintf(buf, sizeof buf, "%d:%02d:%02d %d-%02d-%02d", tm.tm_hour, tm.tm_min, tm.tm_sec,
                 tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
        break;
    }
    return buf;
}

/* The date form of the line under the title. */
tp_date_form header_date_form(const std::string &locale)
{
    if (locale == "en")
        return TP_DATE_CTIME;
    // This choice is separate from label_date in the locale table: es and pt get day-month-year
    // under the title but the ctime form in the label block. These two also match anywhere in the
    // word, so "pt_B" counts as pt here although the table has no such row.
    if (locale == "fr" || locale == "de" || locale == "it" ||
        locale.find("es") != std::string::npos || locale.find("pt") != std::string::npos)
        return TP_DATE_DMY;
    return TP_DATE_YMD;
}

/* The seven labelled facts of the queue. */
void label_block(const tp_locale &loc, const testpage_arguments &a, time_t now)
{
    const std::string values[7] = {a.queue, a.printer, a.emulation, a.device,
                                   a.host,  a.user,    date_text(loc.label_date, now)};
    newlines(11);
    // Sent after the 11 newlines, because an Asian font string also changes the line spacing and
    // would stretch them.
    fputs(loc.label_font, stdout);
    for (int row = 0; row < 7; row++) {
        const char *label = loc.labels[row];
        blanks(loc.indent);
        fputs(label, stdout);
        blanks(loc.columns[row] - loc.indent - static_cast<int>(strlen(label)));
        put(values[row]);
        putchar('\n');
        /* device, user and time rows stand apart */
        if (row == 3 || row == 5 || row == 6)
            putchar('\n');
    }
    if (loc.asian) {
        fputs("\033&l6D", stdout);
        newlines(8);
    } else {
        newlines(9);
    }
}

const char rule[] = "  ___________________";
const char rule_font[] = "\033(8U\033(s1p55v0s3b4101T";
const char footer_font[] = "\033(8U\033(s1p26v1s3b4116T";

} // namespace

// w is argv itself, with the program name in w[0]. It must hold nine entries, which testpage_run
// has checked.
testpage_arguments tp_arguments(char **w)
{
    testpage_arguments a;
    a.user = kept_word(w[1], 99);
    a.host = kept_word(w[2], 99);
    a.queue = kept_word(w[3], 99);
    a.printer = kept_word(w[4], 199);
    a.device = kept_word(w[5], 99);
    a.emulation = kept_word(w[6], 99);
    a.paper = kept_word(w[7], 199);
    a.locale = kept_word(w[8], 4);
    return a;
}

// Takes the largest size whose limit holds the text. Length 18 on A4 is over 16 but within 20,
// giving 45 points and width 26; beyond 39 it falls to 15 points and width 78.
int get_point_size(int length, int paper, int *width)
{
    /* longest combined length of each size, by paper kind */
    static const int sizes[] = {55, 45, 35, 25};
    static const int widths[] = {22, 26, 34, 48};
    static const int longest[3][4] = {{17, 21, 29, 42}, {16, 20, 27, 39}, {22, 26, 34, 48}};
    // Must come before the lookup, which indexes by paper - 1; width is left unset on this path.
    if (paper < TP_PAPER_LETTER || paper > TP_PAPER_LEGAL)
        return paper;
    for (int i = 0; i < 4; i++) {
        if (length <= longest[paper - 1][i]) {
            *width = widths[i];
            return sizes[i];
        }
    }
    *width = 78;
    return 15;
}

void print_point_size(const char *locale, int point_size)
{
    // The default also serves en and unknown locales. Each form holds exactly one %d, as the
    // printf below needs.
    const char *form = "\033(0N\033(s1p%dv0s3b4101T";
    if (strcmp(locale, "ja") == 0)
        form = "\033(8P\033(s1p%dv0s0b28752T";
    else if (strcmp(locale, "ko") == 0)
        form = "\033(19H\033(s1p%dv0s0b43088T";
    else if (strcmp(locale, "sc") == 0)
        form = "\033(18C\033(s1p%dv0s0b16578T";
    else if (strcmp(locale, "tc") == 0)
        form = "\033(18T\033(s1p%dv0s0b18933T";
    printf(form, point_size);
}

// Half the free width, rounded down, times 1.5 and cut to a whole number. Width 55 and length 26
// give 14, then 21 blanks; a text wider than the width gets none.
void margin(int width, int length, int divisor)
{
    int n = (width - length) / 2;
    n = static_cast<int>(n * 1.5 / divisor);
    if (n > 0)
        blanks(n);
}

void skip_lines(const int &paper, const char *word)
{
    static const int queue_lines[] = {13, 14, 22};
    static const int logo_lines[] = {27, 28, 32};
    bool known = paper >= TP_PAPER_LETTER && paper <= TP_PAPER_LEGAL;
    if (strcmp(word, "queue") == 0)
        newlines(known ? queue_lines[paper - 1] : 13);
    else if (strcmp(word, "logo") == 0)
        newlines(known ? logo_lines[paper - 1] : 27);
}

void write_test_page(const testpage_arguments &a, time_t now)
{
    bool a4 = a.paper == "A4";
    int paper = a4 ? TP_PAPER_A4 : TP_PAPER_LETTER;
    const tp_locale *loc = tp_find_locale(a.locale.c_str());
    const char *title = loc ? loc->title : "";

    int n = static_cast<int>(a.user.size() + a.host.size());
    // paper is Letter or A4 here, so get_point_size does set this width.
    int w1 = 0;
    int p1 = get_point_size(n, paper, &w1);

    // fputs and not printf, since the % of this sequence would start a conversion.
    fputs("\033%-12345X@PJL SET LMULTIPAGEPRINT = OFF\n", stdout);
    fputs("@PJL SET COPIES = 1\n", stdout);
    fputs("@PJL SET HOLD = OFF\n", stdout);
    fputs("@PJL ENTER LANGUAGE = PCL\n", stdout);
    // The reset comes first because it would undo the settings after it. The &k2G command makes
    // the printer add a carriage return to each line feed; the page sends bare newlines and
    // depends on it.
    fputs(a4 ? "\033E\033&k2G\033&l26A" : "\033E\033&k2G\033&l2A", stdout);
    printf("\033&s1C\033&l0O\033&l10C\033&l1E\033&l7.7C\033&l%dF", a4 ? 68 : 66);
    newlines(4);

    printf("\033(8U\033(s1p%dv0s3b4101T", p1);
    margin(w1, n, 1);
    put(a.user + "@" + a.host);
    newlines(5);

    int len = static_cast<int>(strlen(title));
    int p2 = len >= 35 ? 15 : 25;
    int w2 = len >= 35 ? 78 : 55;
    print_point_size(a.locale.c_str(), p2);
    // Two bytes make one character in these titles. The ja title has 34 bytes: (55 - 34) / 2 is
    // 10, times 1.5 is 15, and divisor 2 leaves 7 blanks.
    bool halved = a.locale == "sc" || a.locale == "ja" || a.locale == "ko";
    margin(w2, len, halved ? 2 : 1);
    fputs(title, stdout);
    newlines(4);

    fputs("\033(8U\033(s1p12v0s3b4101T", stdout);
    blanks(25);
    blanks(38);
    put(date_text(header_date_form(a.locale), now));
    putchar('\n');

    fputs(rule_font, stdout);
    fputs(rule, stdout);
    if (loc)
        label_block(*loc, a, now);

    fputs(footer_font, stdout);
    fputs(rule_font, stdout);
    fputs(rule, stdout);
    putchar('\n');
    fputs(footer_font, stdout);
    newlines(4);
    margin(50, static_cast<int>(strlen(tp_firm_name)), 1);
    fputs(tp_firm_name, stdout);
}

int testpage_run(int argc, char **argv, time_t now)
{
    /* A reader that goes away must show as a write error. */
    signal(SIGPIPE, SIG_IGN);
    const char *invoked = (argc > 0 && argv[0]) ? argv[0] : "testpage";
    if (argc != 9)
        printf("Usage: %s user host queue printer device emulation paper locale\n", invoked);
    else
        write_test_page(tp_arguments(argv), now);
    // The flush comes first, as buffered output may fail only then; ferror adds failures from
    // earlier writes.
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "%s: write error on standard output: %s\n", invoked, strerror(errno));
        return 255;
    }
    return 0;
}
