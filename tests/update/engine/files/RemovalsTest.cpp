#include "tests/support/ScopedMount.h"
#include "tests/update/engine/EngineTestSupport.h"
#include "update/engine/files/FileUtilities.h"
#include "update/engine/files/Removals.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <climits>
#include <fcntl.h>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A large tree leaves its place at once and is deleted on a worker; what
// may not be written stays where it is.
TEST(Removals, DeletionHandedToAWorkerMovesTheItemAwayAtOnce)
{
    QTemporaryDir dir;
    const QString tree = dir.filePath("tree");
    for (int i = 0; i < 500; ++i)
        WriteFile(tree + QStringLiteral("/sub%1/file%2").arg(i % 7).arg(i), "x");
    std::atomic_int onThisThread{0}, removed{0};
    Ruvo::SetDeletionHookForTests([&](const QByteArray &) {
        ++removed;
        if (QThread::currentThread() == qApp->thread())
            ++onThisThread;
    });
    Ruvo::DeleteRecursiveLater(tree);
    EXPECT_FALSE(QFileInfo::exists(tree));
    Ruvo::FinishPendingDeletions();
    Ruvo::SetDeletionHookForTests(nullptr);
    EXPECT_EQ(onThisThread, 0);
    EXPECT_GE(removed, 500);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());

    WriteFile(dir.filePath("readonly"), "x");
    if (!SetUnwriteable(dir.filePath("readonly"), true))
        GTEST_SKIP() << "this file system cannot make a file unwriteable here";
    Ruvo::DeleteRecursiveLater(dir.filePath("readonly"));
    Ruvo::FinishPendingDeletions();
    EXPECT_TRUE(QFile::exists(dir.filePath("readonly")));
    ASSERT_TRUE(SetUnwriteable(dir.filePath("readonly"), false));
    Ruvo::DeleteRecursiveLater(dir.filePath("missing"));
    Ruvo::DeleteRecursiveLater("");
    Ruvo::FinishPendingDeletions();
}

// However deep a tree is, it goes whole: also once it has moved into its
// removal folder, where its paths grow longer than the system takes, and
// with few descriptors to spare; a chain of 20,000 folders as much as one
// as deep as unzip could make it.
TEST(Removals, TreesOfAnyDepthGoWhole)
{
    QTemporaryDir dir;
    const QByteArray top = QFile::encodeName(dir.filePath("deep"));
    // Folders one in the other, each with a file, made from open folders;
    // 0 levels: the deepest path a little shorter than the longest the
    // system takes (PATH_MAX), as unzip could make it.
    const auto makeDeepTree = [&](qsizetype levels) {
        if (!MakeRawFolder(top))
            return false;
        int folder = ::open(top.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (qsizetype level = 0; (levels > 0 ? level < levels : top.size() + 2 * level + 2 < PATH_MAX - 8) && folder >= 0;
             ++level) {
            const int file = ::openat(folder, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (file >= 0)
                ::close(file);
            const int inner = ::mkdirat(folder, "d", 0755) == 0 ? ::openat(folder, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
            ::close(folder);
            folder = inner;
        }
        return folder >= 0 && ::close(folder) == 0;
    };
    // What a failed run leaves, whatever its depth.
    const auto clean = qScopeGuard([&] { QProcess::execute("rm", {"-rf", dir.path()}); });
    rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit few = saved;
    few.rlim_cur = QDir("/proc/self/fd").count() + 32;
    for (const qsizetype levels : {qsizetype(0), qsizetype(20000)}) {
        for (const bool later : {false, true}) {
            ASSERT_TRUE(makeDeepTree(levels)) << levels << later;
            ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
            if (later)
                Ruvo::DeleteRecursiveLater(QFile::decodeName(top));
            else
                Ruvo::DeleteRecursive(QFile::decodeName(top));
            Ruvo::FinishPendingDeletions();
            ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList())
                << levels << later;
        }
    }
}

// Removals stay on the file system of what they remove: a tmpfs mounted in
// the tree (closed, which a removal of working files would otherwise open),
// and a folder of another place bound into it from the same file system,
// are not entered, and keep what they hold, as the folders above them do;
// the rest of the tree goes. Root only (mounting).
TEST(Removals, RemovalsStayOnTheFileSystemOfWhatTheyRemove)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root mounts";
    for (const bool later : {false, true}) {
        SCOPED_TRACE(later ? "on the worker" : "on this thread");
        QTemporaryDir dir;
        const QDir top(dir.path());
        WriteFile(dir.filePath("outside/o1"), "o");
        WriteFile(dir.filePath("outside/sub/o2"), "o");
        WriteFile(dir.filePath("tree/a/f"), "a");
        WriteFile(dir.filePath("tree/z/f"), "z");
        ASSERT_TRUE(top.mkpath("tree/a/bound") && top.mkpath("tree/small"));
        const ScopedMount tmpfs({"-t", "tmpfs", "-o", "size=1m,mode=0500", "tmpfs", dir.filePath("tree/small")});
        if (!tmpfs.Mounted())
            GTEST_SKIP() << "no tmpfs can be mounted here";
        const ScopedMount bound({"--bind", dir.filePath("outside"), dir.filePath("tree/a/bound")});
        ASSERT_TRUE(bound.Mounted());
        WriteFile(dir.filePath("tree/small/t"), "t");
        WriteFile(dir.filePath("tree/small/sub/u"), "u");
        ASSERT_TRUE(QFile::setPermissions(dir.filePath("tree/small"), QFileDevice::ReadOwner | QFileDevice::ExeOwner));

        if (later)
            Ruvo::DeleteRecursiveLater(dir.filePath("tree"), true);
        else
            Ruvo::DeleteRecursive(dir.filePath("tree"));
        Ruvo::FinishPendingDeletions();
        // What stays, wherever the removal moved the tree (into its removal
        // folder); the tmpfs as closed as it was.
        QStringList left;
        QString small;
        QDirIterator items(dir.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                           QDirIterator::Subdirectories);
        while (items.hasNext()) {
            const QString item = items.next();
            if (item.endsWith("tree/small"))
                small = item;
            left.append(top.relativeFilePath(item).remove(QRegularExpression("^\\.ruvo-removing-[A-Za-z0-9]{6}/?")));
        }
        left.removeAll(QString());
        left.sort();
        EXPECT_EQ(left.join(' ').toStdString(),
                  "outside outside/o1 outside/sub outside/sub/o2 tree tree/a tree/a/bound tree/a/bound/o1 tree/a/bound/sub "
                  "tree/a/bound/sub/o2 tree/small tree/small/sub tree/small/sub/u tree/small/t");
        struct stat closed;
        ASSERT_EQ(::stat(QFile::encodeName(small).constData(), &closed), 0);
        EXPECT_EQ(closed.st_mode & 07777, 0500u);
    }
}


// The start-up sweep takes a stale working or removal folder of the user's
// own also when it is closed to him at its top (mode 000), as it does one
// closed inside. What stays is left as closed as it was: a working folder
// this application holds, a closed folder a link named as a working folder
// leads to, another user's closed working folder, and a closed file system
// mounted on a working folder of the user's (root only: mounting). As root
// the test runs again as another user (permissions do not hold root back),
// root's folders then being another user's.
TEST(Removals, StaleFoldersClosedAtTheirTopGoWhenTheyAreTheUsersOwn)
{
    std::optional<QTemporaryDir> forAnother;
    std::optional<ScopedTemporaryFolder> own;
    std::optional<ScopedMount> mounted;
    // Made by root in folder for user, the one the sweep runs as: another
    // user's closed working folder, and a closed file system mounted on a
    // working folder of user's (where mounting is permitted).
    const auto makeOthers = [&](const QDir &folder, uid_t user, uid_t another) {
        const QByteArray theirs = QFile::encodeName(folder.filePath("ruvo-0ther1"));
        const QByteArray mount = QFile::encodeName(folder.filePath("ruvo-m0unt1"));
        if (!MakeRawFolder(theirs) || !MakeRawFile(theirs + "/f") || ::chown((theirs + "/f").constData(), another, another) != 0
            || ::chown(theirs.constData(), another, another) != 0 || ::chmod(theirs.constData(), 0) != 0
            || !MakeRawFolder(mount, 0700))
            return false;
        mounted.emplace(QStringList{"-t", "tmpfs", "-o", QStringLiteral("size=1m,mode=0,uid=%1,gid=%1").arg(user), "tmpfs",
                                    QFile::decodeName(mount)});
        return mounted->Mounted() ? MakeRawFile(mount + "/f") : ::rmdir(mount.constData()) == 0;
    };
    if (::geteuid() == 0) {
        forAnother.emplace();
        ASSERT_TRUE(makeOthers(QDir(forAnother->path()), 65534, 0));
        ASSERT_EQ(::chown(QFile::encodeName(forAnother->path()).constData(), 65534, 65534), 0);
        const std::optional<int> asAnother = RunThisTestAsAnotherUser(
            "Removals.StaleFoldersClosedAtTheirTopGoWhenTheyAreTheUsersOwn", 60000, {{"TMPDIR", forAnother->path()}});
        if (asAnother)
            EXPECT_EQ(*asAnother, 0) << "as another user";
        else
            RecordProperty("asAnotherUser", "cannot run as another user here");
        mounted.reset();
        own.emplace();
        ASSERT_TRUE(makeOthers(QDir(QDir::tempPath()), 0, 65534));
    } else if (!QFileInfo::exists(QDir(QDir::tempPath()).filePath("ruvo-0ther1"))) {
        own.emplace();
    }
    const QDir temp(QDir::tempPath());
    const auto at = [&](const char *name) { return QFile::encodeName(temp.filePath(name)); };
    ASSERT_TRUE(MakeRawFolder(at("ruvo-c1osed")) && MakeRawFile(at("ruvo-c1osed/f")) && MakeRawFolder(at("ruvo-c1osed/inner"))
                && MakeRawFile(at("ruvo-c1osed/inner/f")));
    ASSERT_TRUE(MakeRawFolder(at(".ruvo-removing-c1osed")) && MakeRawFile(at(".ruvo-removing-c1osed/f")));
    ASSERT_TRUE(MakeRawFolder(at("closed")) && MakeRawFile(at("closed/f")) && MakeRawLink(at("ruvo-l1nk01"), at("closed")));
    const QByteArray held = QFile::encodeName(Ruvo::GetTemporaryFolder());
    ASSERT_TRUE(MakeRawFile(held + "/f"));
    for (const QByteArray &path : {at("ruvo-c1osed/inner"), at("ruvo-c1osed"), at(".ruvo-removing-c1osed"), at("closed"), held})
        ASSERT_EQ(::chmod(path.constData(), 0), 0) << path.constData();
    QList<QByteArray> stay{at("closed"), held};
    for (const char *name : {"ruvo-0ther1", "ruvo-m0unt1"}) {
        if (QFileInfo::exists(temp.filePath(name)))
            stay.append(at(name));
    }

    Ruvo::RemoveStaleWorkingFilesLater();
    Ruvo::FinishPendingDeletions();
    EXPECT_FALSE(QFileInfo::exists(temp.filePath("ruvo-c1osed")));
    EXPECT_FALSE(QFileInfo::exists(temp.filePath(".ruvo-removing-c1osed")));
    EXPECT_TRUE(QFileInfo(temp.filePath("ruvo-l1nk01")).isSymLink());
    for (const QByteArray &path : std::as_const(stay)) {
        struct stat info;
        ASSERT_EQ(::lstat(path.constData(), &info), 0) << path.constData();
        EXPECT_EQ(info.st_mode & 07777, 0u) << path.constData();
    }
    for (const QByteArray &path : {at("closed"), held})
        EXPECT_TRUE(::chmod(path.constData(), 0700) == 0 && QFileInfo::exists(QFile::decodeName(path + "/f"))) << path.constData();
    Ruvo::DeleteRecursive(QFile::decodeName(held));
}

} // namespace
