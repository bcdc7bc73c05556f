/* The job output of formwright: codes around the job or the banner page. */
#ifndef FORMATTER_JOBOUTPUT_H
#define FORMATTER_JOBOUTPUT_H

#include "queuedef/nodes.h"

/*
 * The codes of the keys of a list (cut at its separators in place), joined
 * in order; a key whose queue value is empty gives none, and an empty key
 * ends the list.  The result is the operation's own buffer, overwritten by
 * the next call; null for an empty list.
 */
char *get_converted_strings(char *list, NodePtr *top, char separator, const char *title,
                            const char *user, const char *host);

/* The text without its separators, up to its first empty piece; the text
 * is cut at its separators in place.  The operation's own buffer. */
char *remove_string_separator(char *text, char separator);

#endif
