#pragma once

#include <QString>

// What the update engine needs of the file system. Paths are native paths;
// none of these functions follows a symbolic link into what it points to.
namespace Ruvo {

// Whether name is one plain file name: not empty, not "." or "..", and
// without "/", "\" or NUL.
bool IsPlainFileName(const QString &name);

// Deletes a file, a link or a folder with everything in it. A missing or
// unwriteable item stays, and so does an unwriteable folder inside the
// tree; the walk goes on and nothing is reported.
void DeleteRecursive(const QString &path);

// A new, empty, private (0700) folder in the system's temporary folder.
// Raises RuvoException when none can be made.
QString GetTemporaryFolder();

// A new, empty, private (0600) file in the system's temporary folder, made
// exclusively. Raises RuvoException when none can be made.
QString GetTemporaryFile();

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

// Whether the link at path, followed from where it lies, stays inside
// folder (an ancestor of path): an absolute target, or one that climbs
// above folder, directly or through further links below folder, does not.
// A part of the target that does not exist is taken as it is written.
bool LinkStaysInside(const QString &folder, const QString &link);
// The first link below folder (as a path relative to it) that does not stay
// inside folder; empty when there is none. Links are never followed.
QString LinkLeaving(const QString &folder);

// The running application's executable file.
QString ExecutableFile();
// The installed application: the folder above the nearest ancestor named
// "Contents" (letter case ignored) when there is one, else the executable's
// own folder.
QString TrueExecutableFile();
// Tests: stand-in for the running executable's path (empty: the real one).
void SetExecutableFileForTests(const QString &path);

} // namespace Ruvo
