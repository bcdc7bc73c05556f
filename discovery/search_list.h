/*
 * The search list: the hosts, networks and ranges named on the command
 * line, kept as sorted non-overlapping intervals, handed out one address
 * at a time in ascending order.
 */
#ifndef DISCOVERY_SEARCH_LIST_H
#define DISCOVERY_SEARCH_LIST_H

#include <netinet/in.h>

#define SEARCH_HOST 1
#define SEARCH_NETWORK 2
#define SEARCH_RANGE 3

struct search_entry {
    unsigned char kind;    /* SEARCH_HOST, SEARCH_NETWORK or SEARCH_RANGE */
    unsigned char low[4];  /* first address, octets in dotted order */
    unsigned char high[4]; /* last address; zero for a host */
    search_entry *next;    /* next entry, ascending */
};

int search_add_host(struct in_addr address);
int search_add_network(struct in_addr address);
int search_add_range(struct in_addr low, struct in_addr high);
int search_get_next_host(char **text);
void search_unget_next_host();
int cmp_search(const search_entry *a, const search_entry *b);
int cmp_host_host(const unsigned char *a, const unsigned char *b);
void search_print_list();

/* Empty the list and start the iterator over. */
void search_reset();

/* Exactly four decimal octets 0-255, no other numeric forms: 0 or -1. */
int dotted_to_addr(const char *text, struct in_addr *address);

/*
 * The command line's address checks.  str2ip: a dotted address other than
 * 255.255.255.255.  str2net: the same, and not 0.0.0.0.  str2host: a dotted
 * address or a resolvable name, neither 0.0.0.0 nor 255.255.255.255.
 * str2range: two str2ip addresses around the first "-".  All give 0 or -1.
 */
int str2ip(const char *text, struct in_addr *address);
int str2net(const char *text, struct in_addr *address);
int str2host(const char *text, struct in_addr *address);
int str2range(const char *text, struct in_addr *low, struct in_addr *high);

#endif
