/*
 * Exercises the file helpers the update engine relies on, each test building its own tree in a
 * temporary folder and checking the result on disk. HashOfFile must give the MD5 hex of a file's
 * bytes or an empty string, DeleteRecursive and IsWriteableRecursive must treat symbolic links as
 * entries and not follow them, GetTemporaryFolder must give a fresh private folder, FreeSpaceOf
 * must read the holding file system, and the installed-application path must be derived from the
 * executable path. Tests that need unwriteable files or root skip themselves where these cannot be
 * had.
 */
#include "tests/update/engine/EngineTestSupport.h"
#include "update/engine/files/FileUtilities.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

TEST(FileUtilities, HashOfFileReadsInBlocksAndNeverFakesADigest)
{
    QTemporaryDir dir;
    // Sizes of zero, exactly one million, one byte more and two and a half million bytes put the
    // end of the file at different points around million-byte boundaries.
    for (const qsizetype size : {qsizetype(0), qsizetype(1000000), qsizetype(1000001), qsizetype(2500000)}) {
        QByteArray bytes(size, '\0');
        for (qsizetype i = 0; i < size; ++i)
            bytes[i] = char(i * 7 + i / 1000);
        const QString path = dir.filePath(QString::number(size));
        WriteFile(path, bytes);
        EXPECT_EQ(Ruvo::HashOfFile(path), QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()))
            << size;
    }
    // The empty file's digest is also checked against a fixed literal rather than only against
    // QCryptographicHash.
    EXPECT_EQ(Ruvo::HashOfFile(dir.filePath("0")), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Ruvo::HashOfFile(""), "");
    EXPECT_EQ(Ruvo::HashOfFile(dir.filePath("missing")), "");
    // A missing file, an empty path and a folder all give an empty string, never a digest.
    EXPECT_EQ(Ruvo::HashOfFile(dir.path()), "");
}

TEST(FileUtilities, DeleteRecursiveNeverFollowsLinksAndSkipsWhatCannotBeWritten)
{
    QTemporaryDir dir;
    const QString outside = dir.filePath("outside");
    WriteFile(outside + "/keep.txt", "keep");
    const QString tree = dir.filePath("tree");
    WriteFile(tree + "/a.txt", "a");
    WriteFile(tree + "/sub/b.txt", "b");
    WriteFile(tree + "/locked/c.txt", "c");
    // Links into the folder outside the tree; the tree's deletion must remove the link itself and
    // leave its target.
    ASSERT_TRUE(QFile::link(outside, tree + "/link-to-outside"));
    ASSERT_TRUE(QFile::link(outside + "/keep.txt", tree + "/sub/file-link"));
    if (!SetUnwriteable(tree + "/locked", true))
        GTEST_SKIP() << "this file system cannot make a file unwriteable here";

    Ruvo::DeleteRecursive(tree);
    EXPECT_TRUE(QFile::exists(outside + "/keep.txt"));
    // The locked folder and its file survive, so the tree's top cannot be removed either.
    EXPECT_TRUE(QFile::exists(tree + "/locked/c.txt"));
    EXPECT_FALSE(QFile::exists(tree + "/a.txt"));
    EXPECT_FALSE(QFileInfo(tree + "/link-to-outside").isSymLink());
    EXPECT_FALSE(QFileInfo::exists(tree + "/sub"));
    EXPECT_TRUE(QFileInfo::exists(tree)); // still holds the locked folder

    // Once writeable again, a second pass removes what remains, including the top folder.
    ASSERT_TRUE(SetUnwriteable(tree + "/locked", false));
    Ruvo::DeleteRecursive(tree);
    EXPECT_FALSE(QFileInfo::exists(tree));
    Ruvo::DeleteRecursive(dir.filePath("missing"));
    // A missing path and an empty path are accepted and do nothing.
    Ruvo::DeleteRecursive("");
    WriteFile(dir.filePath("single"), "x");
    Ruvo::DeleteRecursive(dir.filePath("single"));
    EXPECT_FALSE(QFile::exists(dir.filePath("single")));
    // A file that may not be written is left alone when it is the item
    // itself (inside a folder being deleted it goes like any entry).
    WriteFile(dir.filePath("readonly"), "x");
    ASSERT_TRUE(SetUnwriteable(dir.filePath("readonly"), true));
    Ruvo::DeleteRecursive(dir.filePath("readonly"));
    EXPECT_TRUE(QFile::exists(dir.filePath("readonly")));
    ASSERT_TRUE(SetUnwriteable(dir.filePath("readonly"), false));
    Ruvo::DeleteRecursive(dir.filePath("readonly"));
    EXPECT_FALSE(QFile::exists(dir.filePath("readonly")));
}

TEST(FileUtilities, WriteableTestWalksTheTreeWithoutFollowingLinks)
{
    QTemporaryDir dir;
    const QString tree = dir.filePath("tree");
    QDir().mkpath(tree);
    EXPECT_TRUE(Ruvo::IsWriteableRecursive(tree));
    WriteFile(tree + "/one/two/three/file.txt", "x");
    const QString locked = dir.filePath("locked.txt");
    WriteFile(locked, "x");
    if (!SetUnwriteable(locked, true))
        GTEST_SKIP() << "this file system cannot make a file unwriteable here";
    // A link to something unwriteable (or to a parent, which would loop).
    ASSERT_TRUE(QFile::link(locked, tree + "/one/link"));
    // This link points back at the tree itself, so a walk that followed it would never end.
    ASSERT_TRUE(QFile::link(tree, tree + "/one/two/loop"));
    // Still writeable: neither the link to the locked file nor the loop is entered.
    EXPECT_TRUE(Ruvo::IsWriteableRecursive(tree));
    EXPECT_FALSE(Ruvo::IsWriteableRecursive(locked));
    if (!SetUnwriteable(tree + "/one/two/three/file.txt", true))
        GTEST_SKIP() << "this file system cannot make a file unwriteable here";
    // A single unwriteable file deep inside makes the whole tree unwriteable.
    EXPECT_FALSE(Ruvo::IsWriteableRecursive(tree));
    ASSERT_TRUE(SetUnwriteable(tree + "/one/two/three/file.txt", false));
    ASSERT_TRUE(SetUnwriteable(locked, false));
    // An empty or missing path counts as not writeable.
    EXPECT_FALSE(Ruvo::IsWriteableRecursive(""));
    EXPECT_FALSE(Ruvo::IsWriteableRecursive(dir.filePath("missing")));
}

TEST(FileUtilities, TemporaryFoldersArePrivateAndNew)
{
    const QString first = Ruvo::GetTemporaryFolder();
    const QString second = Ruvo::GetTemporaryFolder();
    // Each call makes a new folder, so two calls never share one.
    EXPECT_NE(first, second);
    for (const QString &folder : {first, second}) {
        const QFileInfo info(folder);
        EXPECT_TRUE(info.isDir());
        EXPECT_TRUE(QDir(folder).isEmpty());
        // Qt's permission flags are hex nibbles: the 0x0777 mask keeps the user, group and other
        // nibbles, and 0x0700 means full access for the user and none for group or other.
        EXPECT_EQ(info.permissions() & 0x0777, QFileDevice::Permissions(0x0700));
        Ruvo::DeleteRecursive(folder);
    }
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
        // Running unshare on true probes whether a private mount namespace can be made at all
        // before the test is started again inside one.
        if (::geteuid() != 0 || QProcess::execute("unshare", {"-m", "--propagation", "private", "true"}) != 0)
            GTEST_SKIP() << "no private mount namespace can be had here";
        QTemporaryDir dir;
        QProcess child;
        StartThisTestAgain(child, "FileUtilities.FreeSpaceIsReadOnTheFoldersOwnFileSystemAlsoWithoutProc",
                           {{"KELVORA_TEST_WITHOUT_PROC", dir.path()}}, {"unshare", "-m", "--propagation", "private"});
        ASSERT_TRUE(child.waitForFinished(60000));
        EXPECT_EQ(child.exitCode(), 0);
        // The marker is written only after every check, so its absence means the child stopped at
        // a failed assertion.
        EXPECT_TRUE(QFile::exists(dir.filePath("checked"))) << "the run without /proc did not get as far as its checks";
        return;
    }
    const QByteArray small = inside + "/small";
    ASSERT_TRUE(MakeRawFolder(small));
    // Detaching /proc in the private namespace means the engine cannot look up mounts through it.
    ASSERT_EQ(::umount2("/proc", MNT_DETACH), 0) << std::strerror(errno);
    ASSERT_FALSE(QFile::exists("/proc/self/mountinfo"));
    ASSERT_EQ(::mount("tmpfs", small.constData(), "tmpfs", 0, "size=8m"), 0) << std::strerror(errno);
    // One MiB written into the 8 MiB tmpfs makes its free space differ from a fresh tmpfs's.
    WriteFile(QFile::decodeName(small + "/taken"), QByteArray(1024 * 1024, 't'));
    struct statvfs info;
    ASSERT_EQ(::statvfs(small.constData(), &info), 0);
    const qint64 available = qint64(info.f_bavail) * qint64(info.f_frsize);
    EXPECT_LT(available, 8 * 1024 * 1024);
    // The folder itself and two levels not yet made below it must all report the tmpfs's free
    // space.
    for (const char *below : {"", "/decompressed", "/decompressed/Kelvora/lib"})
        EXPECT_EQ(Ruvo::FreeSpaceOf(QFile::decodeName(small + below)), available) << below;
    WriteFile(QFile::decodeName(inside + "/checked"), "checked");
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
    // An empty path clears the override, and the real application path is used again.
    Ruvo::SetExecutableFileForTests({});
    EXPECT_EQ(Ruvo::ExecutableFile(), QCoreApplication::applicationFilePath());
}

} // namespace
