#include "tests/support/ScopedMount.h"
#include "tests/update/engine/EngineTestSupport.h"
#include "update/engine/files/FileUtilities.h"
#include "update/engine/files/Removals.h"
#include "update/engine/files/WorkingFolders.h"
#include "update/engine/RuvoException.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A working folder is the user's own: its name replaced between its making
// and its opening (a sweep of another instance may remove a fresh folder
// then, and anyone may make something in its place) by another user's
// folder, open or closed, by an open folder, a link to a private folder or
// a file of the user's own, or by a private folder of the user's that has a
// file system mounted on it, or another folder bound onto it (root only:
// mounting), is left as it is, and another folder is made; replaced at
// every try, none is given, and the next call makes one again. As root the
// test runs again as another user, root's folders then being another
// user's.
TEST(WorkingFolders, AWorkingFolderWhoseNameIsReplacedIsNeverTaken)
{
    // Another user's folders, where the test may move them into a working
    // folder's place: as root, made here; as another user, made by root.
    std::optional<ScopedTemporaryFolder> own;
    std::optional<ScopedMount> mounted;
    const auto someoneElses = [](const char *name) {
        struct stat info;
        return ::lstat(QFile::encodeName(QDir(QDir::tempPath()).filePath(name)).constData(), &info) == 0 && S_ISDIR(info.st_mode)
               && info.st_uid != ::geteuid();
    };
    if (::geteuid() == 0) {
        QTemporaryDir forAnother;
        ASSERT_TRUE(MakeRawFolder(QFile::encodeName(forAnother.filePath("theirs-open")), 0777)
                    && MakeRawFolder(QFile::encodeName(forAnother.filePath("theirs-closed")), 0700));
        ASSERT_EQ(::chown(QFile::encodeName(forAnother.path()).constData(), 65534, 65534), 0);
        const std::optional<int> asAnother = RunThisTestAsAnotherUser(
            "WorkingFolders.AWorkingFolderWhoseNameIsReplacedIsNeverTaken", 60000, {{"TMPDIR", forAnother.path()}});
        if (asAnother)
            EXPECT_EQ(*asAnother, 0) << "as another user";
        else
            RecordProperty("asAnotherUser", "cannot run as another user here");
        own.emplace();
        const QDir made(QDir::tempPath());
        for (const auto &[name, mode] : {std::pair{"theirs-open", 0777}, std::pair{"theirs-closed", 0700}}) {
            const QByteArray path = QFile::encodeName(made.filePath(name));
            ASSERT_TRUE(MakeRawFolder(path, mode) && ::chown(path.constData(), 65534, 65534) == 0);
        }
    } else if (!someoneElses("theirs-open")) {
        own.emplace();
    }
    const QDir temp(QDir::tempPath());
    const QByteArray mine = QFile::encodeName(temp.filePath("mine"));
    ASSERT_TRUE(MakeRawFolder(mine, 0700) && MakeRawFile(mine + "/planted"));
    // A private folder of the user's at path, with what the arguments of
    // mount name mounted on it, holding a file planted there.
    const auto mountOn = [&](const QByteArray &path, const QStringList &arguments) {
        if (!MakeRawFolder(path, 0700))
            return false;
        mounted.emplace(arguments + QStringList{QFile::decodeName(path)});
        return mounted->Mounted() && (QFile::exists(QFile::decodeName(path + "/planted")) || MakeRawFile(path + "/planted"));
    };
    const bool mounts = ::geteuid() == 0 && [&] {
        const QTemporaryDir tried;
        return ScopedMount({"-t", "tmpfs", "-o", "size=1m", "tmpfs", tried.path()}).Mounted();
    }();
    const struct
    {
        const char *name;
        const char *theirs; // the other user's folder that takes the name
        std::function<bool(const QByteArray &)> replace;
        bool mounts = false; // mounts something (root only)
    } cases[] = {
        {"another user's open folder", "theirs-open", {}},
        {"another user's closed folder", "theirs-closed", {}},
        {"an open folder of the user's", nullptr, [](const QByteArray &path) { return MakeRawFolder(path, 0777); }},
        {"a folder of the user's open to the group", nullptr, [](const QByteArray &path) { return MakeRawFolder(path, 0770); }},
        {"a link to a private folder of the user's", nullptr, [&](const QByteArray &path) { return MakeRawLink(path, mine); }},
        {"a file of the user's", nullptr, [](const QByteArray &path) { return MakeRawFile(path, 0700); }},
        {"a private folder of the user's with a file system mounted on it", nullptr,
         [&](const QByteArray &path) { return mountOn(path, {"-t", "tmpfs", "-o", "size=1m,mode=0700", "tmpfs"}); }, true},
        {"a private folder of the user's with one of the same file system bound onto it", nullptr,
         [&](const QByteArray &path) { return mountOn(path, {"--bind", QFile::decodeName(mine)}); }, true},
    };
    QStringList made;
    for (const auto &c : cases) {
        if (c.theirs && !someoneElses(c.theirs)) {
            RecordProperty(c.name, "no other user's folder here");
            continue;
        }
        if (c.mounts && !mounts) {
            RecordProperty(c.name, "nothing can be mounted here");
            continue;
        }
        const auto replace = [&](const QByteArray &path) {
            return c.theirs ? ::rename(QFile::encodeName(temp.filePath(c.theirs)).constData(), path.constData()) == 0
                            : c.replace(path);
        };
        int calls = 0;
        QByteArray replaced;
        struct stat replacement{};
        bool replacedWell = false;
        Ruvo::SetFolderMadeHookForTests([&](const QByteArray &path) {
            if (calls++ > 0)
                return;
            replaced = path;
            replacedWell = ::rmdir(path.constData()) == 0 && replace(path)
                           && ::lstat(path.constData(), &replacement) == 0;
        });
        QString folder;
        EXPECT_NO_THROW(folder = Ruvo::GetTemporaryFolder()) << c.name;
        Ruvo::SetFolderMadeHookForTests(nullptr);
        ASSERT_TRUE(replacedWell) << c.name;
        EXPECT_EQ(calls, 2) << c.name;
        EXPECT_NE(QFile::encodeName(folder).toStdString(), replaced.toStdString()) << c.name;
        struct stat info;
        if (!folder.isEmpty()) {
            ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &info), 0) << c.name;
            EXPECT_TRUE(S_ISDIR(info.st_mode)) << c.name;
            EXPECT_EQ(info.st_uid, ::geteuid()) << c.name;
            EXPECT_EQ(info.st_mode & 07777, 0700u) << c.name;
            made.append(folder);
        }
        // What took the name is left as it was.
        ASSERT_EQ(::lstat(replaced.constData(), &info), 0) << c.name;
        EXPECT_EQ(info.st_ino, replacement.st_ino) << c.name;
        EXPECT_EQ(info.st_mode, replacement.st_mode) << c.name;
    }
    // The folders given are held: a sweep leaves them.
    Ruvo::RemoveStaleWorkingFilesLater();
    Ruvo::FinishPendingDeletions();
    for (const QString &folder : std::as_const(made)) {
        EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
        Ruvo::DeleteRecursive(folder);
    }

    // Replaced at every try: tried again, and again, then given up.
    int calls = 0;
    Ruvo::SetFolderMadeHookForTests([&](const QByteArray &path) {
        ++calls;
        ::rmdir(path.constData());
        MakeRawFolder(path, 0777);
    });
    EXPECT_THROW(Ruvo::GetTemporaryFolder(), RuvoException);
    Ruvo::SetFolderMadeHookForTests(nullptr);
    EXPECT_GT(calls, 2);
    EXPECT_LE(calls, 100);
    const QString again = Ruvo::GetTemporaryFolder();
    EXPECT_EQ(QFileInfo(again).permissions() & 0x0777, QFileDevice::Permissions(0x0700));
    Ruvo::DeleteRecursive(again);
}

// Whatever the umask, a working folder is private (0700), and none is left
// that was refused: under a umask that takes its owner's writing and
// searching the folder is made all the same; under one that takes his
// reading as well he cannot open it (root can), and then none is made and
// nothing is left. As root the test runs again as another user.
TEST(WorkingFolders, TheUmaskLeavesAWorkingFolderPrivateAndNoFolderBehind)
{
    if (::geteuid() == 0) {
        const std::optional<int> asAnother =
            RunThisTestAsAnotherUser("WorkingFolders.TheUmaskLeavesAWorkingFolderPrivateAndNoFolderBehind");
        if (asAnother)
            EXPECT_EQ(*asAnother, 0) << "as another user";
        else
            RecordProperty("asAnotherUser", "cannot run as another user here");
    }
    for (const mode_t umask : {mode_t(0277), mode_t(0477), mode_t(0777)}) {
        const ScopedTemporaryFolder temp;
        const mode_t saved = ::umask(umask);
        QString folder;
        try {
            folder = Ruvo::GetTemporaryFolder();
        } catch (const RuvoException &) {
        }
        ::umask(saved);
        const QStringList left = QDir(temp.Path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        if (umask == 0277) {
            EXPECT_FALSE(folder.isEmpty());
        }
        if (folder.isEmpty()) {
            EXPECT_EQ(left, QStringList()) << umask;
            continue;
        }
        EXPECT_EQ(left, QStringList{QFileInfo(folder).fileName()}) << umask;
        struct stat info;
        ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0700u) << umask;
        Ruvo::DeleteRecursive(folder);
    }
}

// A working folder is held from the moment it is made until it is removed:
// start-up sweeps meanwhile (here on the removals' worker, while this
// thread makes folders) leave every folder made and remove the working
// folders nothing holds, an ended run's. A folder removed is no longer
// held: no descriptor stays open for it.
TEST(WorkingFolders, WorkingFoldersAreHeldFromTheirMakingUntilTheirRemoval)
{
    const ScopedTemporaryFolder temp;
    const QDir folder(temp.Path());
    // The worker's own descriptors are there before counting.
    Ruvo::RemoveStaleWorkingFilesLater();
    Ruvo::FinishPendingDeletions();
    const int descriptors = QDir("/proc/self/fd").count();
    ASSERT_TRUE(folder.mkpath("ruvo-3nded1/decompressed/Kelvora"));
    QStringList made;
    for (int i = 0; i < 200; ++i) {
        Ruvo::RemoveStaleWorkingFilesLater();
        made.append(Ruvo::GetTemporaryFolder());
    }
    Ruvo::FinishPendingDeletions();
    EXPECT_FALSE(QFileInfo::exists(folder.filePath("ruvo-3nded1")));
    qsizetype kept = 0;
    for (const QString &path : std::as_const(made))
        kept += QFileInfo(path).isDir() ? 1 : 0;
    EXPECT_EQ(kept, made.size());
    for (const QString &path : std::as_const(made))
        Ruvo::DeleteRecursive(path);
    EXPECT_EQ(QDir("/proc/self/fd").count(), descriptors);
}

} // namespace
