#pragma once

#include <QString>

#include <functional>

// What the update engine needs of the file system: the deletion, the
// working folder, the digest, the test of what may be written and the
// installed application's place, and the free space of a folder. Paths are
// native paths; none of these functions follows a symbolic link into what
// it points to. The tree walk they use is TreeWalk.h, the working folders
// WorkingFolders.h, the removals Removals.h.
namespace Ruvo {

// Deletes a file, a link or a folder with everything in it, on this thread:
// RemoveItemNow (Removals.h), which says what stays.
void DeleteRecursive(const QString &path);

// A new, empty, private (0700) working folder "ruvo-XXXXXX" of this user's
// in the system's temporary folder, held while this application lives or
// until it is removed (MakeWorkingFolder), so that no start-up meanwhile
// removes it. Raises RuvoException when none can be made.
QString GetTemporaryFolder();

// The free bytes of the file system that holds folder (or would hold it:
// the nearest folder above it that exists counts), read on that folder
// itself; -1 when unknown.
qint64 FreeSpaceOf(const QString &folder);
// Tests: stand-in for FreeSpaceOf (nullptr: the file system's).
void SetFreeSpaceForTests(std::function<qint64(const QString &folder)> freeSpace);
// The MD5 digest of the file's bytes as 32 lower-case hexadecimal digits, or
// the empty text when the file is missing, unreadable or fails to read.
QString HashOfFile(const QString &path);

// Whether the file or folder, and everything below a folder, may be written.
// A link counts as its own entry (its folder decides whether it can be
// replaced) and is never followed.
bool IsWriteableRecursive(const QString &path);

// The running application's executable file.
QString ExecutableFile();
// The installed application: the folder above the nearest ancestor named
// "Contents" (letter case ignored) when there is one, else the executable's
// own folder.
QString TrueExecutableFile();
// Tests: stand-in for the running executable's path (empty: the real one).
void SetExecutableFileForTests(const QString &path);

} // namespace Ruvo
