#include "update/engine/ZipShell.h"

#include "update/engine/FileUtilities.h"
#include "update/engine/RuvoException.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <sys/stat.h>

namespace Ruvo {

namespace {

const QString UnzipTool = QStringLiteral("/usr/bin/unzip");
const QString ZipinfoTool = QStringLiteral("/usr/bin/zipinfo");
const QString ZipTool = QStringLiteral("/usr/bin/zip");

// An entry that would be written outside the destination.
bool escapes(const QString &entry)
{
    if (entry.startsWith(QLatin1Char('/')) || entry.startsWith(QLatin1Char('\\')) || entry.contains(QChar(0))
        || (entry.size() > 1 && entry.at(1) == QLatin1Char(':')))
        return true;
    const QStringList parts = QString(entry).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
    return parts.contains(QStringLiteral(".."));
}

// Whether every link below folder leads to a place inside it.
bool linksStayInside(const QString &folder)
{
    const QString root = QDir(folder).canonicalPath();
    if (root.isEmpty())
        return false;
    QStringList folders{root};
    for (qsizetype i = 0; i < folders.size(); ++i) {
        const QDir dir(folders.at(i));
        for (const QFileInfo &entry :
             dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            if (entry.isSymLink()) {
                const QString target = QFileInfo(entry.symLinkTarget()).absoluteFilePath();
                const QString resolved = QFileInfo(target).canonicalFilePath();
                const QString where = resolved.isEmpty() ? QDir::cleanPath(target) : resolved;
                if (where != root && !where.startsWith(root + QLatin1Char('/')))
                    return false;
            } else if (entry.isDir()) {
                folders.append(entry.absoluteFilePath());
            }
        }
    }
    return true;
}

} // namespace

ZipShell::ZipShell(QObject *parent) : QObject(parent)
{
    mProcess.setProcessChannelMode(QProcess::MergedChannels);
    connect(&mProcess, &QProcess::finished, this, &ZipShell::DoCompleted);
    connect(&mProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            DoCompleted(-1, QProcess::CrashExit);
    });
}

ZipShell::~ZipShell()
{
    Close();
}

void ZipShell::Close()
{
    if (mProcess.state() == QProcess::NotRunning)
        return;
    mProcess.blockSignals(true);
    mProcess.kill();
    mProcess.waitForFinished(3000);
    mProcess.blockSignals(false);
    mCurrentOperation = Operation::NoOperation;
    ResultFolderItem.clear();
    ZipFile.clear();
}

void ZipShell::Run(const QString &program, const QStringList &arguments, const QString &workingFolder)
{
    mProcess.setWorkingDirectory(workingFolder);
    mProcess.start(program, arguments);
    if (mSynchronous)
        mProcess.waitForFinished(-1);
}

void ZipShell::FailLater()
{
    // Reported from the event loop, like a tool that ended with an error.
    if (mSynchronous) {
        DoCompleted(1, QProcess::NormalExit);
        return;
    }
    QTimer::singleShot(0, this, [this] { DoCompleted(1, QProcess::NormalExit); });
}

void ZipShell::Decompress(const QString &archive, const QString &destination)
{
    ResultFolderItem = destination.isEmpty() ? QFileInfo(archive).absolutePath() : destination;
    ZipFile = archive;
    mRemoveOnRefusal = !QFileInfo::exists(ResultFolderItem);
    if (!mSynchronous)
        mCurrentOperation = Operation::Unzipping;

    QStringList entries;
    if (!ListEntries(archive, &entries)) {
        FailLater();
        return;
    }
    for (const QString &entry : entries) {
        if (escapes(entry)) {
            FailLater();
            return;
        }
    }
    Run(UnzipTool, {QStringLiteral("-qq"), QStringLiteral("-n"), archive, QStringLiteral("-d"), ResultFolderItem});
}

void ZipShell::Compress(const QString &source, const QString &destination)
{
    const QFileInfo from(source);
    QString target = destination;
    if (target.isEmpty())
        target = from.absolutePath() + QLatin1Char('/') + from.fileName() + QStringLiteral(".zip");
    else if (QFileInfo(target).isDir())
        target = QDir(target).absoluteFilePath(from.fileName() + QStringLiteral(".zip"));
    ResultFolderItem = QFileInfo(target).absoluteFilePath();
    Run(ZipTool, {QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-y"), ResultFolderItem,
                  QStringLiteral("--"), from.fileName()},
        from.absolutePath());
    if (!mSynchronous)
        mCurrentOperation = Operation::Zipping;
}

bool ZipShell::ListEntries(const QString &archive, QStringList *entries)
{
    QProcess lister;
    lister.start(ZipinfoTool, {QStringLiteral("-1"), archive});
    if (!lister.waitForFinished(60000) || lister.exitStatus() != QProcess::NormalExit || lister.exitCode() != 0)
        return false;
    const QString output = QString::fromUtf8(lister.readAllStandardOutput());
    *entries = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return true;
}

QString ZipShell::ContentsOf(const QString &archive)
{
    QProcess lister;
    lister.setProcessChannelMode(QProcess::MergedChannels);
    lister.start(ZipinfoTool, {QStringLiteral("-1"), archive});
    lister.waitForFinished(60000);
    QString output = QString::fromUtf8(lister.readAll());
    output.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QString first = output.section(QLatin1Char('\n'), 0, 0);
    if (first.endsWith(QLatin1Char('/')))
        first.chop(1);
    return first;
}

void ZipShell::DoCompleted(int exitCode, QProcess::ExitStatus status)
{
    bool ok = exitCode == 0 && status == QProcess::NormalExit;
    if (ok && !ZipFile.isEmpty() && !linksStayInside(ResultFolderItem)) {
        // What was unpacked must not be used: remove it, when the tool made
        // the folder for it.
        if (mRemoveOnRefusal)
            DeleteRecursive(ResultFolderItem);
        ok = false;
    }
    if (!ok) {
        emit Error();
    } else {
        ResultFolderItem = QFileInfo(ResultFolderItem).absoluteFilePath();
        if (mCurrentOperation == Operation::Zipping)
            emit CompressCompleted(ResultFolderItem);
        else if (mCurrentOperation == Operation::Unzipping)
            emit DecompressCompleted(ZipFile, ResultFolderItem);
    }
    ResultFolderItem.clear();
    ZipFile.clear();
    mCurrentOperation = Operation::NoOperation;
}

void ZipShell::WindowsUnzip(const QString &, const QString &)
{
    throw RuvoException(RuvoException::kErrorImproperFunction(), QStringLiteral("Ruvo.ZipShell.WindowsUnzip"));
}

} // namespace Ruvo
