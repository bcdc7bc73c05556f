/*
 * The string array: a growable array of owned texts, held through a holder
 * (a pointer the owner keeps).  Operations return 1 for success, 0 for
 * failure.  Also the process-wide error list and the line collectors that
 * fill arrays from files, commands and directories.
 */
#ifndef QUEUEDEF_DARRAY_H
#define QUEUEDEF_DARRAY_H

#include <cstdint>

struct darray {
    char **items;      /* the texts in order */
    uint32_t count;    /* number of texts */
    uint32_t capacity; /* number of slots */
};

/* Slots at creation, and the step by which an array grows. */
#define DARRAY_STEP 500

int darray_new(darray **holder);
int darray_add(darray *array, const char *text);
int darray_delete(darray *array, const char *text);
int darray_find(darray *array, const char *text);
void darray_free(darray **holder);
void darray_sort(darray *array);
int darray_cat(darray *dest, darray *src);
int darray_move(darray *dest, darray **src);

/* The error list that derror fills; null until the first derror. */
extern darray *error_info;

/*
 * Replace error_info with message lines built from the format: "%s" a
 * text, "%d" an int, "%a" the lines of a darray *, "%m" the lines of a
 * darray ** whose array is then released.
 */
void derror(const char *format, ...);

/* Line collectors: each creates a new array in the holder. */
int cat(const char *path, darray **holder);
int run_command(const char *command, darray **holder);
/* The same for a program started from its argument vector, without a shell. */
int run_argv(const char *const argv[], darray **holder);
/* The format's "%s" take the text arguments that follow it, each quoted
 * for the shell; the argument after the texts is the holder. */
int srun_command(const char *format, ...);
darray *get_dir(const char *path);

/* Longest piece of a line that the collectors store as one text. */
#define DARRAY_LINE_MAX 1023

#endif
