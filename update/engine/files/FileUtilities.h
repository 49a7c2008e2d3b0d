#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>

#include <sys/stat.h>

// What the update engine needs of the file system. Paths are native paths;
// none of these functions follows a symbolic link into what it points to.
// Trees are walked by the bytes of their names, as the file system holds
// them: a name that is no UTF-8 text is met, examined and deleted like any
// other.
namespace Ruvo {

// Whether name is one plain file name: not empty, not "." or "..", and
// without "/", "\" or NUL.
bool IsPlainFileName(const QString &name);

// Deletes a file, a link or a folder with everything in it, on this thread:
// RemoveItemNow (Removals.h), which says what stays.
void DeleteRecursive(const QString &path);

// A new, empty, private (0700) folder "ruvo-XXXXXX" of this user's in the
// system's temporary folder, held while this application lives or until it
// is removed (MakeHeldFolder), so that no start-up meanwhile removes it.
// Raises RuvoException when none can be made.
QString GetTemporaryFolder();

// A new, empty, private (0600) file in the system's temporary folder, made
// exclusively. Raises RuvoException when none can be made.
QString GetTemporaryFile();

// The free bytes of the file system that holds folder (or would hold it:
// the nearest folder above it that exists counts), read on that folder
// itself; -1 when unknown.
qint64 FreeSpaceOf(const QString &folder);
// Tests: stand-in for FreeSpaceOf (nullptr: the file system's).
void SetFreeSpaceForTests(std::function<qint64(const QString &folder)> freeSpace);
// A size for messages, in whole units where it is one: "4 MiB", "256 KiB",
// "1.5 GiB".
QString SizeText(qint64 bytes);

// The most items (files, folders, links) an update may hold: an
// application has a few thousand, and every walk of an unpacked update is
// bounded by this.
qint64 MaxUpdateItems();
// Tests: another bound (0: the usual one).
void SetMaxUpdateItemsForTests(qint64 items);
// Why an update is refused, for the user, when it holds more than items
// items, or would unpack to more than bytes bytes.
QString TooManyItemsReason(qint64 items);
QString UnpackTooLargeReason(qint64 bytes);

// The MD5 digest of the file's bytes as 32 lower-case hexadecimal digits, or
// the empty text when the file is missing, unreadable or fails to read.
QString HashOfFile(const QString &path);

// Whether the file or folder, and everything below a folder, may be written.
// A link counts as its own entry (its folder decides whether it can be
// replaced) and is never followed.
bool IsWriteableRecursive(const QString &path);

// Whether text holds a control character (C0, DEL or C1).
bool HasControlCharacter(const QString &text);
// The text with each control character shown as "?", for messages.
QString PrintableName(const QString &text);
// A name's bytes as text for messages: each byte that is not part of
// well-formed UTF-8, and each control character, shown as "?".
QString PrintableName(const QByteArray &name);
// The reason with every "<<Name>>" replaced by the name as PrintableName
// shows it.
QString NamedReason(QString reason, const QString &name);
QString NamedReason(QString reason, const QByteArray &name);

// The names in a folder, without "." and "..", as the bytes the file
// system holds them, in the folder's own order; false when the folder
// cannot be read whole.
bool NamesIn(const QByteArray &folder, QList<QByteArray> *names);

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
// Goes through everything below folder, breadth first, never into a link.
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
// holds it (linksInTopItem) or out of folder; an item that cannot be
// examined; more than maxItems items; a set stop flag. each, when given,
// sees every item that passed and may refuse it with a reason of its own.
QString TreeRefusal(const QString &folder, bool linksInTopItem, qint64 maxItems,
                    const std::atomic_bool *stop = nullptr, const std::function<QString(const TreeItem &)> &each = {});

// The running application's executable file.
QString ExecutableFile();
// The installed application: the folder above the nearest ancestor named
// "Contents" (letter case ignored) when there is one, else the executable's
// own folder.
QString TrueExecutableFile();
// Tests: stand-in for the running executable's path (empty: the real one).
void SetExecutableFileForTests(const QString &path);

} // namespace Ruvo
