/*
 * A clock for the management client's tests: time stands still until the
 * client waits with a time limit and nothing arrives within a short real
 * slice; then the clock jumps to the end of that wait.  The 3-second and
 * 180-second paths so run in milliseconds.
 */
#ifndef TESTS_MGMT_KS_CLOCK_H
#define TESTS_MGMT_KS_CLOCK_H

#include <sys/select.h>

#include <ctime>
#include <vector>

#include "mgmt/ksapi.h"

struct KsClock {
    static time_t &now()
    {
        static time_t t = 1000000;
        return t;
    }
    /* Each wait the client asked for, in milliseconds; -1 for no limit. */
    static std::vector<long> &waits()
    {
        static std::vector<long> w;
        return w;
    }
    static int &slice_ms()
    {
        static int ms = 50;
        return ms;
    }

    static time_t fake_now() { return now(); }

    static int fake_wait(int nfds, fd_set *read_set, struct timeval *timeout)
    {
        waits().push_back(timeout ? timeout->tv_sec * 1000L + timeout->tv_usec / 1000 : -1);
        fd_set saved = *read_set;
        /* No limit: wait in real slices, up to a bound of our own. */
        for (int tries = 0; tries < (timeout ? 1 : 200); tries++) {
            *read_set = saved;
            struct timeval slice = {0, slice_ms() * 1000};
            int n = select(nfds, read_set, nullptr, nullptr, &slice);
            if (n != 0)
                return n;
        }
        FD_ZERO(read_set);
        if (timeout)
            now() += timeout->tv_sec + (timeout->tv_usec > 0 ? 1 : 0);
        return 0;
    }

    /* Put the fake clock in place for one test. */
    struct Use {
        Use()
        {
            ks_now = fake_now;
            ks_wait = fake_wait;
            waits().clear();
        }
        ~Use()
        {
            ks_now = saved_now;
            ks_wait = saved_wait;
        }
        time_t (*saved_now)() = ks_now;
        int (*saved_wait)(int, fd_set *, struct timeval *) = ks_wait;
    };
};

#endif
