#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>

#include <atomic>
#include <functional>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace Ruvo {

// Where the links below a folder (its root) lead, followed as the system
// follows them, each at most once: where a link leads is remembered for the
// rest of the check, so that what the check costs grows with the parts of
// the links' targets alone, however the links lead through each other.
//
// Each part is looked up from the folder the way has reached, by a
// descriptor of that folder, not by a path from the root: a part costs the
// same at any depth. A few folders are held open at a time, those used
// last; a folder let go is opened again from the nearest one still held,
// above it or (as a way climbs back up) below it. ".." leads to the folder
// that really holds the one reached, also when a link led there, as the
// system takes it.
class LinkWays
{
public:
    // stop, when set, ends every look-up at its next part.
    LinkWays(const QByteArray &root, const std::atomic_bool *stop);
    ~LinkWays();
    LinkWays(const LinkWays &) = delete;
    LinkWays &operator=(const LinkWays &) = delete;

    // Whether the link at relative (below root) leads to a place within
    // the item at the given depth below root (0: root itself) on a way
    // that stays there, through at most as many links as a look-up
    // follows. A part that does not exist is taken as it is written.
    bool StaysInside(const QByteArray &relative, int depth);

    // Tests: called at each part of a link's target that is looked up
    // (nullptr: none).
    static void SetLookupHookForTests(std::function<void()> hook);

private:
    // An item a way met below the root (the root itself first): its folder
    // (another item), its name there and its type (S_IFDIR, S_IFLNK, ...).
    struct Item
    {
        int folder = -1;
        int depth = 0; // the parts of its path below the root
        QByteArray name;
        mode_t type = 0;
        int descriptor = -1; // a folder held open, or -1
    };
    // Where a link leads, followed from the folder that holds it.
    struct Way
    {
        // False: the way leaves the root, is absolute, loops, passes more
        // links than a look-up may follow, or meets a part that cannot be
        // examined.
        bool known = false;
        int at = 0;      // the last item that exists on the way
        int missing = 0; // the parts beyond at, which do not exist: taken as written
        int lowest = 0;  // the fewest parts the way had: how high it climbed
        int links = 0;   // the links followed on the way, the link itself not counted
    };
    // A link being followed: the link, its target, where in it the next
    // part to follow starts, and the way so far.
    struct Frame
    {
        int link = 0;
        QByteArray target;
        qsizetype next = 0;
        Way way;
    };

    bool Stopped() const { return mStop && *mStop; }
    // Where the link item leads.
    Way WayOf(int link);
    // Starts following link on a frame of its own; false (the link's way
    // known to fail) when it cannot be read or is absolute.
    bool Enter(int link, QList<Frame> *frames);
    // Goes on along way from where a link it met leads (linked): false
    // when that fails, or makes the way pass too many links.
    static bool Join(Way *way, const Way &linked);
    // Remembers the way of link.
    Way Keep(int link, const Way &way);
    // A way failed: so does every link being followed, each on its way
    // through the next.
    Way FailAll(QList<Frame> *frames, int link);

    // The item named name in the item folder: Missing when there is none
    // (also below an item that is no folder), Unknown when it cannot be
    // examined. name need not own its bytes.
    int Lookup(int folder, const QByteArray &name);
    // The item at relative below the root, as Lookup answers.
    int ItemAt(const QByteArray &relative);
    // A descriptor of the folder item (held by this object), or -1.
    int Open(int folder);
    static constexpr int Missing = -1;
    static constexpr int Unknown = -2;

    const std::atomic_bool *mStop;
    std::vector<Item> mItems;
    // The items found so far, by their folder and name.
    QHash<std::pair<int, QByteArray>, int> mFound;
    // The folders held open but the root, the one used last at the end.
    QList<int> mOpen;
    QHash<int, Way> mWays;
    QSet<int> mFollowing;
};

} // namespace Ruvo
