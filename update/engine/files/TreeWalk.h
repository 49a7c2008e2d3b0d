#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>

#include <sys/stat.h>

// How the update engine reads folder trees: by the bytes of their names, as
// the file system holds them (a name that is no UTF-8 text is met and
// examined like any other), and never through a symbolic link.
namespace Ruvo {

// The names in the open folder folder, without "." and "..", in the
// folder's own order; false when it cannot be read whole.
bool NamesAt(int folder, QList<QByteArray> *names);
// The same for the folder at a path.
bool NamesIn(const QByteArray &folder, QList<QByteArray> *names);
// The path of the entry name in folder.
QByteArray ChildPath(const QByteArray &folder, const QByteArray &name);

// Whether the entry name (a path relative to the open folder folder, or
// with AT_FDCWD any path), whose information is info, may be written: a
// link by the folder that holds it, since replacing it is what writing it
// means.
bool WriteableAt(int folder, const QByteArray &name, const struct stat &info);

// One item of the tree WalkTree goes through.
struct TreeItem
{
    QByteArray path;     // the native path, as the file system's bytes
    QByteArray relative; // the path below the folder walked
    QByteArray name;     // the last part of the path
    struct stat info;    // of the item itself: a link is not followed
};
// How WalkTree ended.
enum class WalkEnd { Done, Stopped, Unreadable };
// Goes through everything below folder, breadth first, never into a link,
// each item examined from its folder's descriptor, not by its path.
// visit sees each item before a folder is gone into, and returns false to
// end the walk (Stopped), as a set stop flag does. A folder that cannot be
// read whole, or an item that cannot be examined, ends the walk as well
// (Unreadable), *failed then holding its relative path: nothing is passed
// over unseen.
WalkEnd WalkTree(const QByteArray &folder, const std::function<bool(const TreeItem &)> &visit,
                 const std::atomic_bool *stop = nullptr, QByteArray *failed = nullptr);

// Why the tree below folder may not be installed, as a reason for the
// user naming the item by its path below folder; empty when it may. Each
// of these refuses it: an item whose name is not UTF-8 text or holds a
// control character; a link that leads out of the top-level item that
// holds it (linksInTopItem) or out of folder, or that passes more links
// on its way than the system follows in one look-up (40 in all, however
// they nest); an item that cannot be examined; more than maxItems items; a
// set stop flag. each, when given, sees every item that passed and may
// refuse it with a reason of its own. Each link is followed once, each part
// of its target looked up from the folder reached (LinkWays): the links
// take time in proportion to the parts of their targets, whatever they
// lead through and however deep.
QString TreeRefusal(const QString &folder, bool linksInTopItem, qint64 maxItems,
                    const std::atomic_bool *stop = nullptr, const std::function<QString(const TreeItem &)> &each = {});

// Tests: called at each part of a link's target that TreeRefusal looks up
// (nullptr: none).
void SetLinkLookupHookForTests(std::function<void()> hook);

} // namespace Ruvo
