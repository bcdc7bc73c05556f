/* Titles, labels and fonts of the ten locales, in the bytes their
 * printer fonts expect. */
#include "testpage/locales.h"

#include <cstring>

namespace {

/* English, ASCII */
const char title_en[] = "Qel Print Driver Test Page";
// The order is that of the values array in label_block; a label moved alone would stand beside
// another row's value. The time label is the longest at 21 bytes, so column 35 less indent 10
// leaves 4 blanks after it.
const char *const labels_en[7] = {
    "Queue Name:",    "Printer Name:", "Queue Emulation:",      "Virtual Device Name:",
    "Hostname:",      "Username:",     "Test Submission Time:",
};
/* French, Latin-1 */
const char title_fr[] = "Page de test des pilotes de l'imprimante Qel";
// The emulation and device labels are 31 bytes each, so column 44 less indent 10 leaves 3 blanks
// after them.
const char *const labels_fr[7] = {
    "Nom de la file d'attente:",
    "Nom de l'imprimante:",
    "Emulation de la file d'attente:",
    "Nom de de p\xe9riph\xe9rique virtuel:",
    "Nom d'h\xf4te:",
    "Nom d'utilisateur:",
    "Heure d'envoi du test:",
};
/* Italian, Latin-1 */
const char title_it[] = "Pagina di prova dei driver di stampa Qel";
const char *const labels_it[7] = {
    "Nome coda:",
    "Nome stampante:",
    "Emulazione coda:",
    "Nome periferica virtuale:",
    "Nome host:",
    "Nome utente:",
    "Ora di invio prova:",
};
/* German, Latin-1 */
const char title_de[] = "Qel Druckertreiber - Testseite";
// The time label takes 29 bytes, so column 41 and indent 10 leave only 2 blanks before its value;
// a longer text needs a larger column in the table.
const char *const labels_de[7] = {
    "Name der Warteschlange:",
    "Druckername:",
    "Warteschlangenemulation:",
    "Virtueller Ger\xe4tename:",
    "Hostname:",
    "Benutzername:",
    "Zeitpunkt der Testausf\xfchrung:",
};
/* Spanish, Latin-1 */
const char title_es[] = "P\xe1gina de prueba de los controladores de impresi\xf3n Qel";
const char *const labels_es[7] = {
    "Nombre de cola:",
    "Nombre de impresora:",
    "Emulaci\xf3n de cola:",
    "Nombre de dispositivo virtual:",
    "Nombre de host:",
    "Nombre de usuario:",
    "Hora de env\xedo de la prueba:",
};
/* Portuguese, Latin-1 */
const char title_pt[] = "P\xe1gina de teste de drivers de impress\xe3o Qel";
const char *const labels_pt[7] = {
    "Nome da fila:",
    "Nome da impressor:",
    "Emula\xe7\xe3o da fila:",
    "Nome do dispositivo virtual:",
    "Nome do host:",
    "Nome do usu\xe1rio:",
    "Hor\xe1rio de envio do teste:",
};
/* Japanese, Shift-JIS */
const char title_ja[] = "Qel \x83v\x83\x8a\x83\x93\x83^\x83h\x83\x89\x83"
                        "C\x83o \x83"
                        "e\x83X\x83g\x83y\x81[\x83W ";
// Widths count bytes, not characters: the emulation label is 12 two-byte characters and a colon,
// 25 bytes, which leaves 41 - 12 - 25 = 4 blanks. A literal is split after \x83 where the second
// byte is a letter such as C or f, because that letter would otherwise be read as one more hex
// digit of the escape.
const char *const labels_ja[7] = {
    "\x83L\x83\x85\x81[\x96\xbc:",
    "\x83v\x83\x8a\x83\x93\x83^\x96\xbc:",
    "\x83L\x83\x85\x81[\x82\xcc\x83G\x83~\x83\x85\x83\x8c\x81[\x83V\x83\x87\x83\x93:",
    "\x89\xbc\x91z\x83" "f\x83o\x83" "C\x83X\x96\xbc:",
    "\x83z\x83X\x83g\x83l\x81[\x83\x80:",
    "\x83\x86\x81[\x83U\x81[\x96\xbc:",
    "\x83\x65\x83X\x83g\x92\xf1\x8fo\x8e\x9e\x8a\xd4:",
};
/* Korean, EUC-KR */
const char title_ko[] = "Qel \xc7\xc1\xb8\xb0\xc6\xae \xb5\xe5\xb6\xf3\xc0\xcc\xb9\xf6 "
                        "\xc5\xd7\xbd\xba\xc6\xae \xc6\xe4\xc0\xcc\xc1\xf6 ";
const char *const labels_ko[7] = {
    "\xc5\xa5 \xc0\xcc\xb8\xa7:",
    "\xc7\xc1\xb8\xb0\xc5\xcd \xc0\xcc\xb8\xa7:",
    "\xc5\xa5 \xbf\xa1\xb9\xc4\xb7\xb9\xc0\xcc\xbc\xc7:",
    "\xb0\xa1\xbb\xf3 \xc0\xe5\xc4\xa1 \xc0\xcc\xb8\xa7:",
    "\xc8\xa3\xbd\xba\xc6\xae \xc0\xcc\xb8\xa7:",
    "\xbb\xe7\xbf\xeb\xc0\xda \xc0\xcc\xb8\xa7:",
    "\xc5\xd7\xbd\xba\xc6\xae \xc1\xa6\xc3\xe2 \xbd\xc3\xb0\xa3:",
};
/* Simplified Chinese, GB2312 */
const char title_sc[] = "Qel \xb4\xf2\xd3\xa1\xc7\xfd\xb6\xaf\xb3\xcc\xd0\xf2"
                        "\xb2\xe2\xca\xd4\xd2\xb3 ";
const char *const labels_sc[7] = {
    "\xb6\xd3\xc1\xd0\xc3\xfb:",
    "\xb4\xf2\xd3\xa1\xbb\xfa\xc3\xfb:",
    "\xb6\xd3\xc1\xd0\xb7\xc2\xd5\xe6:",
    "\xd0\xe9\xc4\xe2\xc9\xe8\xb1\xb8\xc3\xfb:",
    "\xd6\xf7\xbb\xfa\xc3\xfb:",
    "\xd3\xc3\xbb\xa7\xc3\xfb:",
    "\xb2\xe2\xca\xd4\xcc\xe1\xbd\xbb\xca\xb1\xbc\xe4:",
};
/* Traditional Chinese, Big5 */
const char title_tc[] = "Qel \xa6" "C\xa6L\xc5X\xb0\xca\xb5{\xa6\xa1\xb4\xfa\xb8\xd5\xad\xb6 ";
// The colon is a two-byte character here too, so the labels run from 10 to 14 bytes.
const char *const labels_tc[7] = {
    "\xa6\xee\xa6" "C\xa6W\xba\xd9\xa1G",
    "\xa6L\xaa\xed\xbe\xf7\xa6W\xba\xd9\xa1G",
    "\xa6\xee\xa6" "C\xbc\xd2\xc0\xc0\xbc\xd2\xa6\xa1\xa1G",
    "\xb5\xea\xc0\xc0\xb8\xcb\xb8m\xa6W\xba\xd9\xa1G",
    "\xa5" "D\xb9q\xb8\xa3\xa6W\xba\xd9\xa1G",
    "\xa8\xcf\xa5\xce\xaa\xcc\xa6W\xba\xd9\xa1G",
    "\xb4\xfa\xb8\xd5\xb4\xa3\xa5X\xae\xc9\xb6\xa1\xa1G",
};

/* the same value column on all seven rows */
#define EVERY_ROW(c) {c, c, c, c, c, c, c}

// Fixed pitch, 10 characters per inch, bold: with equal widths, a column counted in bytes lines up
// on paper for the one-byte character sets.
const char font_roman8[] = "\033(8U\033(s0p10h0s3b4099T";
const char font_latin1[] = "\033(0N\033(s0p10h0s3b4099T";

// A row's column must be at least its indent plus the label's bytes, or no blank parts label and
// value. The Asian fonts end in the command for 4 lines per inch, and the flag in the last field
// makes label_block set 6 again, so the two go together. The tc columns differ by row: queue gets
// 45 - 23 - 10 = 12 blanks, emulation 41 - 23 - 14 = 4.
const tp_locale locales[] = {
    {"en", title_en, font_roman8, labels_en, 10, EVERY_ROW(35), TP_DATE_CTIME, false},
    {"fr", title_fr, font_latin1, labels_fr, 10, EVERY_ROW(44), TP_DATE_DMY, false},
    {"it", title_it, font_latin1, labels_it, 10, EVERY_ROW(38), TP_DATE_DMY, false},
    {"de", title_de, font_latin1, labels_de, 10, EVERY_ROW(41), TP_DATE_DMY, false},
    {"es", title_es, font_latin1, labels_es, 10, EVERY_ROW(43), TP_DATE_CTIME, false},
    {"pt", title_pt, font_latin1, labels_pt, 10, EVERY_ROW(41), TP_DATE_CTIME, false},
    {"ja", title_ja, "\033(8P\033(s1p13v0s3b28752T\033&l4D", labels_ja, 12,
     EVERY_ROW(41), TP_DATE_YMD, true},
    {"ko", title_ko, "\033(19H\033(s1p13v0s3b43088T\033&l4D", labels_ko, 10,
     EVERY_ROW(31), TP_DATE_YMD, true},
    {"sc", title_sc, "\033(18C\033(s1p13v0s3b16578T\033&l4D", labels_sc, 12,
     EVERY_ROW(27), TP_DATE_YMD, true},
    {"tc", title_tc, "\033(18T\033(s1p13v0s0b18933T\033&l4D", labels_tc, 23,
     {45, 43, 41, 41, 43, 43, 41}, TP_DATE_YMD, true},
};
#undef EVERY_ROW

} // namespace

// A linear search with strcmp, so case counts and name must not be null. The row found is static:
// it stays valid for the whole run and is not to be freed.
const tp_locale *tp_find_locale(const char *name)
{
    // The reference matters: the address of l is returned, and that of a by-value copy would
    // dangle.
    for (const tp_locale &l : locales)
        if (strcmp(l.name, name) == 0)
            return &l;
    // write_test_page takes null as an empty title and leaves out the label block.
    return nullptr;
}
