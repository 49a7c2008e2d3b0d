// The dialogs of a picture fetched from a URL ("pictureurl") and of a webcam
// snapshot ("webcam"), opened through the real editor dispatch from a
// designer window, fetching from a local web server.

#include "tests/editors/picture/PictureFixture.h"
#include "tests/editors/text/RecordSnapshot.h"
#include "tests/support/LocalUrlServer.h"

#include "model/KVApi.h"

#include <QComboBox>

using namespace Pictures;

namespace {

// Pairs a control type with the object name of the dialog the dispatch opens for it, so each test
// runs the same checks for both kinds.
struct Kind
{
    const char *type;
    const char *dialog;
};
const Kind Kinds[] = {{"pictureurl", "W_PictureUrl"}, {"webcam", "W_Webcam"}};

// The geometry (left 10, top 20, 300 by 200) and the empty credentials are read back later: "10"
// and "300" in the dialog fields, top 20 after a rejected edit, and "300", "200" in the inspector.
QJsonObject UrlFields(const char *type, const QString &url, const QJsonObject &more = {})
{
    return WithFields({{"type", type},  {"name", "Entrance"}, {"value", url}, {"left", 10},
                       {"top", 20},     {"width", 300},       {"height", 200}, {"visible", true},
                       {"resize", true}, {"username", ""},    {"password", ""}}, more);
}

} // namespace

// Each test gets a fresh LocalUrlServer as a member, so served paths, delays and the request log
// do not carry over between tests.
class UrlPicture : public PictureFixture
{
protected:
    // Requests the web server received for the path.
    int Fetches(const QString &path) const
    {
        int n = 0;
        // Only an exact path match counts. Tests compare counts before and after a step, because
        // earlier fetches stay in the log.
        for (const LoggedRequest &request : web.Requests())
            n += request.path == path ? 1 : 0;
        return n;
    }

    // Draws the designer's canvas, as the window's paint does.
    static void PaintDesigner(W_IDE *window) { window->c_visu->grab(); }

    LocalUrlServer web;
};

TEST_F(UrlPicture, OpensWithTheRecordsPictureOrTheCautionIconAndFetchesNothing)
{
    // The 1000 by 100 picture fits the 410 by 155 URL canvas by its width, giving 410 by
    // 410*100/1000 = 41.
    web.ServePicture(QStringLiteral("/wide.jpg"), Solid(1000, 100, Qt::blue));
    for (const Kind &kind : Kinds) {
        SCOPED_TRACE(kind.type);
        auto *window = OpenProject(SeedProject(
            {UrlFields(kind.type, web.Url("/wide.jpg"), {{"autorefresh", true}, {"delay", 15}}),
             UrlFields(kind.type, web.Url("/missing.jpg"), {{"name", "Broken"}, {"left", 400}})}));
        // The designer's canvas fetches each picture once; the missing one
        // stays without a picture.
        PaintDesigner(window);
        // The first control's URL was served and the second's was not. This shows the designer
        // paint, not the dialog, did the fetching.
        ASSERT_FALSE(Control(window, 0).image.isNull());
        ASSERT_TRUE(Control(window, 1).image.isNull());
        // Cleared here so that the check at the end only sees requests made while the dialogs were
        // open.
        web.ClearRequests();

        QImage shown;
        QStringList widgets;
        // Records what the dialog shows, then cancels so the record is left as seeded for the next
        // open.
        const auto look = [&](QDialog &d) {
            shown = Backdrop(d);
            widgets = QStringList{Field(d, "tf_control_name")->text(), Area(d)->toPlainText(),
                                  Field(d, "tf_left")->text(), Field(d, "tf_width")->text()};
            // Only the pictureurl dialog has the delay combo; for a webcam the list stays at four
            // entries.
            if (auto *delay = d.findChild<QComboBox *>("pm_control_delay"))
                widgets << delay->currentText() << (Find<QCheckBox>(d, "cb_control_autorefresh")->isChecked()
                                                       ? "auto" : "manual");
            EXPECT_EQ(Field(d, "tf_control_password")->echoMode(), QLineEdit::Password);
            Press(d, "pb_cancel");
        };
        ASSERT_TRUE(EditWithMore(window, 0, kind.dialog, look));
        EXPECT_EQ(PaintedBlock(shown), QSize(410, 41));
        EXPECT_TRUE(TransparentOutside(shown, QSize(410, 41)));
        EXPECT_TRUE(Near(ShownColour(shown), Qt::blue));
        // The seeded delay of 15 must appear as "Every 15 minutes", with the seeded autorefresh
        // shown as ticked.
        QStringList expected{"Entrance", web.Url("/wide.jpg"), "10", "300"};
        if (QLatin1String(kind.type) == QLatin1String("pictureurl"))
            expected << "Every 15 minutes" << "auto";
        EXPECT_EQ(widgets, expected);

        ASSERT_TRUE(EditWithMore(window, 1, kind.dialog, look));
        EXPECT_EQ(shown.size(), QSize(410, 155));
        EXPECT_EQ(PaintedBlock(shown), QSize(0, 0)) << "the caution icon, not a picture, from the centre";
        // The canvas centre is (205, 77), since 155 / 2 rounds down. A pixel 10 inside the icon's
        // square must be painted.
        EXPECT_GT(qAlpha(shown.pixel(205 + 10, 77 + 10)), 0);
        EXPECT_TRUE(web.Requests().isEmpty()) << "opening a dialog fetches nothing";
    }
}

TEST_F(UrlPicture, TestFetchesWithTheTypedCredentialsAndAFailureKeepsThePreview)
{
    web.ServePicture(QStringLiteral("/camera.jpg"), Solid(640, 480, Qt::red));
    // Without the exact user and password this path refuses the request, so no picture comes back.
    web.RequireBasicAuth(QStringLiteral("/camera.jpg"), QStringLiteral("ann"), QStringLiteral("s3cret"));
    web.ServePicture(QStringLiteral("/slow.jpg"), Solid(1000, 100, Qt::green));
    // Delayed by 1200 ms but still expected to arrive (the green step), unlike /hang.jpg, which
    // must be given up on.
    web.SetDelay(QStringLiteral("/slow.jpg"), 1200);
    web.Serve(QStringLiteral("/page.jpg"), "<html>not a picture</html>", "text/html");
    web.Serve(QStringLiteral("/gone.jpg"), "gone", "text/plain", 404);
    web.Hang(QStringLiteral("/hang.jpg"));
    const TotalTimeout timeout(2500);
    // Each logged request carries the probe's reading of the cursor, which is checked later as
    // "wait".
    web.SetProbe(CursorWhileWaiting);

    for (const Kind &kind : Kinds) {
        SCOPED_TRACE(kind.type);
        web.ClearRequests();
        // An empty URL makes the dialog open with the caution icon and no picture.
        auto *window = OpenProject(SeedProject({UrlFields(kind.type, QString())}));
        const auto before = Snapshot(Control(window, 0));
        QList<QSize> steps;
        // Types the URL and credentials, presses the test button, and logs the size of the painted
        // block. The preview is kept or replaced after each attempt.
        const auto test = [&](QDialog &d, const QString &url, const QString &user, const QString &password) {
            Area(d)->setPlainText(url);
            Type(Field(d, "tf_control_user"), user);
            Type(Field(d, "tf_control_password"), password);
            Press(d, "PushButton1");
            steps << PaintedBlock(Backdrop(d));
        };
        ASSERT_TRUE(EditWithMore(window, 0, kind.dialog, [&](QDialog &d) {
            const QImage opened = Backdrop(d);
            // An empty URL: nothing is fetched, the caution stays.
            Press(d, "PushButton1");
            // Even a name change fetches nothing while the URL is empty.
            Type(Field(d, "tf_control_name"), QStringLiteral("Gate"));
            EXPECT_EQ(Backdrop(d), opened);
            EXPECT_TRUE(web.Requests().isEmpty());

            test(d, web.Url("/camera.jpg"), "ann", "wrong");        // refused
            test(d, web.Url("/camera.jpg"), "", "s3cret");          // no user: no credentials sent
            test(d, web.Url("/camera.jpg"), "ann", "s3cret");       // shown
            test(d, web.Url("/gone.jpg"), "", "");                  // 404
            test(d, web.Url("/page.jpg"), "", "");                  // not a picture
            test(d, TestDevService::ClosedPortUrl(), "", "");       // nobody listens
            test(d, web.Url("/slow.jpg"), "", "");                  // slow, but answers
            test(d, web.Url("/hang.jpg"), "", "");                  // never answers: gives up
            // The green picture from the slow fetch survives the hung request.
            EXPECT_TRUE(Near(ShownColour(Backdrop(d)), Qt::green));

            // Editing the URL alone does not fetch; each change of the name does.
            Area(d)->setPlainText(web.Url("/camera.jpg"));
            EXPECT_TRUE(Near(ShownColour(Backdrop(d)), Qt::green));
            // The password field is still empty from the last test, so these fetches go without
            // credentials. Only their number is checked.
            const int fetched = Fetches("/camera.jpg");
            QTest::keyClicks(Field(d, "tf_control_name"), QStringLiteral("abc"));
            EXPECT_EQ(Fetches("/camera.jpg"), fetched + 3);

            // A URL with a line break is handed over as typed and fails.
            Type(Field(d, "tf_control_user"), QStringLiteral("ann"));
            Type(Field(d, "tf_control_password"), QStringLiteral("s3cret"));
            Press(d, "PushButton1");
            EXPECT_TRUE(Near(ShownColour(Backdrop(d)), Qt::red));
            Area(d)->setPlainText(web.Url("/slow.jpg") + QLatin1Char('\n'));
            const int requests = int(web.Requests().size());
            Press(d, "PushButton1");
            // No request reaches the server for the URL with the trailing line break.
            EXPECT_EQ(int(web.Requests().size()), requests);
            EXPECT_TRUE(Near(ShownColour(Backdrop(d)), Qt::red));
            Press(d, "pb_cancel");
        }));
        // 640 by 480 fits by height: 640*155/480 = 206.67, floored to 206. The three failures keep
        // 206 by 155, the slow fetch gives 410 by 41, and the hung one keeps it.
        EXPECT_EQ(steps, (QList<QSize>{{0, 0}, {0, 0}, {206, 155}, {206, 155}, {206, 155}, {206, 155},
                                       {410, 41}, {410, 41}}));
        // Credentials went only with a user name, and only as typed.
        QStringList auth;
        for (const LoggedRequest &request : web.Requests())
            if (request.path == "/camera.jpg")
                auth << request.Header("Authorization");
        // The first three /camera.jpg requests are the three explicit tests. The keystroke fetches
        // and the red fetch come after them.
        ASSERT_GE(auth.size(), 3);
        EXPECT_EQ(auth[0], "Basic " + QByteArray("ann:wrong").toBase64());
        EXPECT_EQ(auth[1], "");
        EXPECT_EQ(auth[2], "Basic " + QByteArray("ann:s3cret").toBase64());
        // Every fetch was waited for under the wait cursor, which is gone.
        for (const LoggedRequest &request : web.Requests())
            EXPECT_EQ(request.probe, "wait") << request.path.toStdString();
        // No wait cursor is left overriding after every fetch has ended, including the failed
        // ones.
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        // Cancel after all this: the record is as it was, without a picture.
        EXPECT_EQ(Snapshot(Control(window, 0)), before);
        // Previews fetched by the test button never reach the record's image.
        EXPECT_TRUE(Control(window, 0).image.isNull());
    }
}

TEST_F(UrlPicture, SaveWritesTheFieldsClearsThePictureAndTheDesignerFetchesItAnew)
{
    web.ServePicture(QStringLiteral("/old.jpg"), Solid(640, 480, Qt::red));
    web.ServePicture(QStringLiteral("/new.jpg"), Solid(800, 200, Qt::blue));
    web.RequireBasicAuth(QStringLiteral("/new.jpg"), QStringLiteral("cam"), QStringLiteral("pw"));
    for (const Kind &kind : Kinds) {
        SCOPED_TRACE(kind.type);
        // Only the pictureurl dialog offers the refresh widgets, so the branches below depend on
        // this.
        const bool url = QLatin1String(kind.type) == QLatin1String("pictureurl");
        // A second control is there so the control list can be checked to rename only the edited
        // row.
        auto *window = OpenProject(SeedProject(
            {UrlFields(kind.type, web.Url("/old.jpg"), {{"autorefresh", true}, {"delay", 5}}),
             UrlFields("label", QStringLiteral("x"), {{"name", "Other"}, {"left", 500}})}));
        PaintDesigner(window);
        KVControl &c = Control(window, 0);
        ASSERT_FALSE(c.image.isNull());
        // The cache key shows whether the record still holds the very same picture object after
        // Cancel.
        const qint64 cached = c.image.cacheKey();

        // Cancel after a successful Test: nothing changes, the refresh
        // settings of a webcam included.
        const auto before = Snapshot(c);
        ASSERT_TRUE(EditWithMore(window, 0, kind.dialog, [&](QDialog &d) {
            Press(d, "PushButton1");
            Press(d, "pb_cancel");
        }));
        EXPECT_EQ(Snapshot(c), before);
        EXPECT_EQ(c.image.cacheKey(), cached);
        // Cancel keeps the record but still leaves the project marked modified.
        EXPECT_TRUE(window->kv->modified) << "opening a dialog marks the project modified";

        ASSERT_TRUE(EditWithMore(window, 0, kind.dialog, [&](QDialog &d) {
            Type(Field(d, "tf_control_name"), QStringLiteral("Gate camera"));
            Area(d)->setPlainText(web.Url("/new.jpg"));
            Type(Field(d, "tf_control_user"), QStringLiteral("cam"));
            Type(Field(d, "tf_control_password"), QStringLiteral("pw"));
            // Both boxes were seeded true and are expected false after Save.
            Tick(Find<QCheckBox>(d, "cb_control_visible"));
            Tick(Find<QCheckBox>(d, "cb_control_resize"));
            if (url) {
                Tick(Find<QCheckBox>(d, "cb_control_autorefresh"));
                // Index 4 is expected to store a delay of 60.
                Find<QComboBox>(d, "pm_control_delay")->setCurrentIndex(4);
            } else {
                EXPECT_EQ(d.findChild<QComboBox *>("pm_control_delay"), nullptr);
                EXPECT_EQ(d.findChild<QCheckBox *>("cb_control_autorefresh"), nullptr);
            }
            // A non-numeric top is not written, so the record keeps its seeded 20.
            Type(Field(d, "tf_top"), QStringLiteral("abc"));
            Type(Field(d, "tf_left"), QStringLiteral("30"));
            Press(d, "pb_save");
        }));
        EXPECT_EQ(c.name, "Gate camera");
        EXPECT_EQ(c.value, web.Url("/new.jpg"));
        EXPECT_EQ(c.username, "cam");
        EXPECT_EQ(c.password, "pw");
        EXPECT_FALSE(c.visible);
        EXPECT_FALSE(c.resize);
        EXPECT_FALSE(c.autorefresh) << "unticked, or always off for a webcam";
        // The webcam was seeded with delay 5, yet Save writes 0 for it.
        EXPECT_EQ(c.delay, url ? 60 : 0);
        EXPECT_EQ(c.top, 20);
        EXPECT_EQ(c.left, 30);
        // Save drops the picture and clears image_check, which makes the next designer paint fetch
        // the new URL.
        EXPECT_TRUE(c.image.isNull());
        EXPECT_FALSE(c.image_check);
        // The inspector and the control list follow the new name.
        EXPECT_EQ(Inspector(window), (QStringList{"Gate camera", "30", "20", "300", "200"}));
        EXPECT_EQ(ListRows(window), (QStringList{"Gate camera|" + QString::fromLatin1(kind.type), "Other|label"}));

        // The designer's next paint fetches the saved URL with the saved
        // credentials.
        PaintDesigner(window);
        EXPECT_TRUE(c.image_check);
        ASSERT_FALSE(c.image.isNull());
        // The 800 by 200 size proves the new URL was fetched with the saved credentials, since
        // that path requires them.
        EXPECT_EQ(c.image.size(), QSize(800, 200));

        // Save with nothing changed still forgets the picture; a URL typed
        // over two lines is stored with its line break.
        ASSERT_TRUE(EditWithMore(window, 0, kind.dialog, [&](QDialog &d) {
            Area(d)->setFocus();
            Area(d)->moveCursor(QTextCursor::End);
            // Return at the end of the text, then "x", gives the stored value a "\nx" suffix.
            QTest::keyClick(Area(d), Qt::Key_Return);
            QTest::keyClicks(Area(d), QStringLiteral("x"));
            Press(d, "pb_save");
        }));
        EXPECT_EQ(c.value, web.Url("/new.jpg") + QStringLiteral("\nx"));
        EXPECT_TRUE(c.image.isNull());
        EXPECT_FALSE(c.image_check);
    }
}
