#pragma once

// The processor time of a thread, for the notes tests and benchmark: what
// a thread spent, whatever else the machine was doing.

#include <pthread.h>
#include <time.h>

inline double CpuClockMs(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The calling thread's.
inline double ThreadCpuMs()
{
    return CpuClockMs(CLOCK_THREAD_CPUTIME_ID);
}

// Another thread's, while it runs.
inline double ThreadCpuMs(pthread_t thread)
{
    clockid_t clock{};
    pthread_getcpuclockid(thread, &clock);
    return CpuClockMs(clock);
}
