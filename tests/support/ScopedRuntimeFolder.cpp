/*
 * Leaves XDG_RUNTIME_DIR alone when it already names a folder this user owns; otherwise makes a
 * temporary folder and points the variable at it, and Restore later puts the earlier value back
 * while the folder itself lives on.
 */
#include "tests/support/ScopedRuntimeFolder.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whether XDG_RUNTIME_DIR names a folder of this user's.
bool HasOwnRuntimeFolder()
{
    const QByteArray folder = qgetenv("XDG_RUNTIME_DIR");
    struct stat info;
    return !folder.isEmpty() && ::stat(folder.constData(), &info) == 0 && S_ISDIR(info.st_mode)
        && info.st_uid == ::geteuid();
}

} // namespace

ScopedRuntimeFolder::ScopedRuntimeFolder()
    : mSaved(qgetenv("XDG_RUNTIME_DIR"))
{
    if (HasOwnRuntimeFolder())
        return;
    mFolder.emplace();
    if (mFolder->isValid())
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(mFolder->path()));
}

void ScopedRuntimeFolder::Restore()
{
    // Restore undoes only what the constructor changed, and at most once, so repeated calls are
    // harmless.
    if (!mFolder || mRestored)
        return;
    mRestored = true;
    // A null saved value means the variable was not set, so it is removed rather than set to
    // empty.
    if (mSaved.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", mSaved);
}
