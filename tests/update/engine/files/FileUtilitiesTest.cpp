#include "tests/support/ScopedMount.h"
#include "tests/update/engine/EngineTestSupport.h"
#include "update/engine/files/FileUtilities.h"
#include "update/engine/files/WorkingFolders.h"
#include "update/engine/feed/PreferencesFile.h"
#include "update/engine/files/Removals.h"
#include "update/engine/RuvoException.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include <climits>
#include <optional>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST(FileUtilities, HashOfFileReadsInBlocksAndNeverFakesADigest)
{
    QTemporaryDir dir;
    for (const qsizetype size : {qsizetype(0), qsizetype(1000000), qsizetype(1000001), qsizetype(2500000)}) {
        QByteArray bytes(size, '\0');
        for (qsizetype i = 0; i < size; ++i)
            bytes[i] = char(i * 7 + i / 1000);
        const QString path = dir.filePath(QString::number(size));
        write(path, bytes);
        EXPECT_EQ(Ruvo::HashOfFile(path), QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()))
            << size;
    }
    EXPECT_EQ(Ruvo::HashOfFile(dir.filePath("0")), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Ruvo::HashOfFile(""), "");
    EXPECT_EQ(Ruvo::HashOfFile(dir.filePath("missing")), "");
    EXPECT_EQ(Ruvo::HashOfFile(dir.path()), "");
}

TEST(FileUtilities, DeleteRecursiveNeverFollowsLinksAndSkipsWhatCannotBeWritten)
{
    QTemporaryDir dir;
    const QString outside = dir.filePath("outside");
    write(outside + "/keep.txt", "keep");
    const QString tree = dir.filePath("tree");
    write(tree + "/a.txt", "a");
    write(tree + "/sub/b.txt", "b");
    write(tree + "/locked/c.txt", "c");
    ASSERT_TRUE(QFile::link(outside, tree + "/link-to-outside"));
    ASSERT_TRUE(QFile::link(outside + "/keep.txt", tree + "/sub/file-link"));
    if (!SetUnwriteable(tree + "/locked", true))
        GTEST_SKIP() << "this file system cannot make a file unwriteable here";

    Ruvo::DeleteRecursive(tree);
    EXPECT_TRUE(QFile::exists(outside + "/keep.txt"));
    EXPECT_TRUE(QFile::exists(tree + "/locked/c.txt"));
    EXPECT_FALSE(QFile::exists(tree + "/a.txt"));
    EXPECT_FALSE(QFileInfo(tree + "/link-to-outside").isSymLink());
    EXPECT_FALSE(QFileInfo::exists(tree + "/sub"));
    EXPECT_TRUE(QFileInfo::exists(tree)); // still holds the locked folder

    ASSERT_TRUE(SetUnwriteable(tree + "/locked", false));
    Ruvo::DeleteRecursive(tree);
    EXPECT_FALSE(QFileInfo::exists(tree));
    Ruvo::DeleteRecursive(dir.filePath("missing"));
    Ruvo::DeleteRecursive("");
    write(dir.filePath("single"), "x");
    Ruvo::DeleteRecursive(dir.filePath("single"));
    EXPECT_FALSE(QFile::exists(dir.filePath("single")));
    // A file that may not be written is left alone when it is the item
    // itself (inside a folder being deleted it goes like any entry).
    write(dir.filePath("readonly"), "x");
    ASSERT_TRUE(SetUnwriteable(dir.filePath("readonly"), true));
    Ruvo::DeleteRecursive(dir.filePath("readonly"));
    EXPECT_TRUE(QFile::exists(dir.filePath("readonly")));
    ASSERT_TRUE(SetUnwriteable(dir.filePath("readonly"), false));
    Ruvo::DeleteRecursive(dir.filePath("readonly"));
    EXPECT_FALSE(QFile::exists(dir.filePath("readonly")));
}

// Names are bytes to the file system; those that are no UTF-8 text are
// walked and deleted like any other.
TEST(FileUtilities, TreesAreWalkedAndDeletedByTheBytesOfTheirNames)
{
    TestFolder dir;
    const QByteArray tree = QFile::encodeName(dir.filePath("tree"));
    ASSERT_TRUE(MakeRawFolder(tree));
    ASSERT_TRUE(MakeRawFile(tree + "/a.txt"));
    ASSERT_TRUE(MakeRawFolder(tree + "/\xfd", 0777));
    ASSERT_TRUE(MakeRawFile(tree + "/\xfd/open.txt", 0666));
    ASSERT_TRUE(MakeRawFolder(tree + "/\xfd/\xc3\x28"));
    ASSERT_TRUE(MakeRawFile(tree + "/\xfd/\xc3\x28/deep"));
    ASSERT_TRUE(MakeRawLink(tree + "/\xfd/esc", "../../../../../../etc/passwd"));
    ASSERT_TRUE(MakeRawLink(tree + "/\xfe", "/etc"));
    ASSERT_TRUE(MakeRawFile(tree + "/\x9bname"));

    EXPECT_TRUE(Ruvo::IsWriteableRecursive(QFile::decodeName(tree)));
    Ruvo::DeleteRecursive(QFile::decodeName(tree));
    EXPECT_FALSE(QFileInfo::exists(QFile::decodeName(tree)));
    EXPECT_TRUE(QFileInfo::exists("/etc/passwd"));
}

// A large tree leaves its place at once and is deleted on a worker; what
// may not be written stays where it is.
TEST(FileUtilities, DeletionHandedToAWorkerMovesTheItemAwayAtOnce)
{
    QTemporaryDir dir;
    const QString tree = dir.filePath("tree");
    for (int i = 0; i < 500; ++i)
        write(tree + QStringLiteral("/sub%1/file%2").arg(i % 7).arg(i), "x");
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

    write(dir.filePath("readonly"), "x");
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
TEST(FileUtilities, TreesOfAnyDepthGoWhole)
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
TEST(FileUtilities, RemovalsStayOnTheFileSystemOfWhatTheyRemove)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root mounts";
    for (const bool later : {false, true}) {
        SCOPED_TRACE(later ? "on the worker" : "on this thread");
        QTemporaryDir dir;
        const QDir top(dir.path());
        write(dir.filePath("outside/o1"), "o");
        write(dir.filePath("outside/sub/o2"), "o");
        write(dir.filePath("tree/a/f"), "a");
        write(dir.filePath("tree/z/f"), "z");
        ASSERT_TRUE(top.mkpath("tree/a/bound") && top.mkpath("tree/small"));
        const ScopedMount tmpfs({"-t", "tmpfs", "-o", "size=1m,mode=0500", "tmpfs", dir.filePath("tree/small")});
        if (!tmpfs.Mounted())
            GTEST_SKIP() << "no tmpfs can be mounted here";
        const ScopedMount bound({"--bind", dir.filePath("outside"), dir.filePath("tree/a/bound")});
        ASSERT_TRUE(bound.Mounted());
        write(dir.filePath("tree/small/t"), "t");
        write(dir.filePath("tree/small/sub/u"), "u");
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

TEST(FileUtilities, WriteableTestWalksTheTreeWithoutFollowingLinks)
{
    QTemporaryDir dir;
    const QString tree = dir.filePath("tree");
    QDir().mkpath(tree);
    EXPECT_TRUE(Ruvo::IsWriteableRecursive(tree));
    write(tree + "/one/two/three/file.txt", "x");
    const QString locked = dir.filePath("locked.txt");
    write(locked, "x");
    if (!SetUnwriteable(locked, true))
        GTEST_SKIP() << "this file system cannot make a file unwriteable here";
    // A link to something unwriteable (or to a parent, which would loop).
    ASSERT_TRUE(QFile::link(locked, tree + "/one/link"));
    ASSERT_TRUE(QFile::link(tree, tree + "/one/two/loop"));
    EXPECT_TRUE(Ruvo::IsWriteableRecursive(tree));
    EXPECT_FALSE(Ruvo::IsWriteableRecursive(locked));
    if (!SetUnwriteable(tree + "/one/two/three/file.txt", true))
        GTEST_SKIP() << "this file system cannot make a file unwriteable here";
    EXPECT_FALSE(Ruvo::IsWriteableRecursive(tree));
    ASSERT_TRUE(SetUnwriteable(tree + "/one/two/three/file.txt", false));
    ASSERT_TRUE(SetUnwriteable(locked, false));
    EXPECT_FALSE(Ruvo::IsWriteableRecursive(""));
    EXPECT_FALSE(Ruvo::IsWriteableRecursive(dir.filePath("missing")));
}

TEST(FileUtilities, TemporaryFoldersArePrivateAndNew)
{
    const QString first = Ruvo::GetTemporaryFolder();
    const QString second = Ruvo::GetTemporaryFolder();
    EXPECT_NE(first, second);
    for (const QString &folder : {first, second}) {
        const QFileInfo info(folder);
        EXPECT_TRUE(info.isDir());
        EXPECT_TRUE(QDir(folder).isEmpty());
        EXPECT_EQ(info.permissions() & 0x0777, QFileDevice::Permissions(0x0700));
        Ruvo::DeleteRecursive(folder);
    }
}

// A working folder is the user's own: its name replaced between its making
// and its opening (a sweep of another instance may remove a fresh folder
// then, and anyone may make something in its place) by another user's
// folder, open or closed, by an open folder, a link to a private folder or
// a file of the user's own, is left as it is, and another folder is made;
// replaced at every try, none is given, and the next call makes one again.
// As root the test runs again as another user, root's folders then being
// another user's.
TEST(FileUtilities, AWorkingFolderWhoseNameIsReplacedIsNeverTaken)
{
    // Another user's folders, where the test may move them into a working
    // folder's place: as root, made here; as another user, made by root.
    std::optional<ScopedTemporaryFolder> own;
    const auto someoneElses = [](const char *name) {
        struct stat info;
        return ::lstat(QFile::encodeName(QDir(QDir::tempPath()).filePath(name)).constData(), &info) == 0 && S_ISDIR(info.st_mode)
               && info.st_uid != ::geteuid();
    };
    if (::geteuid() == 0) {
        QTemporaryDir forAnother(QStringLiteral("/tmp/kelvora-XXXXXX"));
        ASSERT_TRUE(MakeRawFolder(QFile::encodeName(forAnother.filePath("theirs-open")), 0777)
                    && MakeRawFolder(QFile::encodeName(forAnother.filePath("theirs-closed")), 0700));
        ASSERT_EQ(::chown(QFile::encodeName(forAnother.path()).constData(), 65534, 65534), 0);
        const std::optional<int> asAnother = RunThisTestAsAnotherUser(
            "FileUtilities.AWorkingFolderWhoseNameIsReplacedIsNeverTaken", 60000, {{"TMPDIR", forAnother.path()}});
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
    ASSERT_TRUE(MakeRawFolder(mine, 0700));
    const struct
    {
        const char *name;
        const char *theirs; // the other user's folder that takes the name
        std::function<bool(const QByteArray &)> replace;
    } cases[] = {
        {"another user's open folder", "theirs-open", {}},
        {"another user's closed folder", "theirs-closed", {}},
        {"an open folder of the user's", nullptr, [](const QByteArray &path) { return MakeRawFolder(path, 0777); }},
        {"a folder of the user's open to the group", nullptr, [](const QByteArray &path) { return MakeRawFolder(path, 0770); }},
        {"a link to a private folder of the user's", nullptr, [&](const QByteArray &path) { return MakeRawLink(path, mine); }},
        {"a file of the user's", nullptr, [](const QByteArray &path) { return MakeRawFile(path, 0700); }},
    };
    QStringList made;
    for (const auto &c : cases) {
        if (c.theirs && !someoneElses(c.theirs)) {
            RecordProperty(c.name, "no other user's folder here");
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
        EXPECT_NE(QFile::encodeName(folder), replaced) << c.name;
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

// Free space is that of the file system that holds the folder, read on the
// folder itself, also where /proc is not mounted (some containers): for a
// folder on a small tmpfs, and for folders not made yet below it (unzip
// makes the one it unpacks into). Root, in a private mount namespace of a
// run of its own; skipped where none can be had.
TEST(FileUtilities, FreeSpaceIsReadOnTheFoldersOwnFileSystemAlsoWithoutProc)
{
    const QByteArray inside = qgetenv("KELVORA_TEST_WITHOUT_PROC");
    if (inside.isEmpty()) {
        if (::geteuid() != 0 || QProcess::execute("unshare", {"-m", "--propagation", "private", "true"}) != 0)
            GTEST_SKIP() << "no private mount namespace can be had here";
        QTemporaryDir dir;
        QProcess child;
        StartThisTestAgain(child, "FileUtilities.FreeSpaceIsReadOnTheFoldersOwnFileSystemAlsoWithoutProc",
                           {{"KELVORA_TEST_WITHOUT_PROC", dir.path()}}, {"unshare", "-m", "--propagation", "private"});
        ASSERT_TRUE(child.waitForFinished(60000));
        EXPECT_EQ(child.exitCode(), 0);
        EXPECT_TRUE(QFile::exists(dir.filePath("checked"))) << "the run without /proc did not get as far as its checks";
        return;
    }
    const QByteArray small = inside + "/small";
    ASSERT_TRUE(MakeRawFolder(small));
    ASSERT_EQ(::umount2("/proc", MNT_DETACH), 0) << std::strerror(errno);
    ASSERT_FALSE(QFile::exists("/proc/self/mountinfo"));
    ASSERT_EQ(::mount("tmpfs", small.constData(), "tmpfs", 0, "size=8m"), 0) << std::strerror(errno);
    write(QFile::decodeName(small + "/taken"), QByteArray(1024 * 1024, 't'));
    struct statvfs info;
    ASSERT_EQ(::statvfs(small.constData(), &info), 0);
    const qint64 available = qint64(info.f_bavail) * qint64(info.f_frsize);
    EXPECT_LT(available, 8 * 1024 * 1024);
    for (const char *below : {"", "/decompressed", "/decompressed/Kelvora/lib"})
        EXPECT_EQ(Ruvo::FreeSpaceOf(QFile::decodeName(small + below)), available) << below;
    write(QFile::decodeName(inside + "/checked"), "checked");
}

// A working folder is held from the moment it is made until it is removed:
// start-up sweeps meanwhile (here on the removals' worker, while this
// thread makes folders) leave every folder made and remove the working
// folders nothing holds, an ended run's. A folder removed is no longer
// held: no descriptor stays open for it.
TEST(FileUtilities, WorkingFoldersAreHeldFromTheirMakingUntilTheirRemoval)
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

TEST(FileUtilities, TheInstalledApplicationIsTheNearestContentsParentOrTheExecutablesFolder)
{
    QTemporaryDir dir;
    const struct
    {
        const char *executable;
        const char *installed;
    } cases[] = {
        {"Outer.app/Contents/Inner.app/contents/MacOS/kelvora", "Outer.app/Contents/Inner.app"},
        {"Kelvora.app/Contents/MacOS/kelvora", "Kelvora.app"},
        {"opt/kelvora/bin/kelvora", "opt/kelvora/bin"},
    };
    for (const auto &c : cases) {
        Ruvo::SetExecutableFileForTests(dir.filePath(c.executable));
        EXPECT_EQ(Ruvo::TrueExecutableFile(), QDir(dir.path()).absoluteFilePath(c.installed)) << c.executable;
    }
    Ruvo::SetExecutableFileForTests({});
    EXPECT_EQ(Ruvo::ExecutableFile(), QCoreApplication::applicationFilePath());
}

TEST(PreferencesFile, SkippedVersionsSurviveAndACorruptFileGivesAnEmptyList)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Ruvo_Preferences");
    EXPECT_TRUE(Ruvo::PreferencesFile::Load(path).isEmpty());
    ASSERT_TRUE(Ruvo::PreferencesFile::Save(path, {"1.1.0", "1.2b3"}));
    EXPECT_EQ(Ruvo::PreferencesFile::Load(path), (QStringList{"1.1.0", "1.2b3"}));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("\n    \"IgnoreVersionsPref\": [\n")); // indented form
    file.close();

    const struct
    {
        const char *content;
        QStringList list;
    } cases[] = {
        {R"({"Other": 1})", {}},
        {R"({"IgnoreVersionsPref": ["1.0", 2, true, null], "Other": 1})", {"1.0", "2", "true", ""}},
        {R"({"IgnoreVersionsPref": "1.0"})", {}},
        {"{not json", {}},
        {"[]", {}},
        {"\xFF\xFE\x00", {}},
    };
    for (const auto &c : cases) {
        write(path, c.content);
        EXPECT_EQ(Ruvo::PreferencesFile::Load(path), c.list) << c.content;
    }
    // A file that cannot be written keeps the old one whole.
    write(path, R"({"IgnoreVersionsPref": ["1.0"]})");
    if (!SetUnwriteable(dir.path(), true))
        GTEST_SKIP() << "this file system cannot make a file unwriteable here";
    EXPECT_FALSE(Ruvo::PreferencesFile::Save(path, {"2.0"}));
    ASSERT_TRUE(SetUnwriteable(dir.path(), false));
    EXPECT_EQ(Ruvo::PreferencesFile::Load(path), QStringList{"1.0"});
    EXPECT_FALSE(Ruvo::PreferencesFile::Save(dir.filePath("no/such/folder/file"), {}));
}

} // namespace
