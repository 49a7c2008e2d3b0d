#pragma once

#include <QtGlobal>

#include <mutex>

namespace Ruvo {

// A hold on one child process by which any thread can kill it, and only
// it: on Linux a pidfd, which goes on naming that process once it has
// ended and been waited for, so that a later process given the same id is
// never signalled. It is taken on a child that has not been waited for
// yet, whose id is then its own; where the system has no pidfd, or the id
// names no such child, nothing is held and Kill does nothing.
class ProcessHandle
{
public:
    explicit ProcessHandle(qint64 id);
    ~ProcessHandle();
    ProcessHandle(const ProcessHandle &) = delete;
    ProcessHandle &operator=(const ProcessHandle &) = delete;

    // Kills the process at once (SIGKILL), from any thread, while held.
    void Kill();
    // Lets go of the process: Kill does nothing from then on.
    void Close();

private:
    std::mutex mMutex;
    int mFd = -1;
};

} // namespace Ruvo
