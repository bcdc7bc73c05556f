/* The netsift program: command line, search or server mode, exit status. */
#ifndef DISCOVERY_SIFTER_H
#define DISCOVERY_SIFTER_H

/*
 * Parse the command line into the run settings and the search list: -1 to
 * go on with the output file at argv[optind], else the exit status, after
 * its message.
 */
int sifter_parse_command_line(int argc, char **argv);

/* Parse the command line and run; returns the exit status (or exits). */
int sifter_main(int argc, char **argv);

#endif
