#include "core/App.h"
#include "core/MessageDialog.h"
#include "core/UpdateCheck.h"
#include "tests/update/engine/EngineTestSupport.h"
#include "update/engine/files/FileUtilities.h"
#include "update/engine/files/Removals.h"
#include "update/engine/install/UpdateInitiater.h"
#include "update/engine/ItemNames.h"
#include "update/engine/RuvoException.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

namespace {

using Ruvo::UpdateInitiater;

TEST(InstallerScript, QuotingAndOnePassFilling)
{
    EXPECT_EQ(UpdateInitiater::ShellQuote("a'b"), "'a'\\''b'");
    EXPECT_EQ(UpdateInitiater::ShellQuote(""), "''");
    EXPECT_EQ(UpdateInitiater::ShellPathQuote("/tmp/my app//"), "'/tmp/my app'");
    EXPECT_EQ(UpdateInitiater::ArrayToShellScript({}, "A"), "");
    EXPECT_EQ(UpdateInitiater::ArrayToShellScript({"x", "it's"}, "A"), "A[0]='x'\nA[1]='it'\\''s'\n");
    EXPECT_EQ(UpdateInitiater::GetAppVersionForScript(), "1.0.2d0_64-bit");

    // A value that looks like a placeholder stays as it is.
    const QString filled = UpdateInitiater::FillTemplate("A=@@A@@\nB=@@B@@\nC=@@UNKNOWN@@\n",
                                                         {{"A", "'@@B@@'"}, {"B", "'b'"}});
    EXPECT_EQ(filled, "A='@@B@@'\nB='b'\nC=@@UNKNOWN@@\n");
    EXPECT_THROW(UpdateInitiater::FillTemplate("@@A@@", {{"A", QString("a") + QChar(0)}}), std::exception);

    TestFolder dir;
    for (const char *name : {"kelvora", ".DS_STORE", "lib", "Kelvora", "readme.txt"}) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(UpdateInitiater::GetManifest(dir.path(), "kelvora"), (QStringList{"Kelvora", "lib", "readme.txt"}));
    // A name that is no text cannot be named to the script.
    ASSERT_TRUE(MakeRawFile(QFile::encodeName(dir.path()) + "/\x9bname"));
    EXPECT_THROW(UpdateInitiater::GetManifest(dir.path(), "kelvora"), std::exception);
    // A folder that cannot be read is named without its control characters.
    try {
        UpdateInitiater::GetManifest(dir.filePath("gone\x1b[2J"), "kelvora");
        ADD_FAILURE() << "an unreadable folder was listed";
    } catch (const RuvoException &error) {
        EXPECT_FALSE(Ruvo::HasControlCharacter(error.Message())) << error.Message().toStdString();
        EXPECT_TRUE(error.Message().contains("gone?[2J")) << error.Message().toStdString();
    }

    // Every variable of the template is quoted where it is used.
    const QString script = UpdateInitiater::LinuxTemplate();
    EXPECT_TRUE(script.startsWith("#!/bin/bash\n"));
    for (const char *placeholder : {"@@APP_NAME@@", "@@APP_PARENT@@", "@@APP_VERSION@@", "@@NEW_APP_NAME@@",
                                    "@@NEW_APP_PARENT@@", "@@TEMP_FOLDER@@", "@@PID_FILE_PATH@@", "@@APP_PID@@",
                                    "@@WORK_FOLDER@@", "@@HELD_FDS@@", "@@NEW_APP_OTHER_UB@@", "@@NEW_APP_OTHER_ARRAY@@"})
        EXPECT_EQ(script.count(placeholder), 1) << placeholder;
}

// A fake installed application in a temporary folder and its unpacked new
// version; both executables write how they were started into a log. The
// running application is played by a process the test starts and ends.
class InstallerSwap : public ::testing::Test
{
protected:
    InstallerSwap()
    {
        installed = dir.filePath("installed app");
        working = dir.filePath("download");
        unpacked = dir.filePath("download/decompressed/Kelvora");
        launches = dir.filePath("launches.txt");
        writeExecutable(installed + "/kelvora", "old");
        writeFile(installed + "/lib/old.txt", "old");
        writeFile(installed + "/settings.txt", "kept");
        writeExecutable(unpacked + "/kelvora", "new");
        writeFile(unpacked + "/lib/new.txt", "new");
        writeFile(unpacked + "/it's here.txt", "new");
        Ruvo::SetExecutableFileForTests(installed + "/kelvora");
        UpdateInitiater::SetLaunchWaitForTests(300);
        // By default the application has already gone.
        UpdateInitiater::SetProcessIdForTests(EndedProcessId());
        UpdateCheck::SetInstaller(Ruvo::InstallPreparedUpdate);
        MessageDialog::SetResponder([this](const MessageDialog::Box &box) {
            boxes.append(box.message);
            return MessageDialog::Button::Action;
        });
    }
    ~InstallerSwap() override
    {
        Ruvo::SetExecutableFileForTests({});
        UpdateInitiater::SetLaunchWaitForTests(1000);
        UpdateInitiater::SetProcessIdForTests(0);
        UpdateCheck::SetInstaller(nullptr);
        MessageDialog::SetResponder(nullptr);
        App::UpdateInitiater.reset();
    }

    void writeFile(const QString &path, const QByteArray &text)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    void writeExecutable(const QString &path, const QByteArray &which)
    {
        writeFile(path, "#!/bin/sh\necho \"" + which + " $*\" >> '" + launches.toUtf8() + "'\n");
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    }
    QString read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    QStringList leftovers()
    {
        return QDir(installed).entryList(QStringList{".ruvo-*", "kelvora-*"}, QDir::AllEntries | QDir::Hidden);
    }
    // Whether a process runs the script of the given folder.
    static bool scriptRunning(const QString &folder)
    {
        const QByteArray script = QFile::encodeName(folder + "/ruvo_updater.sh");
        for (const QString &pid : QDir("/proc").entryList(QDir::Dirs)) {
            QFile cmdline("/proc/" + pid + "/cmdline");
            if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(script))
                return true;
        }
        return false;
    }
    // The script folders in the system's temporary folder that hold a script.
    static QStringList scriptFolders()
    {
        QStringList found;
        const QDir root(QDir::tempPath());
        for (const QString &name : root.entryList({"ruvo-*"}, QDir::Dirs))
            if (QFileInfo::exists(root.filePath(name + "/ruvo_updater.sh")))
                found.append(root.filePath(name));
        return found;
    }
    // A driver's part, in the driver: starts the swap as the application's
    // close handler does, tells the test (a file "started" in folder) and
    // waits to be killed.
    void swapAndWaitToBeKilled(const QDir &folder)
    {
        Ruvo::StartUpdate(prepared());
        App::Event_Close();
        QFile(folder.filePath("started")).open(QIODevice::WriteOnly);
        WaitToBeKilled();
    }
    // Starts this test again as a driver and waits until it has started the
    // swap; false when it ended first.
    bool startDriver(QProcess &driver, const QString &test, const QMap<QString, QString> &environment)
    {
        StartThisTestAgain(driver, test, environment);
        WaitFor([&] { return QFile::exists(dir.filePath("started")) || driver.state() == QProcess::NotRunning; }, 60000);
        return QFile::exists(dir.filePath("started"));
    }
    std::shared_ptr<UpdateInitiater> prepared()
    {
        auto initiater = std::make_shared<UpdateInitiater>();
        initiater->ReplacementAppFolder = unpacked;
        initiater->ReplacementExecutableName = "kelvora";
        initiater->WorkingFolder = working;
        return initiater;
    }

    TestFolder dir;
    // The script's folder is made in a temporary folder of the test's own.
    ScopedTemporaryFolder temp;
    QString installed, working, unpacked, launches;
    QStringList boxes;
};

TEST_F(InstallerSwap, QuittingAfterInstallSwapsAndStartsTheNewVersion)
{
    // Read now: the script removes the download once it has started the
    // new version.
    const QString replacement = read(unpacked + "/kelvora");
    const auto initiater = prepared();
    Ruvo::StartUpdate(initiater);
    // Releasing the installer elsewhere starts nothing.
    std::weak_ptr<UpdateInitiater> watch = initiater;
    App::Event_Close();
    EXPECT_FALSE(App::UpdateInitiater);
    EXPECT_TRUE(initiater->HasRun());
    ASSERT_TRUE(WaitFor([&] { return read(launches).contains("new"); }, 20000)) << read(launches).toStdString();
    EXPECT_EQ(read(launches), "new --ruvo-success 1.0.2d0_64-bit\n");
    EXPECT_EQ(read(installed + "/kelvora"), replacement);
    EXPECT_EQ(read(installed + "/lib/new.txt"), "new");
    EXPECT_FALSE(QFile::exists(installed + "/lib/old.txt"));
    EXPECT_EQ(read(installed + "/it's here.txt"), "new");
    EXPECT_EQ(read(installed + "/settings.txt"), "kept");
    EXPECT_TRUE(WaitFor([&] { return leftovers().isEmpty(); }));
    EXPECT_TRUE(boxes.isEmpty());
    // The download's working folder went with the script's own.
    EXPECT_TRUE(WaitFor([&] { return !QFileInfo::exists(working); })) << working.toStdString();

    // At most once.
    initiater->RunScript();
    App::Event_Close();
    WaitFor([] { return false; }, 1500);
    EXPECT_EQ(read(launches).count('\n'), 1);
}

// The script must outlive the application that starts it, also one that is
// killed: the application is played by this test program run again as a
// driver, which starts the swap and waits until it is killed.
TEST_F(InstallerSwap, TheScriptOutlivesAnApplicationThatIsKilled)
{
    const char *const driverVariable = "KELVORA_TEST_INSTALLER_DRIVER";
    if (qEnvironmentVariableIsSet(driverVariable)) {
        const QDir folder(qEnvironmentVariable(driverVariable));
        installed = folder.filePath("installed app");
        working = folder.filePath("download");
        unpacked = folder.filePath("download/decompressed/Kelvora");
        Ruvo::SetExecutableFileForTests(installed + "/kelvora");
        UpdateInitiater::SetProcessIdForTests(0); // this process is the application
        swapAndWaitToBeKilled(folder);
        return;
    }
    const QString replacement = read(unpacked + "/kelvora");
    QProcess driver;
    ASSERT_TRUE(startDriver(driver, "InstallerSwap.TheScriptOutlivesAnApplicationThatIsKilled",
                            {{driverVariable, dir.path()}, {"TMPDIR", temp.Path()}}))
        << "the driver ended before it started the swap";
    // The script waits while the application runs, and swaps once it is gone.
    EXPECT_EQ(read(launches), "");
    driver.kill();
    ASSERT_TRUE(driver.waitForFinished());
    ASSERT_TRUE(WaitFor([&] { return read(launches).contains("new"); }, 20000)) << read(launches).toStdString();
    EXPECT_EQ(read(launches), "new --ruvo-success 1.0.2d0_64-bit\n");
    EXPECT_EQ(read(installed + "/kelvora"), replacement);
    EXPECT_TRUE(WaitFor([&] { return !QFileInfo::exists(working); })) << working.toStdString();
}

// Once the application has gone, the replacement script holds the working
// folders, its own and the download's, until it ends: a start meanwhile (the
// new version's own, which the script starts) leaves them to it, and what
// the script starts holds neither. The application is played by this test
// program run again as a driver, which prepares the update in a working
// folder of its own, starts the swap and waits until it is killed; the
// script then waits for a process the test ends.
TEST_F(InstallerSwap, TheScriptHoldsTheWorkingFoldersOnceTheApplicationHasGone)
{
    const char *const driverVariable = "KELVORA_TEST_INSTALLER_DRIVER";
    const char *const temporaryVariable = "KELVORA_TEST_INSTALLER_TEMPORARY";
    const char *const applicationVariable = "KELVORA_TEST_INSTALLER_APPLICATION";
    if (qEnvironmentVariableIsSet(driverVariable)) {
        const QDir folder(qEnvironmentVariable(driverVariable));
        qputenv("TMPDIR", qgetenv(temporaryVariable));
        installed = folder.filePath("installed app");
        launches = folder.filePath("launches.txt");
        working = Ruvo::GetTemporaryFolder();
        unpacked = working + "/decompressed/Kelvora";
        // The new version records the folders it holds open.
        writeFile(unpacked + "/kelvora", "#!/bin/sh\nfor fd in /proc/$$/fd/*; do readlink \"$fd\"; done > '"
                                             + QFile::encodeName(folder.filePath("descriptors.txt")) + "'\necho \"new $*\" >> '"
                                             + QFile::encodeName(launches) + "'\n");
        QFile::setPermissions(unpacked + "/kelvora", QFile::permissions(unpacked + "/kelvora") | QFileDevice::ExeOwner);
        Ruvo::SetExecutableFileForTests(installed + "/kelvora");
        UpdateInitiater::SetProcessIdForTests(qEnvironmentVariable(applicationVariable).toLongLong());
        swapAndWaitToBeKilled(folder);
        return;
    }
    QProcess application;
    application.start("sleep", {"60"});
    ASSERT_TRUE(application.waitForStarted());
    QProcess driver;
    ASSERT_TRUE(startDriver(driver, "InstallerSwap.TheScriptHoldsTheWorkingFoldersOnceTheApplicationHasGone",
                            {{driverVariable, dir.path()},
                             {temporaryVariable, temp.Path()},
                             {applicationVariable, QString::number(application.processId())}}))
        << "the driver ended before it started the swap";
    const auto workingFolders = [&] { return QDir(temp.Path()).entryList({"ruvo-*"}, QDir::Dirs).join(","); };
    const QString folders = workingFolders();
    ASSERT_EQ(folders.count("ruvo-"), 2) << folders.toStdString();
    driver.kill();
    ASSERT_TRUE(driver.waitForFinished());

    Ruvo::RemoveStaleWorkingFilesLater();
    Ruvo::FinishPendingDeletions();
    EXPECT_EQ(workingFolders(), folders);
    application.kill();
    application.waitForFinished();
    ASSERT_TRUE(WaitFor([&] { return read(launches).contains("new"); }, 20000)) << read(launches).toStdString();
    EXPECT_EQ(read(launches), "new --ruvo-success 1.0.2d0_64-bit\n");
    EXPECT_FALSE(read(dir.filePath("descriptors.txt")).contains(temp.Path() + "/ruvo-"))
        << read(dir.filePath("descriptors.txt")).toStdString();
    EXPECT_TRUE(WaitFor([&] { return workingFolders().isEmpty(); })) << workingFolders().toStdString();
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
    SetUnwriteable(locked, false);
    ASSERT_TRUE(restarted);
    EXPECT_EQ(read(launches), "old --ruvo-fail\n");
    EXPECT_EQ(read(installed + "/kelvora"), "#!/bin/sh\necho \"old $*\" >> '" + launches + "'\n");
    EXPECT_TRUE(QFile::exists(installed + "/lib/old.txt"));
    EXPECT_FALSE(QFile::exists(installed + "/lib/new.txt"));
    EXPECT_TRUE(WaitFor([&] { return leftovers().isEmpty(); })) << leftovers().join(",").toStdString();
    // The restored application stays; the script's folder and the download go.
    EXPECT_TRUE(WaitFor([&] { return QDir(temp.Path()).isEmpty() && !QFileInfo::exists(working); }))
        << QDir(temp.Path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(",").toStdString();
}

TEST_F(InstallerSwap, TheScriptWaitsForTheApplicationsProcessThenGivesUp)
{
    const QStringList before = scriptFolders();
    // The application lives on after the PID file has gone, then quits.
    QProcess application;
    application.start("sleep", {"30"});
    ASSERT_TRUE(application.waitForStarted());
    UpdateInitiater::SetProcessIdForTests(application.processId());
    Ruvo::StartUpdate(prepared());
    App::Event_Close();
    QStringList made;
    for (const QString &folder : scriptFolders())
        if (!before.contains(folder))
            made.append(folder);
    ASSERT_EQ(made.size(), 1);
    // The PID file was made in the script's private folder and is gone.
    EXPECT_EQ(QFileInfo(made[0]).permissions().toInt() & 0x0077, 0);
    EXPECT_FALSE(QFileInfo::exists(made[0] + "/ruvo_updater.pid"));
    EXPECT_TRUE(read(made[0] + "/ruvo_updater.sh").contains("PID_FILE='" + made[0] + "/ruvo_updater.pid'"));
    WaitFor([] { return false; }, 2500);
    EXPECT_EQ(read(launches), "");
    EXPECT_NE(read(installed + "/kelvora"), read(unpacked + "/kelvora"));
    application.kill();
    application.waitForFinished();
    ASSERT_TRUE(WaitFor([&] { return read(launches).contains("new"); }, 20000));
    EXPECT_EQ(read(launches), "new --ruvo-success 1.0.2d0_64-bit\n");
    EXPECT_TRUE(WaitFor([&] { return !QFileInfo::exists(made[0]) && !QFileInfo::exists(working); }));

    // An application that never quits: the script gives up after its ten
    // checks and moves nothing; its folder and the download go with it.
    QFile::remove(launches);
    writeExecutable(unpacked + "/kelvora", "newer");
    const QString current = read(installed + "/kelvora");
    QProcess stuck;
    stuck.start("sleep", {"60"});
    ASSERT_TRUE(stuck.waitForStarted());
    UpdateInitiater::SetProcessIdForTests(stuck.processId());
    const QStringList known = scriptFolders();
    Ruvo::StartUpdate(prepared());
    App::Event_Close();
    QString script;
    for (const QString &folder : scriptFolders())
        if (!known.contains(folder))
            script = folder;
    ASSERT_FALSE(script.isEmpty());
    // Ten checks a second apart, then the script ends.
    ASSERT_TRUE(WaitFor([&] { return scriptRunning(script); }, 5000));
    const bool ended = WaitFor([&] { return !scriptRunning(script); }, 25000);
    const bool running = stuck.state() == QProcess::Running;
    stuck.kill();
    stuck.waitForFinished();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(running);
    EXPECT_EQ(read(launches), "");
    EXPECT_EQ(read(installed + "/kelvora"), current);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(",").toStdString();
    EXPECT_FALSE(QFileInfo::exists(script));
    EXPECT_FALSE(QFileInfo::exists(working));
    EXPECT_TRUE(QDir(temp.Path()).isEmpty());
    Ruvo::DeleteRecursive(script);
}

// Checked right before the swap, by the bytes of the names: an item whose
// name is no text, and what lies below it, cannot pass unseen.
TEST_F(InstallerSwap, AnItemWhoseNameIsNoTextStopsTheSwap)
{
    const QByteArray lib = QFile::encodeName(unpacked) + "/lib";
    const struct
    {
        const char *what;
        std::function<bool()> plant;
        QString message;
    } cases[] = {
        {"link out", [&] { return MakeRawLink(lib + "/\xfe", "/etc"); },
         "Could not complete update - The update holds an item whose name is not valid UTF-8: “lib/?”."},
        {"folder anyone may write", [&] { return MakeRawFolder(lib + "/\xfd", 0777) && MakeRawFile(lib + "/\xfd/open.txt", 0666); },
         "Could not complete update - The update holds an item whose name is not valid UTF-8: “lib/?”."},
        {"C1 byte", [&] { return MakeRawFile(lib + "/\x9bname"); },
         "Could not complete update - The update holds an item whose name is not valid UTF-8: “lib/?name”."},
    };
    const QString current = read(installed + "/kelvora");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.plant());
        boxes.clear();
        Ruvo::StartUpdate(prepared());
        App::Event_Close();
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes.first(), c.message);
        Ruvo::DeleteRecursive(QFile::decodeName(lib));
        writeFile(unpacked + "/lib/new.txt", "new");
    }
    WaitFor([] { return false; }, 1000);
    EXPECT_EQ(read(launches), "");
    EXPECT_EQ(read(installed + "/kelvora"), current);
}

// The walk right before the swap runs while the application quits: it is
// bounded like the unpacking, and an update past the bound is refused.
TEST_F(InstallerSwap, ThePreSwapWalkIsBoundedByTheItemsAnUpdateMayHold)
{
    const ScopedUnpackBounds bounds(Config::Current().updateMaxUnpack, 20);
    for (int i = 0; i < 20; ++i)
        writeFile(unpacked + QStringLiteral("/lib/more/%1").arg(i), "x");
    const QString current = read(installed + "/kelvora");
    for (int attempt = 0; attempt < 2; ++attempt) {
        boxes.clear();
        Ruvo::StartUpdate(prepared());
        App::Event_Close();
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes.first(), "Could not complete update - The update holds more than 20 items.");
    }
    WaitFor([] { return false; }, 1000);
    EXPECT_EQ(read(launches), "");
    EXPECT_EQ(read(installed + "/kelvora"), current);
}

TEST_F(InstallerSwap, ACancelledOrUnusableUpdateStartsNothing)
{
    Ruvo::StartUpdate(prepared());
    Ruvo::CancelUpdate();
    EXPECT_FALSE(App::UpdateInitiater);
    auto cancelled = prepared();
    cancelled->Cancel();
    cancelled->Cancel();
    Ruvo::StartUpdate(cancelled);
    App::Event_Close();
    EXPECT_FALSE(cancelled->HasRun());

    // A link leading out of the new application, added after it was
    // unpacked: refused right before the swap, with the reason.
    ASSERT_TRUE(QFile::link("../../../installed app/settings.txt", unpacked + "/conf"));
    Ruvo::StartUpdate(prepared());
    App::Event_Close();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.first(), "Could not complete update - The update holds a link that points outside the application: “conf”.");
    QFile::remove(unpacked + "/conf");
    boxes.clear();

    // The executable named by the feed is a link: refused with a message.
    QFile::remove(unpacked + "/kelvora");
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
    EXPECT_EQ(boxes.size(), 1);
    EXPECT_EQ(read(launches), "");
}

} // namespace
