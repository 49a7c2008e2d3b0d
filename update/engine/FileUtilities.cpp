#include "update/engine/FileUtilities.h"

#include "update/engine/RuvoException.h"
#include "update/engine/RuvoLocale.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QRandomGenerator>
#include <QStorageInfo>
#include <QStringList>
#include <QThreadPool>
#include <QWaitCondition>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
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

// What the names of the working folders (made by GetTemporaryFolder) and of
// the folders removals move items into begin with.
constexpr char WorkingPrefix[] = "ruvo-";
constexpr char RemovalPrefix[] = ".ruvo-removing-";

// The removals handed to workers and not ended yet.
struct PendingDeletions
{
    QMutex mutex;
    QWaitCondition done;
    int count = 0;
    bool waitAtQuit = false;
};
PendingDeletions &pendingDeletions()
{
    static PendingDeletions deletions;
    return deletions;
}

std::function<void(const QByteArray &)> &deletionHook()
{
    static std::function<void(const QByteArray &)> hook;
    return hook;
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

QByteArray childOf(const QByteArray &folder, const QByteArray &name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// The names in the folder dir reads, without "." and ".."; false when it
// cannot be read whole. Closes dir.
bool readNames(DIR *dir, QList<QByteArray> *names)
{
    names->clear();
    if (!dir)
        return false;
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(dir);
        if (!entry)
            break;
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names->append(name);
    }
    const bool whole = errno == 0;
    ::closedir(dir);
    return whole;
}

// The names in the open folder folder, as readNames gives them.
bool namesAt(int folder, QList<QByteArray> *names)
{
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (fd >= 0 && !dir)
        ::close(fd);
    return readNames(dir, names);
}

// Removals work relative to open folders, never through a path from the
// top: a folder above the one being emptied may be renamed meanwhile (a
// removal of the folder that holds it moves it aside), and the walk goes on
// where the folder now is. Links are never followed, and a tree of any
// depth is walked with a few descriptors.

// Removes the entry name of the open folder folder (flags: AT_REMOVEDIR for
// a folder); where is the folder's path, for the deletion hook only.
void removeAt(int folder, const QByteArray &where, const QByteArray &name, int flags)
{
    if (deletionHook())
        deletionHook()(childOf(where, name));
    ::unlinkat(folder, name.constData(), flags);
}

// Gives the owner of the open folder fd read, write and search on it.
void openToOwner(int fd)
{
    struct stat info;
    if (::fstat(fd, &info) == 0 && (info.st_mode & S_IRWXU) != S_IRWXU)
        ::fchmod(fd, (info.st_mode & 07777) | S_IRWXU);
}

// Opens the folder name of the open folder folder for reading, never
// through a link; -1 when it is no folder or cannot be opened. openFolders:
// a folder closed to its owner is opened to him (read, write, search) first.
int openFolderAt(int folder, const QByteArray &name, bool openFolders)
{
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(folder, name.constData(), flags);
    struct stat info;
    if (fd < 0 && errno == EACCES && openFolders && ::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISDIR(info.st_mode) && ::fchmodat(folder, name.constData(), (info.st_mode & 07777) | S_IRWXU, AT_SYMLINK_NOFOLLOW) == 0)
        fd = ::openat(folder, name.constData(), flags);
    if (fd >= 0 && openFolders)
        openToOwner(fd);
    return fd;
}

// Whether the open folder folder may be written (its entries removed).
bool folderWriteable(int folder)
{
    return ::faccessat(folder, ".", W_OK, 0) == 0;
}

// Removes what the open folder *folder holds; where is its path, for the
// deletion hook. A subfolder is entered with the folder's descriptor closed,
// and the folder is found again through the subfolder's "..", checked to be
// the same one; when it is not (the subfolder was moved out of it), the
// walk ends there, *folder -1. What can be listed goes; an unwriteable
// subfolder stays, with what it holds.
void emptyFolder(int *folder, const QByteArray &where, bool openFolders)
{
    struct stat self;
    QList<QByteArray> names;
    if (::fstat(*folder, &self) != 0)
        return;
    namesAt(*folder, &names);
    QList<QByteArray> folders, others;
    for (const QByteArray &name : std::as_const(names)) {
        struct stat info;
        if (::fstatat(*folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode))
            folders.append(name);
        else
            others.append(name);
    }
    for (const QByteArray &name : std::as_const(folders)) {
        int inner = openFolderAt(*folder, name, openFolders);
        if (inner < 0)
            continue;
        if (!folderWriteable(inner)) {
            ::close(inner);
            continue;
        }
        ::close(*folder);
        emptyFolder(&inner, childOf(where, name), openFolders);
        *folder = inner < 0 ? -1 : ::openat(inner, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (inner >= 0)
            ::close(inner);
        struct stat again;
        if (*folder >= 0 && (::fstat(*folder, &again) != 0 || again.st_dev != self.st_dev || again.st_ino != self.st_ino)) {
            ::close(*folder);
            *folder = -1;
        }
        if (*folder < 0)
            return;
        removeAt(*folder, where, name, AT_REMOVEDIR);
    }
    for (const QByteArray &name : std::as_const(others))
        removeAt(*folder, where, name, 0);
}

// Whether the entry name of the open folder folder, whose information is
// info, may be written: a link by its folder, since replacing it is what
// writing it means.
bool writeableAt(int folder, const QByteArray &name, const struct stat &info)
{
    return S_ISLNK(info.st_mode) ? folderWriteable(folder) : ::faccessat(folder, name.constData(), W_OK, 0) == 0;
}

// Removes the entry name of the open folder folder, with everything in it;
// where is the folder's path, for the deletion hook. An entry that may not
// be written stays (a folder closed to its owner is opened first with
// openFolders), and a link goes, never what it points to.
void removeEntry(int folder, const QByteArray &where, const QByteArray &name, bool openFolders)
{
    struct stat info;
    if (::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (!S_ISDIR(info.st_mode)) {
        if (writeableAt(folder, name, info))
            removeAt(folder, where, name, 0);
        return;
    }
    int inner = openFolderAt(folder, name, openFolders);
    if (inner < 0)
        return;
    const bool writeable = folderWriteable(inner);
    if (writeable)
        emptyFolder(&inner, childOf(where, name), openFolders);
    if (inner >= 0)
        ::close(inner);
    if (writeable)
        removeAt(folder, where, name, AT_REMOVEDIR);
}

// The folder that holds path and the name path has in it: the folder opened
// (as a place to work from, not for reading), and the name; the descriptor
// is -1 when the folder cannot be opened, or path names no entry.
int openHolder(const QByteArray &path, QByteArray *where, QByteArray *name)
{
    const qsizetype slash = path.lastIndexOf('/');
    *where = slash > 0 ? path.left(slash) : slash == 0 ? QByteArray("/") : QByteArray(".");
    *name = path.mid(slash + 1);
    if (name->isEmpty() || *name == "." || *name == "..")
        return -1;
    return ::open(where->constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// A new private (0700) folder ".ruvo-removing-XXXXXX" in the open folder
// folder, its name in *name; false when none can be made.
bool makeRemovalFolderAt(int folder, QByteArray *name)
{
    static const char characters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = RemovalPrefix;
        for (int i = 0; i < 6; ++i)
            name->append(characters[QRandomGenerator::system()->bounded(int(sizeof characters - 1))]);
        if (::mkdirat(folder, name->constData(), 0700) == 0)
            return true;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// One removal at a time, in the order they were asked for: one that moves
// the folder holding an earlier one's aside then finds only what that left.
struct RemovalWorker : QThreadPool
{
    RemovalWorker() { setMaxThreadCount(1); }
};
QThreadPool &removalWorker()
{
    static RemovalWorker worker;
    return worker;
}

// Runs work on the removal worker; the application waits for it before it
// ends.
void removeLater(std::function<void()> work)
{
    PendingDeletions &deletions = pendingDeletions();
    {
        const QMutexLocker lock(&deletions.mutex);
        ++deletions.count;
        // Once per run: the application finishes them before it ends.
        if (!deletions.waitAtQuit && QCoreApplication::instance()) {
            deletions.waitAtQuit = true;
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                             QCoreApplication::instance(), [] { FinishPendingDeletions(); });
        }
    }
    removalWorker().start([work = std::move(work), &deletions] {
        work();
        const QMutexLocker lock(&deletions.mutex);
        if (--deletions.count == 0)
            deletions.done.wakeAll();
    });
}

// Removes the current user's removal folders in the open folder folder
// (where is its path), and with workingFolders also those in the user's
// working folders there: real folders the user owns, opened and checked
// without following a link.
void removeStaleRemovals(int folder, const QByteArray &where, bool workingFolders)
{
    QList<QByteArray> names;
    namesAt(folder, &names);
    for (const QByteArray &name : std::as_const(names)) {
        const bool removal = name.startsWith(RemovalPrefix);
        if (!removal && !(workingFolders && name.startsWith(WorkingPrefix)))
            continue;
        int inner = ::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat info;
        if (inner >= 0 && ::fstat(inner, &info) == 0 && info.st_uid == ::geteuid()) {
            if (!removal) {
                removeStaleRemovals(inner, childOf(where, name), false);
            } else {
                openToOwner(inner);
                emptyFolder(&inner, childOf(where, name), true);
                removeAt(folder, where, name, AT_REMOVEDIR);
            }
        }
        if (inner >= 0)
            ::close(inner);
    }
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
            here = childOf(here, step);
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
    QByteArray where, name;
    const int folder = openHolder(QFile::encodeName(QDir::cleanPath(path)), &where, &name);
    if (path.isEmpty() || folder < 0)
        return;
    removeEntry(folder, where, name, false);
    ::close(folder);
}

void DeleteRecursiveLater(const QString &path, bool openFolders)
{
    QByteArray where, name;
    const int folder = path.isEmpty() ? -1 : openHolder(QFile::encodeName(QDir::cleanPath(path)), &where, &name);
    struct stat info;
    if (folder < 0)
        return;
    // A folder closed to its owner is opened, so that it can move and go.
    if (openFolders && ::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode)) {
        if (const int opened = openFolderAt(folder, name, true); opened >= 0)
            ::close(opened);
    }
    if (::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !writeableAt(folder, name, info)) {
        ::close(folder);
        return;
    }
    // Out of its place at once, into a private folder beside it; where no
    // such folder can be made, or the item not moved, it is deleted where it
    // stands. The worker goes on from the folder that holds it, wherever
    // that folder is moved meanwhile.
    QByteArray doomed = name, bin;
    if (makeRemovalFolderAt(folder, &bin)) {
        if (::renameat(folder, name.constData(), folder, (bin + '/' + name).constData()) == 0)
            doomed = bin;
        else
            ::unlinkat(folder, bin.constData(), AT_REMOVEDIR);
    }
    removeLater([folder, where, doomed, openFolders] {
        removeEntry(folder, where, doomed, openFolders);
        ::close(folder);
    });
}

void RemoveStaleRemovalsLater()
{
    const QByteArray temporary = QFile::encodeName(QDir::tempPath());
    removeLater([temporary] {
        const int folder = ::open(temporary.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0)
            return;
        removeStaleRemovals(folder, temporary, true);
        ::close(folder);
    });
}

void FinishPendingDeletions()
{
    PendingDeletions &deletions = pendingDeletions();
    const QMutexLocker lock(&deletions.mutex);
    while (deletions.count > 0)
        deletions.done.wait(&deletions.mutex);
}

void SetDeletionHookForTests(std::function<void(const QByteArray &path)> hook)
{
    deletionHook() = std::move(hook);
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

qint64 FreeSpaceOf(const QString &folder)
{
    if (freeSpaceHook())
        return freeSpaceHook()(folder);
    QString existing = QFileInfo(folder).absoluteFilePath();
    while (!QFileInfo::exists(existing) && existing != QFileInfo(existing).absolutePath())
        existing = QFileInfo(existing).absolutePath();
    const QStorageInfo storage(existing);
    return storage.isValid() ? storage.bytesAvailable() : -1;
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
    return readNames(::opendir(folder.constData()), names);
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
        if (!NamesIn(below.isEmpty() ? folder : childOf(folder, below), &names))
            return unreadable(below);
        for (const QByteArray &name : std::as_const(names)) {
            if (stop && *stop)
                return WalkEnd::Stopped;
            TreeItem item;
            item.name = name;
            item.relative = below.isEmpty() ? name : below + '/' + name;
            item.path = childOf(folder, item.relative);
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
            const QByteArray inside = linksInTopItem && slash >= 0 ? childOf(root, item.relative.left(slash)) : root;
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
