#include "update/engine/files/TreeWalk.h"

#include "update/engine/ItemNames.h"
#include "update/engine/RuvoLocale.h"
#include "update/engine/UpdateLimits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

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
    const qsizetype slash = name.lastIndexOf('/');
    const QByteArray holder = slash > 0 ? name.left(slash) : slash == 0 ? QByteArray("/") : QByteArray(".");
    return ::faccessat(folder, holder.constData(), W_OK, 0) == 0;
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

} // namespace Ruvo
