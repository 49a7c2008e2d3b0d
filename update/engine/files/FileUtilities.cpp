/*
 * Implements the engine's file-system helpers: deletion through RemoveItemNow, a held working
 * folder from MakeWorkingFolder, free space read with statvfs, a block-wise MD5 digest, a
 * writeability test over a tree and the installed application's location. Two function-local
 * statics, the executable override and the free-space hook, let tests replace the real path and
 * the free-space reading. Every call reads them afresh, so setting either changes all later
 * results.
 */
#include "update/engine/files/FileUtilities.h"

#include "update/engine/files/Removals.h"
#include "update/engine/files/TreeWalk.h"
#include "update/engine/files/WorkingFolders.h"
#include "update/engine/RuvoException.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace Ruvo {

namespace {

QString &executableOverride()
{
    static QString path;
    return path;
}

std::function<qint64(const QString &)> &freeSpaceHook()
{
    static std::function<qint64(const QString &)> hook;
    return hook;
}

} // namespace

void DeleteRecursive(const QString &path)
{
    RemoveItemNow(path);
}

QString GetTemporaryFolder()
{
    // Held while this application lives, so that start-up sweeps leave it.
    QByteArray folder;
    if (!MakeWorkingFolder(&folder))
        throw RuvoException(QStringLiteral("Cannot make a temporary folder: ") + QString::fromLocal8Bit(std::strerror(errno)),
                            QStringLiteral("Ruvo.GetTemporaryFolder"));
    return QFile::decodeName(folder);
}

qint64 FreeSpaceOf(const QString &folder)
{
    // A hook set by SetFreeSpaceForTests replaces the statvfs reading entirely.
    if (freeSpaceHook())
        return freeSpaceHook()(folder);
    // Read on the folder itself: what the file system says of itself needs
    // no list of mounts (which may not be there to read).
    for (QString existing = QFileInfo(folder).absoluteFilePath();;) {
        struct statvfs info;
        if (::statvfs(QFile::encodeName(existing).constData(), &info) == 0) {
            constexpr quint64 most = std::numeric_limits<qint64>::max();
            // Clamps rather than overflows: with f_frsize 4096, any f_bavail above max/4096 gives
            // the largest qint64.
            if (info.f_frsize > 0 && info.f_bavail > most / info.f_frsize)
                return qint64(most);
            return qint64(quint64(info.f_bavail) * quint64(info.f_frsize));
        }
        const QString above = QFileInfo(existing).absolutePath();
        // Only a missing entry or a non-folder part moves one folder up, e.g. /a/b missing tries
        // /a, then /; any other error, or the root (whose absolutePath is itself), gives -1.
        if ((errno != ENOENT && errno != ENOTDIR) || above == existing)
            return -1;
        existing = above;
    }
}

void SetFreeSpaceForTests(std::function<qint64(const QString &folder)> freeSpace)
{
    freeSpaceHook() = std::move(freeSpace);
}

QString HashOfFile(const QString &path)
{
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash digest(QCryptographicHash::Md5);
    // A million bytes at a time, so large files are never held whole in memory.
    constexpr qint64 blockSize = 1000000;
    while (!file.atEnd()) {
        const QByteArray block = file.read(blockSize);
        // A failed read gives the empty text, never a digest of part of the file.
        if (block.isEmpty() && file.error() != QFileDevice::NoError)
            return {};
        digest.addData(block);
    }
    if (file.error() != QFileDevice::NoError)
        return {};
    return QString::fromLatin1(digest.result().toHex());
}

bool IsWriteableRecursive(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info;
    if (path.isEmpty() || ::lstat(native.constData(), &info) != 0)
        return false;
    // A non-folder, or a folder whose own entry cannot be written, is judged by its entry alone;
    // only a writeable folder is walked.
    if (!S_ISDIR(info.st_mode) || !WriteableAt(AT_FDCWD, native, info))
        return WriteableAt(AT_FDCWD, native, info);
    // Links count as their own entries and are not looked at further; what
    // cannot be examined cannot be said to be writeable.
    const WalkEnd end = WalkTree(native, [](const TreeItem &item) {
        return S_ISLNK(item.info.st_mode) || WriteableAt(AT_FDCWD, item.path, item.info);
    });
    // Only a walk that reaches its end counts; one that stops early, at any entry, gives false.
    return end == WalkEnd::Done;
}

QString ExecutableFile()
{
    return executableOverride().isEmpty() ? QCoreApplication::applicationFilePath() : executableOverride();
}

QString TrueExecutableFile()
{
    const QString folder = QFileInfo(ExecutableFile()).absolutePath();
    // E.g. /opt/App/Contents/MacOS/app starts at /opt/App/Contents/MacOS, meets "Contents" one
    // step up, and gives /opt/App.
    for (QString walk = folder; walk != QLatin1String("/") && !walk.isEmpty();
         walk = QFileInfo(walk).absolutePath()) {
        if (QFileInfo(walk).fileName().compare(QLatin1String("Contents"), Qt::CaseInsensitive) == 0)
            return QFileInfo(walk).absolutePath();
    }
    return folder;
}

void SetExecutableFileForTests(const QString &path)
{
    executableOverride() = path;
}

} // namespace Ruvo
