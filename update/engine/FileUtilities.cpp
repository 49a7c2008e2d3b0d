#include "update/engine/FileUtilities.h"

#include "update/engine/RuvoException.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Ruvo {

namespace {

QString &executableOverride()
{
    static QString path;
    return path;
}

bool lstatOf(const QString &path, struct stat *info)
{
    return ::lstat(QFile::encodeName(path).constData(), info) == 0;
}

// The link's target as written, not made absolute.
QString readLink(const QString &path)
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    return length <= 0 ? QString() : QFile::decodeName(QByteArray(buffer, int(length)));
}

// Whether the entry may be written; a link is judged by its folder, since
// replacing it is what writing it means.
bool writeable(const QString &path)
{
    struct stat info;
    if (lstatOf(path, &info) && S_ISLNK(info.st_mode))
        return ::access(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), W_OK) == 0;
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

// Entries of a folder, without "." and "..", links listed as themselves.
QStringList entriesOf(const QString &folder)
{
    QStringList paths;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                             QDir::NoSort))
        paths.append(dir.filePath(name));
    return paths;
}

QString temporaryTemplate()
{
    return QDir(QDir::tempPath()).filePath(QStringLiteral("ruvo-XXXXXX"));
}

// Follows components from the location stack (names below root), moving
// the stack along; false as soon as the walk would leave root.
bool followInside(const QString &root, QStringList &stack, const QString &target, int depth)
{
    if (target.isEmpty() || target.startsWith(QLatin1Char('/')) || depth > 40)
        return false;
    for (const QString &part : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (stack.isEmpty())
                return false;
            stack.removeLast();
            continue;
        }
        stack.append(part);
        const QString here = root + QLatin1Char('/') + stack.join(QLatin1Char('/'));
        struct stat info;
        if (lstatOf(here, &info) && S_ISLNK(info.st_mode)) {
            stack.removeLast();
            if (!followInside(root, stack, readLink(here), depth + 1))
                return false;
        }
    }
    return true;
}

} // namespace

bool IsPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

void DeleteRecursive(const QString &path)
{
    struct stat info;
    if (path.isEmpty() || !lstatOf(path, &info))
        return;
    const QByteArray native = QFile::encodeName(path);
    if (S_ISDIR(info.st_mode)) {
        if (::access(native.constData(), W_OK) != 0)
            return;
        QStringList folders, others;
        for (const QString &entry : entriesOf(path)) {
            struct stat entryInfo;
            if (lstatOf(entry, &entryInfo) && S_ISDIR(entryInfo.st_mode))
                folders.append(entry);
            else
                others.append(entry);
        }
        for (const QString &folder : folders)
            DeleteRecursive(folder);
        for (const QString &other : others)
            ::unlink(QFile::encodeName(other).constData());
        ::rmdir(native.constData());
        return;
    }
    // A file or a link (the link goes, never what it points to); a file that
    // may not be written stays.
    if (writeable(path))
        ::unlink(native.constData());
}

QString GetTemporaryFolder()
{
    QByteArray pattern = QFile::encodeName(temporaryTemplate());
    if (!::mkdtemp(pattern.data()))
        throw RuvoException(QStringLiteral("Cannot make a temporary folder: ") + QString::fromLocal8Bit(std::strerror(errno)),
                            QStringLiteral("Ruvo.GetTemporaryFolder"));
    return QFile::decodeName(pattern);
}

QString GetTemporaryFile()
{
    QByteArray pattern = QFile::encodeName(temporaryTemplate());
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        throw RuvoException(QStringLiteral("Cannot make a temporary file: ") + QString::fromLocal8Bit(std::strerror(errno)),
                            QStringLiteral("Ruvo.GetTemporaryFile"));
    ::close(fd);
    return QFile::decodeName(pattern);
}

QString HashOfFile(const QString &path)
{
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash digest(QCryptographicHash::Md5);
    constexpr qint64 blockSize = 1000000;
    while (!file.atEnd()) {
        const QByteArray block = file.read(blockSize);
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
    struct stat info;
    if (path.isEmpty() || !lstatOf(path, &info))
        return false;
    if (!S_ISDIR(info.st_mode) || !writeable(path))
        return writeable(path);
    QStringList folders{path};
    for (qsizetype i = 0; i < folders.size(); ++i) {
        for (const QString &entry : entriesOf(folders.at(i))) {
            struct stat entryInfo;
            if (!lstatOf(entry, &entryInfo))
                return false;
            if (S_ISLNK(entryInfo.st_mode))
                continue;
            if (!writeable(entry))
                return false;
            if (S_ISDIR(entryInfo.st_mode))
                folders.append(entry);
        }
    }
    return true;
}

bool HasControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

QString PrintableName(const QString &text)
{
    QString shown = text;
    for (QChar &c : shown) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    }
    return shown;
}

bool LinkStaysInside(const QString &folder, const QString &link)
{
    const QString root = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QString where = QDir::cleanPath(QFileInfo(link).absolutePath());
    if (where != root && !where.startsWith(root + QLatin1Char('/')))
        return false;
    QStringList stack = where.mid(root.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return followInside(root, stack, readLink(link), 0);
}

QString LinkLeaving(const QString &folder)
{
    QStringList folders{folder};
    for (qsizetype i = 0; i < folders.size(); ++i) {
        for (const QString &entry : entriesOf(folders.at(i))) {
            struct stat info;
            if (!lstatOf(entry, &info))
                continue;
            if (S_ISLNK(info.st_mode) && !LinkStaysInside(folder, entry))
                return QDir(folder).relativeFilePath(entry);
            if (S_ISDIR(info.st_mode))
                folders.append(entry);
        }
    }
    return {};
}

QString ExecutableFile()
{
    return executableOverride().isEmpty() ? QCoreApplication::applicationFilePath() : executableOverride();
}

QString TrueExecutableFile()
{
    const QString folder = QFileInfo(ExecutableFile()).absolutePath();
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
