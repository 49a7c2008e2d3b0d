#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include <optional>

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

int main(int argc, char **argv)
{
    // Widgets need a platform; tests never open a real window.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Without a runtime folder of the user's, the application object makes
    // "runtime-<user>" in the temporary folder, and it stays there: a test
    // program gives it one of its own, which goes when the program ends.
    // The programs the tests start, perhaps as another user, are not
    // given it.
    std::optional<QTemporaryDir> runtime;
    const bool ownRuntime = HasOwnRuntimeFolder();
    const QByteArray runtimeSaved = qgetenv("XDG_RUNTIME_DIR");
    if (!ownRuntime) {
        runtime.emplace();
        if (runtime->isValid())
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime->path()));
    }
    int result = 0;
    {
        QApplication app(argc, argv);
        if (!ownRuntime) {
            if (runtimeSaved.isNull())
                qunsetenv("XDG_RUNTIME_DIR");
            else
                qputenv("XDG_RUNTIME_DIR", runtimeSaved);
        }
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
