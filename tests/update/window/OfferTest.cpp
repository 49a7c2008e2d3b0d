// Offering updates: the list of versions, notices, notes and picture, the
// guarded notes view, Skip Version and Remind Me Later.

#include "core/MainMenuBar.h"
#include "tests/update/window/UpdateWindowFixture.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

namespace {

// Builds a feed record for the version that points at /Kelvora.zip as a "zip". The tests expect
// its notes to read "Notes of" plus the version, and they overwrite fields on the returned object
// before offering it.
QJsonObject Plain(UpdateFeedServer &server, const QString &version)
{
    return server.Record(version, QStringLiteral("/Kelvora.zip"), "zip");
}

// A picture of about 512 KiB as PNG (noise does not compress).
QByteArray NoisePicture(int side, QImage *picture)
{
    // RGB32, with the alpha byte forced to 0xff on each pixel, so the picture is fully opaque and
    // a pixel read back from the window can be compared exactly.
    QImage image(side, side, QImage::Format_RGB32);
    // A fixed seed makes the same noise on every run.
    QRandomGenerator generator(3);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            image.setPixel(x, y, generator.generate() | 0xff000000u);
    *picture = image;
    QByteArray bytes;
    // The PNG is encoded into memory through a QBuffer over bytes, so nothing touches the disk.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST_F(UpdateWindowTest, OffersTheVersionsNewestFirstWithNoticesNotesAndPicture)
{
    QImage sent;
    const QByteArray png = NoisePicture(380, &sent);
    // Checks the encoded picture is over 400 KiB (409,600 bytes). With 380 × 380 = 144,400 random
    // pixels carrying 433,200 bytes of colour, PNG cannot shrink it below that mark.
    ASSERT_GT(png.size(), 400 * 1024);
    Server.Serve(QStringLiteral("/picture.png"), png, "image/png");
    QJsonObject withPicture = Plain(Server, QStringLiteral("1.10"));
    withPicture[QStringLiteral("ImageURL")] = Server.Url(QStringLiteral("/picture.png"));
    withPicture[QStringLiteral("UseTransparency")] = false;

    // The versions are offered out of order and chosen so that text order and version order
    // disagree. As text "1.2" sorts after "1.10", but by number 10 > 3 > 2, which gives 1.10,
    // 1.3b1, 1.2.
    RuvoUpdateWindow *window = Offer({Plain(Server, QStringLiteral("1.2")), withPicture, Plain(Server, QStringLiteral("1.3b1"))});
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Update Available");
    // The window's own area lies below the menu strip (none with a global
    // menu bar).
    EXPECT_EQ(window->size(), QSize(800, 600 + MainMenuBar::StripHeight(window)));
    EXPECT_NE(window->findChild<MainMenuBar *>(), nullptr);
    // The window must be created without a close button in its title bar.
    EXPECT_FALSE(window->windowFlags() & Qt::WindowCloseButtonHint);

    // Ordered by version number, not by text; the newest is on show.
    QComboBox *versions = window->pumUpdates;
    ASSERT_EQ(versions->count(), 3);
    EXPECT_EQ(versions->itemText(0), "1.10");
    EXPECT_EQ(versions->itemText(1), "1.3b1");
    EXPECT_EQ(versions->itemText(2), "1.2");
    // The first row, the newest version, is selected when the window opens.
    EXPECT_EQ(versions->currentIndex(), 0);
    EXPECT_TRUE(versions->isVisible());
    EXPECT_TRUE(window->lblVersions->isVisible());
    EXPECT_EQ(Text(window, "lblVersions"), "Available Versions:");
    EXPECT_EQ(Text(window, "Label1"), "Release Notes:");
    EXPECT_EQ(Text(window, "lblMain"), "A new version of Kelvora is available!");
    // With more than one row the secondary line uses the wording for several updates instead of
    // naming a version.
    EXPECT_EQ(Text(window, "lblSecondary"), "You have version " + Ruvo::AppVersionString()
                                                + " and there are multiple updates available. Install one?");
    EXPECT_EQ(Notes(window), "Notes of 1.10");
    EXPECT_EQ(window->btnOK->text(), "Install Update");
    EXPECT_EQ(window->btnCancel->text(), "Remind Me Later");
    EXPECT_EQ(window->btnSkipVersion->text(), "Skip Version");
    // While choosing a version, neither the install message nor the progress bar is shown.
    EXPECT_FALSE(window->lblInstallMessage->isVisible());
    EXPECT_FALSE(window->pbProgress->isVisible());
    EXPECT_EQ(window->CurrentStage(), Stage::StageChoosing);

    // The picture arrives later and is painted opaque over the whole window.
    ASSERT_TRUE(WaitFor([&] { return !window->BackgroundImage().isNull(); }));
    EXPECT_EQ(window->BackgroundImage().pixel(5, 5), sent.pixel(5, 5));
    const QImage drawn = window->grab().toImage();
    EXPECT_EQ(drawn.pixelColor(148, 300), QColor(Qt::black)); // the frame around the notes
    // x = 780 lies 20 pixels inside the right edge of the 800-pixel-wide area, on the other side
    // of the same frame.
    EXPECT_EQ(drawn.pixelColor(780, 300), QColor(Qt::black));

    // Another version: its notes, and the picture of the one before stays away.
    versions->setCurrentIndex(2);
    EXPECT_EQ(Notes(window), "Notes of 1.2");
    EXPECT_TRUE(window->BackgroundImage().isNull());
    EXPECT_EQ(window->CurrentUpdate()->Version, "1.2");
}

TEST_F(UpdateWindowTest, OneOfferedVersionHidesTheListAndNamesTheVersion)
{
    QJsonObject record = Plain(Server, QStringLiteral("1.1"));
    record[QStringLiteral("AppName")] = QString();
    record[QStringLiteral("ReleaseNotes")] = QString();
    // The second argument adjusts the checker before the offer. Here it supplies the picture used
    // when a record names none.
    RuvoUpdateWindow *window = Offer({record}, [](Ruvo::UpdateChecker &checker) {
        QImage fallback(10, 10, QImage::Format_RGB32);
        fallback.fill(Qt::white);
        checker.DefaultImage = fallback;
        // With transparency on, the picture's alpha becomes about half of 255. That is 127.5,
        // which may round to 127 or 128, hence the tolerance of 1.
        checker.DefaultUseTransparency = true;
    });
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->pumUpdates->isVisible());
    EXPECT_FALSE(window->lblVersions->isVisible());
    EXPECT_EQ(Text(window, "lblMain"), "A new version of this application is available!");
    EXPECT_EQ(Text(window, "lblSecondary"), "You have version " + Ruvo::AppVersionString()
                                                + ". Would you like to install version 1.1?");
    EXPECT_EQ(Notes(window), "NO UPDATE INFORMATION");
    // The checker's picture, half transparent.
    EXPECT_NEAR(qAlpha(window->BackgroundImage().pixel(1, 1)), 128, 1);
}

TEST_F(UpdateWindowTest, TheWindowShowsItselfPlainlyAndItsModalFormsOpenAndLoadErrorsChangeNothing)
{
    RuvoUpdateWindow *window = Offer({Plain(Server, QStringLiteral("1.1"))});
    ASSERT_NE(window, nullptr);
    // Gathers everything the user can see as strings, so that one comparison catches any change
    // made by the calls below.
    const auto looks = [window] {
        return QStringList{Text(window, "lblMain"), Text(window, "lblSecondary"), Notes(window),
                           window->btnOK->text(), QString::number(int(window->CurrentStage())),
                           window->isVisible() ? "visible" : "hidden"};
    };
    const QStringList before = looks();

    // Each of these entry points must leave the window as it was, and none may make it modal, even
    // with a null parent.
    EventOpen(window);
    ShowModal(window);
    ShowModalWithin(window, nullptr);
    // A load error of the notes: the view shows pages given as text only.
    window->hvNotes->Error(-1, QStringLiteral("Only pages given as text are shown"));
    EXPECT_EQ(looks(), before);
    EXPECT_EQ(window->windowModality(), Qt::NonModal);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    window->hide();
    // ShowModal does not bring back a hidden window; only Show does.
    ShowModal(window);
    EXPECT_FALSE(window->isVisible());
    Show(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(looks(), before);

    // The view reports an address that it was allowed to load but cannot.
    RuvoHTMLView view;
    QStringList errors;
    view.Error = [&](int code, const QString &message) { errors.append(QString::number(code) + ' ' + message); };
    // When CancelLoad returns true, the load is dropped without a report. Only the address it lets
    // through but cannot show produces one error, with the address appended.
    view.CancelLoad = [](const QUrl &) { return true; };
    view.LoadURL(QUrl(QStringLiteral("https://example.com/a")));
    view.CancelLoad = [](const QUrl &) { return false; };
    view.LoadURL(QUrl(QStringLiteral("https://example.com/b")));
    EXPECT_EQ(errors, QStringList{"-1 Only pages given as text are shown, not https://example.com/b"});
}

TEST_F(UpdateWindowTest, TheNotesRunNothingFetchNothingAndOpenOnlyWebLinksInTheBrowser)
{
    Server.Serve(QStringLiteral("/tracker.png"), "x", "image/png");
    QJsonObject record = Plain(Server, QStringLiteral("1.1"));
    // The notes mix a plain https link, https, file and javascript links marked _blank, a script,
    // a remote image and a local image path.
    record[QStringLiteral("ReleaseNotes")] = QStringLiteral(
        "<p>New <a href=\"https://example.com/inside\">inside</a> "
        "<a href=\"https://example.com/out?a=1&amp;b=2\" target=\"_blank\">out</a> "
        "<a href='file:///etc/passwd' target=_blank>file</a> "
        "<a href=\"javascript:alert(1)\" target=\"_blank\">script</a></p>"
        "<script>document.write('ran')</script>"
        "<img src=\"%1\"><img src=\"/etc/hostname\">")
                                                .arg(Server.Url(QStringLiteral("/tracker.png")));
    RuvoUpdateWindow *window = Offer({record});
    ASSERT_NE(window, nullptr);
    const QString shown = Notes(window);
    EXPECT_TRUE(shown.startsWith("New inside out file script")) << shown.toStdString();
    EXPECT_FALSE(shown.contains("ran"));

    // Of the four addresses, only the https one that the notes marked _blank reaches the browser.
    // The https link without a target, and the file and javascript ones, are not opened.
    window->hvNotes->FollowLink(QUrl(QStringLiteral("https://example.com/inside")));
    window->hvNotes->FollowLink(QUrl(QStringLiteral("file:///etc/passwd")));
    window->hvNotes->FollowLink(QUrl(QStringLiteral("javascript:alert(1)")));
    // The &amp; in the markup becomes & in the address that is followed and handed over.
    window->hvNotes->FollowLink(QUrl(QStringLiteral("https://example.com/out?a=1&b=2")));
    EXPECT_EQ(Opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/out?a=1&b=2"))});
    // Following a link never changes what the view shows.
    EXPECT_EQ(Notes(window), shown);

    // The 300 ms pause gives any image fetch time to reach the server before its count is read.
    QTest::qWait(300);
    EXPECT_EQ(Server.RequestsFor(QStringLiteral("/tracker.png")), 0);
}

TEST_F(UpdateWindowTest, SkipVersionRemovesTheRowAndTheLastSkipClosesTheWindow)
{
    // A QPointer, because the window deletes itself after the last skip. Row 0 is 1.4, so the
    // first click skips 1.4.
    QPointer<RuvoUpdateWindow> window = Offer({Plain(Server, QStringLiteral("1.3")), Plain(Server, QStringLiteral("1.4"))});
    ASSERT_TRUE(window);
    window->btnSkipVersion->click();
    ASSERT_EQ(window->pumUpdates->count(), 1);
    EXPECT_EQ(window->pumUpdates->itemText(0), "1.3");
    // One row left: the single-update notice, with the list still showing.
    EXPECT_EQ(Text(window, "lblSecondary"), "You have version " + Ruvo::AppVersionString()
                                                + ". Would you like to install version 1.3?");
    // Unlike a window that opens with a single version, the list stays visible after rows are
    // removed down to one.
    EXPECT_TRUE(window->pumUpdates->isVisible());

    window->btnSkipVersion->click();
    EXPECT_FALSE(window->isVisible());
    // Runs the pending deferred deletion, after which the QPointer reads null.
    Flush();
    EXPECT_TRUE(window.isNull());
    // Skipping the last version closes the window without quitting the application.
    EXPECT_TRUE(QuitCodes.isEmpty());
    // The checker, released with the window, stored both skipped versions.
    EXPECT_TRUE(Preference().contains("1.4"));
    EXPECT_TRUE(Preference().contains("1.3"));

    // The next check offers nothing.
    EXPECT_EQ(Offer({Plain(Server, QStringLiteral("1.3")), Plain(Server, QStringLiteral("1.4"))}), nullptr);
}

TEST_F(UpdateWindowTest, ASkippedVersionIsStoredWhenTheApplicationQuitsWithTheWindowOpen)
{
    RuvoUpdateWindow *window = Offer({Plain(Server, QStringLiteral("1.3")), Plain(Server, QStringLiteral("1.4"))});
    ASSERT_NE(window, nullptr);
    // Only 1.4, the selected newest row, is skipped before quitting, so 1.3 must not be stored.
    window->btnSkipVersion->click();
    MainMenuBar::Quit(); // the window closes on the way out and is never deleted
    EXPECT_EQ(QuitCodes, QList<int>{0});
    EXPECT_TRUE(Preference().contains("1.4"));
    EXPECT_FALSE(Preference().contains("1.3"));
}

TEST_F(UpdateWindowTest, ARequiredVersionCannotBeSkippedAndRemindLaterQuits)
{
    QJsonObject required = Plain(Server, QStringLiteral("1.5"));
    // A minimum of 1.1 makes 1.5 required for the running version. Skipping it is refused with one
    // message box, and both rows stay.
    required[QStringLiteral("MinimumRequiredVersion")] = QStringLiteral("1.1");
    QJsonObject equal = Plain(Server, QStringLiteral("1.4"));
    // For 1.4 the minimum equals the running version, so it counts as not required and may be
    // skipped.
    equal[QStringLiteral("MinimumRequiredVersion")] = Ruvo::AppVersionString();
    RuvoUpdateWindow *window = Offer({required, equal});
    ASSERT_NE(window, nullptr);

    window->btnSkipVersion->click();
    ASSERT_EQ(Boxes.size(), 1);
    EXPECT_EQ(Boxes[0].message, "You cannot skip versions until you have updated to version 1.1 or beyond.");
    EXPECT_EQ(window->pumUpdates->count(), 2);

    // A minimum equal to the running version is not above it.
    window->pumUpdates->setCurrentIndex(1);
    // Row 1 is 1.4. Skipping it removes the row and shows no further box.
    window->btnSkipVersion->click();
    EXPECT_EQ(window->pumUpdates->count(), 1);
    EXPECT_EQ(Boxes.size(), 1);

    // "Remind Me Later" while a required update is offered quits.
    window->btnCancel->click();
    // 1.5 is still offered and required, so cancelling quits with code 0.
    EXPECT_EQ(QuitCodes, QList<int>{0});
}

TEST_F(UpdateWindowTest, RemindMeLaterClosesTheWindowAndDeletesNothing)
{
    QPointer<RuvoUpdateWindow> window = Offer({Plain(Server, QStringLiteral("1.1"))}, [](Ruvo::UpdateChecker &checker) {
        // Cancelling then only closes the window; the application is not quit.
        checker.QuitOnCancelIfRequired = false;
    });
    ASSERT_TRUE(window);
    window->btnCancel->click();
    EXPECT_EQ(window->CurrentStage(), Stage::StageCancelled);
    Flush();
    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(QuitCodes.isEmpty());
    // Remind Me Later records no skipped version, so the same version is offered again below.
    EXPECT_FALSE(Preference().contains("1.1"));

    // A later check offers it again, in a new window.
    EXPECT_NE(Offer({Plain(Server, QStringLiteral("1.1"))}), nullptr);
}

} // namespace

namespace {

TEST_F(UpdateWindowTest, LateNotesRefreshTheVersionOnShowAndALatePictureOnlyItsOwn)
{
    Server.Serve("/notes.html", "<p>Fetched notes of 2.0</p>", "text/html; charset=utf-8");
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    Server.Serve("/slow.png", png + QByteArray(70 * 1024, '\0'), "image/png", UpdateFeedServer::Delivery::Stall);

    QJsonObject newest = Plain(Server, "2.0");
    // The notes' first line is an address. The page fetched from it replaces the feed's own notes
    // once it arrives.
    newest["ReleaseNotes"] = Server.Url("/notes.html") + "\n<p>Feed notes of 2.0</p>";
    newest["ImageURL"] = Server.Url("/slow.png");
    newest["UseTransparency"] = false;
    RuvoUpdateWindow *window = Offer({newest, Plain(Server, "1.5")});
    ASSERT_NE(window, nullptr);
    // Waits until the fetched page has replaced the feed notes for 2.0, the version on show.
    ASSERT_TRUE(WaitFor([&] { return Notes(window) == "Fetched notes of 2.0"; }));
    EXPECT_EQ(Text(window, "lblMain"), "A new version of Kelvora is available!");
    // A link in the refreshed notes still does not navigate.
    window->hvNotes->FollowLink(QUrl("https://example.com/"));
    EXPECT_EQ(Notes(window), "Fetched notes of 2.0");

    // Another version is on show when the first one's picture arrives.
    window->pumUpdates->setCurrentIndex(1);
    Server.Release();
    // 500 ms gives the released picture time to arrive and be turned away.
    QTest::qWait(500);
    EXPECT_TRUE(window->BackgroundImage().isNull());
    EXPECT_EQ(Notes(window), "Notes of 1.5");

    // Back on 2.0, the picture that already arrived must now be shown, as its dark green fill
    // proves.
    window->pumUpdates->setCurrentIndex(0);
    ASSERT_TRUE(WaitFor([&] { return !window->BackgroundImage().isNull(); }));
    EXPECT_EQ(window->BackgroundImage().pixelColor(3, 3), QColor(Qt::darkGreen));
}

} // namespace
