#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

// A mount for the life of the object: mount run with the arguments given,
// the last of them the folder mounted on ("-t tmpfs -o size=1m tmpfs FOLDER",
// "--bind FROM FOLDER"), taken away (lazily) when the object goes, wherever
// the folder has been moved meanwhile; a detach that fails fails the test.
// Only root mounts; Mounted() says whether it could be done here.
class ScopedMount
{
public:
    explicit ScopedMount(const QStringList &arguments)
    {
        if (::geteuid() == 0 && QProcess::execute(QStringLiteral("mount"), arguments) == 0)
            mMounted = ::open(QFile::encodeName(arguments.last()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    ~ScopedMount()
    {
        if (mMounted >= 0) {
            // Lazily: a mount still in use (a process the test started, a
            // removal) goes from the tree now, and once unused from memory.
            if (::umount2(("/proc/self/fd/" + QByteArray::number(mMounted)).constData(), MNT_DETACH) != 0)
                ADD_FAILURE() << "could not detach what was mounted: " << std::strerror(errno);
            ::close(mMounted);
        }
    }
    ScopedMount(const ScopedMount &) = delete;
    ScopedMount &operator=(const ScopedMount &) = delete;

    bool Mounted() const { return mMounted >= 0; }

private:
    int mMounted = -1; // the top of what is mounted
};
