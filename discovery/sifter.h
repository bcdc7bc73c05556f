/* The netsift program: command line, search or server mode, exit status. */
#ifndef DISCOVERY_SIFTER_H
#define DISCOVERY_SIFTER_H

/* Parse the command line and run; returns the exit status (or exits). */
int sifter_main(int argc, char **argv);

#endif
