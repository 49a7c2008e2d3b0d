#pragma once

// The processor time of the calling thread, for the notes tests and
// benchmark: what a thread spent, whatever else the machine was doing.

#include <time.h>

inline double ThreadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}
