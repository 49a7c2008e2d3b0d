#include "update/engine/files/WorkingFolders.h"

#include "update/engine/files/Place.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Ruvo {

namespace {

// A folder this application holds: the descriptor that carries the lock,
// and which folder it is.
struct Hold
{
    int descriptor;
    dev_t device;
    ino_t inode;
};

struct Holds
{
    QMutex mutex;
    QList<Hold> held;
};
Holds &holds()
{
    static Holds all;
    return all;
}

bool sameItem(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the entry name of the open folder folder (or, with AT_FDCWD, a
// path), or with AT_EMPTY_PATH and "" the open item itself, is what mkdtemp
// makes in the temporary folder, whatever the umask: a folder of this
// user's, not a link, that nobody else may use, on the temporary folder's
// own mount (temporary).
bool madeAsWorkingFolder(int folder, const char *name, int flags, const Place &temporary)
{
    struct stat info;
    Place place;
    return ::fstatat(folder, name, &info, flags | AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode)
           && info.st_uid == ::geteuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0
           && PlaceOf(folder, name, flags, &place) && SameMount(place, temporary);
}

// Takes the lock, waiting while a sweep holds the folder; false when the
// file system has no locks.
bool lockShared(int folder)
{
    int locked;
    do
        locked = ::flock(folder, LOCK_SH);
    while (locked != 0 && errno == EINTR);
    return locked == 0;
}

// The characters of the six that end the names of the folders this
// application makes: those mkdtemp puts in place of "XXXXXX".
constexpr char NameCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Whether name is prefix followed by six of NameCharacters.
bool isOwnName(const QByteArray &name, const char *prefix)
{
    const qsizetype length = qsizetype(std::strlen(prefix));
    if (name.size() != length + 6 || !name.startsWith(prefix))
        return false;
    for (qsizetype i = length; i < name.size(); ++i) {
        if (name[i] == '\0' || !std::strchr(NameCharacters, name[i]))
            return false;
    }
    return true;
}

std::function<void(const QByteArray &)> &folderMadeHook()
{
    static std::function<void(const QByteArray &)> hook;
    return hook;
}

} // namespace

bool IsWorkingFolderName(const QByteArray &name)
{
    return isOwnName(name, WorkingPrefix);
}

bool IsRemovalFolderName(const QByteArray &name)
{
    return isOwnName(name, RemovalPrefix);
}

QByteArray NewRemovalFolderName()
{
    QByteArray name = RemovalPrefix;
    for (int i = 0; i < 6; ++i)
        name.append(NameCharacters[QRandomGenerator::system()->bounded(int(sizeof NameCharacters - 1))]);
    return name;
}

bool MakeWorkingFolder(QByteArray *path)
{
    ReleaseRemovedHolds();
    const QString temporary = QDir::tempPath();
    const QByteArray blank = QFile::encodeName(QDir(temporary).filePath(QString::fromLatin1(WorkingPrefix))) + "XXXXXX";
    // Where working folders lie: the temporary folder's own mount, the
    // temporary folder reached as mkdtemp reaches it.
    Place here;
    const int top = ::open(QFile::encodeName(temporary).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const bool placed = top >= 0 && PlaceOf(top, "", AT_EMPTY_PATH, &here);
    if (top >= 0)
        ::close(top);
    if (!placed)
        return false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        *path = blank;
        if (!::mkdtemp(path->data()))
            return false;
        if (folderMadeHook())
            folderMadeHook()(*path);
        // Until the lock is taken a sweep may take the folder as an ended
        // run's and remove it: the lock then waits until the sweep is done,
        // and the folder is found gone. Once gone, anyone may have put
        // something else in its place, or mounted something there: only
        // what mkdtemp makes is taken (and locked), and for anything else,
        // which is left as it is, another folder is made.
        const int folder = ::open(path->constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0) {
            // A folder as mkdtemp makes it that cannot be opened (the umask
            // takes its user's own reading, or no descriptor is left) goes,
            // and the call fails: another would fare no better. Whatever
            // else took the name stays, and another folder is made.
            const int error = errno;
            const bool ownUnreadable = madeAsWorkingFolder(AT_FDCWD, path->constData(), 0, here)
                                       && ::rmdir(path->constData()) == 0;
            if (!ownUnreadable && (error == ENOENT || error == ELOOP || error == ENOTDIR || error == EACCES))
                continue;
            errno = error;
            return false;
        }
        // Private whatever the umask left of its mode.
        if (!madeAsWorkingFolder(folder, "", AT_EMPTY_PATH, here) || ::fchmod(folder, S_IRWXU) != 0) {
            ::close(folder);
            continue;
        }
        if (!lockShared(folder)) {
            ::close(folder);
            return true;
        }
        struct stat held, named;
        if (::fstat(folder, &held) == 0 && held.st_nlink > 0 && ::lstat(path->constData(), &named) == 0
            && sameItem(held, named)) {
            const QMutexLocker lock(&holds().mutex);
            holds().held.append({folder, held.st_dev, held.st_ino});
            return true;
        }
        ::close(folder);
    }
    errno = EEXIST;
    return false;
}

void SetFolderMadeHookForTests(std::function<void(const QByteArray &path)> hook)
{
    folderMadeHook() = std::move(hook);
}

bool TakeUnheld(int folder)
{
    return ::flock(folder, LOCK_EX | LOCK_NB) == 0;
}

void ReleaseRemovedHolds()
{
    const QMutexLocker lock(&holds().mutex);
    holds().held.removeIf([](const Hold &hold) {
        struct stat info;
        if (::fstat(hold.descriptor, &info) != 0 || info.st_nlink > 0)
            return false;
        ::close(hold.descriptor);
        return true;
    });
}

QList<int> HandOverHolds(const QStringList &folders)
{
    QList<int> handed;
    const QMutexLocker lock(&holds().mutex);
    for (const QString &folder : folders) {
        struct stat info;
        if (folder.isEmpty() || ::lstat(QFile::encodeName(folder).constData(), &info) != 0)
            continue;
        for (const Hold &hold : std::as_const(holds().held)) {
            if (hold.device != info.st_dev || hold.inode != info.st_ino)
                continue;
            if (const int copy = ::fcntl(hold.descriptor, F_DUPFD, 3); copy >= 0)
                handed.append(copy);
        }
    }
    return handed;
}

} // namespace Ruvo
