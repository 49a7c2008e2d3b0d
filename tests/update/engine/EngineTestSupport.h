#pragma once

#include "core/Config.h"
#include "tests/support/LoopbackHttpServer.h"
#include "update/engine/files/Removals.h"
#include "update/engine/UpdateLimits.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <optional>
#include <ostream>
#include <fcntl.h>
#include <sys/stat.h>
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

// A new private folder in the system's temporary folder for a test, which
// goes with everything in it once the test is done: after the removals
// under way, by the engine's own removal, so that names that are no text
// (which QTemporaryDir leaves) and folders closed to their owner go too.
class TestFolder
{
public:
    TestFolder() { mFolder.setAutoRemove(false); }
    ~TestFolder()
    {
        if (!mFolder.isValid())
            return;
        Ruvo::FinishPendingDeletions();
        Ruvo::DeleteRecursiveLater(mFolder.path(), true);
        Ruvo::FinishPendingDeletions();
    }
    TestFolder(const TestFolder &) = delete;
    TestFolder &operator=(const TestFolder &) = delete;

    bool isValid() const { return mFolder.isValid(); }
    QString path() const { return mFolder.path(); }
    QString filePath(const QString &name) const { return mFolder.filePath(name); }

private:
    QTemporaryDir mFolder;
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
    TestFolder mFolder;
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

// Bounds what an unpack may write, and (when given) the items an update may
// hold, for the life of the object.
class ScopedUnpackBounds
{
public:
    explicit ScopedUnpackBounds(qint64 bytes, qint64 items = 0) : mSaved(Config::Current())
    {
        Config::Values values = mSaved;
        values.updateMaxUnpack = bytes;
        Config::OverrideForTests(values);
        Ruvo::SetMaxUpdateItemsForTests(items);
    }
    ~ScopedUnpackBounds()
    {
        Config::OverrideForTests(mSaved);
        Ruvo::SetMaxUpdateItemsForTests(0);
    }

private:
    Config::Values mSaved;
};

// Starts this test program again for the one test named ("Suite.Case"),
// with the environment entries given added and its output going with this
// run's: a driver that plays the application, or, with a runner such as
// setpriv and its arguments in front, the test as another user.
inline void StartThisTestAgain(QProcess &process, const QString &test, const QMap<QString, QString> &environment,
                               const QStringList &runner = {})
{
    QProcessEnvironment entries = QProcessEnvironment::systemEnvironment();
    for (auto entry = environment.begin(); entry != environment.end(); ++entry)
        entries.insert(entry.key(), entry.value());
    process.setProcessEnvironment(entries);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    const QStringList arguments{QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=") + test};
    if (runner.isEmpty())
        process.start(arguments.first(), arguments.mid(1));
    else
        process.start(runner.first(), runner.mid(1) + arguments);
}

// The tests' own temporary folder: the system's as this program was
// started (TMPDIR, or /tmp without one), whatever a test has pointed TMPDIR
// at since. Read before main.
inline const QString TestsTemporaryFolder = QDir::tempPath();

// Runs this test program again for the one test named ("Suite.Case") as
// user 65534, its temporary folder the tests' own (which, as /tmp, anyone
// may write) unless environment names another, with the environment
// entries given added, and waits up to ms for it: its exit code (-1: it had
// not ended by then), or none where nothing can run as another user here.
inline std::optional<int> RunThisTestAsAnotherUser(const QString &test, int ms = 60000,
                                                   QMap<QString, QString> environment = {})
{
    QProcess child;
    if (!environment.contains(QStringLiteral("TMPDIR")))
        environment.insert(QStringLiteral("TMPDIR"), TestsTemporaryFolder);
    StartThisTestAgain(child, test, environment,
                       {QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                        QStringLiteral("--clear-groups")});
    if (!child.waitForFinished(ms))
        return child.error() == QProcess::FailedToStart ? std::nullopt : std::optional<int>(-1);
    if (child.exitCode() == 127)
        return std::nullopt;
    return child.exitCode();
}

// Whether the process with the given id has ended: gone, or dead and not
// yet waited for by its parent.
inline bool ProcessEnded(qint64 id)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(id));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype name = line.lastIndexOf(')');
    return name < 0 || name + 2 >= line.size() || line[name + 2] == 'Z' || line[name + 2] == 'X';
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

// A driver's last step: it waits for the test to kill it, and fails when
// the test has not within two minutes.
inline void WaitToBeKilled()
{
    WaitFor([] { return false; }, 120000);
    ADD_FAILURE() << "the driver was not killed";
}

// Writes bytes to the file at path, making the folders above it.
inline void WriteFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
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

// Makes a tree item whose path is given as the file system's bytes, so
// that names need not be text: a file (with its mode), a folder, a link.
inline bool MakeRawFile(const QByteArray &path, mode_t mode = 0644)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    return fd >= 0 && ::write(fd, "x", 1) == 1 && ::fchmod(fd, mode) == 0 && ::close(fd) == 0;
}
inline bool MakeRawFolder(const QByteArray &path, mode_t mode = 0755)
{
    return ::mkdir(path.constData(), mode) == 0 && ::chmod(path.constData(), mode) == 0;
}
inline bool MakeRawLink(const QByteArray &path, const QByteArray &target)
{
    return ::symlink(target.constData(), path.constData()) == 0;
}

// Readable QString values in test failure messages.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
