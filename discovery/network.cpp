/* The one select loop of a search, over the SNMP sessions and the NPA socket. */
#include "discovery/network.h"

#include <cerrno>
#include <cstdio>

#include "common/common.h"
#include "discovery/npa.h"
#include "discovery/snmp_cmds.h"

namespace {

// Fits timeout_replies to the timeout_fn type: that function returns the seconds to the next
// deadline, while a table row's timer function returns nothing.
void npa_timeout_row()
{
    timeout_replies();
}

bool select_tracing()
{
    return (debug & SELECT_TRACE) && debug_file;
}

/* Earliest-time rule: a later time replaces the best only when it is earlier. */
bool earlier(long secs, long usecs, long best_secs, long best_usecs)
{
    return secs < best_secs || (secs == best_secs && usecs < best_usecs);
}

// Asks each row for its descriptors and timer. The descriptors gather in one shared set, so a
// repeated fill adds to what is already there. The stamp is taken after each row's call because a
// row may do timer work, and so spend time, while it answers.
void fill_table(int *numfds, fd_set *fds)
{
    for (int i = 0; i < timeout_table_size; i++) {
        timeout_entry &e = timeout_table[i];
        struct timeval tv = {0, 0};
        int block = 1;
        e.select_info(numfds, fds, &tv, &block);
        e.blocking = block;
        e.secs = tv.tv_sec;
        e.usecs = tv.tv_usec;
        // A negative time becomes one microsecond, not zero: combine_table reads (0, 0) as already
        // due and would ask for another fill.
        if (e.secs < 0 || e.usecs < 0) {
            e.secs = 0;
            e.usecs = 1;
        }
        e.stamp = time(nullptr);
    }
    if (select_tracing()) {
        fputs("+------------------------------------------\n", debug_file);
        fprintf(debug_file, "| Select table: size = %d\n", timeout_table_size);
        fputs("| Entry\t\tBlocking\tsecs\tusecs\n", debug_file);
        for (int i = 0; i < timeout_table_size; i++) {
            const timeout_entry &e = timeout_table[i];
            fprintf(debug_file, "| %-20s%d\t\t%d\t%d\n", e.name, e.blocking, static_cast<int>(e.secs),
                    static_cast<int>(e.usecs));
        }
    }
}

/* Combine the rows' timers; false when a row is already due (fill again). */
bool combine_table(int *block, long *secs, long *usecs)
{
    *block = 1;
    // The last row filled has the latest stamp, so the earlier rows' times are aged to it. A row
    // stamped at 100 with 3 seconds left, against a last stamp of 101, has 2 seconds left.
    time_t now = timeout_table[timeout_table_size - 1].stamp;
    for (int i = 0; i < timeout_table_size; i++) {
        timeout_entry &e = timeout_table[i];
        if (e.blocking)
            continue;
        e.secs -= static_cast<long>(now - e.stamp);
        if (e.secs < 0 || (e.secs == 0 && e.usecs == 0))
            return false;
        if (*block || earlier(e.secs, e.usecs, *secs, *usecs)) {
            *secs = e.secs;
            *usecs = e.usecs;
        }
        *block = 0;
    }
    return true;
}

} // namespace

timeout_entry timeout_table[TIMEOUT_ROWS] = {
    {"SNMP", 0, 1, 0, 0, snmp_select_info_entry, snmp_layer_timeout},
    {"NPA", 0, 1, 0, 0, npa_select_info, npa_timeout_row},
};
int timeout_table_size = TIMEOUT_ROWS;

// Timer work due at once is done here and the layer asked again, so a row that is not blocking
// returns with a time other than zero.
int snmp_select_info_entry(int *numfds, fd_set *fds, struct timeval *timeout, int *block)
{
    for (;;) {
        *block = 1;
        timerclear(timeout);
        int r = snmp_layer_select_info(numfds, fds, timeout, block);
        if (*block || timeout->tv_sec != 0 || timeout->tv_usec != 0)
            return r;
        snmp_layer_timeout();
    }
}

void np_select(int secs, int usecs)
{
    if (select_tracing())
        fprintf(debug_file, "| np_select( %d, %d )\n", secs, usecs);
    timeout_table_size = TIMEOUT_ROWS;
    fd_set fds;
    FD_ZERO(&fds);
    int numfds = 0;
    int block = 1;
    long t_secs = 0, t_usecs = 0;
    do
        fill_table(&numfds, &fds);
    while (!combine_table(&block, &t_secs, &t_usecs));

    // The caller's limit can shorten the wait but not lengthen it: rows due in 5 seconds and a
    // limit of 2 wait 2, while rows due in 1 second still wait 1.
    if (secs != 0 || usecs != 0) {
        if (block || earlier(secs, usecs, t_secs, t_usecs)) {
            t_secs = secs;
            t_usecs = usecs;
        }
        block = 0;
    }
    if (select_tracing()) {
        if (block)
            fputs("| KESTRIN select block until data\n", debug_file);
        else
            fprintf(debug_file, "| KESTRIN select ( %d, %d) \n", static_cast<int>(t_secs),
                    static_cast<int>(t_usecs));
    }
    struct timeval tv;
    tv.tv_sec = t_secs;
    tv.tv_usec = t_usecs;
    int r = select(numfds, &fds, nullptr, nullptr, block ? nullptr : &tv);
    if (r > 0) {
        snmp_layer_read(&fds);
        if (npa_fd >= 0 && FD_ISSET(npa_fd, &fds))
            read_npa_packet();
        // Timers that fell due meanwhile are handled when the next call fills the table, since
        // both rows' select_info functions run their due work first.
        return;
    }
    /* A time-out, or a wait a signal broke: every timed row does its timer work. */
    for (int i = 0; i < timeout_table_size; i++)
        if (!timeout_table[i].blocking)
            timeout_table[i].timeout();
}
