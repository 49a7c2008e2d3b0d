#pragma once

#include <QByteArray>
#include <QTemporaryDir>

#include <optional>

// Without a runtime folder of the user's (XDG_RUNTIME_DIR), the application
// object makes "runtime-<user>" in the temporary folder, and it stays there.
// A test program or a benchmark makes one of these before its application
// object: the object is given a runtime folder of its own, which goes when
// this does. Once the object is made, Restore() gives the environment back,
// so that the programs the tests start, perhaps as another user, are not
// given it; a benchmark's programs, its own user's, share it.
class ScopedRuntimeFolder
{
public:
    ScopedRuntimeFolder();
    void Restore();

private:
    std::optional<QTemporaryDir> mFolder;
    QByteArray mSaved;
    bool mRestored = false;
};
