/* The usage texts of formwright, on standard error. */
#ifndef FORMATTER_USAGE_H
#define FORMATTER_USAGE_H

/* The fixed name both usage texts print, whatever the program was run as. */
#define FW_PROGRAM_NAME "formwright"

void usage_short();
void usage_long();

#endif
