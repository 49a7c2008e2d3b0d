#include "update/engine/files/Removals.h"

#include "update/engine/files/Place.h"
#include "update/engine/files/TreeWalk.h"
#include "update/engine/files/WorkingFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QThreadPool>
#include <QWaitCondition>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

// Removals work relative to open folders, never through a path from the
// top: a folder above the one being emptied may be renamed meanwhile (a
// removal of the folder that holds it moves it aside), and the walk goes on
// where the folder now is. Links are never followed, a tree of any depth is
// walked with a few descriptors, and a removal stays on the file system,
// and the mount, of what it removes: what is mounted or bound inside is not
// entered.

// Removes the entry name of the open folder folder (flags: AT_REMOVEDIR for
// a folder).
void removeAt(int folder, const QByteArray &name, int flags)
{
    if (deletionHook())
        deletionHook()(name);
    ::unlinkat(folder, name.constData(), flags);
}

// Gives the owner of the open folder fd read, write and search on it.
void openToOwner(int fd)
{
    struct stat info;
    if (::fstat(fd, &info) == 0 && (info.st_mode & S_IRWXU) != S_IRWXU)
        ::fchmod(fd, (info.st_mode & 07777) | S_IRWXU);
}

// Opens the folder name of the open folder folder, which is at holder, for
// reading, never through a link; -1 when it cannot be opened. openClosed:
// a folder that cannot be read, and is the user's own, reached without a
// link, on holder's mount, is opened to him (read, write, search) first;
// *closed, when given, then holds the mode it had.
int openFolderNamed(int folder, const Place &holder, const QByteArray &name, bool openClosed,
                    std::optional<mode_t> *closed = nullptr)
{
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    const int fd = ::openat(folder, name.constData(), flags);
    struct stat info;
    Place place;
    if (fd >= 0 || errno != EACCES || !openClosed || ::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0
        || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || !PlaceOf(folder, name.constData(), 0, &place)
        || !SameMount(place, holder)
        || ::fchmodat(folder, name.constData(), (info.st_mode & 07777) | S_IRWXU, AT_SYMLINK_NOFOLLOW) != 0)
        return fd;
    if (closed)
        *closed = info.st_mode & 07777;
    return ::openat(folder, name.constData(), flags);
}

// Opens the folder name of the open folder folder, which is at holder, for
// reading, never through a link, and only on holder's own mount; -1 when it
// is no folder, lies on another mount or cannot be opened; *place then
// holds where it is. openFolders: a folder of the user's own closed to him
// is opened to him (read, write, search) first.
int openFolderAt(int folder, const Place &holder, const QByteArray &name, bool openFolders, Place *place)
{
    Place entry;
    if (!PlaceOf(folder, name.constData(), 0, &entry) || !SameMount(entry, holder))
        return -1;
    int fd = openFolderNamed(folder, holder, name, openFolders);
    // What was opened is checked itself: something may have been mounted
    // there meanwhile.
    if (fd >= 0 && (!PlaceOf(fd, "", AT_EMPTY_PATH, place) || !SameMount(*place, holder))) {
        ::close(fd);
        return -1;
    }
    if (fd >= 0 && openFolders)
        openToOwner(fd);
    return fd;
}

// Whether the open folder folder may be written (its entries removed).
bool folderWriteable(int folder)
{
    return ::faccessat(folder, ".", W_OK, 0) == 0;
}

// One folder of the walk below: its name in the folder above, where it is,
// and what it holds that is still to be gone through.
struct Level
{
    QByteArray name;
    Place place;
    QList<QByteArray> folders; // gone into in this order
    qsizetype next = 0;        // the first of folders not gone into yet
    QList<QByteArray> others;  // removed once the folders have been
};

// The level of the open folder folder, named name, at place: what it holds,
// its folders and the rest apart.
Level levelOf(int folder, const QByteArray &name, const Place &place)
{
    Level level{name, place, {}, 0, {}};
    QList<QByteArray> names;
    NamesAt(folder, &names);
    for (const QByteArray &entry : std::as_const(names)) {
        struct stat info;
        if (::fstatat(folder, entry.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode))
            level.folders.append(entry);
        else
            level.others.append(entry);
    }
    return level;
}

// Removes what the open folder *folder, at place, holds. The walk goes down
// with one folder open at a time: a subfolder is entered with the
// descriptor of the folder above closed, and that folder is found again
// through the subfolder's "..", checked to be the same one; when it is not
// (the subfolder was moved out of it), the walk ends there, *folder -1.
// Each folder is read once, and only the names still to be gone through are
// kept, so that neither the stack nor the memory grows with a path's
// length. What can be listed goes; an unwriteable subfolder stays, with
// what it holds, and so does one on another mount.
void emptyFolder(int *folder, const Place &place, bool openFolders)
{
    std::vector<Level> levels;
    levels.push_back(levelOf(*folder, {}, place));
    for (;;) {
        Level &level = levels.back();
        if (level.next < level.folders.size()) {
            const QByteArray name = level.folders.at(level.next++);
            Place inside;
            const int inner = openFolderAt(*folder, level.place, name, openFolders, &inside);
            if (inner < 0)
                continue;
            if (!folderWriteable(inner)) {
                ::close(inner);
                continue;
            }
            ::close(*folder);
            *folder = inner;
            levels.push_back(levelOf(inner, name, inside));
            continue;
        }
        for (const QByteArray &name : std::as_const(level.others))
            removeAt(*folder, name, 0);
        if (levels.size() == 1)
            return;
        const QByteArray name = level.name;
        levels.pop_back();
        const int above = ::openat(*folder, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(*folder);
        Place again;
        if (above < 0 || !PlaceOf(above, "", AT_EMPTY_PATH, &again) || again.device != levels.back().place.device
            || again.inode != levels.back().place.inode) {
            if (above >= 0)
                ::close(above);
            *folder = -1;
            return;
        }
        *folder = above;
        removeAt(*folder, name, AT_REMOVEDIR);
    }
}

// Removes the entry name of the open folder folder, with everything in it.
// An entry that may not be written stays (a folder closed to its owner is
// opened first with openFolders), and so does a folder on another mount
// than folder; a link goes, never what it points to.
void removeEntry(int folder, const QByteArray &name, bool openFolders)
{
    struct stat info;
    if (::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (!S_ISDIR(info.st_mode)) {
        if (WriteableAt(folder, name, info))
            removeAt(folder, name, 0);
        return;
    }
    Place holder, place;
    int inner = PlaceOf(folder, "", AT_EMPTY_PATH, &holder) ? openFolderAt(folder, holder, name, openFolders, &place) : -1;
    if (inner < 0)
        return;
    const bool writeable = folderWriteable(inner);
    if (writeable)
        emptyFolder(&inner, place, openFolders);
    if (inner >= 0)
        ::close(inner);
    if (writeable)
        removeAt(folder, name, AT_REMOVEDIR);
}

// The folder that holds path and the name path has in it: the folder opened
// (as a place to work from, not for reading), and the name; the descriptor
// is -1 when the folder cannot be opened, or path names no entry.
int openHolder(const QByteArray &path, QByteArray *name)
{
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray where = slash > 0 ? path.left(slash) : slash == 0 ? QByteArray("/") : QByteArray(".");
    *name = path.mid(slash + 1);
    if (name->isEmpty() || *name == "." || *name == "..")
        return -1;
    return ::open(where.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// A new private (0700) folder ".ruvo-removing-XXXXXX" in the open folder
// folder, its name in *name; false when none can be made.
bool makeRemovalFolderAt(int folder, QByteArray *name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = NewRemovalFolderName();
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

// Removes what earlier runs left in the open folder folder: the current
// user's removal folders, and the user's working folders that no running
// application holds, with everything in them, closed folders included. Only
// folders named as this application names them are looked at, and only
// real folders the user owns on the folder's own mount are entered, opened
// and checked without following a link. A working folder goes only while
// the sweep holds it itself, so that no application takes it meanwhile, and
// only when its name still names that folder.
void removeStale(int folder)
{
    Place temporary;
    QList<QByteArray> names;
    if (!PlaceOf(folder, "", AT_EMPTY_PATH, &temporary))
        return;
    NamesAt(folder, &names);
    for (const QByteArray &name : std::as_const(names)) {
        const bool removal = IsRemovalFolderName(name);
        if (!removal && !IsWorkingFolderName(name))
            continue;
        // One closed to its owner (at its top as well as inside) is opened to
        // him, and closed again when it stays.
        std::optional<mode_t> closed;
        int inner = openFolderNamed(folder, temporary, name, true, &closed);
        if (inner < 0)
            continue;
        // The walk below closes and opens the folder again; the lock stays
        // with this descriptor until the folder has gone.
        const int hold = removal ? -1 : ::fcntl(inner, F_DUPFD_CLOEXEC, 0);
        struct stat info, named;
        Place place;
        if (::fstat(inner, &info) == 0 && info.st_uid == ::geteuid() && PlaceOf(inner, "", AT_EMPTY_PATH, &place)
            && SameMount(place, temporary)
            && (removal || (hold >= 0 && TakeUnheld(hold) && ::fstatat(folder, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
                            && named.st_dev == info.st_dev && named.st_ino == info.st_ino))) {
            openToOwner(inner);
            emptyFolder(&inner, place, true);
            removeAt(folder, name, AT_REMOVEDIR);
        } else if (closed) {
            ::fchmod(inner, *closed);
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
    QByteArray name;
    const int folder = openHolder(QFile::encodeName(QDir::cleanPath(path)), &name);
    if (path.isEmpty() || folder < 0)
        return;
    removeEntry(folder, name, false);
    ::close(folder);
    ReleaseRemovedHolds();
}

void DeleteRecursiveLater(const QString &path, bool openFolders)
{
    QByteArray name;
    const int folder = path.isEmpty() ? -1 : openHolder(QFile::encodeName(QDir::cleanPath(path)), &name);
    struct stat info;
    Place holder, place;
    if (folder < 0)
        return;
    // A folder closed to its owner is opened, so that it can move and go.
    if (openFolders && ::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode)
        && PlaceOf(folder, "", AT_EMPTY_PATH, &holder)) {
        if (const int opened = openFolderAt(folder, holder, name, true, &place); opened >= 0)
            ::close(opened);
    }
    if (::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !WriteableAt(folder, name, info)) {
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
    removeLater([folder, doomed, openFolders] {
        removeEntry(folder, doomed, openFolders);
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
        removeStale(folder);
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

} // namespace Ruvo
