#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

// A mount for the life of the object: mount run with the arguments given,
// the last of them the folder mounted on ("-t tmpfs -o size=1m tmpfs FOLDER",
// "--bind FROM FOLDER"), taken away (lazily) when the object goes, wherever
// the folder has been moved meanwhile. Only root mounts; Mounted() says
// whether it could be done here.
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
            ::umount2(("/proc/self/fd/" + QByteArray::number(mMounted)).constData(), MNT_DETACH);
            ::close(mMounted);
        }
    }
    ScopedMount(const ScopedMount &) = delete;
    ScopedMount &operator=(const ScopedMount &) = delete;

    bool Mounted() const { return mMounted >= 0; }

private:
    int mMounted = -1; // the top of what is mounted
};
