#include "update/engine/files/TreeWalk.h"

#include "update/engine/ItemNames.h"
#include "update/engine/RuvoLocale.h"
#include "update/engine/UpdateLimits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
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

// Tests: called at each part of a link's target that is looked up.
std::function<void()> &linkLookupHook()
{
    static std::function<void()> hook;
    return hook;
}

// The links a path may lead through, as the system counts them: its look-up
// fails beyond this many, however they nest.
constexpr int MaxLinksFollowed = 40;

// Where a link leads, followed from the folder that holds it, as paths
// below the folder walked (its root).
struct Way
{
    // False: the way leaves the root, is absolute, loops, passes more links
    // than a look-up may follow, or meets a part that cannot be examined.
    bool known = false;
    QByteArray at;    // the last item that exists on the way ("": the root)
    int depth = 0;    // the parts of at
    int missing = 0;  // the parts beyond at, which do not exist: taken as written
    int lowest = 0;   // the fewest parts the way had: how high it climbed
    int links = 0;    // the links followed on the way, the link itself not counted
};

// Follows the links below root, each at most once: where a link leads is
// remembered for the rest of the walk, so that what the walk costs grows
// with the parts of the links' targets alone, however the links lead
// through each other. A way is the same whoever asks for it, so it is kept
// as it is found.
class LinkWays
{
public:
    LinkWays(const QByteArray &root, const std::atomic_bool *stop) : mRoot(root), mStop(stop) {}

    // Whether the link at relative (below root) leads to a place within
    // the item at the given depth below root (0: root itself) on a way
    // that stays there, through at most as many links as a look-up
    // follows. A part that does not exist is taken as it is written.
    bool StaysInside(const QByteArray &relative, int depth)
    {
        const Way way = WayOf(relative);
        return way.known && way.lowest >= depth;
    }

private:
    // A link being followed: its path, the parts of its target, the next of
    // them to follow, and the way so far.
    struct Frame
    {
        QByteArray link;
        QList<QByteArray> parts;
        qsizetype next = 0;
        Way way;
    };

    bool Stopped() const { return mStop && *mStop; }

    // Where the link at relative leads. The links met on the way are
    // followed in turn, each on a frame of its own; no more frames are kept
    // than a look-up may follow links, since the oldest frame's link would
    // pass more links than that, and fails.
    Way WayOf(const QByteArray &relative)
    {
        if (const auto found = mWays.constFind(relative); found != mWays.constEnd())
            return *found;
        QList<Frame> frames;
        if (!Enter(relative, &frames))
            return {};
        while (!frames.isEmpty()) {
            if (Stopped())
                return {};
            Frame &frame = frames.last();
            if (frame.next == frame.parts.size()) {
                // Followed whole: the way goes on where the link led.
                const Way way = Keep(frame.link, frame.way);
                frames.removeLast();
                if (!frames.isEmpty() && !Join(&frames.last().way, way))
                    return FailAll(&frames, relative);
                continue;
            }
            const QByteArray part = frame.parts.at(frame.next++);
            Way &way = frame.way;
            if (part.isEmpty() || part == ".")
                continue;
            if (part == "..") {
                if (way.missing > 0) {
                    --way.missing;
                } else if (way.depth == 0) {
                    return FailAll(&frames, relative);
                } else {
                    const qsizetype slash = way.at.lastIndexOf('/');
                    way.at.truncate(slash < 0 ? 0 : slash);
                    --way.depth;
                }
                way.lowest = std::min(way.lowest, way.depth + way.missing);
                continue;
            }
            if (way.missing > 0) {
                ++way.missing;
                continue;
            }
            const QByteArray next = way.at.isEmpty() ? part : way.at + '/' + part;
            if (linkLookupHook())
                linkLookupHook()();
            struct stat info;
            if (::lstat(ChildPath(mRoot, next).constData(), &info) != 0) {
                // Missing (or below a file): taken as it is written.
                if (errno != ENOENT && errno != ENOTDIR)
                    return FailAll(&frames, relative);
                way.missing = 1;
                continue;
            }
            if (!S_ISLNK(info.st_mode)) {
                way.at = next;
                ++way.depth;
                continue;
            }
            if (const auto found = mWays.constFind(next); found != mWays.constEnd()) {
                if (!Join(&way, *found))
                    return FailAll(&frames, relative);
                continue;
            }
            // A link followed on its own way: a loop.
            if (mFollowing.contains(next) || !Enter(next, &frames))
                return FailAll(&frames, relative);
            if (frames.size() > MaxLinksFollowed) {
                mFollowing.remove(frames.first().link);
                Keep(frames.first().link, {});
                frames.removeFirst();
            }
        }
        return mWays.value(relative);
    }

    // Starts following the link at relative on a frame of its own; false
    // (the link's way known to fail) when it cannot be read or is absolute.
    bool Enter(const QByteArray &relative, QList<Frame> *frames)
    {
        QByteArray target;
        if (!readLink(ChildPath(mRoot, relative), &target) || target.startsWith('/')) {
            Keep(relative, {});
            return false;
        }
        Frame frame;
        frame.link = relative;
        frame.parts = target.split('/');
        const qsizetype slash = relative.lastIndexOf('/');
        frame.way.known = true;
        frame.way.at = slash < 0 ? QByteArray() : relative.left(slash);
        frame.way.depth = slash < 0 ? 0 : int(relative.count('/'));
        frame.way.lowest = frame.way.depth;
        mFollowing.insert(relative);
        frames->append(frame);
        return true;
    }

    // Goes on along way from where a link it met leads (linked): false
    // when that fails, or makes the way pass too many links.
    static bool Join(Way *way, const Way &linked)
    {
        if (!linked.known || way->links + 1 + linked.links >= MaxLinksFollowed)
            return false;
        way->links += 1 + linked.links;
        way->at = linked.at;
        way->depth = linked.depth;
        way->missing = linked.missing;
        way->lowest = std::min(way->lowest, linked.lowest);
        return true;
    }

    // Remembers the way of the link at relative; places reached by many
    // links are kept once.
    Way Keep(const QByteArray &relative, Way way)
    {
        mFollowing.remove(relative);
        if (way.known)
            way.at = *mPlaces.insert(way.at);
        mWays.insert(relative, way);
        return way;
    }

    // A way failed: so does every link being followed, each on its way
    // through the next.
    Way FailAll(QList<Frame> *frames, const QByteArray &relative)
    {
        if (!Stopped()) {
            for (const Frame &frame : std::as_const(*frames))
                Keep(frame.link, {});
        }
        frames->clear();
        mFollowing.clear();
        return mWays.value(relative);
    }

    const QByteArray mRoot;
    const std::atomic_bool *mStop;
    QHash<QByteArray, Way> mWays;
    QSet<QByteArray> mFollowing;
    QSet<QByteArray> mPlaces;
};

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
    LinkWays ways(root, stop);
    const WalkEnd end = WalkTree(root, [&](const TreeItem &item) {
        if (++items > maxItems)
            reason = TooManyItemsReason(maxItems);
        else if (!QByteArrayView(item.name).isValidUtf8())
            reason = NamedReason(RuvoLocale::kNameEncodingReason(), item.relative);
        else if (HasControlCharacter(QString::fromUtf8(item.name)))
            reason = NamedReason(RuvoLocale::kControlCharacterReason(), item.relative);
        else if (S_ISLNK(item.info.st_mode)) {
            // A link right below the folder stays inside the folder.
            const bool inTopItem = linksInTopItem && item.relative.contains('/');
            const bool inside = ways.StaysInside(item.relative, inTopItem ? 1 : 0);
            if (stop && *stop)
                return false;
            if (!inside)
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

void SetLinkLookupHookForTests(std::function<void()> hook)
{
    linkLookupHook() = std::move(hook);
}

} // namespace Ruvo
