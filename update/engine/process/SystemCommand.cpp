#include "update/engine/process/SystemCommand.h"

#include "update/engine/RuvoException.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#if defined(Q_OS_UNIX)
#include <csignal>
#include <unistd.h>
#endif
#if defined(Q_OS_LINUX)
#include <sys/prctl.h>
#endif

namespace Ruvo {

namespace {

const QString Location = QStringLiteral("Ruvo.SystemCommand");

// A path that does not start with "/" is relative, also one that starts
// with ":" (which QFileInfo would take for a resource and keep as it is).
QString absolute(const QString &path)
{
    if (path.startsWith(QLatin1Char(':')))
        return QDir::currentPath() + QLatin1Char('/') + path;
    return QFileInfo(path).absoluteFilePath();
}

} // namespace

QString SystemCommand::kDecompress()
{
    return QStringLiteral("/usr/bin/ditto -x -k ");
}

QString SystemCommand::kCompress()
{
    return QStringLiteral("/usr/bin/ditto -c -k --sequesterRsrc --keepParent ");
}

QString SystemCommand::kContentsOf()
{
    return QStringLiteral("/usr/bin/zipinfo -1 ");
}

QString SystemCommand::kNohup()
{
    return QStringLiteral("/usr/bin/nohup ");
}

QString SystemCommand::kNohupByName()
{
    return QStringLiteral("nohup ");
}

SystemCommand::SystemCommand(const QString &command, const QStringList &paths)
{
    const bool twoPaths = command == kDecompress() || command == kCompress();
    const bool onePath = command == kContentsOf() || command == kNohup() || command == kNohupByName();
    if (!twoPaths && !onePath)
        throw RuvoException(QStringLiteral("The command “%1” is not known on this system.").arg(command.trimmed()),
                            Location);
    if (paths.size() != (twoPaths ? 2 : 1) || paths.contains(QString()))
        throw RuvoException(QStringLiteral("The command “%1” was given the wrong paths.").arg(command.trimmed()),
                            Location);
    mOutlivesApplication = command == kNohup() || command == kNohupByName();
    QStringList targets;
    for (const QString &path : paths)
        targets.append(absolute(path));

#if !defined(Q_OS_MACOS)
    // ditto's two jobs go to unzip and zip here; the other tools are the same.
    if (command == kDecompress()) {
        // Existing files stay: the destination is a fresh folder.
        mProgram = QStringLiteral("/usr/bin/unzip");
        mArguments = {QStringLiteral("-qq"), QStringLiteral("-n"), targets.at(0), QStringLiteral("-d"), targets.at(1)};
        return;
    }
    if (command == kCompress()) {
        // Run beside the source so that its name is the archive's top
        // entry, links kept as links. The archive is written to standard
        // output: given a file name, zip would add ".zip" to a name without
        // one, and add to an archive that is already there.
        const QFileInfo source(QDir::cleanPath(targets.at(0)));
        mProgram = QStringLiteral("/usr/bin/zip");
        mArguments = {QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-y"), QStringLiteral("-"),
                      QStringLiteral("--"), source.fileName()};
        mWorkingFolder = source.absolutePath();
        mOutputFile = targets.at(1);
        return;
    }
#endif
    QStringList words = command.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    mProgram = words.takeFirst();
    // A tool named without its folder is taken from where the system keeps
    // it, never from the search path.
    if (!mProgram.startsWith(QLatin1Char('/')))
        mProgram = QStringLiteral("/usr/bin/") + mProgram;
    mArguments = words + targets;
}

void SystemCommand::ApplyTo(QProcess &process) const
{
    process.setProgram(mProgram);
    process.setArguments(mArguments);
    process.setWorkingDirectory(mWorkingFolder);
    // Nothing answers a tool that asks: its input is empty, and it runs in
    // a session of its own, without a terminal to ask on (unzip asks for a
    // password there).
    process.setStandardInputFile(QProcess::nullDevice());
#if defined(Q_OS_LINUX)
    // The tool is killed when the application ends, however it ends: nothing
    // else would stop it writing once the application's watch is gone. An
    // application that ended before the tool could ask for that has the
    // tool end at once. unzip, zip and zipinfo start no processes of their
    // own, which the signal would not reach. The script started through
    // nohup must outlive the application, which it waits for.
    const pid_t application = ::getpid();
    const bool outlives = mOutlivesApplication;
    process.setChildProcessModifier([application, outlives] {
        ::setsid();
        if (outlives)
            return;
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != application)
            ::_exit(127);
    });
#elif defined(Q_OS_UNIX)
    process.setChildProcessModifier([] { ::setsid(); });
#endif
    // An empty name ends an earlier redirection of the same process. What
    // goes to the file is the program's standard output alone.
    process.setStandardOutputFile(mOutputFile);
    if (!mOutputFile.isEmpty() && process.processChannelMode() == QProcess::MergedChannels)
        process.setProcessChannelMode(QProcess::SeparateChannels);
}

void SystemCommand::End(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
#if defined(Q_OS_UNIX)
    // Until the tool has been waited for, its id, and so its group's, can
    // be no one else's. A tool that has not made its session yet has no
    // group: killing it is enough, since it has started nothing.
    if (const qint64 id = process.processId(); id > 0)
        ::kill(-pid_t(id), SIGKILL);
#endif
    process.kill();
    process.waitForFinished(3000);
}

} // namespace Ruvo
