/*
 * Tests ZipShell and UpdateInitiater::CheckReplacement. Unpack starts Decompress and waits until
 * exactly one of DecompressCompleted or Error arrives, then checks that the shell is back to
 * NoOperation. The tests cover a normal update archive with links, archives with paths or links
 * that leave the destination, a corrupt file, the rules for the replacement executable, Compress
 * naming its archive after the source, and the refusal of WindowsUnzip.
 */
#include "tests/update/engine/EngineTestSupport.h"
#include "tests/update/engine/TestZip.h"
#include "update/engine/RuvoException.h"
#include "update/engine/UpdateInitiater.h"
#include "update/engine/ZipShell.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

class ZipShellTest : public ::testing::Test
{
protected:
    // Unpacks and waits; true when DecompressCompleted came.
    bool Unpack(const QString &archive, const QString &destination)
    {
        Ruvo::ZipShell shell;
        QSignalSpy done(&shell, &Ruvo::ZipShell::DecompressCompleted);
        QSignalSpy failed(&shell, &Ruvo::ZipShell::Error);
        bool operationSeen = false;
        // Records that the operation is still Unzipping while the completion signal is delivered;
        // after it returns, the shell must report NoOperation.
        QObject::connect(&shell, &Ruvo::ZipShell::DecompressCompleted, [&] {
            operationSeen = shell.CurrentOperation() == Ruvo::ZipShell::Operation::Unzipping;
        });
        shell.Decompress(archive, destination);
        EXPECT_TRUE(WaitFor([&] { return done.size() + failed.size() == 1; }));
        EXPECT_EQ(shell.CurrentOperation(), Ruvo::ZipShell::Operation::NoOperation);
        if (!done.isEmpty()) {
            EXPECT_TRUE(operationSeen);
            // The second argument of DecompressCompleted is the destination folder.
            EXPECT_EQ(done.first().at(1).toString(), destination);
        }
        return !done.isEmpty();
    }

    QTemporaryDir dir;
};

TEST_F(ZipShellTest, AnUpdateArchiveUnpacksWithItsExecutableAndFolders)
{
    // Spaces and an apostrophe in the archive name test how the path is passed to the tool.
    const QString archive = dir.filePath("Kelvora 1.1 'new'.zip");
    TestZip zip;
    zip.AddFile("kelvora", "#!/bin/sh\necho new\n", true);
    zip.AddFolder("lib");
    zip.AddFile("lib/data.txt", "data");
    // A relative link that stays inside the folder is allowed and kept as a link.
    zip.AddLink("lib/current", "data.txt");
    ASSERT_TRUE(zip.Write(archive));
    const QString destination = dir.filePath("decompressed");
    ASSERT_TRUE(Unpack(archive, destination));
    EXPECT_TRUE(Ruvo::UpdateInitiater::CheckReplacement(destination, "kelvora", nullptr));
    EXPECT_TRUE(QFileInfo(destination + "/lib/current").isSymLink());
    // ContentsOf reports "kelvora", the first entry written.
    EXPECT_EQ(Ruvo::ZipShell::ContentsOf(archive), "kelvora");
}

TEST_F(ZipShellTest, HostileArchivesAreRefusedAndLeaveNothingBehind)
{
    const struct
    {
        const char *name;
        std::function<void(TestZip &)> fill;
    } cases[] = {
        {"dotdot", [](TestZip &z) { z.AddFile("kelvora", "x", true); z.AddFile("../escaped.txt", "x"); }},
        {"nested-dotdot", [](TestZip &z) { z.AddFile("lib/../../escaped.txt", "x"); }},
        {"absolute", [this](TestZip &z) { z.AddFile(dir.filePath("absolute.txt"), "x"); }},
        {"escaping-link", [](TestZip &z) { z.AddFile("kelvora", "x", true); z.AddLink("lib", "/etc"); }},
        {"relative-escaping-link", [](TestZip &z) { z.AddLink("up", "../../.."); }},
    };
    // Each case gets its own archive and destination; a refused unpack must leave no destination
    // folder behind.
    for (const auto &c : cases) {
        TestZip zip;
        c.fill(zip);
        const QString archive = dir.filePath(QString(c.name) + ".zip");
        ASSERT_TRUE(zip.Write(archive));
        const QString destination = dir.filePath(QString(c.name) + "-out");
        EXPECT_FALSE(Unpack(archive, destination)) << c.name;
        EXPECT_FALSE(QFileInfo::exists(destination)) << c.name;
    }
    // Nothing escaped into the test folder.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("escaped.txt")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("absolute.txt")));

    QFile corrupt(dir.filePath("corrupt.zip"));
    ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
    // A local header signature followed by bytes that are not a valid archive.
    corrupt.write("PK\x03\x04 this is not a whole archive");
    corrupt.close();
    EXPECT_FALSE(Unpack(corrupt.fileName(), dir.filePath("corrupt-out")));
}

TEST_F(ZipShellTest, TheExecutableMustBeAPlainRegularExecutableFile)
{
    QDir(dir.path()).mkpath("app/folder");
    QFile plain(dir.filePath("app/plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    QFile runnable(dir.filePath("app/kelvora"));
    ASSERT_TRUE(runnable.open(QIODevice::WriteOnly));
    runnable.close();
    runnable.setPermissions(runnable.permissions() | QFileDevice::ExeOwner);
    // The link points at a valid executable but must still be refused.
    ASSERT_TRUE(QFile::link(dir.filePath("app/kelvora"), dir.filePath("app/linked")));
    const QString app = dir.filePath("app");
    EXPECT_TRUE(Ruvo::UpdateInitiater::CheckReplacement(app, "kelvora", nullptr));
    // Each name must be refused with a non-empty reason: empty, dot names, an escaping path, a
    // folder, a non-executable file, a link, a missing file and a backslash.
    for (const QString name : {"", ".", "..", "../app/kelvora", "folder", "plain", "linked", "missing", "a\\b"}) {
        QString why;
        EXPECT_FALSE(Ruvo::UpdateInitiater::CheckReplacement(app, name, &why)) << name.toStdString();
        EXPECT_FALSE(why.isEmpty());
    }
}

TEST_F(ZipShellTest, CompressKeepsTheSourceAsTopEntry)
{
    QDir(dir.path()).mkpath("Kelvora/lib");
    QFile file(dir.filePath("Kelvora/lib/a.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    Ruvo::ZipShell shell;
    QSignalSpy done(&shell, &Ruvo::ZipShell::CompressCompleted);
    shell.Compress(dir.filePath("Kelvora"));
    ASSERT_TRUE(WaitFor([&] { return done.size() == 1; }));
    // With no destination given, the archive is the source path plus ".zip", placed beside the
    // source.
    EXPECT_EQ(done.first().at(0).toString(), dir.filePath("Kelvora.zip"));
    EXPECT_EQ(Ruvo::ZipShell::ContentsOf(dir.filePath("Kelvora.zip")), "Kelvora");
}

TEST_F(ZipShellTest, TheWindowsUnpackerRefusesOnThisPlatformAndTouchesNothing)
{
    const QString archive = dir.filePath("a.zip");
    Ruvo::ZipShell shell;
    QSignalSpy failed(&shell, &Ruvo::ZipShell::Error);
    try {
        // WindowsUnzip throws on this platform without starting anything, so no Error signal is
        // emitted and no output folder appears.
        shell.WindowsUnzip(archive, dir.filePath("out"));
        ADD_FAILURE() << "no exception";
    } catch (const RuvoException &error) {
        EXPECT_EQ(error.Message(), "This function cannot be used on this platform.");
        EXPECT_EQ(error.Location(), "Ruvo.ZipShell.WindowsUnzip");
    }
    EXPECT_FALSE(shell.IsRunning());
    EXPECT_EQ(shell.CurrentOperation(), Ruvo::ZipShell::Operation::NoOperation);
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("out")));
}

} // namespace
