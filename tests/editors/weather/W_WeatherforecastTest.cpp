// The forecast editor, opened through the real editor dispatch from a
// designer window on a project of the development service.

#include "tests/editors/weather/WeatherFixture.h"

namespace {

// The colour at the middle of the forecast icon of column `column` (icons
// are drawn 64 × 64 at the column's left, 30 down).
QColor IconPixel(const QImage &picture, int column)
{
    // Columns are 120 pixels apart, and the icon's centre lies 32 in and 30 + 32 down, so column 2
    // samples (272, 62).
    return picture.pixelColor(column * 120 + 32, 62);
}

bool ShowsForecast(const QImage &picture)
{
    // The picture must exist, and its first three columns must show the fake service's colours for
    // codes 113, 116 and 119 in that order; a blank or null picture fails.
    return !picture.isNull() && IconPixel(picture, 0) == FakeWeatherService::IconColour(113)
           && IconPixel(picture, 1) == FakeWeatherService::IconColour(116)
           && IconPixel(picture, 2) == FakeWeatherService::IconColour(119);
}

// True when nothing at all was drawn into the picture.
bool IsBlank(const QImage &picture)
{
    // A null picture does not count as blank, so "nothing drawn" stays distinct from "no picture",
    // which the tests check with isNull.
    if (picture.isNull())
        return false;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (picture.pixel(x, y) != 0)
                return false;
    return true;
}

const QImage &Preview(QDialog &d)
{
    // The picture that the dialog's c_control_picture canvas holds at the moment of the call; it
    // stays null until Test draws one.
    return WidgetLookup::Find<BackdropCanvas>(&d, "c_control_picture")->Backdrop();
}

} // namespace

// Adds nothing to WeatherFixture; it only groups the TEST_F cases below under its name.
class ForecastEditor : public WeatherFixture
{
};

// Each row seeds a one-control project, and a double-click on the design canvas opens the dialog
// through the real dispatch. The dialog is checked field by field, edited, then closed with
// Escape, and the control, inspector and list must come out unchanged.
TEST_F(ForecastEditor, OpensFilledFromTheRecordWithoutAPreviewAndCancelWritesNothing)
{
    // `more` is merged over the default weather fields; the remaining members are the texts and
    // states the dialog is expected to show.
    struct Row
    {
        const char *what;
        QJsonObject more;
        const char *city, *left;
        bool conditionBox;
        const char *days, *start;
    };
    // The second row has no left value, so the default 30 shows; its day mask reads all off and
    // its start time is 00:00.
    const Row rows[] = {
        {"a location holding the separator shows whole; condition on",
         {{"param", "Saint-Denis^^5"}, {"left", -5}, {"datetime_visible", true}, {"datetime_day", "1000001"},
          {"datetime_timestart", 510}},
         "Saint-Denis^^5", "-5", true, "1000001", "08:30"},
        {"a control fresh from the palette", {{"value", ""}, {"param", ""}, {"visible", false}}, "", "30", false,
         "0000000", "00:00"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        auto *window = OpenProject(SeedProject({WeatherFields("weatherforecast", row.more)}));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        KVControl &c = Control(window, 0);
        const auto before = Snapshot(c);
        // Requests are cleared so that RequestsFor below counts only what opening the dialog sent.
        weather.ClearRequests();

        bool shown = false;
        // The callback stored under the dialog's name runs with the open dialog; `shown` proves
        // that the double-click reached the dispatch.
        s.Dialogs["W_Weatherforecast"] = [&](QDialog &d) {
            shown = true;
            // The dialog must edit the very control object held by the window.
            EXPECT_EQ(static_cast<ControlEditor &>(d).element.get(), &c);
            EXPECT_EQ(d.windowTitle(), "Weather Forecast");
            EXPECT_EQ(d.size(), QSize(450, 640));
            EXPECT_EQ(Find<QCheckBox>(d, "cb_control_visible")->isChecked(), c.visible);
            EXPECT_EQ(Field(d, "tf_control_apikey")->text(), c.value);
            EXPECT_EQ(Field(d, "tf_control_city")->text(), row.city);
            EXPECT_EQ(Field(d, "tf_left")->text(), row.left);
            EXPECT_EQ(Field(d, "tf_top")->text(), "40");
            EXPECT_EQ(Field(d, "tf_width")->text(), "400");
            EXPECT_EQ(Field(d, "tf_height")->text(), "200");
            EXPECT_EQ(Find<QCheckBox>(d, "cb_control_datetime_visible")->isChecked(), row.conditionBox);
            EXPECT_EQ(Selection(Segments(d, "sb_control_datetime_day")), row.days);
            // The start is stored in minutes and shown as hours and minutes: 510 minutes is 8 h
            // 30, which shows as "08:30".
            EXPECT_EQ(Time(d, "dt_control_datetime_timestart"), row.start);
            // Filling the box on enabled the day controls; off leaves them as laid out.
            EXPECT_TRUE(Segments(d, "sb_control_datetime_day")->isEnabled());
            // The key is masked; the hint names the configured web site.
            EXPECT_EQ(Field(d, "tf_control_apikey")->echoMode(), QLineEdit::Password);
            // The hint follows Config::WeatherSite, so the expected text tracks whatever site the
            // configuration holds.
            EXPECT_EQ(Label(d, "Label3")->text(), "You can have your own ApiKey from " + Config::WeatherSite());
            // No preview and no message until "Test".
            EXPECT_TRUE(Preview(d).isNull());
            EXPECT_EQ(Message(d), "");
            EXPECT_EQ(Find<QTabWidget>(d, "TabPanel1")->currentIndex(), 0);
            // Edits, then Escape.
            Type(Field(d, "tf_control_city"), QStringLiteral("Paris"));
            Type(Field(d, "tf_top"), QStringLiteral("99"));
            QTest::keyClick(Field(d, "tf_top"), Qt::Key_Escape);
            EXPECT_FALSE(d.isVisible()) << "Escape cancels";
        };
        // A name typed but not applied; the inspector check at the end expects "Outside", so
        // opening the editor does not commit it.
        window->tf_control_name->setText(QStringLiteral("typed, not updated"));
        // Ten pixels inside the control's corner, kept at x 5 or more. With left -5 the point is x
        // 5; with the default 30 it is x 40.
        const QPoint inside(c.left + 10 < 0 ? 5 : c.left + 10, c.top + 10);
        // A full click selects the control first, then the double-click and its release open the
        // editor.
        QTest::mousePress(window->c_visu, Qt::LeftButton, {}, inside);
        QTest::mouseRelease(window->c_visu, Qt::LeftButton, {}, inside);
        QTest::mouseDClick(window->c_visu, Qt::LeftButton, {}, inside);
        QTest::mouseRelease(window->c_visu, Qt::LeftButton, {}, inside);

        EXPECT_TRUE(shown);
        EXPECT_EQ(RequestsFor("/v1/forecast.json"), 0) << "the dispatch draws no preview";
        // The edits to city and top made before Escape must not reach the record.
        EXPECT_EQ(Snapshot(c), before);
        EXPECT_EQ(Inspector(window), (QStringList{"Outside", row.left, "40", "400", "200"}));
        EXPECT_EQ(ListRows(window), QStringList{"Outside|weatherforecast"});
        EXPECT_TRUE(window->kv->modified);
    }
}

// The Test button checks the key before the city and draws three days. It keeps the earlier
// picture when input is missing, and blanks the picture on every failed fetch.
TEST_F(ForecastEditor, TestShowsMessagesOrTheForecastThroughFailuresAndRetries)
{
    auto *window = OpenProject(SeedProject({WeatherFields("weatherforecast", {{"value", ""}, {"param", ""}})}));
    ASSERT_TRUE(EditWithMore(window, 0, "W_Weatherforecast", [&](QDialog &d) {
        QPushButton *test = Button(d, "PushButton1");
        QLineEdit *key = Field(d, "tf_control_apikey");
        QLineEdit *city = Field(d, "tf_control_city");

        // Both empty: only the key is named; no request.
        test->click();
        EXPECT_EQ(Message(d), "Please enter Api Key");
        Type(key, QString::fromLatin1(FakeWeatherService::Key));
        test->click();
        EXPECT_EQ(Message(d), "Please enter the city");
        EXPECT_TRUE(Preview(d).isNull());
        EXPECT_EQ(RequestsFor("/v1/forecast.json"), 0);

        // A good key: three days drawn into a 410 × 173 picture at scale 100.
        Type(city, QStringLiteral("New York"));
        test->click();
        EXPECT_EQ(Message(d), "");
        EXPECT_EQ(Preview(d).size(), QSize(410, 173));
        EXPECT_TRUE(ShowsForecast(Preview(d)));
        // ASSERT rather than EXPECT, so constFirst below always has a request to read.
        ASSERT_EQ(RequestsFor("/v1/forecast.json"), 1);
        const LoggedRequest request = weather.Requests().constFirst();
        EXPECT_EQ(request.query.value("q"), "New York");
        EXPECT_EQ(request.query.value("days"), "3");
        // The query value is decoded, while the raw target must carry the space encoded as %20.
        EXPECT_TRUE(request.target.contains("q=New%20York"));

        // The key cleared: the message over the earlier forecast, which stays.
        Type(key, QString());
        // A missing key shows its message but leaves the last good forecast in place.
        test->click();
        EXPECT_EQ(Message(d), "Please enter Api Key");
        EXPECT_TRUE(ShowsForecast(Preview(d)));

        // A refused key, twice; then a reply that is no JSON; then nothing
        // listening: each time an empty picture and no message.
        Type(key, QStringLiteral("wrong-key"));
        // A second refused attempt must behave exactly like the first.
        for (int attempt = 0; attempt < 2; ++attempt) {
            test->click();
            EXPECT_EQ(Message(d), "");
            EXPECT_TRUE(IsBlank(Preview(d)));
        }
        Type(key, QString::fromLatin1(FakeWeatherService::Key));
        // A 200 status with a body that is not JSON still counts as a failed fetch.
        weather.SetForecastReply(200, "<html>busy</html>");
        test->click();
        EXPECT_TRUE(IsBlank(Preview(d)));
        // Restoring the default reply shows the preview recovers after a failure.
        weather.SetForecastReply(200, QJsonDocument(weather.DefaultForecast()).toJson());
        test->click();
        EXPECT_TRUE(ShowsForecast(Preview(d)));
        // Moves the weather address to port 1 on this machine, where nothing listens.
        WeatherUnreachable();
        test->click();
        EXPECT_EQ(Message(d), "");
        EXPECT_TRUE(IsBlank(Preview(d)));

        // Spaces are a key and a location: they are sent.
        weather.UseForConfig();
        weather.ClearRequests();
        // A single space is not treated as empty: both checks pass and one request goes out.
        Type(key, QStringLiteral(" "));
        Type(city, QStringLiteral(" "));
        test->click();
        EXPECT_EQ(Message(d), "");
        EXPECT_EQ(RequestsFor("/v1/forecast.json"), 1);

        // A canvas without area gets no picture and sends nothing.
        WidgetLookup::Find<BackdropCanvas>(&d, "c_control_picture")->resize(0, 0);
        test->click();
        EXPECT_TRUE(Preview(d).isNull());
        EXPECT_EQ(RequestsFor("/v1/forecast.json"), 1);
        Button(d, "pb_cancel")->click();
    }));
    // Test never copies the typed key into the control.
    EXPECT_EQ(Control(window, 0).value, "") << "Test writes nothing";
}

TEST_F(ForecastEditor, TestWaitsUnderTheWaitCursorAndGivesUpOnAnOversizedOrMissingReply)
{
    const TotalTimeout shortWait(2000);
    // Each logged request records what the probe saw while it waited; every one must read "wait".
    weather.SetProbe(CursorWhileWaiting);
    // A forecast padded past 1 MiB, as a misbehaving service might send.
    QJsonObject padded = weather.DefaultForecast();
    // The padding alone is 1,048,576 characters, which pushes the reply past 1 MiB.
    padded.insert("padding", QString(1024 * 1024, QLatin1Char('x')));
    auto *window = OpenProject(SeedProject({WeatherFields("weatherforecast")}));
    ASSERT_TRUE(EditWithMore(window, 0, "W_Weatherforecast", [&](QDialog &d) {
        QPushButton *test = Button(d, "PushButton1");
        test->click();
        EXPECT_TRUE(ShowsForecast(Preview(d)));
        weather.SetForecastReply(200, QJsonDocument(padded).toJson(QJsonDocument::Compact));
        test->click();
        EXPECT_TRUE(IsBlank(Preview(d))) << "a reply over 1 MiB is a failed fetch";
        // Accepted and never answered, twice: given up at the time-out.
        weather.SetNeverAnswer(true);
        for (int attempt = 0; attempt < 2; ++attempt) {
            test->click();
            EXPECT_TRUE(IsBlank(Preview(d)));
        }
        weather.SetNeverAnswer(false);
        weather.SetForecastReply(200, QJsonDocument(weather.DefaultForecast()).toJson());
        test->click();
        EXPECT_TRUE(ShowsForecast(Preview(d)));
        Button(d, "pb_cancel")->click();
    }));
    // The forecast was fetched once good, once padded, twice unanswered and once good again: five
    // requests.
    EXPECT_EQ(RequestsFor("/v1/forecast.json"), 5);
    // The forecasts and their icons were waited for under the wait cursor.
    for (const LoggedRequest &request : weather.Requests())
        EXPECT_EQ(request.probe, "wait") << request.path.toStdString();
    // Every wait cursor that was set has been removed again.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(ForecastEditor, SaveWritesItsFieldsAndTheCanvasDrawsTheNewForecastAtOnce)
{
    // `prefix` is seeded but must not appear among the changed fields: this editor leaves it
    // alone.
    auto *window = OpenProject(SeedProject({WeatherFields(
        "weatherforecast", {{"value", "old-key"}, {"param", "Nowhere"}, {"datetime_visible", true},
                            {"datetime_day", "0111110"}, {"datetime_timestart", 60}, {"prefix", "p"}})}));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Zoom 100 lets the final canvas check use the control's own coordinates.
    window->s_zoom->setValue(100);
    KVControl &c = Control(window, 0);
    // The canvas has drawn and cached the old key's (empty) forecast.
    window->c_visu->grab();
    ASSERT_FALSE(c.image.isNull());
    EXPECT_FALSE(ShowsForecast(c.image));
    const auto before = Snapshot(c);

    ASSERT_TRUE(EditWithMore(window, 0, "W_Weatherforecast", [&](QDialog &d) {
        Type(Field(d, "tf_control_apikey"), QString::fromLatin1(FakeWeatherService::Key));
        Type(Field(d, "tf_control_city"), QStringLiteral("Lyon^^2"));
        Tick(Find<QCheckBox>(d, "cb_control_visible"));
        // Refused: negative, letters, empty; accepted: 0.
        Type(Field(d, "tf_left"), QStringLiteral("-5"));
        Type(Field(d, "tf_top"), QStringLiteral("abc"));
        Type(Field(d, "tf_width"), QString());
        Type(Field(d, "tf_height"), QStringLiteral("0"));
        Find<QTabWidget>(d, "TabPanel1")->setCurrentIndex(1);
        Tick(Find<QCheckBox>(d, "cb_control_datetime_visible")); // off: the stored mask goes
        EXPECT_FALSE(Segments(d, "sb_control_datetime_day")->isEnabled());
        // Return in the city field saves the dialog and closes it.
        QTest::keyClick(Field(d, "tf_control_city"), Qt::Key_Return);
        EXPECT_FALSE(d.isVisible()) << "Return saves and closes";
    }));
    EXPECT_EQ(c.value, FakeWeatherService::Key);
    EXPECT_EQ(c.param, "Lyon^^2");
    EXPECT_FALSE(c.visible);
    EXPECT_EQ(c.left, 30);
    EXPECT_EQ(c.top, 40);
    EXPECT_EQ(c.width, 400);
    EXPECT_EQ(c.height, 0);
    EXPECT_FALSE(c.datetime_visible);
    // With the condition off, the stored day mask becomes empty and the start becomes 0.
    EXPECT_EQ(c.datetime_day, "");
    EXPECT_EQ(c.datetime_timestart, 0);
    // Names come sorted; left, top, width and prefix are missing because they kept their values.
    EXPECT_EQ(ChangedFields(before, Snapshot(c)).join(' ').toStdString(),
              "datetime_day datetime_timestart datetime_visible height param value visible");
    EXPECT_TRUE(c.image.isNull()) << "the cached forecast is dropped";
    EXPECT_EQ(Inspector(window), (QStringList{"Outside", "30", "40", "400", "0"}));

    // The control back to a drawable size through the dialog, condition on
    // with two days: the designer's repaint fetches the new forecast at once.
    weather.ClearRequests();
    ASSERT_TRUE(EditWithMore(window, 0, "W_Weatherforecast", [&](QDialog &d) {
        Type(Field(d, "tf_control_city"), QStringLiteral("Lyon"));
        Type(Field(d, "tf_height"), QStringLiteral("200"));
        Tick(Find<QCheckBox>(d, "cb_control_visible"));
        Find<QTabWidget>(d, "TabPanel1")->setCurrentIndex(1);
        Tick(Find<QCheckBox>(d, "cb_control_datetime_visible"));
        // Segments 0 and 6 give the mask "1000001"; 8:30 and 10:00 store as 510 and 600 minutes.
        Press(Segments(d, "sb_control_datetime_day"), 0);
        Press(Segments(d, "sb_control_datetime_day"), 6);
        Find<QDateTimeEdit>(d, "dt_control_datetime_timestart")->setTime(QTime(8, 30));
        Find<QDateTimeEdit>(d, "dt_control_datetime_timestop")->setTime(QTime(10, 0));
        Button(d, "pb_save")->click();
    }));
    EXPECT_EQ(c.datetime_day, "1000001");
    EXPECT_EQ(c.datetime_timestart, 510);
    EXPECT_EQ(c.datetime_timestop, 600);
    // The repaint after the save makes exactly one fetch for the new city.
    EXPECT_EQ(RequestsFor("/v1/forecast.json"), 1);
    EXPECT_TRUE(ShowsForecast(c.image));
    const QImage canvas = window->c_visu->grab().toImage();
    // The same icon-centre offsets as IconPixel, shifted by the control's position of (30, 40).
    EXPECT_EQ(canvas.pixelColor(30 + 32, 40 + 62), FakeWeatherService::IconColour(113));
}
