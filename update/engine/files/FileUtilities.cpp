#include "update/engine/files/FileUtilities.h"

#include "update/engine/files/WorkingFolders.h"
#include "update/engine/files/Removals.h"
#include "update/engine/RuvoException.h"
#include "update/engine/RuvoLocale.h"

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

qint64 &maxUpdateItemsForTests()
{
    static qint64 items = 0;
    return items;
}

// The link's target as written, not made absolute; false when it cannot be
// read.
bool readLink(const QByteArray &path, QByteArray *target)
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(path.constData(), buffer, sizeof buffer);
    if (length <= 0 || size_t(length) >= sizeof buffer)
        return false;
    *target = QByteArray(buffer, int(length));
    return true;
}

// Whether the entry may be written; a link is judged by its folder, since
// replacing it is what writing it means.
bool writeable(const QByteArray &path, const struct stat &info)
{
    if (S_ISLNK(info.st_mode)) {
        const qsizetype slash = path.lastIndexOf('/');
        const QByteArray folder = slash > 0 ? path.left(slash) : slash == 0 ? QByteArray("/") : QByteArray(".");
        return ::access(folder.constData(), W_OK) == 0;
    }
    return ::access(path.constData(), W_OK) == 0;
}

QString temporaryTemplate()
{
    return QDir(QDir::tempPath()).filePath(QString::fromLatin1(WorkingPrefix) + QStringLiteral("XXXXXX"));
}

// Follows components from the location stack (names below root), moving
// the stack along; false as soon as the walk would leave root, or meets a
// part it cannot examine.
bool followInside(const QByteArray &root, QList<QByteArray> &stack, const QByteArray &target, int depth)
{
    if (target.isEmpty() || target.startsWith('/') || depth > 40)
        return false;
    for (const QByteArray &part : target.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            if (stack.isEmpty())
                return false;
            stack.removeLast();
            continue;
        }
        stack.append(part);
        QByteArray here = root;
        for (const QByteArray &step : std::as_const(stack))
            here = ChildPath(here, step);
        struct stat info;
        if (::lstat(here.constData(), &info) != 0) {
            // Missing (or below a file): taken as it is written.
            if (errno == ENOENT || errno == ENOTDIR)
                continue;
            return false;
        }
        if (S_ISLNK(info.st_mode)) {
            stack.removeLast();
            QByteArray next;
            if (!readLink(here, &next) || !followInside(root, stack, next, depth + 1))
                return false;
        }
    }
    return true;
}

// Whether the link at link, followed from where it lies, stays inside
// folder (an ancestor of it): an absolute target, or one that climbs above
// folder, directly or through further links below folder, does not. A part
// of the target that does not exist is taken as it is written; one that
// cannot be examined makes the answer no.
bool linkStaysInside(const QByteArray &folder, const QByteArray &link)
{
    QByteArray root = folder;
    while (root.size() > 1 && root.endsWith('/'))
        root.chop(1);
    const qsizetype slash = link.lastIndexOf('/');
    const QByteArray where = slash > 0 ? link.left(slash) : QByteArray("/");
    if (where != root && !where.startsWith(root.endsWith('/') ? root : root + '/'))
        return false;
    QList<QByteArray> stack;
    for (const QByteArray &part : where.mid(root.size()).split('/')) {
        if (!part.isEmpty())
            stack.append(part);
    }
    QByteArray target;
    return readLink(link, &target) && followInside(root, stack, target, 0);
}

} // namespace

bool IsPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

void DeleteRecursive(const QString &path)
{
    RemoveItemNow(path);
}

QString GetTemporaryFolder()
{
    // Held while this application lives, so that start-up sweeps leave it.
    QByteArray pattern = QFile::encodeName(temporaryTemplate());
    if (!MakeHeldFolder(&pattern))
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

qint64 FreeSpaceOf(const QString &folder)
{
    if (freeSpaceHook())
        return freeSpaceHook()(folder);
    // Read on the folder itself: what the file system says of itself needs
    // no list of mounts (which may not be there to read).
    for (QString existing = QFileInfo(folder).absoluteFilePath();;) {
        struct statvfs info;
        if (::statvfs(QFile::encodeName(existing).constData(), &info) == 0) {
            constexpr quint64 most = std::numeric_limits<qint64>::max();
            if (info.f_frsize > 0 && info.f_bavail > most / info.f_frsize)
                return qint64(most);
            return qint64(quint64(info.f_bavail) * quint64(info.f_frsize));
        }
        const QString above = QFileInfo(existing).absolutePath();
        if ((errno != ENOENT && errno != ENOTDIR) || above == existing)
            return -1;
        existing = above;
    }
}

void SetFreeSpaceForTests(std::function<qint64(const QString &folder)> freeSpace)
{
    freeSpaceHook() = std::move(freeSpace);
}

QString SizeText(qint64 bytes)
{
    qint64 unit = 1;
    while (unit < (qint64(1) << 60) && bytes >= unit * 1024)
        unit *= 1024;
    return QLocale::system().formattedDataSize(bytes, bytes % unit == 0 ? 0 : 1);
}

qint64 MaxUpdateItems()
{
    return maxUpdateItemsForTests() > 0 ? maxUpdateItemsForTests() : 100000;
}

void SetMaxUpdateItemsForTests(qint64 items)
{
    maxUpdateItemsForTests() = items;
}

QString TooManyItemsReason(qint64 items)
{
    return RuvoLocale::kTooManyItemsReason().replace(QStringLiteral("<<Limit>>"), QString::number(items));
}

QString UnpackTooLargeReason(qint64 bytes)
{
    return RuvoLocale::kUnpackTooLargeReason().replace(QStringLiteral("<<Limit>>"), SizeText(bytes));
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
    const QByteArray native = QFile::encodeName(path);
    struct stat info;
    if (path.isEmpty() || ::lstat(native.constData(), &info) != 0)
        return false;
    if (!S_ISDIR(info.st_mode) || !writeable(native, info))
        return writeable(native, info);
    // Links count as their own entries and are not looked at further; what
    // cannot be examined cannot be said to be writeable.
    const WalkEnd end = WalkTree(native, [](const TreeItem &item) {
        return S_ISLNK(item.info.st_mode) || writeable(item.path, item.info);
    });
    return end == WalkEnd::Done;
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

QString PrintableName(const QByteArray &name)
{
    // Well-formed pieces are shown as they are, every other byte as "?".
    QString shown;
    qsizetype at = 0;
    while (at < name.size()) {
        qsizetype length = 1;
        const quint8 lead = quint8(name[at]);
        if (lead >= 0xc0)
            length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
        const QByteArray piece = name.mid(at, length);
        if (lead < 0x80 || (piece.size() == length && QByteArrayView(piece).isValidUtf8())) {
            shown += QString::fromUtf8(piece);
            at += length;
        } else {
            shown += QLatin1Char('?');
            ++at;
        }
    }
    return PrintableName(shown);
}

QString NamedReason(QString reason, const QString &name)
{
    return reason.replace(QStringLiteral("<<Name>>"), PrintableName(name));
}

QString NamedReason(QString reason, const QByteArray &name)
{
    return NamedReason(std::move(reason), PrintableName(name));
}

bool NamesIn(const QByteArray &folder, QList<QByteArray> *names)
{
    names->clear();
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool whole = NamesAt(fd, names);
    ::close(fd);
    return whole;
}

WalkEnd WalkTree(const QByteArray &folder, const std::function<bool(const TreeItem &)> &visit,
                 const std::atomic_bool *stop, QByteArray *failed)
{
    const auto unreadable = [failed](const QByteArray &relative) {
        if (failed)
            *failed = relative;
        return WalkEnd::Unreadable;
    };
    QList<QByteArray> folders{QByteArray()};
    for (qsizetype i = 0; i < folders.size(); ++i) {
        const QByteArray below = folders.at(i);
        QList<QByteArray> names;
        if (!NamesIn(below.isEmpty() ? folder : ChildPath(folder, below), &names))
            return unreadable(below);
        for (const QByteArray &name : std::as_const(names)) {
            if (stop && *stop)
                return WalkEnd::Stopped;
            TreeItem item;
            item.name = name;
            item.relative = below.isEmpty() ? name : below + '/' + name;
            item.path = ChildPath(folder, item.relative);
            if (::lstat(item.path.constData(), &item.info) != 0)
                return unreadable(item.relative);
            if (!visit(item))
                return WalkEnd::Stopped;
            if (S_ISDIR(item.info.st_mode))
                folders.append(item.relative);
        }
    }
    return WalkEnd::Done;
}

QString TreeRefusal(const QString &folder, bool linksInTopItem, qint64 maxItems, const std::atomic_bool *stop,
                    const std::function<QString(const TreeItem &)> &each)
{
    const QByteArray root = QFile::encodeName(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
    QString reason;
    QByteArray failed;
    qint64 items = 0;
    const WalkEnd end = WalkTree(root, [&](const TreeItem &item) {
        if (++items > maxItems)
            reason = TooManyItemsReason(maxItems);
        else if (!QByteArrayView(item.name).isValidUtf8())
            reason = NamedReason(RuvoLocale::kNameEncodingReason(), item.relative);
        else if (HasControlCharacter(QString::fromUtf8(item.name)))
            reason = NamedReason(RuvoLocale::kControlCharacterReason(), item.relative);
        else if (S_ISLNK(item.info.st_mode)) {
            // A link right below the folder stays inside the folder.
            const qsizetype slash = item.relative.indexOf('/');
            const QByteArray inside = linksInTopItem && slash >= 0 ? ChildPath(root, item.relative.left(slash)) : root;
            if (!linkStaysInside(inside, item.path))
                reason = NamedReason(RuvoLocale::kLinkOutsideReason(), item.relative);
        }
        if (reason.isEmpty() && each)
            reason = each(item);
        return reason.isEmpty();
    }, stop, &failed);
    if (end == WalkEnd::Unreadable)
        return NamedReason(RuvoLocale::kItemUnreadableReason(), failed);
    if (end == WalkEnd::Stopped && reason.isEmpty())
        return RuvoLocale::kUnpackFailedReason();
    return reason;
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
