/* testpage run at a fixed time, and its sizing rules. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "formatter/fwtest.h"
#include "support/capture.h"
#include "support/run.h"
#include "testpage/testpage.h"

namespace {

// Checks the page that testpage writes, byte for byte, against a second model of it built here,
// and tests its sizing functions directly. A table gives the texts, fonts, columns and dates of
// each locale; expected_page joins them with the words of the command line and the firm name into
// the full printer stream. The program runs as a child with its clock fixed, so the dates in the
// table hold on whatever day the tests run. Words that the program cuts or alters are given to the
// model in their altered form.
const std::string esc = "\033";

/* One locale as the page must show it; texts in UTF-8. */
struct Loc {
    const char *name;
    const char *charset; /* iconv name of the printer font's encoding */
    const char *title;
    std::vector<std::string> labels;
    int title_points;
    int title_blanks;
    std::string label_font;
    int indent;
    // Where each row's value starts, counted in bytes of the encoded text from the line start,
    // with the indent included.
    std::vector<int> columns;
    // The two dates are apart because es and pt use day-month-year in the header but the ctime
    // form in the label row.
    std::string header_date;
    std::string label_date;
    bool asian;
};

// The ctime form ends in its own newline, so wherever it is used the page gets one more line than
// with the other two forms.
const std::string ctime_text = "Tue Dec 15 09:05:07 2026\n";
const std::string dmy = "9:05:07 15-12-2026";
const std::string ymd = "9:05:07 2026-12-15";
const std::string western_font = esc + "(0N" + esc + "(s0p10h0s3b4099T";

std::vector<int> seven(int c) { return std::vector<int>(7, c); }

// Built on the first call and kept, so references to its entries stay valid. The English entry has
// to stay first, since the long-words test takes it by index 0.
const std::vector<Loc> &locales()
{
    static const std::vector<Loc> all = {
        {"en", "ASCII", "Qel Print Driver Test Page",
         {"Queue Name:", "Printer Name:", "Queue Emulation:", "Virtual Device Name:", "Hostname:",
          "Username:", "Test Submission Time:"},
         25, 21, esc + "(8U" + esc + "(s0p10h0s3b4099T", 10, seven(35), ctime_text, ctime_text,
         false},
        {"fr", "ISO-8859-1", "Page de test des pilotes de l'imprimante Qel",
         {"Nom de la file d'attente:", "Nom de l'imprimante:", "Emulation de la file d'attente:",
          "Nom de de p\xc3\xa9riph\xc3\xa9rique virtuel:", "Nom d'h\xc3\xb4te:",
          "Nom d'utilisateur:", "Heure d'envoi du test:"},
         15, 25, western_font, 10, seven(44), dmy, dmy, false},
        {"it", "ISO-8859-1", "Pagina di prova dei driver di stampa Qel",
         {"Nome coda:", "Nome stampante:", "Emulazione coda:", "Nome periferica virtuale:",
          "Nome host:", "Nome utente:", "Ora di invio prova:"},
         15, 28, western_font, 10, seven(38), dmy, dmy, false},
        {"de", "ISO-8859-1", "Qel Druckertreiber - Testseite",
         {"Name der Warteschlange:", "Druckername:", "Warteschlangenemulation:",
          "Virtueller Ger\xc3\xa4tename:", "Hostname:", "Benutzername:",
          "Zeitpunkt der Testausf\xc3\xbchrung:"},
         25, 18, western_font, 10, seven(41), dmy, dmy, false},
        {"es", "ISO-8859-1", "P\xc3\xa1gina de prueba de los controladores de impresi\xc3\xb3n Qel",
         {"Nombre de cola:", "Nombre de impresora:", "Emulaci\xc3\xb3n de cola:",
          "Nombre de dispositivo virtual:", "Nombre de host:", "Nombre de usuario:",
          "Hora de env\xc3\xado de la prueba:"},
         15, 18, western_font, 10, seven(43), dmy, ctime_text, false},
        {"pt", "ISO-8859-1", "P\xc3\xa1gina de teste de drivers de impress\xc3\xa3o Qel",
         {"Nome da fila:", "Nome da impressor:", "Emula\xc3\xa7\xc3\xa3o da fila:",
          "Nome do dispositivo virtual:", "Nome do host:", "Nome do usu\xc3\xa1rio:",
          "Hor\xc3\xa1rio de envio do teste:"},
         15, 25, western_font, 10, seven(41), dmy, ctime_text, false},
        {"ja", "SHIFT_JIS",
         "Qel \xe3\x83\x97\xe3\x83\xaa\xe3\x83\xb3\xe3\x82\xbf\xe3\x83\x89\xe3\x83\xa9\xe3\x82"
         "\xa4\xe3\x83\x90 \xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88\xe3\x83\x9a\xe3\x83\xbc\xe3\x82"
         "\xb8 ",
         {"\xe3\x82\xad\xe3\x83\xa5\xe3\x83\xbc\xe5\x90\x8d:",
          "\xe3\x83\x97\xe3\x83\xaa\xe3\x83\xb3\xe3\x82\xbf\xe5\x90\x8d:",
          "\xe3\x82\xad\xe3\x83\xa5\xe3\x83\xbc\xe3\x81\xae\xe3\x82\xa8\xe3\x83\x9f\xe3\x83\xa5"
          "\xe3\x83\xac\xe3\x83\xbc\xe3\x82\xb7\xe3\x83\xa7\xe3\x83\xb3:",
          "\xe4\xbb\xae\xe6\x83\xb3\xe3\x83\x87\xe3\x83\x90\xe3\x82\xa4\xe3\x82\xb9\xe5\x90\x8d:",
          "\xe3\x83\x9b\xe3\x82\xb9\xe3\x83\x88\xe3\x83\x8d\xe3\x83\xbc\xe3\x83\xa0:",
          "\xe3\x83\xa6\xe3\x83\xbc\xe3\x82\xb6\xe3\x83\xbc\xe5\x90\x8d:",
          "\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88\xe6\x8f\x90\xe5\x87\xba\xe6\x99\x82\xe9\x96\x93:"},
         25, 7, esc + "(8P" + esc + "(s1p13v0s3b28752T" + esc + "&l4D", 12, seven(41), ymd, ymd,
         true},
        {"ko", "EUC-KR",
         "Qel \xed\x94\x84\xeb\xa6\xb0\xed\x8a\xb8 \xeb\x93\x9c\xeb\x9d\xbc\xec\x9d\xb4\xeb\xb2"
         "\x84 \xed\x85\x8c\xec\x8a\xa4\xed\x8a\xb8 \xed\x8e\x98\xec\x9d\xb4\xec\xa7\x80 ",
         {"\xed\x81\x90 \xec\x9d\xb4\xeb\xa6\x84:",
          "\xed\x94\x84\xeb\xa6\xb0\xed\x84\xb0 \xec\x9d\xb4\xeb\xa6\x84:",
          "\xed\x81\x90 \xec\x97\x90\xeb\xae\xac\xeb\xa0\x88\xec\x9d\xb4\xec\x85\x98:",
          "\xea\xb0\x80\xec\x83\x81 \xec\x9e\xa5\xec\xb9\x98 \xec\x9d\xb4\xeb\xa6\x84:",
          "\xed\x98\xb8\xec\x8a\xa4\xed\x8a\xb8 \xec\x9d\xb4\xeb\xa6\x84:",
          "\xec\x82\xac\xec\x9a\xa9\xec\x9e\x90 \xec\x9d\xb4\xeb\xa6\x84:",
          "\xed\x85\x8c\xec\x8a\xa4\xed\x8a\xb8 \xec\xa0\x9c\xec\xb6\x9c "
          "\xec\x8b\x9c\xea\xb0\x84:"},
         25, 7, esc + "(19H" + esc + "(s1p13v0s3b43088T" + esc + "&l4D", 10, seven(31), ymd, ymd,
         true},
        {"sc", "GB2312",
         "Qel \xe6\x89\x93\xe5\x8d\xb0\xe9\xa9\xb1\xe5\x8a\xa8\xe7\xa8\x8b\xe5\xba\x8f\xe6\xb5\x8b"
         "\xe8\xaf\x95\xe9\xa1\xb5 ",
         {"\xe9\x98\x9f\xe5\x88\x97\xe5\x90\x8d:",
          "\xe6\x89\x93\xe5\x8d\xb0\xe6\x9c\xba\xe5\x90\x8d:",
          "\xe9\x98\x9f\xe5\x88\x97\xe4\xbb\xbf\xe7\x9c\x9f:",
          "\xe8\x99\x9a\xe6\x8b\x9f\xe8\xae\xbe\xe5\xa4\x87\xe5\x90\x8d:",
          "\xe4\xb8\xbb\xe6\x9c\xba\xe5\x90\x8d:", "\xe7\x94\xa8\xe6\x88\xb7\xe5\x90\x8d:",
          "\xe6\xb5\x8b\xe8\xaf\x95\xe6\x8f\x90\xe4\xba\xa4\xe6\x97\xb6\xe9\x97\xb4:"},
         25, 12, esc + "(18C" + esc + "(s1p13v0s3b16578T" + esc + "&l4D", 12, seven(27), ymd, ymd,
         true},
        {"tc", "BIG5",
         "Qel \xe5\x88\x97\xe5\x8d\xb0\xe9\xa9\x85\xe5\x8b\x95\xe7\xa8\x8b\xe5\xbc\x8f\xe6\xb8\xac"
         "\xe8\xa9\xa6\xe9\xa0\x81 ",
         {"\xe4\xbd\x87\xe5\x88\x97\xe5\x90\x8d\xe7\xa8\xb1\xef\xbc\x9a",
          "\xe5\x8d\xb0\xe8\xa1\xa8\xe6\xa9\x9f\xe5\x90\x8d\xe7\xa8\xb1\xef\xbc\x9a",
          "\xe4\xbd\x87\xe5\x88\x97\xe6\xa8\xa1\xe6\x93\xac\xe6\xa8\xa1\xe5\xbc\x8f\xef\xbc\x9a",
          "\xe8\x99\x9b\xe6\x93\xac\xe8\xa3\x9d\xe7\xbd\xae\xe5\x90\x8d\xe7\xa8\xb1\xef\xbc\x9a",
          "\xe4\xb8\xbb\xe9\x9b\xbb\xe8\x85\xa6\xe5\x90\x8d\xe7\xa8\xb1\xef\xbc\x9a",
          "\xe4\xbd\xbf\xe7\x94\xa8\xe8\x80\x85\xe5\x90\x8d\xe7\xa8\xb1\xef\xbc\x9a",
          "\xe6\xb8\xac\xe8\xa9\xa6\xe6\x8f\x90\xe5\x87\xba\xe6\x99\x82\xe9\x96\x93\xef\xbc\x9a"},
         25, 24, esc + "(18T" + esc + "(s1p13v0s0b18933T" + esc + "&l4D", 23,
         {45, 43, 41, 41, 43, 43, 41}, ymd, ymd, true},
    };
    return all;
}

/* The title font command of a locale at a point size. */
std::string title_font(const std::string &loc, int points)
{
    // The point size goes into the v field of the font command. The four Asian locales have their
    // own symbol set and typeface; the rest, unknown names included, fall through to the last
    // return. The match is on the whole name, so sc-l gets the western font.
    std::string p = std::to_string(points);
    if (loc == "ja")
        return esc + "(8P" + esc + "(s1p" + p + "v0s0b28752T";
    if (loc == "ko")
        return esc + "(19H" + esc + "(s1p" + p + "v0s0b43088T";
    if (loc == "sc")
        return esc + "(18C" + esc + "(s1p" + p + "v0s0b16578T";
    if (loc == "tc")
        return esc + "(18T" + esc + "(s1p" + p + "v0s0b18933T";
    return esc + "(0N" + esc + "(s1p" + p + "v0s3b4101T";
}

// The conversion comes before any counting, because widths on the page go by bytes in the
// printer's encoding. An empty result is reported as a failure, since none of the texts given is
// empty.
std::string encoded(const Loc &l, const std::string &utf8)
{
    std::string s = iconv_of("UTF-8", l.charset, utf8);
    EXPECT_FALSE(s.empty()) << l.name << ": iconv cannot convert " << utf8;
    return s;
}

struct Words {
    std::string user = "root", host = "alpha", queue = "q1", printer = "LaserBeam",
                device = "dev1", emulation = "pcl", paper = "letter";
};

/* The page the printer must receive; the user line is given whole. */
std::string expected_page(const Loc *l, const std::string &locale, bool a4,
                          const std::string &user_line, const Words &w,
                          const std::string &header_date)
{
    std::string s = esc + "%-12345X@PJL SET LMULTIPAGEPRINT = OFF\n" + "@PJL SET COPIES = 1\n" +
                    "@PJL SET HOLD = OFF\n" + "@PJL ENTER LANGUAGE = PCL\n";
    s += esc + "E" + esc + "&k2G" + esc + (a4 ? "&l26A" : "&l2A");
    s += esc + "&s1C" + esc + "&l0O" + esc + "&l10C" + esc + "&l1E" + esc + "&l7.7C" + esc +
         (a4 ? "&l68F" : "&l66F");
    s += "\n\n\n\n";
    s += user_line + "\n\n\n\n\n";
    if (l)
        s += title_font(locale, l->title_points) + std::string(l->title_blanks, ' ') +
             encoded(*l, l->title) + "\n\n\n\n";
    else
        s += title_font(locale, 25) + std::string(40, ' ') + "\n\n\n\n";
    s += esc + "(8U" + esc + "(s1p12v0s3b4101T" + std::string(63, ' ') + header_date + "\n";
    const std::string rule_font = esc + "(8U" + esc + "(s1p55v0s3b4101T";
    s += rule_font + "  ___________________";
    if (l) {
        s += std::string(11, '\n') + l->label_font;
        const std::string values[7] = {w.queue, w.printer, w.emulation, w.device,
                                       w.host,  w.user,    l->label_date};
        for (int row = 0; row < 7; row++) {
            std::string label = encoded(*l, l->labels[row]);
            // The blanks fill the row up to the value's column. For de, row 3 has 22 bytes after
            // encoding, so 41 - 10 - 22 = 9 blanks; its UTF-8 form has 23 and would give 8. A
            // column must be at least indent plus label length, or the count goes negative and the
            // string constructor throws.
            int gap = l->columns[row] - l->indent - static_cast<int>(label.size());
            s += std::string(l->indent, ' ') + label + std::string(gap, ' ') + values[row] + "\n";
            if (row == 3 || row == 5 || row == 6)
                s += "\n";
        }
        // The Asian label fonts set 4 lines per inch, so the spacing is put back to 6 before the
        // page goes on.
        s += l->asian ? esc + "&l6D" + std::string(8, '\n') : std::string(9, '\n');
    }
    const std::string footer_font = esc + "(8U" + esc + "(s1p26v1s3b4116T";
    s += footer_font + rule_font + "  ___________________\n" + footer_font + "\n\n\n\n";
    // Whole-number steps matter: for a name of 20 characters, 30 / 2 = 15, 15 * 3 = 45, 45 / 2 =
    // 22 blanks. A name of 52 or more gives a negative count, which is taken as none.
    int n = (50 - static_cast<int>(strlen(tp_firm_name))) / 2 * 3 / 2;
    s += std::string(n > 0 ? n : 0, ' ') + tp_firm_name;
    return s;
}

/* The user line of root@alpha on either paper: 55 points, 9 blanks. */
const std::string root_alpha = esc + "(8U" + esc + "(s1p55v0s3b4101T" + std::string(9, ' ') +
                               "root@alpha";

// The preloaded library answers time calls with the given moment, and UTC keeps the local zone
// from shifting it. The ASAN entry lets a sanitizer build accept a library loaded ahead of its
// runtime.
RunResult run_at_fixed_time(const std::vector<std::string> &argv)
{
    RunSpec s;
    s.argv = argv;
    s.env = {std::string("LD_PRELOAD=") + QEL_FAKETIME_LIB, "FAKETIME=2026-12-15 09:05:07",
             "TZ=UTC", "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
    return run_program(s);
}

// The program takes the device before the emulation, while the page shows the emulation first.
RunResult run_page(const Words &w, const std::string &locale)
{
    return run_at_fixed_time({"testpage", w.user, w.host, w.queue, w.printer, w.device,
                              w.emulation, w.paper, locale});
}

TEST(Testpage, EveryLocaleOnLetterAndA4)
{
    for (const Loc &l : locales()) {
        for (bool a4 : {false, true}) {
            Words w;
            w.paper = a4 ? "A4" : "letter";
            RunResult r = run_page(w, l.name);
            EXPECT_EQ(r.out, expected_page(&l, l.name, a4, root_alpha, w, l.header_date))
                << l.name << (a4 ? " A4" : " letter");
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.status, 0);
        }
    }
}

TEST(Testpage, UnknownLocaleAndPaper)
{
    Words w;
    w.paper = "a4"; /* case matters: this is Letter */
    /* a locale that contains "es" dates the header day first */
    struct Case {
        // In these rows extra letters do not matter to the date, but case does: xesx and ptx print
        // 15-12-2026, EN prints 2026-12-15.
        const char *locale;
        std::string date;
    } cases[] = {{"xx", ymd}, {"", ymd}, {"xesx", dmy}, {"ptx", dmy}, {"EN", ymd}};
    for (const Case &c : cases) {
        RunResult r = run_page(w, c.locale);
        EXPECT_EQ(r.out, expected_page(nullptr, c.locale, false, root_alpha, w, c.date))
            << c.locale;
        EXPECT_EQ(r.status, 0);
    }
}

TEST(Testpage, UsageForAWrongArgumentCount)
{
    const std::string usage =
        "Usage: testpage user host queue printer device emulation paper locale\n";
    // None, one too few and one too many for the eight words; each gets the usage line on standard
    // output and status 0.
    for (int n : {0, 7, 9}) {
        std::vector<std::string> argv = {"testpage"};
        for (int i = 0; i < n; i++)
            argv.push_back("w");
        RunResult r = run_at_fixed_time(argv);
        EXPECT_EQ(r.out, usage) << n;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

TEST(Testpage, LongWordsAreCutAndControlBytesDefused)
{
    Words w;
    w.user = std::string(150, 'u');
    w.host = "al\033E\x7fpha\r";
    w.queue = std::string(300, 'q');
    w.printer = std::string(300, 'p');
    // Sent as it is, this word would end the printer's PCL data in the middle of the page.
    w.device = "d\033%-12345X";
    w.emulation = std::string(120, 'e');
    // The model gets the words as the page must show them: user, queue and emulation end at 99
    // characters, the printer at 199, and ESC, DEL and CR each turn into one question mark, which
    // keeps the length.
    Words kept = w;
    kept.user = std::string(99, 'u');
    kept.host = "al?E?pha?";
    kept.queue = std::string(99, 'q');
    kept.printer = std::string(199, 'p');
    kept.device = "d?%-12345X";
    kept.emulation = std::string(99, 'e');
    /* 108 characters: 15 points over 78 columns, no margin */
    std::string user_line = esc + "(8U" + esc + "(s1p15v0s3b4101T" + kept.user + "@" + kept.host;
    RunResult r = run_page(w, "en");
    EXPECT_EQ(r.out, expected_page(&locales()[0], "en", false, user_line, kept, ctime_text));
    /* the locale is cut to four characters before it is compared */
    r = run_page(Words(), "sc-long");
    EXPECT_EQ(r.out, expected_page(nullptr, "sc-l", false, root_alpha, Words(), ymd));
}

TEST(Testpage, FailedWriteEndsWith255)
{
    // run_program puts a pipe on standard output, so a shell is needed to redirect it to
    // /dev/full, where writes fail with ENOSPC.
    RunResult r = run_at_fixed_time(
        {"/bin/sh", "-c", program_path("testpage") + " a b c d e f g en >/dev/full"});
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("testpage"), std::string::npos);
}

TEST(TestpageSizes, PointSizeByLengthAndPaper)
{
    // The lengths lie on both sides of the limits: on paper 1, 17 characters still get 55 points
    // and 18 drop to 45. Smaller type fits more columns, so width grows as points fall.
    struct Case {
        int length, paper, points, width;
    } cases[] = {
        {9, 1, 55, 22},  {17, 1, 55, 22}, {18, 1, 45, 26}, {21, 1, 45, 26}, {22, 1, 35, 34},
        {29, 1, 35, 34}, {30, 1, 25, 48}, {42, 1, 25, 48}, {43, 1, 15, 78}, {16, 2, 55, 22},
        {17, 2, 45, 26}, {20, 2, 45, 26}, {21, 2, 35, 34}, {27, 2, 35, 34}, {28, 2, 25, 48},
        {39, 2, 25, 48}, {40, 2, 15, 78}, {22, 3, 55, 22}, {23, 3, 45, 26}, {34, 3, 35, 34},
        {35, 3, 25, 48}, {48, 3, 25, 48}, {49, 3, 15, 78}, {0, 1, 55, 22},
    };
    for (const Case &c : cases) {
        int width = -1;
        EXPECT_EQ(get_point_size(c.length, c.paper, &width), c.points)
            << c.length << " on " << c.paper;
        EXPECT_EQ(width, c.width) << c.length << " on " << c.paper;
    }
    int width = 7;
    // Paper 4 has no sizes of its own: the call returns 4 and leaves width alone.
    EXPECT_EQ(get_point_size(10, 4, &width), 4);
    EXPECT_EQ(width, 7);
}

TEST(TestpageSizes, MarginAndSkippedLines)
{
    auto blanks = [](int w, int len, int div) {
        return capture_fd(1, [&] { margin(w, len, div); });
    };
    // Half the free columns, times 3/2, over div, each step cut to a whole number: 22 and 17 give
    // 5 / 2 = 2, then 6 / 2 = 3. With div 2, 55 and 34 give 21 / 2 = 10, 30 / 2 = 15, 15 / 2 = 7.
    // Text wider than the space gets no margin.
    EXPECT_EQ(blanks(50, 20, 1), std::string(22, ' '));
    EXPECT_EQ(blanks(50, 48, 1), " ");
    EXPECT_EQ(blanks(50, 49, 1), "");
    EXPECT_EQ(blanks(22, 17, 1), "   ");
    EXPECT_EQ(blanks(26, 17, 1), std::string(6, ' '));
    EXPECT_EQ(blanks(55, 34, 2), std::string(7, ' '));
    EXPECT_EQ(blanks(10, 90, 1), "");
    // The papers 9 and 0 count as paper 1: they give 13 lines for queue and 27 for logo. A word
    // that is neither of the two skips nothing.
    struct Case {
        int paper;
        const char *word;
        size_t lines;
    } cases[] = {{1, "queue", 13}, {2, "queue", 14}, {3, "queue", 22}, {9, "queue", 13},
                 {1, "logo", 27},  {2, "logo", 28},  {3, "logo", 32},  {0, "logo", 27},
                 {1, "other", 0}};
    for (const Case &c : cases)
        EXPECT_EQ(capture_fd(1, [&] { skip_lines(c.paper, c.word); }), std::string(c.lines, '\n'))
            << c.word << " " << c.paper;
}

} // namespace
