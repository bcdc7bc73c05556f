/*
 * The probe scheduler: addresses of the search list are probed in
 * bursts, then one for each probe that ends, never more at a time than
 * the descriptors of the process and the select loop can hold.
 */
#include "discovery/probe.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/common.h"
#include "discovery/network.h"
#include "discovery/search_list.h"
#include "discovery/settings.h"

int outstanding_connections = 0;
int more_addresses = 1;
int failed_starts = 0;

namespace {

/* The address whose probe last failed to start, and how often it did. */
std::string failed_address;
int failed_tries = 0;

/* Slots given back while their SNMP session was still open. */
int deferred_starts = 0;

bool sched_tracing()
{
    return (debug & SCHED_TRACE) && debug_file;
}

double now_secs()
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6;
}

/* Time left as the traces count it: every begun second. */
int whole_secs(double left)
{
    return static_cast<int>(std::ceil(left));
}

/* True when the address that failed to start should be tried again. */
bool give_back(const char *host)
{
    if (failed_address == host) {
        failed_tries++;
    } else {
        failed_address = host;
        failed_tries = 1;
    }
    if (failed_tries < PROBE_START_TRIES)
        return true;
    fprintf(stderr, "Could not probe %s: skipped.\n", host);
    failed_address.clear();
    failed_tries = 0;
    return false;
}

/* Fill the slots given back during the last event-loop step, now that their sessions are closed. */
void start_deferred()
{
    while (deferred_starts > 0) {
        deferred_starts--;
        send_next_probe();
    }
}

} // namespace

void probe_reset()
{
    outstanding_connections = 0;
    more_addresses = 1;
    failed_starts = 0;
    failed_address.clear();
    failed_tries = 0;
    deferred_starts = 0;
}

/*
 * Descriptors the process can still open, at most max_connections, and
 * only those the select loop can wait on.  Counted by holding duplicates
 * of standard output, without recursion.
 */
int count_free_descriptors(int n)
{
    std::vector<int> held;
    int result;
    for (int k = n;; k++) {
        int fd = dup(1);
        if (fd < 0) {
            result = k - 1;
            break;
        }
        if (fd >= FD_SETSIZE) {
            close(fd);
            result = k - 1;
            break;
        }
        held.push_back(fd);
        if (k >= max_connections) {
            result = k;
            break;
        }
    }
    for (int fd : held)
        close(fd);
    return result;
}

void raise_descriptor_limit()
{
    struct rlimit rl;
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0) {
        rl.rlim_cur = rl.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &rl) != 0) {
            if (sched_tracing())
                fprintf(debug_file, "setrlimit failed:%d\n", errno);
        } else if (sched_tracing()) {
            fputs("setrlimit was successfull\n", debug_file);
        }
    }
    max_connections = count_free_descriptors(1) - 4;
    /* Hardly a descriptor free: still one probe at a time, never none. */
    if (max_connections < 1)
        max_connections = 1;
}

int send_next_probe()
{
    if (outstanding_connections >= max_connections || !more_addresses)
        return 1;
    int failures = 0;
    for (int i = 0; i < failed_starts + 1; i++) {
        char *host;
        if (search_get_next_host(&host) != 0) {
            if (failed_starts == 0 && failures == 0) {
                more_addresses = 0;
                return 0;
            }
            continue;
        }
        if (sched_tracing())
            fprintf(debug_file, "Send to %s, outstanding connections = %d\n", host,
                    outstanding_connections);
        std::string address = host;
        if (probe(address.c_str()) == -1) {
            failures++;
            if (give_back(address.c_str()))
                search_unget_next_host();
        } else {
            outstanding_connections++;
        }
    }
    if (failures && max_connections - failures > 40) {
        max_connections -= failures;
        failures = 0;
    }
    failed_starts = failures;
    return 1;
}

int send_burst(int n)
{
    for (int i = 0; i < n; i++)
        if (send_next_probe() == 0)
            return 0;
    return 1;
}

void probe_select(int secs)
{
    if (sched_tracing())
        fputs("IN probe select\n", debug_file);
    double end = now_secs() + secs;
    double left = end - now_secs();
    if (sched_tracing())
        fprintf(debug_file, "probe_select call np_select(%d,5)\n", whole_secs(left));
    for (;;) {
        if (left > 0) {
            int s = static_cast<int>(left);
            int us = static_cast<int>((left - s) * 1e6);
            np_select(s, us > 0 || s > 0 ? us : 1);
            start_deferred();
        }
        left = end - now_secs();
        if (left < 0)
            left = 0;
        if (sched_tracing())
            fprintf(debug_file, "probel_select time remaining %d (%d)\n", whole_secs(left),
                    outstanding_connections);
        if (outstanding_connections <= 0)
            return;
        if (left <= 0)
            break;
    }
    if (sched_tracing())
        fputs("OUT probe select\n", debug_file);
}

int probe_all()
{
    raise_descriptor_limit();
    if (sched_tracing())
        fprintf(debug_file, "Max_connections = %d\n", max_connections);
    int burst = max_connections / 5;
    if (max_connections < 60) {
        send_burst(max_connections);
    } else {
        for (int round = 0; round < 5; round++) {
            send_burst(burst);
            probe_select(1);
            if (outstanding_connections <= 0 && !more_addresses)
                break;
        }
    }
    while (more_addresses == 1 || outstanding_connections > 0) {
        /*
         * With nothing outstanding no finished probe can start the next
         * one: start it here, so a probe that could not start is tried
         * again (a bounded number of times) instead of waiting for ever.
         */
        if (outstanding_connections <= 0) {
            send_next_probe();
            continue;
        }
        np_select(0, 0);
        start_deferred();
    }
    return 0;
}

/*
 * A probe that ends inside the delivery of an SNMP reply still holds its
 * session until the delivery is over: its slot is filled after the step,
 * so that the next probe can have the descriptor.
 */
void release_slot()
{
    outstanding_connections--;
    if (snmp_layer_delivering()) {
        deferred_starts++;
        return;
    }
    send_next_probe();
}
