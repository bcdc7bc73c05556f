/* The locales of the test page. */
#ifndef TESTPAGE_LOCALES_H
#define TESTPAGE_LOCALES_H

/* How a date is written. */
enum tp_date_form {
    TP_DATE_CTIME, /* the ctime text, with its newline */
    TP_DATE_DMY,   /* H:MM:SS DD-MM-YYYY */
    TP_DATE_YMD    /* H:MM:SS YYYY-MM-DD */
};

/* One locale: its title, the font and the rows of its label block. */
struct tp_locale {
    const char *name;
    const char *title;
    const char *label_font;
    const char *const *labels; /* queue, printer, emulation, device, host, user, time */
    int indent;
    int columns[7]; /* value column of each row, in bytes from the line start */
    tp_date_form label_date;
    bool asian; /* 4 lines per inch in the block, then back to 6 */
};

/* The locale of that exact name, or null. */
const tp_locale *tp_find_locale(const char *name);

#endif
