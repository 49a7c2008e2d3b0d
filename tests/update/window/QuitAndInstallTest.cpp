// "Quit && Install" quits the way File > Quit does: every open designer asks
// to save first, and a designer that stays open stops the quit.

#include "core/MainMenuBar.h"
#include "core/UpdateCheck.h"
#include "tests/support/DesignerTestSession.h"
#include "tests/update/window/UpdateWindowFixture.h"
#include "update/engine/files/FileUtilities.h"
#include "windows/W_IDE.h"
#include "windows/W_Load.h"

#include <QCloseEvent>

namespace {

TEST_F(UpdateWindowTest, QuitAndInstallAsksTheDesignerToSaveAndAFailedSaveKeepsTheUpdateForTheNextQuit)
{
    DesignerTestSession s;
    const qint64 project = s.Service().AddProject(s.UserId, QStringLiteral("Lobby"));
    QPointer<W_IDE> designer = s.Open(project);
    designer->show();
    designer->ww_load->done(QDialog::Accepted);
    designer->kv->modified = true;

    QPointer<RuvoUpdateWindow> window = OfferArchive(Archive());
    ASSERT_TRUE(window);
    window->btnOK->click();
    ASSERT_TRUE(Settled(window));
    ASSERT_EQ(window->CurrentStage(), Stage::StageReady);
    const std::shared_ptr<Ruvo::UpdateInitiater> installer = window->Initiater();

    // The save fails: the designer stays open and the application with it.
    s.AnswerSavePrompt(true);
    s.Service().SetErrorFault(QStringLiteral("SetProject"), QStringLiteral("down"));
    window->btnOK->click();
    EXPECT_EQ(s.Shown, QStringList{"W_Save"});
    EXPECT_TRUE(s.Env.QuitCodes.isEmpty());
    EXPECT_FALSE(designer.isNull());
    EXPECT_TRUE(designer->isVisible());
    // The prepared update waits for the next quit, not withdrawn.
    EXPECT_EQ(App::UpdateInitiater, installer);
    EXPECT_FALSE(installer->ReplacementAppFolder.isEmpty());
    EXPECT_FALSE(installer->HasRun());

    // File > Quit with the service back: saved, quit, and the update still
    // there for the close handler, its files in place.
    s.Service().ClearFaults();
    MainMenuBar::Quit();
    Flush();
    EXPECT_EQ(s.Env.QuitCodes, QList<int>{0});
    EXPECT_EQ(s.Shown, (QStringList{"W_Save", "W_Save"}));
    EXPECT_TRUE(designer.isNull());
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(App::UpdateInitiater, installer);
    EXPECT_FALSE(installer->ReplacementAppFolder.isEmpty());
    EXPECT_TRUE(QFileInfo(installer->ReplacementAppFolder + "/kelvora").isExecutable());
    Ruvo::DeleteRecursive(installer->WorkingFolder);
}

TEST_F(UpdateWindowTest, QuitAndInstallWithNoOtherWindowQuitsAtOnce)
{
    QPointer<RuvoUpdateWindow> window = OfferArchive(Archive(4000));
    ASSERT_TRUE(window);
    window->btnOK->click();
    ASSERT_TRUE(Settled(window));
    const std::shared_ptr<Ruvo::UpdateInitiater> installer = window->Initiater();
    const QString folder = QFileInfo(installer->ReplacementAppFolder).absolutePath();
    window->btnOK->click();
    Flush();
    EXPECT_EQ(QuitCodes, QList<int>{0});
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(App::UpdateInitiater, installer);
    // Closing on the way out keeps the unpacked application for the
    // installer, whose script removes the download's folder when it ends.
    EXPECT_TRUE(QFileInfo::exists(installer->ReplacementAppFolder));
    EXPECT_EQ(installer->WorkingFolder, QFileInfo(folder).absolutePath());
    Ruvo::DeleteRecursive(installer->WorkingFolder);
}

} // namespace

namespace {

TEST_F(UpdateWindowTest, AReadyUpdateIsInstalledOnlyThroughQuitAndInstall)
{
    const QByteArray archive = Archive(4000);
    // Closed through the window manager: the cancel of that stage.
    QPointer<RuvoUpdateWindow> window = OfferArchive(archive);
    ASSERT_TRUE(window);
    window->btnOK->click();
    ASSERT_TRUE(Settled(window));
    std::shared_ptr<Ruvo::UpdateInitiater> installer = window->Initiater();
    QStringList working = window->DeleteOnCancel();
    QCloseEvent close;
    QApplication::sendEvent(window->windowHandle(), &close);
    Flush();
    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(installer->ReplacementAppFolder.isEmpty());
    EXPECT_FALSE(App::UpdateInitiater);
    for (const QString &item : working)
        EXPECT_FALSE(QFileInfo::exists(item)) << item.toStdString();

    // File > Quit instead of "Quit && Install": nothing is handed over, and
    // the download's folder goes with the window.
    window = OfferArchive(archive);
    ASSERT_TRUE(window);
    window->btnOK->click();
    ASSERT_TRUE(Settled(window));
    installer = window->Initiater();
    working = window->DeleteOnCancel();
    ASSERT_FALSE(working.isEmpty());
    MainMenuBar::Quit();
    Flush();
    EXPECT_EQ(QuitCodes, QList<int>{0});
    EXPECT_TRUE(window.isNull());
    EXPECT_FALSE(App::UpdateInitiater);
    for (const QString &item : working)
        EXPECT_FALSE(QFileInfo::exists(item)) << item.toStdString();
}

} // namespace

namespace {

// "Quit && Install" with the application installed in a folder of the
// test's own (its executable records how it was started) and the system's
// temporary folder pointed at another, so that what the download and the
// replacement script leave there can be listed.
class QuitAndInstallSwap : public UpdateWindowTest
{
protected:
    void SetUp() override
    {
        UpdateWindowTest::SetUp();
        Executable = Installed.filePath("kelvora");
        Launches = Installed.filePath("launches.txt");
        QFile file(Executable);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\necho \"old $*\" >> '" + Launches.toUtf8() + "'\n");
        file.close();
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        Ruvo::SetExecutableFileForTests(Executable);
        Ruvo::UpdateInitiater::SetLaunchWaitForTests(300);
        // The application has gone by the time the script looks.
        Ruvo::UpdateInitiater::SetProcessIdForTests(EndedProcessId());
        // The close handler installs as the application's start-up has it do.
        UpdateCheck::SetInstaller(Ruvo::InstallPreparedUpdate);
    }
    void TearDown() override
    {
        UpdateWindowTest::TearDown();
        UpdateCheck::SetInstaller(nullptr);
        Ruvo::UpdateInitiater::SetProcessIdForTests(0);
        Ruvo::UpdateInitiater::SetLaunchWaitForTests(1000);
        Ruvo::SetExecutableFileForTests({});
    }

    QString Launched() const
    {
        QFile file(Launches);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    QStringList LeftInTemp() const
    {
        return QDir(Temp.Path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir Installed;
    ScopedTemporaryFolder Temp;
    QString Executable, Launches;
};

// The installed executable cannot be moved aside when the script swaps: the
// old version is put back and started with "--ruvo-fail", and neither the
// download nor the script's own folder stays behind.
TEST_F(QuitAndInstallSwap, AFailedSwapRestoresTheOldVersionAndLeavesNothingInTheTemporaryFolder)
{
    QPointer<RuvoUpdateWindow> window = OfferArchive(Archive());
    ASSERT_TRUE(window);
    window->btnOK->click();
    ASSERT_TRUE(Settled(window));
    ASSERT_EQ(window->CurrentStage(), Stage::StageReady);
    EXPECT_FALSE(LeftInTemp().isEmpty());

    // Root ignores permissions: lock the executable itself; others lock the folder.
    const QString locked = ::geteuid() == 0 ? Executable : Installed.path();
    if (!SetUnwriteable(locked, true))
        GTEST_SKIP() << "this file system cannot make a file unwriteable here";
    window->btnOK->click();
    Flush();
    EXPECT_EQ(QuitCodes, QList<int>{0});
    App::Event_Close();
    const bool restarted = WaitFor([&] { return Launched().contains("old"); }, 20000);
    SetUnwriteable(locked, false);
    ASSERT_TRUE(restarted);
    EXPECT_EQ(Launched(), "old --ruvo-fail\n");
    EXPECT_TRUE(WaitFor([&] { return LeftInTemp().isEmpty(); })) << LeftInTemp().join(",").toStdString();
    EXPECT_EQ(QDir(Installed.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"kelvora", "launches.txt"}));
}

} // namespace
