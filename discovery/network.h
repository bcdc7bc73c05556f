/*
 * The event loop: one select over the SNMP sessions and the NPA socket,
 * each a row of the time-out table that gives its descriptors and its
 * next timer and does its due timer work.
 */
#ifndef DISCOVERY_NETWORK_H
#define DISCOVERY_NETWORK_H

#include <ctime>
#include <sys/select.h>
#include <sys/time.h>

#define SELECT_TRACE 0x200 /* debug bit: the select table */

typedef int (*select_info_fn)(int *numfds, fd_set *fds, struct timeval *timeout, int *block);
typedef void (*timeout_fn)();

struct timeout_entry {
    const char *name;
    time_t stamp;         /* when the row's timer was taken */
    int blocking;         /* 1: no timer */
    long secs, usecs;     /* time left until the row's timer work */
    select_info_fn select_info;
    timeout_fn timeout;
};

#define TIMEOUT_ROWS 2
extern timeout_entry timeout_table[TIMEOUT_ROWS];
extern int timeout_table_size;

/* One step of the loop; a caller time of (0, 0) sets no limit of the caller's. */
void np_select(int secs, int usecs);

/* The SNMP row's select_info: runs the layer's timer work while it is due at once. */
int snmp_select_info_entry(int *numfds, fd_set *fds, struct timeval *timeout, int *block);

#endif
