#include "update/engine/process/ProcessHandle.h"

#if defined(Q_OS_LINUX)
#include <csignal>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace Ruvo {

ProcessHandle::ProcessHandle(qint64 id)
{
#if defined(Q_OS_LINUX)
    if (id <= 0)
        return;
    // Called through syscall: the pidfd declarations of this glibc (2.36)
    // lack C linkage, so C++ cannot link them. A kernel without the calls
    // answers ENOSYS, and nothing is held.
    mFd = int(::syscall(SYS_pidfd_open, pid_t(id), 0u));
    // Held only when it is a child of this process that no one has waited
    // for: not a process that took the id of one already waited for.
    siginfo_t info{};
    if (mFd >= 0 && ::waitid(P_PIDFD, id_t(mFd), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        Close();
#else
    Q_UNUSED(id);
#endif
}

ProcessHandle::~ProcessHandle()
{
    Close();
}

void ProcessHandle::Kill()
{
#if defined(Q_OS_LINUX)
    const std::lock_guard lock(mMutex);
    if (mFd >= 0)
        ::syscall(SYS_pidfd_send_signal, mFd, SIGKILL, nullptr, 0u);
#endif
}

void ProcessHandle::Close()
{
#if defined(Q_OS_LINUX)
    const std::lock_guard lock(mMutex);
    if (mFd >= 0)
        ::close(mFd);
    mFd = -1;
#endif
}

} // namespace Ruvo
