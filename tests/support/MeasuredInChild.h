#pragma once

// Runs work once in a child process of its own (fork) and measures it
// there: the time it took, and by how much the child's peak resident memory
// grew beyond what it held as the work began. A fresh process reuses no
// heap an earlier run freed, so the peak is the work's own. The work runs
// on the calling thread alone: it must need no other thread of the parent.

#include "tests/support/ProcessMemory.h"

#include <functional>

#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

struct MeasuredInChild
{
    bool measured = false; // false: the child could not be made, or failed
    double seconds = 0;
    qint64 peakGrowth = 0; // bytes
};

inline MeasuredInChild MeasureInChild(const std::function<void()> &work)
{
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        // The peak starts again from what the child holds now.
        ProcessMemory::ResetPeak();
        const qint64 before = ProcessMemory::StatusBytes("VmRSS");
        timespec start{}, end{};
        ::clock_gettime(CLOCK_MONOTONIC, &start);
        work();
        ::clock_gettime(CLOCK_MONOTONIC, &end);
        const qint64 peak = ProcessMemory::StatusBytes("VmHWM");
        MeasuredInChild result;
        result.measured = before >= 0 && peak >= before;
        result.seconds = double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) / 1e9;
        result.peakGrowth = peak - before;
        const bool sent = ::write(channel[1], &result, sizeof result) == ssize_t(sizeof result);
        ::_exit(sent ? 0 : 1);
    }
    ::close(channel[1]);
    MeasuredInChild result;
    if (child < 0 || ::read(channel[0], &result, sizeof result) != ssize_t(sizeof result))
        result = {};
    ::close(channel[0]);
    int status = 0;
    if (child > 0 && (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0))
        result = {};
    return result;
}
