// Installing an update: download with progress, digest check, unpacking,
// the prepared installer, failures, the time-out, cancelling and closing.

#include "tests/update/window/UpdateWindowFixture.h"
#include "update/engine/files/FileUtilities.h"
#include "update/engine/network/HTTPSocketAsync.h"

#include <QCloseEvent>
#include <QTemporaryFile>
#include <QWindow>

namespace {

using Delivery = UpdateFeedServer::Delivery;

// True when none of the paths exists, so an empty list counts as gone.
bool Gone(const QStringList &paths)
{
    for (const QString &path : paths)
        if (QFileInfo::exists(path))
            return false;
    return true;
}

// "Try Later" after a failure: the window closes and its working files go.
void GiveUp(QPointer<RuvoUpdateWindow> &window)
{
    EXPECT_EQ(window->btnCancel->text(), "Try Later");
    // The list is taken before the click, because the click leads to the window's deletion.
    const QStringList working = window->DeleteOnCancel();
    window->btnCancel->click();
    // The window is removed through deferred deletion, so those events are delivered here before
    // the pointer is checked for null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(Gone(working));
}

TEST_F(UpdateWindowTest, InstallDownloadsWithProgressChecksUnpacksAndPreparesTheInstaller)
{
    const QByteArray archive = Archive();
    QPointer<RuvoUpdateWindow> window = OfferArchive(archive);
    ASSERT_TRUE(window);
    QList<int> maxima;
    // Records the bar's maximum at every value change, so the scale used during the download can
    // be checked after it ends.
    QObject::connect(window->pbProgress, &QProgressBar::valueChanged, window->pbProgress,
            [&, bar = window->pbProgress] { maxima.append(bar->maximum()); });

    // The click moves straight to the downloading stage, which is why these checks need no
    // waiting.
    window->btnOK->click();
    EXPECT_EQ(window->CurrentStage(), Stage::StageDownloading);
    EXPECT_FALSE(window->btnOK->isEnabled());
    EXPECT_EQ(window->btnCancel->text(), "Stop");
    EXPECT_FALSE(window->btnSkipVersion->isVisible());
    EXPECT_FALSE(window->pumUpdates->isEnabled());
    EXPECT_TRUE(window->pbProgress->isVisible());
    EXPECT_EQ(Text(window, "lblInstallMessage"), "Downloading...");
    const QString download = window->DownloadFile();
    EXPECT_EQ(QFileInfo(download).fileName(), "Kelvora.zip");

    // Once settled, the stage must be Ready. Otherwise the shown message explains the failure.
    ASSERT_TRUE(Settled(window));
    ASSERT_EQ(window->CurrentStage(), Stage::StageReady) << Text(window, "lblInstallMessage").toStdString();
    // Progress went up on a scale of 1000 to 1999 steps.
    ASSERT_FALSE(maxima.isEmpty());
    // From the progress table below, totals of 2000 and 2999 show as maxima of 1000 and 1499, and
    // 10,000,000 shows as 1000, so any total of 1000 or more lands between 1000 and 1999.
    EXPECT_GE(maxima.first(), 1000);
    EXPECT_LE(maxima.first(), 1999);

    EXPECT_TRUE(window->btnOK->isEnabled());
    EXPECT_EQ(window->btnOK->text(), "Quit && Install");
    EXPECT_EQ(window->btnCancel->text(), "&Cancel");
    EXPECT_FALSE(window->pbProgress->isVisible());
    EXPECT_EQ(Text(window, "lblInstallMessage"), "Ready to install");
    EXPECT_FALSE(QFileInfo::exists(download)); // unpacked, then deleted
    const auto installer = window->Initiater();
    ASSERT_TRUE(installer);
    // The installer's replacement folder is named after the archive's top folder, "Kelvora", and
    // holds the executable "kelvora".
    EXPECT_EQ(installer->ReplacementExecutableName, "kelvora");
    EXPECT_TRUE(QFileInfo(installer->ReplacementAppFolder + "/kelvora").isExecutable());
    EXPECT_EQ(QFileInfo(installer->ReplacementAppFolder).fileName(), "Kelvora");
    EXPECT_FALSE(App::UpdateInitiater); // not handed over yet
    EXPECT_EQ(Server.RequestsFor("/Kelvora.zip"), 1);

    // Cancel now withdraws the prepared update and removes every working file.
    const QStringList working = window->DeleteOnCancel();
    // installer still points at the object after the window is gone. Its emptied
    // ReplacementAppFolder shows that cancelling withdrew the prepared update.
    window->btnCancel->click();
    Flush();
    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(installer->ReplacementAppFolder.isEmpty());
    EXPECT_TRUE(Gone(working));
    EXPECT_FALSE(App::UpdateInitiater);
}

// One way a download fails, with the text the window must show for it.
struct BrokenDownload
{
    const char *name;
    std::function<QByteArray()> archive;
    QString hash; // empty: the archive's own
    // The HTTP status the server answers with.
    int status;
    // The executable name the record claims the archive holds.
    QString executable;
    QString message;
};

class BrokenDownloadTest : public UpdateWindowTest, public ::testing::WithParamInterface<BrokenDownload>
{
};

TEST_P(BrokenDownloadTest, ShowsItsErrorAndInstallsNothing)
{
    const BrokenDownload &c = GetParam();
    const QByteArray archive = c.archive();
    // The archive is served with the case's status. The record's digest is the archive's own
    // unless the case gives another.
    Server.Serve("/Kelvora.zip", archive, "application/zip", Delivery::Whole, c.status);
    QJsonObject record = Server.Record("1.1", "/Kelvora.zip", archive, c.executable);
    if (!c.hash.isEmpty())
        record = WithBinary(record, "Hash", c.hash);
    QPointer<RuvoUpdateWindow> window = Offer({record});
    ASSERT_TRUE(window);
    window->btnOK->click();
    ASSERT_TRUE(Settled(window));
    EXPECT_EQ(window->CurrentStage(), Stage::StageFailed);
    EXPECT_EQ(Text(window, "lblInstallMessage"), c.message);
    EXPECT_TRUE(window->lblInstallMessage->isVisible());
    EXPECT_FALSE(window->pbProgress->isVisible());
    EXPECT_FALSE(window->btnOK->isEnabled());
    EXPECT_EQ(window->btnCancel->text(), "Try Later");
    EXPECT_FALSE(window->Initiater());

    // Nothing happens on OK; "Try Later" closes and removes the working files.
    window->btnOK->click();
    EXPECT_EQ(window->CurrentStage(), Stage::StageFailed);
    const QStringList working = window->DeleteOnCancel();
    window->btnCancel->click();
    Flush();
    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(Gone(working));
    EXPECT_FALSE(App::UpdateInitiater);
}

// A valid application folder plus an entry "../escaped" that would resolve above the destination.
// The whole archive is refused, and the message names that entry.
QByteArray Hostile()
{
    TestZip zip;
    zip.AddFolder("Kelvora");
    zip.AddFile("Kelvora/kelvora", "#!/bin/sh\n", true);
    zip.AddFile("../escaped", "outside");
    return UpdateWindowTest::Written(zip);
}

// Only a "_MACOSX" folder, a ".hidden" folder and a loose executable. The expected message shows
// that none of these counts as an application folder.
QByteArray OnlyPassedOver()
{
    TestZip zip;
    zip.AddFolder("_MACOSX");
    zip.AddFolder(".hidden");
    zip.AddFile("kelvora", "#!/bin/sh\n", true);
    return UpdateWindowTest::Written(zip);
}

// Each case's name becomes its test name. The three error statuses share the plain message, while
// a digest mismatch has its own corruption message.
INSTANTIATE_TEST_SUITE_P(
    Each, BrokenDownloadTest,
    ::testing::Values(
        BrokenDownload{"WrongHash", [] { return UpdateWindowTest::Archive(2000); }, "0123456789ABCDEF0123456789ABCDEF", 200,
                       "kelvora", "The downloaded file appears to be corrupted."},
        BrokenDownload{"NotFound", [] { return UpdateWindowTest::Archive(2000); }, {}, 404, "kelvora",
                       "An error has occurred."},
        BrokenDownload{"BadRequest", [] { return UpdateWindowTest::Archive(2000); }, {}, 400, "kelvora",
                       "An error has occurred."},
        BrokenDownload{"Teapot", [] { return UpdateWindowTest::Archive(2000); }, {}, 418, "kelvora",
                       "An error has occurred."},
        BrokenDownload{"HostileArchive", Hostile, {}, 200, "kelvora",
                       "An error has occurred.\nThe update holds an item that would be placed outside its folder: “../escaped”."},
        BrokenDownload{"NoApplicationFolder", OnlyPassedOver, {}, 200, "kelvora",
                       "An error has occurred.\nThe update holds no application folder."},
        BrokenDownload{"NotAZip", [] { return QByteArray(5000, 'z'); }, {}, 200, "kelvora",
                       "An error has occurred.\nThe update archive cannot be read."},
        BrokenDownload{"MissingExecutable", [] { return UpdateWindowTest::Archive(2000); }, {}, 200, "kelvora-2",
                       "An error has occurred.\nThe update holds no executable “kelvora-2”."},
        BrokenDownload{"NotExecutable", [] { return UpdateWindowTest::Archive(2000); }, {}, 200, "resources.bin",
                       "An error has occurred.\n“resources.bin” in the update is not an executable file."}),
    [](const ::testing::TestParamInfo<BrokenDownload> &info) { return std::string(info.param.name); });

TEST_F(UpdateWindowTest, TheDigestIgnoresLetterCase)
{
    const QByteArray archive = Archive(2000);
    Server.Serve("/Kelvora.zip", archive, "application/zip");
    const QJsonObject record = Server.Record("1.1", "/Kelvora.zip", archive);
    // The record's digest turned to upper case. The download must still end Ready.
    const QString upper = record["LinuxBinary64bit"].toObject()["Hash"].toString().toUpper();
    RuvoUpdateWindow *window = Offer({WithBinary(record, "Hash", upper)});
    ASSERT_NE(window, nullptr);
    window->btnOK->click();
    ASSERT_TRUE(Settled(window));
    EXPECT_EQ(window->CurrentStage(), Stage::StageReady);
}

TEST_F(UpdateWindowTest, AStalledDownloadTimesOutAgainOnTheNextOfferThenTheUserGivesUp)
{
    const QByteArray archive = Archive();
    for (int attempt = 0; attempt < 2; ++attempt) {
        QPointer<RuvoUpdateWindow> window = OfferArchive(archive, Delivery::Stall);
        ASSERT_TRUE(window);
        // 5000 ms is the default time-out. It is shortened to 400 ms so each attempt fails
        // quickly.
        EXPECT_EQ(window->tmrTimeout->interval(), 5000);
        window->tmrTimeout->setInterval(400);
        window->btnOK->click();
        // Progress came in, then nothing.
        ASSERT_TRUE(WaitFor([&] { return window->pbProgress->value() > 0; }));
        ASSERT_TRUE(Settled(window));
        EXPECT_EQ(Text(window, "lblInstallMessage"), "The operation has timed out.");
        EXPECT_FALSE(QFileInfo::exists(window->DownloadFile())); // no partial archive stays
        EXPECT_EQ(window->btnCancel->text(), "Try Later");
        // The stopped transfer reports nothing that replaces the message.
        QTest::qWait(300);
        EXPECT_EQ(window->CurrentStage(), Stage::StageFailed);
        EXPECT_EQ(Text(window, "lblInstallMessage"), "The operation has timed out.");
        GiveUp(window);
    }
    // One request per attempt: a timed-out attempt does not keep the next offer from downloading
    // anew.
    EXPECT_EQ(Server.RequestsFor("/Kelvora.zip"), 2);
    EXPECT_TRUE(QuitCodes.isEmpty());
    EXPECT_FALSE(App::UpdateInitiater);
}

TEST_F(UpdateWindowTest, StopMidDownloadAbortsQuietlyAndRemovesTheDownloadFolder)
{
    QPointer<RuvoUpdateWindow> window = OfferArchive(Archive(), Delivery::Stall);
    ASSERT_TRUE(window);
    window->btnOK->click();
    ASSERT_TRUE(WaitFor([&] { return window->pbProgress->value() > 0; }));
    // While the transfer stalls, there is exactly one working folder and it holds the partial
    // archive.
    const QStringList working = window->DeleteOnCancel();
    ASSERT_EQ(working.size(), 1);
    EXPECT_TRUE(QFileInfo::exists(working[0] + "/Kelvora.zip"));

    // Stop acts at once: cancelled stage, hidden window and time-out stopped, before any event is
    // processed.
    window->btnCancel->click();
    EXPECT_EQ(window->CurrentStage(), Stage::StageCancelled);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->tmrTimeout->isActive());
    Flush();
    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(Gone(working));
    // Releasing the stalled response and waiting shows that the abandoned transfer later raises no
    // message box and asks for no quit.
    Server.Release();
    QTest::qWait(200);
    EXPECT_TRUE(Boxes.isEmpty());
    EXPECT_TRUE(QuitCodes.isEmpty());
}

TEST_F(UpdateWindowTest, ClosingThroughTheWindowManagerCountsAsCancel)
{
    QPointer<RuvoUpdateWindow> window = OfferArchive(Archive(), Delivery::Stall);
    ASSERT_TRUE(window);
    window->btnOK->click();
    ASSERT_TRUE(WaitFor([&] { return window->pbProgress->value() > 0; }));
    const QStringList working = window->DeleteOnCancel();

    ASSERT_TRUE(window->windowHandle());
    // The event goes to the native window, not the widget, as it does when the window manager
    // closes it. It is handled like Stop.
    QCloseEvent close; // as the window manager sends it
    QApplication::sendEvent(window->windowHandle(), &close);
    EXPECT_EQ(window->CurrentStage(), Stage::StageCancelled);
    Flush();
    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(Gone(working));
    EXPECT_TRUE(QuitCodes.isEmpty());
}

TEST_F(UpdateWindowTest, AnUnknownSizeShowsABusyBar)
{
    QPointer<RuvoUpdateWindow> window = OfferArchive(Archive(), Delivery::Chunked);
    ASSERT_TRUE(window);
    window->btnOK->click();
    // With chunked delivery the length is unknown. A QProgressBar whose minimum and maximum are
    // both 0 shows as busy.
    ASSERT_TRUE(WaitFor([&] { return window->pbProgress->maximum() == 0; }));
    EXPECT_EQ(window->pbProgress->minimum(), 0);
    EXPECT_EQ(window->CurrentStage(), Stage::StageDownloading);
    Server.Release();
    ASSERT_TRUE(Settled(window));
    EXPECT_EQ(window->CurrentStage(), Stage::StageReady);
}

TEST_F(UpdateWindowTest, ProgressScalesLargeTotalsAndReportsConnectionErrors)
{
    RuvoUpdateWindow *window = OfferArchive(Archive(2000), Delivery::Stall);
    ASSERT_NE(window, nullptr);
    struct Step
    {
        qint64 received, total;
        int value, maximum;
    };
    // Progress is emitted directly. For example, 1500 of 2999 shows 750 of 1499, both halved with
    // the remainder dropped, and 5,000,000 of 10,000,000 shows 500 of 1000.
    for (const Step &step : {Step{500, 1000, 500, 1000}, Step{1001, 1001, 1001, 1001}, Step{2000, 2000, 1000, 1000},
                             Step{1500, 2999, 750, 1499}, Step{5'000'000, 10'000'000, 500, 1000}}) {
        emit window->hsSocket->ReceivingProgressed(step.received, step.total, {});
        EXPECT_EQ(window->pbProgress->maximum(), step.maximum) << step.total;
        EXPECT_EQ(window->pbProgress->value(), step.value) << step.total;
    }

    // A transfer error with code -1 shows the general message, then two spaces and the code in
    // parentheses, and fails the install.
    emit window->hsSocket->Error(Ruvo::TransferError{QString(), QStringLiteral("x"), -1});
    EXPECT_EQ(Text(window, "lblInstallMessage"), "An error has occurred.  (-1)");
    EXPECT_EQ(window->CurrentStage(), Stage::StageFailed);
}

TEST_F(UpdateWindowTest, ADownloadCutOffMidwayIsAConnectionErrorEachTime)
{
    // The server closes after part of the archive, having announced its
    // whole length or sent it chunked without the final chunk: the transfer
    // failed, it did not deliver a corrupted file, and no part of it stays.
    const QByteArray archive = Archive();
    // Two deliveries with two attempts each make the four requests counted at the end.
    for (const Delivery delivery : {Delivery::Cut, Delivery::CutChunked}) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            QPointer<RuvoUpdateWindow> window = OfferArchive(archive, delivery);
            ASSERT_TRUE(window);
            window->btnOK->click();
            ASSERT_TRUE(Settled(window));
            EXPECT_EQ(window->CurrentStage(), Stage::StageFailed);
            const QString shown = Text(window, "lblInstallMessage");
            EXPECT_NE(shown, "The downloaded file appears to be corrupted.");
            // A cut transfer is reported with a code suffix like other connection errors, never as
            // a digest mismatch.
            EXPECT_TRUE(shown.endsWith(")")) << shown.toStdString();
            EXPECT_FALSE(QFileInfo::exists(window->DownloadFile()));
            EXPECT_FALSE(window->Initiater());
            GiveUp(window);
        }
    }
    EXPECT_EQ(Server.RequestsFor("/Kelvora.zip"), 4);
    EXPECT_FALSE(App::UpdateInitiater);
}

TEST_F(UpdateWindowTest, ARefusedConnectionAndAPlainHttpAddressEndInTheErrorState)
{
    // Every address carries credentials that no error text may show, also
    // where the address is malformed.
    const QByteArray archive = Archive(2000);
    // The server's own address with its scheme changed, so only the scheme causes the refusal.
    const QString plain = Server.Url("/Kelvora.zip").replace("https://", "http://");
    // The first address tries a refused port and may show any text. The others are refused for
    // their scheme or form, and the user part before "@" is left out, so "https:/u:s3-cr@h/x"
    // shows as "https:/h/x".
    const struct
    {
        QString url;
        QString shown; // empty: any text that names no credentials
    } cases[] = {
        {"https://user:s3-cr@t@127.0.0.1:1/Kelvora.zip", {}},
        {QString(plain).replace("http://", "http://user:s3-cr@t@"), "Only https addresses can be fetched: " + plain + "  (0)"},
        {"https:/u:s3-cr@h/x", "Only https addresses can be fetched: https:/h/x  (0)"},
        {"https:///u:s3-cr@h/", "Only https addresses can be fetched: https:///h/  (0)"},
        {"https://u:s3-//cr@h/", "Only https addresses can be fetched: https://h/  (0)"},
        {"u:p@//x:s3-cr@z", "Only https addresses can be fetched: //z  (0)"},
    };
    for (const auto &c : cases) {
        QPointer<RuvoUpdateWindow> window = Offer({WithBinary(Server.Record("1.1", "/Kelvora.zip", archive), "URL", c.url)});
        ASSERT_TRUE(window);
        window->btnOK->click();
        ASSERT_TRUE(Settled(window));
        EXPECT_EQ(window->CurrentStage(), Stage::StageFailed);
        const QString shown = Text(window, "lblInstallMessage");
        EXPECT_TRUE(shown.endsWith(")")) << shown.toStdString();
        // Neither piece of the user part may appear anywhere in the text, whatever its form.
        EXPECT_FALSE(shown.contains("s3-") || shown.contains("cr@")) << shown.toStdString();
        if (!c.shown.isEmpty()) {
            EXPECT_EQ(shown, c.shown);
        }
        EXPECT_EQ(window->btnCancel->text(), "Try Later");
        // Try Later closes each window before the next case, so the next Offer puts up a fresh
        // one.
        window->btnCancel->click();
        Flush();
    }
}

// The archive is bounded by the configured size and by the free space of
// the download folder, also when the server announces no length: each
// attempt ends at once with the reason and leaves no partial file, until
// the user gives up.
TEST_F(UpdateWindowTest, AnArchiveBeyondItsSizeBoundOrTheFreeSpaceIsRefusedOnEachAttempt)
{
    const QByteArray archive = Archive();
    const struct
    {
        const char *what;
        qint64 bound;
        qint64 freeSpace; // negative: the real one
        Delivery delivery;
        QString message;
    } cases[] = {
        {"announced beyond the bound", 256 * 1024, -1, Delivery::Whole,
         "The server sent more than the 256 KiB allowed for this transfer.  (299)"},
        {"unannounced beyond the bound", 32 * 1024, -1, Delivery::Chunked,
         "The server sent more than the 32 KiB allowed for this transfer.  (299)"},
        {"beyond the free space", qint64(1) << 30, 100 * 1024, Delivery::Whole,
         "There is not enough free disk space for the download.  (299)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case sets its own download bound on top of the current configuration.
        Config::Values values = Config::Current();
        values.updateMaxDownload = c.bound;
        Config::OverrideForTests(values);
        // The free-space query returns the case's value, or 2^50 bytes when the case asks for the
        // real one, which is far above the archive.
        Ruvo::HTTPSocketAsync::SetFreeSpaceForTests(
            [&c](const QString &) { return c.freeSpace >= 0 ? c.freeSpace : qint64(1) << 50; });
        for (int attempt = 0; attempt < 2; ++attempt) {
            QPointer<RuvoUpdateWindow> window = OfferArchive(archive, c.delivery);
            ASSERT_TRUE(window);
            window->btnOK->click();
            ASSERT_TRUE(Settled(window));
            EXPECT_EQ(window->CurrentStage(), Stage::StageFailed);
            EXPECT_EQ(Text(window, "lblInstallMessage"), c.message);
            EXPECT_FALSE(QFileInfo::exists(window->DownloadFile()));
            GiveUp(window);
        }
    }
    // The free-space override is cleared so that later tests see the real free space.
    Ruvo::HTTPSocketAsync::SetFreeSpaceForTests(nullptr);
    Server.Release();
    EXPECT_FALSE(App::UpdateInitiater);
}

TEST_F(UpdateWindowTest, APaidUpdateAsksFirstAndADeclineChangesNothing)
{
    const QByteArray archive = Archive(2000);
    Server.Serve("/Kelvora.zip", archive, "application/zip");
    QJsonObject record = Server.Record("1.1", "/Kelvora.zip", archive);
    record["RequiresPayment"] = true;
    RuvoUpdateWindow *window = Offer({record});
    ASSERT_NE(window, nullptr);

    // Declining the payment question leaves the window choosing, with nothing selected and no
    // working files.
    Answers = {MessageDialog::Button::Cancel};
    window->btnOK->click();
    ASSERT_EQ(Boxes.size(), 1);
    EXPECT_EQ(Boxes[0].message, "This update is not free and will require payment. Proceed anyway?");
    EXPECT_EQ(Boxes[0].actionCaption, "Proceed");
    EXPECT_TRUE(Boxes[0].cancelVisible);
    EXPECT_EQ(window->CurrentStage(), Stage::StageChoosing);
    EXPECT_FALSE(window->SelectedUpdate);
    EXPECT_TRUE(window->btnOK->isEnabled());
    EXPECT_TRUE(window->DeleteOnCancel().isEmpty());

    window->btnOK->click(); // answered "Proceed"
    // The first answer was not remembered, so the second OK asks the payment question again before
    // downloading.
    EXPECT_EQ(Boxes.size(), 2);
    ASSERT_TRUE(Settled(window));
    EXPECT_EQ(window->CurrentStage(), Stage::StageReady);
}

TEST_F(UpdateWindowTest, ADryRunDownloadsNothingAndCancelOnlyCloses)
{
    QJsonObject record = Server.Record("1.1", "/Kelvora.zip", "zip");
    record["MinimumRequiredVersion"] = "1.1";
    auto checker = std::make_shared<Ruvo::UpdateChecker>(Preferences.path(), "Ruvo_Preferences");
    // The record goes in as a one-element JSON array, and the window it brings up is found through
    // Existing.
    checker->TestUpdate(QString::fromUtf8(QJsonDocument(QJsonArray{record}).toJson()));
    QPointer<RuvoUpdateWindow> window = RuvoUpdateWindow::Existing();
    ASSERT_TRUE(window);
    window->btnOK->click();
    EXPECT_EQ(window->CurrentStage(), Stage::StageDownloading);
    // A dry run only shows this note. It starts no time-out, creates no working files and sends no
    // request, and Cancel merely closes the window.
    EXPECT_EQ(Text(window, "lblInstallMessage"), "(Dry run, not really installing)");
    EXPECT_TRUE(window->DeleteOnCancel().isEmpty());
    EXPECT_FALSE(window->tmrTimeout->isActive());
    window->btnCancel->click();
    Flush();
    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(QuitCodes.isEmpty());
    EXPECT_EQ(Server.RequestsFor("/Kelvora.zip"), 0);
}

} // namespace

namespace {

TEST_F(UpdateWindowTest, AnErrorRaisedInAHandlerIsShownInTheWindow)
{
    RuvoUpdateWindow *window = OfferArchive(Archive(2000));
    ASSERT_NE(window, nullptr);
    // No temporary folder can be made: the temporary folder is a file.
    QTemporaryFile notAFolder;
    ASSERT_TRUE(notAFolder.open());
    const QByteArray saved = qgetenv("TMPDIR");
    // With TMPDIR naming a file, no temporary folder can be made inside it, so the click handler
    // fails. The failure happens during the click, so TMPDIR is restored right after it.
    qputenv("TMPDIR", QFile::encodeName(notAFolder.fileName()));
    window->btnOK->click();
    qputenv("TMPDIR", saved);
    EXPECT_EQ(window->CurrentStage(), Stage::StageFailed);
    EXPECT_FALSE(Text(window, "lblInstallMessage").isEmpty());
    // The error replaced the downloading message, and no request reached the server.
    EXPECT_NE(Text(window, "lblInstallMessage"), "Downloading...");
    EXPECT_EQ(window->btnCancel->text(), "Try Later");
    EXPECT_FALSE(window->btnOK->isEnabled());
    EXPECT_EQ(Server.RequestsFor("/Kelvora.zip"), 0);
}

} // namespace
