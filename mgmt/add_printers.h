/*
 * Registration of the found printers with a management server: every
 * record of the found-printer table is added to the server, and each
 * answer is reported on standard output.
 */
#ifndef MGMT_ADD_PRINTERS_H
#define MGMT_ADD_PRINTERS_H

/* Records sent and not yet answered. */
extern int num_of_add_entries;

/* 0 when the server was reached and every record answered; -1 when no
 * server could be named, resolved or registered with.  A null server is
 * taken from the server host-name file. */
int add_printers_to_server(const char *server);

/* The name itself when it is a dotted address, else the first address of
 * its host look-up as dotted text (a shared buffer), or null. */
char *get_host_ip(const char *name);

/* Split a key=value line in place at its first "=", after removing one
 * line end; 0, or -1 when the line has no "=". */
int ks_split_line(char *line, char **key, char **value);

#endif
