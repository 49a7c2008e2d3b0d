#include "update/engine/SystemCommand.h"

#include "update/engine/RuvoException.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#if defined(Q_OS_UNIX)
#include <unistd.h>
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
#if defined(Q_OS_UNIX)
    process.setChildProcessModifier([] { ::setsid(); });
#endif
    // An empty name ends an earlier redirection of the same process. What
    // goes to the file is the program's standard output alone.
    process.setStandardOutputFile(mOutputFile);
    if (!mOutputFile.isEmpty() && process.processChannelMode() == QProcess::MergedChannels)
        process.setProcessChannelMode(QProcess::SeparateChannels);
}

} // namespace Ruvo
