/* Conversion of job titles and banner texts into the queue's encoding. */
#ifndef FORMATTER_ENCODEIT_H
#define FORMATTER_ENCODEIT_H

#include <string>

/* Largest converted text; a longer result leaves the text unconverted. */
#define ENCODEIT_OUT_MAX 512

/*
 * Convert text in place between the locale's legacy Chinese, Japanese or
 * Korean encoding and UTF-8: banner 0 for a job title, 1 for banner texts,
 * any other value converts nothing.  A text that cannot be converted stays
 * as it was.  Traces go to debug_file when debug is non-zero.
 */
void encodeit(std::string &text, const char *locale, int banner);

#endif
