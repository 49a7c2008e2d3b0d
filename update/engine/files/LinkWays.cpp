#include "update/engine/files/LinkWays.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Ruvo {

namespace {

// The links a path may lead through, as the system counts them: its look-up
// fails beyond this many, however they nest.
constexpr int MaxLinksFollowed = 40;

// The folders held open at a time besides the root: enough for the folders
// a way goes through one after the other, few beside what the application
// itself may open.
constexpr qsizetype MaxOpenFolders = 32;

// Tests: called at each part of a link's target that is looked up.
std::function<void()> &lookupHook()
{
    static std::function<void()> hook;
    return hook;
}

// The target of the link name in the open folder folder, as written, not
// made absolute; false when it cannot be read.
bool readLinkAt(int folder, const QByteArray &name, QByteArray *target)
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlinkat(folder, name.constData(), buffer, sizeof buffer);
    if (length <= 0 || size_t(length) >= sizeof buffer)
        return false;
    *target = QByteArray(buffer, int(length));
    return true;
}

// Opens the folder at path from the open folder from, as a place to look
// up from (not for reading), not following a link at its end.
int openFolderAt(int from, const QByteArray &path)
{
    return ::openat(from, path.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

} // namespace

LinkWays::LinkWays(const QByteArray &root, const std::atomic_bool *stop) : mStop(stop)
{
    Item top;
    top.type = S_IFDIR;
    top.descriptor = openFolderAt(AT_FDCWD, root);
    mItems.push_back(top);
}

LinkWays::~LinkWays()
{
    for (const Item &item : mItems) {
        if (item.descriptor >= 0)
            ::close(item.descriptor);
    }
}

bool LinkWays::StaysInside(const QByteArray &relative, int depth)
{
    const int link = ItemAt(relative);
    if (link < 0)
        return false;
    const Way way = WayOf(link);
    return way.known && way.lowest >= depth;
}

void LinkWays::SetLookupHookForTests(std::function<void()> hook)
{
    lookupHook() = std::move(hook);
}

// The links met on the way are followed in turn, each on a frame of its
// own; no more frames are kept than a look-up may follow links, since the
// oldest frame's link would pass more links than that, and fails.
LinkWays::Way LinkWays::WayOf(int link)
{
    if (const auto found = mWays.constFind(link); found != mWays.constEnd())
        return *found;
    QList<Frame> frames;
    if (!Enter(link, &frames))
        return {};
    while (!frames.isEmpty()) {
        if (Stopped())
            return {};
        Frame &frame = frames.last();
        if (frame.next > frame.target.size()) {
            // Followed whole: the way goes on where the link led.
            const Way way = Keep(frame.link, frame.way);
            frames.removeLast();
            if (!frames.isEmpty() && !Join(&frames.last().way, way))
                return FailAll(&frames, link);
            continue;
        }
        // The part as a view of the target, whose frame outlives its use.
        const qsizetype slash = frame.target.indexOf('/', frame.next);
        const qsizetype end = slash < 0 ? frame.target.size() : slash;
        const QByteArray part = QByteArray::fromRawData(frame.target.constData() + frame.next, end - frame.next);
        frame.next = end + 1;
        Way &way = frame.way;
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            if (way.missing > 0)
                --way.missing;
            else if (mItems[way.at].depth == 0)
                return FailAll(&frames, link);
            else
                way.at = mItems[way.at].folder;
            way.lowest = std::min(way.lowest, mItems[way.at].depth + way.missing);
            continue;
        }
        if (way.missing > 0) {
            ++way.missing;
            continue;
        }
        if (lookupHook())
            lookupHook()();
        const int next = Lookup(way.at, part);
        if (next == Unknown)
            return FailAll(&frames, link);
        if (next == Missing) {
            // Taken as it is written.
            way.missing = 1;
            continue;
        }
        if (mItems[next].type != S_IFLNK) {
            way.at = next;
            continue;
        }
        if (const auto found = mWays.constFind(next); found != mWays.constEnd()) {
            if (!Join(&way, *found))
                return FailAll(&frames, link);
            continue;
        }
        // A link followed on its own way: a loop.
        if (mFollowing.contains(next) || !Enter(next, &frames))
            return FailAll(&frames, link);
        if (frames.size() > MaxLinksFollowed) {
            mFollowing.remove(frames.first().link);
            Keep(frames.first().link, {});
            frames.removeFirst();
        }
    }
    return mWays.value(link);
}

bool LinkWays::Enter(int link, QList<Frame> *frames)
{
    const int folder = mItems[link].folder;
    const int descriptor = Open(folder);
    QByteArray target;
    if (descriptor < 0 || !readLinkAt(descriptor, mItems[link].name, &target) || target.startsWith('/')) {
        Keep(link, {});
        return false;
    }
    Frame frame;
    frame.link = link;
    frame.target = target;
    frame.way.known = true;
    frame.way.at = folder;
    frame.way.lowest = mItems[folder].depth;
    mFollowing.insert(link);
    frames->append(frame);
    return true;
}

bool LinkWays::Join(Way *way, const Way &linked)
{
    if (!linked.known || way->links + 1 + linked.links >= MaxLinksFollowed)
        return false;
    way->links += 1 + linked.links;
    way->at = linked.at;
    way->missing = linked.missing;
    way->lowest = std::min(way->lowest, linked.lowest);
    return true;
}

LinkWays::Way LinkWays::Keep(int link, const Way &way)
{
    mFollowing.remove(link);
    mWays.insert(link, way);
    return way;
}

LinkWays::Way LinkWays::FailAll(QList<Frame> *frames, int link)
{
    if (!Stopped()) {
        for (const Frame &frame : std::as_const(*frames))
            Keep(frame.link, {});
    }
    frames->clear();
    mFollowing.clear();
    return mWays.value(link);
}

int LinkWays::Lookup(int folder, const QByteArray &name)
{
    // Below a file, as below what does not exist, nothing is found.
    if (mItems[folder].type != S_IFDIR)
        return Missing;
    const std::pair<int, QByteArray> key(folder, name);
    if (const auto found = mFound.constFind(key); found != mFound.constEnd())
        return *found;
    const int descriptor = Open(folder);
    // Its own copy, ended by a NUL as a view of a target's part is not.
    const QByteArray owned(name.constData(), name.size());
    struct stat info;
    if (descriptor < 0 || ::fstatat(descriptor, owned.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return descriptor >= 0 && (errno == ENOENT || errno == ENOTDIR) ? Missing : Unknown;
    Item item;
    item.folder = folder;
    item.depth = mItems[folder].depth + 1;
    item.name = owned;
    item.type = info.st_mode & S_IFMT;
    mItems.push_back(item);
    const int found = int(mItems.size() - 1);
    mFound.insert({folder, item.name}, found);
    return found;
}

int LinkWays::ItemAt(const QByteArray &relative)
{
    int item = 0;
    for (const QByteArray &name : relative.split('/')) {
        item = Lookup(item, name);
        if (item < 0)
            return item;
    }
    return item;
}

int LinkWays::Open(int folder)
{
    if (mItems[folder].descriptor >= 0) {
        if (folder != 0 && mOpen.constLast() != folder) {
            mOpen.removeOne(folder);
            mOpen.append(folder);
        }
        return mItems[folder].descriptor;
    }
    // From the nearest folder above that is held open (the root, at the
    // latest), down by the names of the folders between.
    QList<int> down{folder};
    while (mItems[down.constLast()].folder >= 0 && mItems[mItems[down.constLast()].folder].descriptor < 0)
        down.append(mItems[down.constLast()].folder);
    const int above = mItems[down.constLast()].folder;
    if (above < 0)
        return -1;
    int from = mItems[above].descriptor;
    QByteArrayList path;
    for (auto it = down.crbegin(); it != down.crend(); ++it)
        path.append(mItems[*it].name);
    // Or up from the folder used last, when it lies below, nearer.
    const int last = mOpen.isEmpty() ? 0 : mOpen.constLast();
    const int up = mItems[last].depth - mItems[folder].depth;
    if (up > 0 && up < down.size()) {
        int at = last;
        for (int i = 0; i < up; ++i)
            at = mItems[at].folder;
        if (at == folder) {
            from = mItems[last].descriptor;
            path = QByteArrayList(up, "..");
        }
    }
    const int descriptor = openFolderAt(from, path.join('/'));
    if (descriptor < 0)
        return -1;
    mItems[folder].descriptor = descriptor;
    mOpen.append(folder);
    if (mOpen.size() > MaxOpenFolders) {
        Item &oldest = mItems[mOpen.takeFirst()];
        ::close(oldest.descriptor);
        oldest.descriptor = -1;
    }
    return descriptor;
}

} // namespace Ruvo
