#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

// How the update engine removes files and folder trees: on the calling
// thread or on a worker, always from open folders and never through a
// link, and, at start-up, what removals of an earlier run left. Paths are
// native paths; names are the bytes the file system holds.
namespace Ruvo {

// Removes a file, a link or a folder with everything in it, on this thread.
// A missing or unwriteable item stays, and so does an unwriteable folder
// inside the tree; the walk goes on and nothing is reported. The removal
// stays on the mount of the item's folder: a folder mounted (or bound)
// inside is not entered, and stays with what it holds. Trees of any depth
// go, in time that grows with their size alone.
void RemoveItemNow(const QString &path);

// Deletes as RemoveItemNow does, on a worker thread: returns at once. The
// item leaves its place first (it is moved into a new private folder
// ".ruvo-removing-XXXXXX" beside it, removed with it), so that nothing meets
// it half deleted under its own name. The worker removes it from the folder
// that held it, opened now, so that a removal that moves that folder aside
// meanwhile (the whole working folder, after the unpack folder inside it)
// undoes nothing; removals run one at a time, in the order they were asked
// for. Removals still under way when the application quits are waited for;
// one cut short all the same leaves only that folder, which
// RemoveStaleWorkingFilesLater removes at the next start. openFolders, for a
// tree this application made (an update's working files): folders closed to
// their owner are opened, so that all of it goes.
void DeleteRecursiveLater(const QString &path, bool openFolders = false);
// Removes, on the removals' worker, what earlier runs left in the system's
// temporary folder: the current user's ".ruvo-removing-XXXXXX" folders
// (removals cut short) and the user's "ruvo-XXXXXX" working folders that no
// running application holds (see WorkingFolders.h: those of an application
// that crashed or was killed), with everything in them, closed folders
// included (those folders themselves as well); XXXXXX stands for six
// letters or digits, as mkdtemp makes them, and no other name is looked
// at. Only real folders the user owns on the temporary folder's mount are
// entered (and opened to him), and never through a link; a folder that
// another running application holds, or that its replacement script has
// taken over, stays whole, as closed as it was. Waited for as removals are.
void RemoveStaleWorkingFilesLater();
// Waits until every removal handed to a worker has ended.
void FinishPendingDeletions();
// Tests: called with the name of each item a deletion removes, in the
// folder that holds it (nullptr: none).
void SetDeletionHookForTests(std::function<void(const QByteArray &name)> hook);

} // namespace Ruvo
