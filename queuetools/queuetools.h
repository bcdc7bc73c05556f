/*
 * Queue tools: setlister lists the options of a queue's compiled printer
 * definition; agentline prints the command line of a device's transport
 * agent.
 */
#ifndef QUEUETOOLS_QUEUETOOLS_H
#define QUEUETOOLS_QUEUETOOLS_H

#include <string>

#include "queuedef/nodes.h"

/* Shared by both programs. */

/* The leading decimal number of a text, as atoi reads it but kept within
 * the range of an int; 0 when there is none. */
int qt_leading_number(const char *text);
/* Flush standard output: 0, or -1 after a message when a write failed. */
int qt_flush_output(const char *program);

/* A value as one shell word: as it stands when it is made only of
 * characters the shell takes literally, else in single quotes.  Control
 * bytes become "?" so that no value can break the line. */
std::string qt_shell_word(const char *value);
/* The job name between double quotes, with ", \, $ and ` escaped and
 * control bytes made "?". */
std::string qt_job_word(const char *job);

/* setlister ------------------------------------------------------------ */

#define SL_PROGRAM_NAME "setlister" /* the name the usage texts print */
#define SL_NAME_COLUMN 26           /* width of the option name column */

extern int colon_sep; /* listings in the colon format for other programs */

namespace setlister {
void usage_short();
void usage_long();
/* The whole run; the exit status. */
int run(int argc, char **argv);
} // namespace setlister

/* The listing of every data stream of the root menu. */
void print_tag_value(MenuNode *root, int job, int banner, int long_format, int width);
void print_header(const char *title);
void print_this_node(const char *key, MenuNode *root, int long_format, int width);
void print_list_tag_value(ListNode *list, int long_format, int width);
int print_list_struct_tag_value(ListItem *item, int column, int last, int is_default,
                                int long_format, int available, int *wrapped);
void print_string_tag_value(StringNode *node);
void print_number_tag_value(NumberNode *node);

/* agentline ------------------------------------------------------------ */

#define AL_PROGRAM_NAME "agentline" /* the name the usage texts print */
#define AL_TRACE 0x2                /* debug bit of the traces */

namespace agentline {
void usage_short();
void usage_long();
/* The whole run; the exit status. */
int run(int argc, char **argv);
} // namespace agentline

/* A trace line on the debug stream when the mask has AL_TRACE. */
void al_trace(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

/* The agent command line of a device kind from the virtual device
 * definition in the option store: valid until the same builder runs
 * again, or null after a message. */
const char *setup_network_device(const char *user, const char *host, const char *queue,
                                 const char *program, const char *job);
const char *setup_serial_device(const char *program);
const char *setup_parallel_device(const char *kind);

#endif
