#pragma once

#include "core/Config.h"
#include "tests/support/LoopbackHttpServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <ostream>
#include <unistd.h>

// Points the configured CA bundle at the test CA for the life of the object.
class ScopedTestCa
{
public:
    ScopedTestCa() : mSaved(Config::Current())
    {
        Config::Values values = mSaved;
        values.caBundle = LoopbackHttpServer::CaFile();
        Config::OverrideForTests(values);
    }
    ~ScopedTestCa() { Config::OverrideForTests(mSaved); }

private:
    Config::Values mSaved;
};

// Points the system's temporary folder (TMPDIR) at a folder of its own for
// the life of the object, so that what is left there can be listed.
class ScopedTemporaryFolder
{
public:
    ScopedTemporaryFolder() : mSaved(qgetenv("TMPDIR")) { qputenv("TMPDIR", QFile::encodeName(mFolder.path())); }
    ~ScopedTemporaryFolder() { qputenv("TMPDIR", mSaved); }
    QString Path() const { return mFolder.path(); }

private:
    QTemporaryDir mFolder;
    QByteArray mSaved;
};

// The id of a process that has ended: an application that has quit.
inline qint64 EndedProcessId()
{
    QProcess ended;
    ended.start(QStringLiteral("true"));
    ended.waitForStarted();
    const qint64 id = ended.processId();
    ended.waitForFinished();
    return id > 0 ? id : 999999;
}

// Runs the event loop until condition holds or ms pass; returns condition().
inline bool WaitFor(const std::function<bool()> &condition, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    while (!condition() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return condition();
}

// Makes a file or folder impossible to write, also for root (immutable flag),
// and back. Returns false when the file system refuses.
inline bool SetUnwriteable(const QString &path, bool unwriteable)
{
    if (::geteuid() == 0)
        return QProcess::execute(QStringLiteral("chattr"), {unwriteable ? QStringLiteral("+i") : QStringLiteral("-i"), path}) == 0;
    return QFile::setPermissions(path, unwriteable ? QFileDevice::ReadOwner | QFileDevice::ExeOwner
                                                   : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Readable QString values in test failure messages.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
