/* The option store and the reader of definition files. */
#include "queuedef/options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/paths.h"
#include "queuedef/line_piece.h"

OptionList *option_list = nullptr;

namespace {

const char empty_text[] = "";

/*
 * Key is the run before the first "=" (at least one character), value the
 * run after it up to a newline (at least one character).  A line without
 * "=" is all key, newline included; a line that starts with "=" is neither.
 */
void option_split_line(const char *line, std::string &key, std::string &value)
{
    size_t eq = strcspn(line, "=");
    if (eq == 0)
        return;
    key.assign(line, eq);
    if (line[eq] == '=') {
        const char *rest = line + eq + 1;
        value.assign(rest, strcspn(rest, "\n"));
    }
}

} // namespace

/* Put a new entry with copies of key and value in front of the store. */
int option_add(const char *key, const char *value)
{
    OptionList *e = static_cast<OptionList *>(malloc(sizeof(OptionList)));
    if (!e)
        return 0;
    e->key = strdup(key ? key : "");
    e->value = strdup(value ? value : "");
    if (!e->key || !e->value) {
        free(e->key);
        free(e->value);
        free(e);
        return 0;
    }
    e->next = option_list;
    option_list = e;
    return 1;
}

/* The newest entry with this key, or null. */
OptionList *find_option(const char *key)
{
    if (!key)
        return nullptr;
    for (OptionList *e = option_list; e; e = e->next)
        if (strcmp(e->key, key) == 0)
            return e;
    return nullptr;
}

/* The value of a key; "" when the key is absent. */
const char *option_value(const char *key)
{
    OptionList *e = find_option(key);
    return e ? e->value : empty_text;
}

/* Change the newest entry of a key, or add one. */
int option_change(const char *key, const char *value)
{
    OptionList *e = find_option(key);
    if (!e)
        return option_add(key, value);
    char *v = strdup(value ? value : "");
    if (!v)
        return 0;
    free(e->value);
    e->value = v;
    return 1;
}

/* Remove the newest entry of a key; the caller frees the returned value. */
char *option_delete(const char *key)
{
    for (OptionList **pp = &option_list; *pp; pp = &(*pp)->next) {
        OptionList *e = *pp;
        if (key && strcmp(e->key, key) == 0) {
            *pp = e->next;
            char *v = e->value;
            free(e->key);
            free(e);
            return v;
        }
    }
    return strdup("");
}

/* Empty the store. */
void clear_options()
{
    OptionList *e = option_list;
    option_list = nullptr;
    while (e) {
        OptionList *next = e->next;
        free(e->value);
        free(e->key);
        free(e);
        e = next;
    }
}

/* List the store, newest first, for diagnosis. */
void print_options()
{
    fputs("-------------------\n", stdout);
    for (OptionList *e = option_list; e; e = e->next)
        printf("%s=%s\n", e->key, e->value);
}

/*
 * Load a definition file into the emptied store and close the stream.
 * A line of more than OPTION_LINE_MAX characters gives one entry from its
 * first piece; the rest of that line is skipped, so that the tail of a long
 * value never turns into an entry of its own.  Returns 0, or -1 with errno
 * set when the stream could not be read through (a directory, a read
 * error) or holds more than OPTION_FILE_MAX_BYTES (EFBIG); the store then
 * keeps the lines read before.
 */
int get_printer_info(FILE *stream)
{
    clear_options();
    if (!stream)
        return 0;
    std::string piece;
    size_t total = 0;
    bool too_big = false;
    for (;;) {
        int c = qd_read_piece(stream, piece, OPTION_LINE_MAX);
        if (piece.empty())
            break;
        total += piece.size();
        if (c != '\n' && c != EOF) {
            /* skip the tail of an over-long line */
            while (total <= OPTION_FILE_MAX_BYTES && (c = getc(stream)) != EOF && c != '\n')
                total++;
        }
        if (total > OPTION_FILE_MAX_BYTES) {
            too_big = true;
            break;
        }
        /* the line is read as text: an embedded NUL ends it */
        std::string key, value;
        option_split_line(piece.c_str(), key, value);
        option_add(key.c_str(), value.c_str());
        if (c == EOF)
            break;
    }
    int failed = ferror(stream);
    int err = errno;
    fclose(stream);
    if (too_big) {
        errno = EFBIG;
        return -1;
    }
    if (failed) {
        errno = err ? err : EIO;
        return -1;
    }
    return 0;
}

/* The installation root put in front of fixed installation paths. */
const char *getRootDir()
{
    return QEL_ROOT;
}
