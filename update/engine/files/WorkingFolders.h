#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <functional>

// The update engine's working folders: how they are named, made and held.
// A working folder is a private folder "ruvo-XXXXXX" of the user's in the
// system's temporary folder (XXXXXX: six letters or digits, as mkdtemp makes
// them); removals move what they remove into folders ".ruvo-removing-XXXXXX"
// first (Removals.h). No other name is ever taken for one of them.
//
// Working folders are held while the application that made them lives, so
// that start-up removes only those that nobody holds: what a crash or a
// kill left. A hold is a shared advisory lock (flock) on the folder itself,
// which the system drops once no process keeps the folder open with it,
// however the processes end. The lock belongs to the open folder, not to a
// process: a program that inherits it holds the folder as well, and
// whatever that program does with its copy leaves this application's hold
// alone. Holds are never passed to a started program unless handed over
// (HandOverHolds).
namespace Ruvo {

// What the names of working folders, and of the folders removals move items
// into, begin with; six letters or digits follow.
inline constexpr char WorkingPrefix[] = "ruvo-";
inline constexpr char RemovalPrefix[] = ".ruvo-removing-";

// Whether name is the name of a working folder, or of a removal folder, as
// this application makes them.
bool IsWorkingFolderName(const QByteArray &name);
bool IsRemovalFolderName(const QByteArray &name);
// A new name for a removal folder, of six random letters or digits.
QByteArray NewRemovalFolderName();

// Makes a new private (0700, whatever the umask) working folder in the
// system's temporary folder, its path in *folder, and holds it until it is
// removed. A sweep that took the folder before the hold was taken, and
// removed it, is noticed, and another folder is made; so is one whose name
// then names anything but a folder of this user's that nobody else may
// use, reached without a link, on the temporary folder's own mount (which
// is left as it is). On a file system without locks the folder is made all
// the same, unheld (a sweep cannot take it either). False, errno telling
// why, when none can be made; a folder it made and could not use (one its
// user may not read) is not left.
bool MakeWorkingFolder(QByteArray *folder);

// Tests: called with the path of each folder MakeWorkingFolder makes,
// between its making and its opening (nullptr: none).
void SetFolderMadeHookForTests(std::function<void(const QByteArray &path)> hook);

// Whether nobody holds the open folder folder. When nobody does, the caller
// holds it now, alone, until it closes the descriptor: no one can take it
// meanwhile. A folder whose lock cannot be asked for counts as held.
bool TakeUnheld(int folder);

// Ends the holds on the folders that have been removed.
void ReleaseRemovedHolds();

// Hands the holds on the folders given (those this application holds) to
// the program started next: new descriptors of the same locks, kept open
// across the start of a program, so that the program holds the folders as
// long as it keeps them open, also once this application has ended. The
// caller closes them as soon as the program has started; until then every
// program started would inherit them.
QList<int> HandOverHolds(const QStringList &folders);

} // namespace Ruvo
