/*
 * Tests the installer side of an update in two parts. The first test checks UpdateInitiater's
 * script helpers: shell quoting, one-pass template filling, the manifest of a folder and the Linux
 * script template. The InstallerSwap fixture then builds an installed application and its unpacked
 * new version in a temporary folder, where each fake executable appends how it was started to a
 * log. Each test hands an initiater to Ruvo::StartUpdate and triggers it with App::Event_Close,
 * then waits for the detached script and checks the log and the files. The fixture installs
 * process-wide test hooks in its constructor and resets every one in its destructor, so tests do
 * not leak into each other.
 */
#include "core/App.h"
#include "core/MessageDialog.h"
#include "core/UpdateCheck.h"
#include "tests/update/engine/EngineTestSupport.h"
#include "update/engine/FileUtilities.h"
#include "update/engine/UpdateInitiater.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

using Ruvo::UpdateInitiater;

TEST(InstallerScript, QuotingAndOnePassFilling)
{
    // Each quote becomes '\'' (close the quoting, an escaped quote, reopen), so a'b turns into
    // 'a'\''b'.
    EXPECT_EQ(UpdateInitiater::ShellQuote("a'b"), "'a'\\''b'");
    EXPECT_EQ(UpdateInitiater::ShellQuote(""), "''");
    // Trailing slashes are dropped before quoting, so the path is quoted without them.
    EXPECT_EQ(UpdateInitiater::ShellPathQuote("/tmp/my app//"), "'/tmp/my app'");
    EXPECT_EQ(UpdateInitiater::ArrayToShellScript({}, "A"), "");
    // Each element becomes one NAME[i]='value' line with the same quoting; an empty list writes
    // nothing.
    EXPECT_EQ(UpdateInitiater::ArrayToShellScript({"x", "it's"}, "A"), "A[0]='x'\nA[1]='it'\\''s'\n");
    EXPECT_EQ(UpdateInitiater::GetAppVersionForScript(), "1.0.2d0_64-bit");

    // A value that looks like a placeholder stays as it is.
    const QString filled = UpdateInitiater::FillTemplate("A=@@A@@\nB=@@B@@\nC=@@UNKNOWN@@\n",
                                                         {{"A", "'@@B@@'"}, {"B", "'b'"}});
    // Filling is one pass: the @@B@@ inside A's value is not expanded again, and a name with no
    // value stays as written.
    EXPECT_EQ(filled, "A='@@B@@'\nB='b'\nC=@@UNKNOWN@@\n");
    // A value holding a NUL character is refused with an exception.
    EXPECT_THROW(UpdateInitiater::FillTemplate("@@A@@", {{"A", QString("a") + QChar(0)}}), std::exception);

    QTemporaryDir dir;
    for (const char *name : {"kelvora", ".DS_STORE", "lib", "Kelvora", "readme.txt"}) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Only the entry named exactly "kelvora" and .DS_STORE are left out; "Kelvora" stays because
    // the match is case-sensitive, and uppercase sorts first.
    EXPECT_EQ(UpdateInitiater::GetManifest(dir.path(), "kelvora"), (QStringList{"Kelvora", "lib", "readme.txt"}));

    // Every variable of the template is quoted where it is used.
    const QString script = UpdateInitiater::LinuxTemplate();
    EXPECT_TRUE(script.startsWith("#!/bin/bash\n"));
    // Exactly one occurrence each: every value is pasted into the script at a single spot, so a
    // missing or repeated placeholder fails here.
    for (const char *placeholder : {"@@APP_NAME@@", "@@APP_PARENT@@", "@@APP_VERSION@@", "@@NEW_APP_NAME@@",
                                    "@@NEW_APP_PARENT@@", "@@TEMP_FOLDER@@", "@@PID_FILE_PATH@@",
                                    "@@NEW_APP_OTHER_UB@@", "@@NEW_APP_OTHER_ARRAY@@"})
        EXPECT_EQ(script.count(placeholder), 1) << placeholder;
}

// A fake installed application in a temporary folder and its unpacked new
// version; both executables write how they were started into a log.
class InstallerSwap : public ::testing::Test
{
protected:
    // launches is set before the executables are written because writeExecutable embeds its path
    // in each script. The responder records each message and answers Action, so no dialog blocks a
    // test.
    InstallerSwap()
    {
        installed = dir.filePath("installed app");
        unpacked = dir.filePath("download/decompressed");
        launches = dir.filePath("launches.txt");
        writeExecutable(installed + "/kelvora", "old");
        writeFile(installed + "/lib/old.txt", "old");
        // This file exists only in the installed folder, so the swap must leave it alone.
        writeFile(installed + "/settings.txt", "kept");
        writeExecutable(unpacked + "/kelvora", "new");
        writeFile(unpacked + "/lib/new.txt", "new");
        // The apostrophe in this name exercises the quoting of paths inside the generated script.
        writeFile(unpacked + "/it's here.txt", "new");
        Ruvo::SetExecutableFileForTests(installed + "/kelvora");
        UpdateInitiater::SetLaunchWaitForTests(300);
        UpdateCheck::SetInstaller(Ruvo::InstallPreparedUpdate);
        MessageDialog::SetResponder([this](const MessageDialog::Box &box) {
            boxes.append(box.message);
            return MessageDialog::Button::Action;
        });
    }
    // Restores the defaults the constructor changed and drops any pending initiater, so the next
    // test starts without one.
    ~InstallerSwap() override
    {
        Ruvo::SetExecutableFileForTests({});
        UpdateInitiater::SetLaunchWaitForTests(1000);
        UpdateCheck::SetInstaller(nullptr);
        MessageDialog::SetResponder(nullptr);
        App::UpdateInitiater.reset();
    }

    void writeFile(const QString &path, const QByteArray &text)
    {
        // Creates parent folders first, so nested paths such as lib/old.txt can be written.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    void writeExecutable(const QString &path, const QByteArray &which)
    {
        // The script appends "<which> <arguments>" to the log, so each line shows which version
        // ran and how it was started.
        writeFile(path, "#!/bin/sh\necho \"" + which + " $*\" >> '" + launches.toUtf8() + "'\n");
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    }
    QString read(const QString &path)
    {
        QFile file(path);
        // A missing file reads as an empty string, which the tests use to mean that nothing was
        // launched.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    QStringList leftovers()
    {
        // Hidden is needed for the dot-prefixed names; an empty list means the script removed its
        // temporary items.
        return QDir(installed).entryList(QStringList{".ruvo-*", "kelvora-*"}, QDir::AllEntries | QDir::Hidden);
    }
    std::shared_ptr<UpdateInitiater> prepared()
    {
        auto initiater = std::make_shared<UpdateInitiater>();
        initiater->ReplacementAppFolder = unpacked;
        initiater->ReplacementExecutableName = "kelvora";
        return initiater;
    }

    QTemporaryDir dir;
    QString installed, unpacked, launches;
    QStringList boxes;
};

TEST_F(InstallerSwap, QuittingAfterInstallSwapsAndStartsTheNewVersion)
{
    const auto initiater = prepared();
    // StartUpdate only stores the initiater; App::Event_Close runs it and clears
    // App::UpdateInitiater.
    Ruvo::StartUpdate(initiater);
    // Releasing the installer elsewhere starts nothing.
    std::weak_ptr<UpdateInitiater> watch = initiater;
    App::Event_Close();
    EXPECT_FALSE(App::UpdateInitiater);
    EXPECT_TRUE(initiater->HasRun());
    // The script runs detached after the close, so the log is polled for up to 20 s.
    ASSERT_TRUE(WaitFor([&] { return read(launches).contains("new"); }, 20000)) << read(launches).toStdString();
    // There is one launch, of the new version, carrying --ruvo-success and the version from
    // GetAppVersionForScript.
    EXPECT_EQ(read(launches), "new --ruvo-success 1.0.2d0_64-bit\n");
    EXPECT_EQ(read(installed + "/kelvora"), read(unpacked + "/kelvora"));
    EXPECT_EQ(read(installed + "/lib/new.txt"), "new");
    // lib is replaced whole rather than merged, so the old file is gone.
    EXPECT_FALSE(QFile::exists(installed + "/lib/old.txt"));
    EXPECT_EQ(read(installed + "/it's here.txt"), "new");
    EXPECT_EQ(read(installed + "/settings.txt"), "kept");
    EXPECT_TRUE(WaitFor([&] { return leftovers().isEmpty(); }));
    EXPECT_TRUE(boxes.isEmpty());

    // At most once.
    initiater->RunScript();
    App::Event_Close();
    WaitFor([] { return false; }, 1500);
    // The second RunScript and close add no launch; after 1.5 s the log still holds one line.
    EXPECT_EQ(read(launches).count('\n'), 1);
}

TEST_F(InstallerSwap, WhenTheOldApplicationCannotBeMovedItIsRestartedWithFail)
{
    // Root ignores permissions: lock the executable itself; others lock the folder.
    const QString locked = ::geteuid() == 0 ? installed + "/kelvora" : installed;
    if (!SetUnwriteable(locked, true))
        GTEST_SKIP() << "this file system cannot make a file unwriteable here";
    Ruvo::StartUpdate(prepared());
    App::Event_Close();
    const bool restarted = WaitFor([&] { return read(launches).contains("old"); }, 20000);
    // Unlocks before any assertion can return, so the temporary folder can still be deleted.
    SetUnwriteable(locked, false);
    ASSERT_TRUE(restarted);
    EXPECT_EQ(read(launches), "old --ruvo-fail\n");
    EXPECT_NE(read(installed + "/kelvora"), read(unpacked + "/kelvora"));
    EXPECT_TRUE(QFile::exists(installed + "/lib/old.txt"));
    EXPECT_FALSE(QFile::exists(installed + "/lib/new.txt"));
    EXPECT_TRUE(WaitFor([&] { return leftovers().isEmpty(); })) << leftovers().join(",").toStdString();
    // The unpacked update is kept after a failed swap.
    EXPECT_TRUE(QFile::exists(unpacked + "/kelvora"));
}

TEST_F(InstallerSwap, ACancelledOrUnusableUpdateStartsNothing)
{
    Ruvo::StartUpdate(prepared());
    Ruvo::CancelUpdate();
    EXPECT_FALSE(App::UpdateInitiater);
    auto cancelled = prepared();
    cancelled->Cancel();
    // Cancelling twice is harmless, and a cancelled initiater never runs on close.
    cancelled->Cancel();
    Ruvo::StartUpdate(cancelled);
    App::Event_Close();
    EXPECT_FALSE(cancelled->HasRun());

    // The executable named by the feed is a link: refused with a message.
    QFile::remove(unpacked + "/kelvora");
    // The new executable is replaced by a link, which must be refused with exactly one message
    // box.
    ASSERT_TRUE(QFile::link(installed + "/kelvora", unpacked + "/kelvora"));
    Ruvo::StartUpdate(prepared());
    App::Event_Close();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.first().startsWith("Could not complete update - ")) << boxes.first().toStdString();

    // The unpacked application is gone.
    Ruvo::DeleteRecursive(unpacked);
    Ruvo::StartUpdate(prepared());
    App::Event_Close();
    WaitFor([] { return false; }, 1000);
    // Once the unpacked folder is gone, closing shows no further message and launches nothing.
    EXPECT_EQ(boxes.size(), 1);
    EXPECT_EQ(read(launches), "");
}

} // namespace
