/*
 * Linked with wirefeed-waits' main into wirefeed-late-alarm: the agent
 * with its waits set, whose alarm comes late: always WF_ALARM_LATE_MS
 * after the seconds asked for, so that the relay's own clock ends its end
 * wait first; and a re-arm made while the last alarm is still to come
 * within that time first lets it come, as an alarm due just then can:
 *     wirefeed-late-alarm END_WAIT REFUSED_WAIT [agent arguments...]
 */
#include <cerrno>
#include <sys/time.h>
#include <time.h>

#define WF_ALARM_LATE_MS 200

/* the program's own, in place of the C library's */
extern "C" unsigned alarm(unsigned secs)
{
    itimerval due{};
    getitimer(ITIMER_REAL, &due);
    long long left_us = due.it_value.tv_sec * 1000000LL + due.it_value.tv_usec;
    if (left_us > 0 && left_us <= (WF_ALARM_LATE_MS + 100) * 1000LL) {
        /* its handler ends the agent meanwhile, or lets this go on */
        long long wait_us = left_us + 100 * 1000LL;
        timespec ts{static_cast<time_t>(wait_us / 1000000), static_cast<long>(wait_us % 1000000 * 1000)};
        while (nanosleep(&ts, &ts) != 0 && errno == EINTR)
            ;
    }
    itimerval next{}, old{};
    if (secs) {
        next.it_value.tv_sec = secs;
        next.it_value.tv_usec = WF_ALARM_LATE_MS * 1000;
    }
    setitimer(ITIMER_REAL, &next, &old);
    return static_cast<unsigned>(old.it_value.tv_sec + (old.it_value.tv_usec > 0));
}
