/*
 * A fake clock for the NPA client of the fuzz targets, and the drain that
 * runs it on until every probe handed to NPA has timed out.
 */
#ifndef TESTS_FUZZ_NPA_CLOCK_H
#define TESTS_FUZZ_NPA_CLOCK_H

#include <cstdlib>
#include <ctime>

#include "discovery/discovery.h"

inline time_t fuzz_now = 1000;

inline time_t fuzz_clock()
{
    return fuzz_now;
}

/* Every outstanding probe ends through its time-outs, exactly once;
 * then the NPA client starts afresh. */
inline void npa_drain_probes()
{
    for (int i = 0; i < 64 && outstanding_connections > 0; i++) {
        fuzz_now += 31;
        timeout_replies();
    }
    if (outstanding_connections != 0)
        abort();
    npa_reset();
}

#endif
