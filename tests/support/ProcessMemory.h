#pragma once

// The memory figures of the calling process, as the kernel keeps them, for
// the tests and benchmarks that measure what work costs.

#include <QByteArray>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace ProcessMemory {

// A figure of /proc/self/status in bytes ("VmRSS", "VmHWM"); -1 when absent.
inline qint64 StatusBytes(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').constFirst().toLongLong() * 1024;
    }
    return -1;
}

// Starts the peak (VmHWM) again from what the process holds now.
inline void ResetPeak()
{
    const int clear = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    if (clear >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(clear, "5", 1);
        ::close(clear);
    }
}

} // namespace ProcessMemory
