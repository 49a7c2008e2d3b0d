// Unpacking a downloaded update: refused archives say why, the window stays
// live while the archive is checked and unpacked, and the working files in
// the temporary folder go whatever the outcome, unless the installer has
// taken them over.

#include "core/MainMenuBar.h"
#include "tests/update/window/UpdateWindowFixture.h"
#include "update/engine/archive/ZipShell.h"
#include "update/engine/files/FileUtilities.h"
#include "update/engine/files/Removals.h"

#include <sys/stat.h>

namespace {

// The update window with the system's temporary folder pointed at a folder
// of the test's own, so that what is left there can be listed.
class UnpackTest : public UpdateWindowTest
{
protected:
    void SetUp() override
    {
        UpdateWindowTest::SetUp();
        mSavedTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(Temp.path()));
        // Removing working files never holds the interface thread.
        Ruvo::SetDeletionHookForTests([this](const QByteArray &) {
            if (QThread::currentThread() == qApp->thread())
                ++mRemovedOnTheInterfaceThread;
            if (SlowDeletions)
                QThread::msleep(2);
        });
    }
    void TearDown() override
    {
        UpdateWindowTest::TearDown();
        Ruvo::FinishPendingDeletions();
        Ruvo::SetDeletionHookForTests(nullptr);
        EXPECT_EQ(mRemovedOnTheInterfaceThread, 0);
        Ruvo::ZipShell::SetUnzipToolForTests({});
        Ruvo::SetExecutableFileForTests({});
        qputenv("TMPDIR", mSavedTemp);
    }

    // Permissions do not hold root back: as root, runs this test again as
    // another user, waiting up to ms, and sets *ran (the test ends there;
    // it is skipped where nothing runs as another user). As that user, makes
    // the installed application one this user may replace.
    void AsAnotherUser(int ms, bool *ran)
    {
        *ran = ::geteuid() == 0;
        if (!*ran) {
            QDir().mkpath(Tools.filePath("installed"));
            Ruvo::SetExecutableFileForTests(Tools.filePath("installed/kelvora"));
            return;
        }
        const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::optional<int> asAnother =
            RunThisTestAsAnotherUser(QStringLiteral("%1.%2").arg(test->test_suite_name(), test->name()), ms);
        if (!asAnother)
            GTEST_SKIP() << "cannot run as another user here";
        EXPECT_EQ(*asAnother, 0);
    }

    // Everything below the temporary folder, as relative paths, once the
    // removals under way have ended.
    QStringList Leftovers() const
    {
        Ruvo::FinishPendingDeletions();
        QStringList found;
        QStringList folders{Temp.path()};
        for (qsizetype i = 0; i < folders.size(); ++i) {
            for (const QFileInfo &entry : QDir(folders[i]).entryInfoList(
                     QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
                found.append(QDir(Temp.path()).relativeFilePath(entry.filePath()));
                if (entry.isDir() && !entry.isSymLink())
                    folders.append(entry.filePath());
            }
        }
        return found;
    }

    // An unzip that writes part of the tree, then hangs until it is killed;
    // with closedFolders, a hundred folders holding a folder and a file
    // each, closed to writing as unzip closes them.
    void UseHangingUnzip(bool closedFolders = false)
    {
        const QString tool = Tools.filePath("hanging-unzip");
        QFile script(tool);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nmkdir -p \"$5/Kelvora\" || exit 1\n");
        if (closedFolders)
            script.write("i=0\nwhile [ $i -lt 100 ]; do\n"
                         "  d=\"$5/Kelvora/d$i\"; mkdir -p \"$d/inner\" && touch \"$d/f\" \"$d/inner/f\" && chmod 0500 \"$d/inner\" \"$d\"\n"
                         "  i=$((i+1))\ndone\n");
        script.write("touch \"$5/Kelvora/partial\" && exec sleep 60\n");
        script.close();
        QFile::setPermissions(tool, QFile::permissions(tool) | QFileDevice::ExeOwner);
        Ruvo::ZipShell::SetUnzipToolForTests(tool);
    }

    // Offers the archive, installs it ("Install Update" clicked by install,
    // where one is given) and, once it has failed showing shown, gives up
    // with "Try Later" at once: the window closes and leaves nothing.
    void FailsThenTryLater(const QByteArray &archive, const QString &shown,
                           const std::function<void(QPushButton *installUpdate)> &install = {})
    {
        QPointer<RuvoUpdateWindow> window = OfferArchive(archive);
        ASSERT_TRUE(window);
        if (install)
            install(window->btnOK);
        else
            window->btnOK->click();
        ASSERT_TRUE(Settled(window));
        ASSERT_EQ(window->CurrentStage(), Stage::StageFailed);
        EXPECT_EQ(Text(window, "lblInstallMessage"), shown);
        EXPECT_EQ(window->btnCancel->text(), "Try Later");
        window->btnCancel->click();
        Flush();
        EXPECT_TRUE(window.isNull());
        EXPECT_EQ(Leftovers(), QStringList());
    }

    bool Unpacking() const
    {
        for (const QString &item : Leftovers())
            if (item.endsWith("/decompressed/Kelvora/partial"))
                return true;
        return false;
    }

    QTemporaryDir Temp;
    QTemporaryDir Tools;
    // Each item a removal deletes takes a couple of milliseconds, so that
    // removals that follow one another overlap.
    std::atomic_bool SlowDeletions{false};

private:
    QByteArray mSavedTemp;
    std::atomic_int mRemovedOnTheInterfaceThread{0};
};

QByteArray LinkOutOfTheApplication()
{
    TestZip zip;
    zip.AddFile("Kelvora/kelvora", "#!/bin/sh\nexit 0\n", true);
    zip.AddLink("Kelvora/conf", "../other");
    zip.AddFolder("other");
    return UpdateWindowTest::Written(zip);
}

TEST_F(UnpackTest, RefusedArchivesKeepTheHeadingAndGiveTheReasonThenLeaveNothing)
{
    const struct
    {
        const char *name;
        std::function<QByteArray()> archive;
        QString reason;
    } cases[] = {
        {"link-out", LinkOutOfTheApplication,
         "The update holds a link that points outside the application: “Kelvora/conf”."},
        {"absolute-link",
         [this] {
             TestZip zip;
             zip.AddFile("Kelvora/kelvora", "#!/bin/sh\n", true);
             zip.AddLink("Kelvora/cache", Temp.path());
             return Written(zip);
         },
         "The update holds a link that points outside the application: “Kelvora/cache”."},
        {"carriage-return",
         [] {
             TestZip zip;
             zip.AddFile("Kelvora/kelvora", "#!/bin/sh\n", true);
             zip.AddFile("Kelvora/settings\r.json", "{}");
             return Written(zip);
         },
         "The update holds an item whose name contains a control character: “Kelvora/settings?.json”."},
        {"through-link",
         [this] {
             TestZip zip;
             zip.AddFile("Kelvora/kelvora", "#!/bin/sh\n", true);
             zip.AddLink("Kelvora/up", Temp.path());
             zip.AddFile("Kelvora/up/planted", "x");
             return Written(zip);
         },
         "The update holds an item that would be placed through a link: “Kelvora/up/planted”."},
        {"raw-names", [] { return Written(TestZip::RawNames()); },
         "The update holds an item whose name is not valid UTF-8: “App/lib/?”."},
        {"two-catalogues",
         [] {
             TestZip shown, hidden;
             shown.AddFolder("Kelvora");
             shown.AddFile("Kelvora/kelvora", "#!/bin/sh\nexit 0\n", true);
             hidden.AddFolder("Kelvora");
             hidden.AddFile("Kelvora/kelvora", "#!/bin/sh\necho hidden\n", true);
             hidden.AddFile("Kelvora/planted", "x");
             return TestZip::WithSecondEndRecord(shown, hidden);
         },
         "The update archive can be read in more than one way."},
        {"lying-size",
         [] {
             TestZip zip;
             zip.AddFolder("Kelvora");
             zip.AddFile("Kelvora/kelvora", "#!/bin/sh\nexit 0\n", true);
             zip.AddZeros("Kelvora/resources.bin", 4 * 1024 * 1024, 1000);
             return Written(zip);
         },
         "What was unpacked differs from the update’s list of contents: “Kelvora/resources.bin”."},
        {"ms-dos-backslashes",
         [] {
             TestZip zip;
             zip.AddFile("Kelvora/kelvora", "#!/bin/sh\nexit 0\n", true);
             zip.Add({.name = "Kelvora\\lib\\data.txt", .data = "x", .mode = 0, .madeBy = 0});
             return Written(zip);
         },
         "The update holds an item that would not be unpacked as listed: “Kelvora\\lib\\data.txt”."},
    };
    for (const auto &c : cases) {
        const QByteArray archive = c.archive();
        QPointer<RuvoUpdateWindow> window = OfferArchive(archive);
        ASSERT_TRUE(window) << c.name;
        window->btnOK->click();
        ASSERT_TRUE(Settled(window)) << c.name;
        EXPECT_EQ(window->CurrentStage(), Stage::StageFailed) << c.name;
        EXPECT_EQ(Text(window, "lblInstallMessage"), "An error has occurred.\n" + c.reason) << c.name;
        EXPECT_FALSE(window->Initiater()) << c.name;
        const QByteArray shots = qgetenv("KELVORA_SCREENSHOT_DIR");
        if (!shots.isEmpty())
            window->grab().save(QFile::decodeName(shots) + "/RuvoUpdateWindow-refused-" + c.name + ".png");
        // Nothing unpacked is left while the error shows, and nothing at all
        // once the user gives up.
        for (const QString &item : Leftovers())
            EXPECT_FALSE(item.contains("decompressed")) << c.name << " " << item.toStdString();
        window->btnCancel->click();
        Flush();
        EXPECT_TRUE(window.isNull());
        EXPECT_EQ(Leftovers(), QStringList()) << c.name;
    }
    EXPECT_FALSE(App::UpdateInitiater);
    EXPECT_TRUE(QuitCodes.isEmpty());
}

// An archive whose entry unpacks to far more than it declares: refused on
// each attempt while the window stays live, until the user gives up.
TEST_F(UnpackTest, AnArchiveThatUnpacksBeyondItsBoundIsRefusedEachTime)
{
    const ScopedUnpackBounds bounds(1024 * 1024);
    TestZip zip;
    zip.AddFolder("Kelvora");
    zip.AddFile("Kelvora/kelvora", "#!/bin/sh\nexit 0\n", true);
    zip.AddZeros("Kelvora/resources.bin", 8 * 1024 * 1024, 1000);
    const QByteArray archive = Written(zip);
    for (int attempt = 0; attempt < 2; ++attempt)
        FailsThenTryLater(archive, "An error has occurred.\nThe update would take more than the 1 MiB allowed once unpacked.");
    EXPECT_EQ(Server.RequestsFor("/Kelvora.zip"), 2);
    EXPECT_FALSE(App::UpdateInitiater);
}

TEST_F(UnpackTest, StopOrQuitMidUnpackEndTheToolAndLeaveNothing)
{
    UseHangingUnzip();
    const QByteArray archive = Archive(512 * 1024);

    // Stop mid-unpack: the tool is ended, quietly, and the files go.
    QPointer<RuvoUpdateWindow> window = OfferArchive(archive);
    ASSERT_TRUE(window);
    window->btnOK->click();
    ASSERT_TRUE(WaitFor([&] { return Unpacking(); }));
    EXPECT_EQ(Text(window, "lblInstallMessage"), "Processing file...");
    EXPECT_EQ(window->CurrentStage(), Stage::StageDownloading);
    EXPECT_EQ(window->btnCancel->text(), "Stop");
    EXPECT_TRUE(window->shZipper->IsRunning());
    window->btnCancel->click();
    Flush();
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(Leftovers(), QStringList());
    QTest::qWait(200);
    EXPECT_TRUE(Boxes.isEmpty());
    EXPECT_TRUE(QuitCodes.isEmpty());

    // Offered again, and this time the application is quit mid-unpack.
    window = OfferArchive(archive);
    ASSERT_TRUE(window);
    window->btnOK->click();
    ASSERT_TRUE(WaitFor([&] { return Unpacking(); }));
    MainMenuBar::Quit();
    Flush();
    EXPECT_EQ(QuitCodes, QList<int>{0});
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(Leftovers(), QStringList());
    EXPECT_FALSE(App::UpdateInitiater);
    EXPECT_EQ(Server.RequestsFor("/Kelvora.zip"), 2);
}

// unzip closes folders once it has written into them. Stopping mid-unpack,
// or giving up right after an unpacked tree was refused, removes the tree
// while the window's own clean-up moves the whole working folder aside:
// both removals enter the closed folders, and neither undoes the other.
// As root the test runs itself again as another user.
TEST_F(UnpackTest, StopAndTryLaterLeaveNothingAlsoWhereUnzipClosedTheFolders)
{
    bool ran = false;
    AsAnotherUser(240000, &ran);
    if (ran) {
        return;
    }
    SlowDeletions = true;

    // Stop while the tool hangs on a tree of closed folders.
    UseHangingUnzip(true);
    const QByteArray archive = Archive(512 * 1024);
    QPointer<RuvoUpdateWindow> window = OfferArchive(archive);
    ASSERT_TRUE(window);
    window->btnOK->click();
    ASSERT_TRUE(WaitFor([&] { return Unpacking(); }, 30000));
    window->btnCancel->click(); // "Stop"
    Flush();
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(Leftovers(), QStringList());

    // "Try Later" at once on a tree the check after unpacking refused.
    Ruvo::ZipShell::SetUnzipToolForTests({});
    TestZip zip;
    zip.AddFile("Kelvora/kelvora", "#!/bin/sh\nexit 0\n", true);
    zip.AddLink("Kelvora/conf", "../other");
    zip.AddFolder("other");
    for (int i = 0; i < 100; ++i) {
        TestZip::Entry closed;
        closed.name = "Kelvora/d" + QByteArray::number(i) + "/";
        closed.mode = 040500u;
        zip.Add(closed);
        zip.AddFile(QStringLiteral("Kelvora/d%1/f").arg(i), "x");
    }
    for (int attempt = 0; attempt < 2; ++attempt)
        FailsThenTryLater(Written(zip), "An error has occurred.\nThe update holds a link that points outside the "
                                        "application: “Kelvora/conf”.");
}

// Under a umask that takes a user's reading of his own new folders he gets
// no working folder: "Install Update" ends with why, shown on its own, and
// "Try Later" leaves nothing, each time. Root gets a folder all the same:
// as root the test runs itself again as another user.
TEST_F(UnpackTest, WithoutAWorkingFolderTheWindowSaysWhyOnItsOwn)
{
    bool ran = false;
    AsAnotherUser(120000, &ran);
    if (ran) {
        return;
    }
    // The umask only while the working folder is made: the test's own
    // files are made under the usual one.
    const auto underUmask = [](QPushButton *installUpdate) {
        const mode_t saved = ::umask(0477);
        installUpdate->click();
        ::umask(saved);
    };
    const QByteArray archive = Archive(64 * 1024);
    for (int attempt = 0; attempt < 2; ++attempt)
        FailsThenTryLater(archive, "Cannot make a temporary folder: Permission denied", underUmask);
    EXPECT_EQ(Server.RequestsFor("/Kelvora.zip"), 0);
    EXPECT_FALSE(App::UpdateInitiater);
}

TEST_F(UnpackTest, AHandedOverUpdateKeepsItsFilesForTheInstallerOnly)
{
    QPointer<RuvoUpdateWindow> window = OfferArchive(Archive(512 * 1024));
    ASSERT_TRUE(window);
    window->btnOK->click();
    ASSERT_TRUE(Settled(window));
    ASSERT_EQ(window->CurrentStage(), Stage::StageReady) << Text(window, "lblInstallMessage").toStdString();
    const std::shared_ptr<Ruvo::UpdateInitiater> installer = window->Initiater();
    // Unpacked: the archive went, the new application stays, its modes safe.
    const QStringList ready = Leftovers();
    ASSERT_EQ(ready.size(), 5) << ready.join(", ").toStdString();
    const QString folder = ready.first();
    EXPECT_EQ(ready, (QStringList{folder, folder + "/decompressed", folder + "/decompressed/Kelvora",
                                  folder + "/decompressed/Kelvora/kelvora", folder + "/decompressed/Kelvora/resources.bin"}));
    EXPECT_EQ(installer->WorkingFolder, Temp.filePath(folder));

    window->btnOK->click(); // "Quit && Install"
    Flush();
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(App::UpdateInitiater, installer);
    EXPECT_EQ(Leftovers(), ready);
    Ruvo::CancelUpdate();
    Ruvo::DeleteRecursiveLater(installer->WorkingFolder);
}

} // namespace
