#include "update/engine/Removals.h"

#include "update/engine/FolderHolds.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QRandomGenerator>
#include <QThreadPool>
#include <QWaitCondition>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Ruvo {

namespace {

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
        deletionHook()(ChildPath(where, name));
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
    NamesAt(*folder, &names);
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
        emptyFolder(&inner, ChildPath(where, name), openFolders);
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
        emptyFolder(&inner, ChildPath(where, name), openFolders);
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
        ReleaseRemovedHolds();
        const QMutexLocker lock(&deletions.mutex);
        if (--deletions.count == 0)
            deletions.done.wakeAll();
    });
}

// Removes what earlier runs left in the open folder folder (where is its
// path): the current user's removal folders, and the user's working folders
// that no running application holds, with everything in them, closed
// folders included. Only real folders the user owns are entered, opened and
// checked without following a link. A working folder goes only while the
// sweep holds it itself, so that no application takes it meanwhile, and
// only when its name still names that folder.
void removeStale(int folder, const QByteArray &where)
{
    QList<QByteArray> names;
    NamesAt(folder, &names);
    for (const QByteArray &name : std::as_const(names)) {
        const bool removal = name.startsWith(RemovalPrefix);
        if (!removal && !name.startsWith(WorkingPrefix))
            continue;
        int inner = ::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner < 0)
            continue;
        // The walk below closes and opens the folder again; the lock stays
        // with this descriptor until the folder has gone.
        const int hold = removal ? -1 : ::fcntl(inner, F_DUPFD_CLOEXEC, 0);
        struct stat info, named;
        if (::fstat(inner, &info) == 0 && info.st_uid == ::geteuid()
            && (removal || (hold >= 0 && TakeUnheld(hold) && ::fstatat(folder, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
                            && named.st_dev == info.st_dev && named.st_ino == info.st_ino))) {
            openToOwner(inner);
            emptyFolder(&inner, ChildPath(where, name), true);
            removeAt(folder, where, name, AT_REMOVEDIR);
        }
        if (inner >= 0)
            ::close(inner);
        if (hold >= 0)
            ::close(hold);
    }
}

} // namespace

void RemoveItemNow(const QString &path)
{
    QByteArray where, name;
    const int folder = openHolder(QFile::encodeName(QDir::cleanPath(path)), &where, &name);
    if (path.isEmpty() || folder < 0)
        return;
    removeEntry(folder, where, name, false);
    ::close(folder);
    ReleaseRemovedHolds();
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

void RemoveStaleWorkingFilesLater()
{
    const QByteArray temporary = QFile::encodeName(QDir::tempPath());
    removeLater([temporary] {
        const int folder = ::open(temporary.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0)
            return;
        removeStale(folder, temporary);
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

bool NamesAt(int folder, QList<QByteArray> *names)
{
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (fd >= 0 && !dir)
        ::close(fd);
    return readNames(dir, names);
}

QByteArray ChildPath(const QByteArray &folder, const QByteArray &name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

} // namespace Ruvo
