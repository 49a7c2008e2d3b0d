/*
 * Reads folder names from open descriptors and walks a tree breadth first, examining each item
 * without following a link. WalkTree queues every folder it meets, keeping descriptors for up to
 * MaxHeldFolders of them and opening the rest by path in their turn, and hands each item to visit
 * until visit or stop ends the walk. TreeRefusal drives that walk: it counts items, checks names,
 * and asks one LinkWays, kept for the whole walk, whether each link stays inside.
 */
#include "update/engine/files/TreeWalk.h"

#include "update/engine/files/LinkWays.h"
#include "update/engine/ItemNames.h"
#include "update/engine/RuvoLocale.h"
#include "update/engine/UpdateLimits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace Ruvo {

namespace {

// The names in the folder dir reads, without "." and ".."; false when it
// cannot be read whole. Closes dir.
bool readNames(DIR *dir, QList<QByteArray> *names)
{
    names->clear();
    if (!dir)
        return false;
    for (;;) {
        // Cleared so that a null from readdir at the end (errno still 0) is told apart from a read
        // error (errno set).
        errno = 0;
        const dirent *entry = ::readdir(dir);
        if (!entry)
            break;
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names->append(name);
    }
    // Taken before closedir, which may set errno itself.
    const bool whole = errno == 0;
    ::closedir(dir);
    return whole;
}

// The folders WalkTree holds open at a time, waiting for their turn.
constexpr int MaxHeldFolders = 32;

} // namespace

bool NamesAt(int folder, QList<QByteArray> *names)
{
    // Reopening "." gives a readable descriptor of its own, also from an O_PATH one as WalkTree
    // passes, and folder stays open when readNames closes the new one.
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = fd < 0 ? nullptr : ::fdopendir(fd);
    // A failed fdopendir leaves fd open; readNames then answers false for the null dir.
    if (fd >= 0 && !dir)
        ::close(fd);
    return readNames(dir, names);
}

QByteArray ChildPath(const QByteArray &folder, const QByteArray &name)
{
    // "/a/" and "b" give "/a/b", as "/a" and "b" do.
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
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

bool WriteableAt(int folder, const QByteArray &name, const struct stat &info)
{
    if (!S_ISLNK(info.st_mode))
        return ::faccessat(folder, name.constData(), W_OK, 0) == 0;
    // A link is judged by the folder that holds it, since faccessat would follow the link; "x/y"
    // checks "x", "y" checks ".", "/y" checks "/".
    const qsizetype slash = name.lastIndexOf('/');
    const QByteArray holder = slash > 0 ? name.left(slash) : slash == 0 ? QByteArray("/") : QByteArray(".");
    return ::faccessat(folder, holder.constData(), W_OK, 0) == 0;
}

WalkEnd WalkTree(const QByteArray &folder, const std::function<bool(const TreeItem &)> &visit,
                 const std::atomic_bool *stop, QByteArray *failed)
{
    // The folders still to go through, each with a descriptor taken from
    // the folder above while that was open, as long as few are held: a
    // folder is then read, and its items examined, from there, whatever
    // its depth. The others are opened by their paths in their turn.
    struct Pending
    {
        QByteArray relative;
        int held = -1;
    };
    // The root comes first, with an empty relative path; folders found later are appended and
    // taken in order, so the walk goes level by level.
    QList<Pending> folders{{QByteArray(), -1}};
    int held = 0;
    int at = -1;
    // Closes every descriptor still held on any return, early ones included.
    const auto release = qScopeGuard([&folders, &at] {
        for (const Pending &pending : std::as_const(folders)) {
            if (pending.held >= 0)
                ::close(pending.held);
        }
        if (at >= 0)
            ::close(at);
    });
    const auto unreadable = [failed](const QByteArray &relative) {
        if (failed)
            *failed = relative;
        return WalkEnd::Unreadable;
    };
    for (qsizetype i = 0; i < folders.size(); ++i) {
        const QByteArray below = folders.at(i).relative;
        if (at >= 0)
            ::close(at);
        // The slot is set to -1 so that the guard never closes what at now owns.
        at = std::exchange(folders[i].held, -1);
        if (at >= 0)
            --held;
        else
            at = ::open((below.isEmpty() ? folder : ChildPath(folder, below)).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        QList<QByteArray> names;
        if (at < 0 || !NamesAt(at, &names))
            return unreadable(below);
        for (const QByteArray &name : std::as_const(names)) {
            if (stop && *stop)
                return WalkEnd::Stopped;
            TreeItem item;
            item.name = name;
            item.relative = below.isEmpty() ? name : below + '/' + name;
            item.path = ChildPath(folder, item.relative);
            if (::fstatat(at, name.constData(), &item.info, AT_SYMLINK_NOFOLLOW) != 0)
                return unreadable(item.relative);
            if (!visit(item))
                return WalkEnd::Stopped;
            if (!S_ISDIR(item.info.st_mode))
                continue;
            // Past MaxHeldFolders, or when the open fails, the folder is queued with -1 and opened
            // by its path in its turn.
            const int inner = held < MaxHeldFolders ? ::openat(at, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
            held += inner >= 0 ? 1 : 0;
            folders.append({item.relative, inner});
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
    LinkWays ways(root, stop);
    const WalkEnd end = WalkTree(root, [&](const TreeItem &item) {
        // The count comes first: with maxItems 2, the third item is refused whatever it is.
        if (++items > maxItems)
            reason = TooManyItemsReason(maxItems);
        else if (!QByteArrayView(item.name).isValidUtf8())
            reason = NamedReason(RuvoLocale::kNameEncodingReason(), item.relative);
        else if (HasControlCharacter(QString::fromUtf8(item.name)))
            reason = NamedReason(RuvoLocale::kControlCharacterReason(), item.relative);
        else if (S_ISLNK(item.info.st_mode)) {
            // A link right below the folder stays inside the folder.
            const bool inTopItem = linksInTopItem && item.relative.contains('/');
            // With linksInTopItem, a link below a top item ("a/b", depth 1) must stay inside "a";
            // one right below the root ("a", depth 0) only inside the root.
            const bool inside = ways.StaysInside(item.relative, inTopItem ? 1 : 0);
            // A stop during the look-up leaves inside without meaning; false ends the walk as
            // Stopped with no reason.
            if (stop && *stop)
                return false;
            if (!inside)
                reason = NamedReason(RuvoLocale::kLinkOutsideReason(), item.relative);
        }
        // each runs only on items that passed every check above.
        if (reason.isEmpty() && each)
            reason = each(item);
        return reason.isEmpty();
    }, stop, &failed);
    // An unreadable item outweighs any reason found before it.
    if (end == WalkEnd::Unreadable)
        return NamedReason(RuvoLocale::kItemUnreadableReason(), failed);
    // Stopped with no reason can only come from stop, so the tree is refused as a failed unpack.
    if (end == WalkEnd::Stopped && reason.isEmpty())
        return RuvoLocale::kUnpackFailedReason();
    return reason;
}

void SetLinkLookupHookForTests(std::function<void()> hook)
{
    LinkWays::SetLookupHookForTests(std::move(hook));
}

} // namespace Ruvo
