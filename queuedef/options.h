/*
 * The option store: a process-wide stack of key=value entries loaded from a
 * virtual queue or device definition.  The newest entry of a key wins.
 */
#ifndef QUEUEDEF_OPTIONS_H
#define QUEUEDEF_OPTIONS_H

#include <cstdio>

struct OptionList {
    char *key;
    char *value;
    OptionList *next;
};

extern OptionList *option_list;

/* Longest piece of a definition line read at once, newline included. */
#define OPTION_LINE_MAX 1023

/* Bytes of a definition file read at most; a longer one is refused. */
#define OPTION_FILE_MAX_BYTES (1u << 20)

int option_add(const char *key, const char *value);
OptionList *find_option(const char *key);
const char *option_value(const char *key);
int option_change(const char *key, const char *value);
char *option_delete(const char *key);
void clear_options();
void print_options();
int get_printer_info(FILE *stream);
const char *getRootDir();

#endif
