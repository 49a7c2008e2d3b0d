#pragma once

// The threads of this process that try release notes for a notes view
// (they carry RuvoHTMLView::TrialThreadName()), for the notes tests and
// benchmark.

#include "update/window/notes/RuvoHTMLView.h"

#include <QDir>
#include <QFile>

inline int TrialThreads()
{
    int threads = 0;
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (name.open(QIODevice::ReadOnly))
            threads += QString::fromUtf8(name.readAll()).trimmed() == RuvoHTMLView::TrialThreadName() ? 1 : 0;
    }
    return threads;
}
