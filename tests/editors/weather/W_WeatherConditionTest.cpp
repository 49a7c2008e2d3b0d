// The current-weather editor, opened through the real editor dispatch from a
// designer window on a project of the development service.

#include "tests/editors/weather/WeatherFixture.h"

#include <QRadioButton>

namespace {

W_WeatherCondition &Editor(QDialog &d)
{
    return static_cast<W_WeatherCondition &>(d);
}

// Which members of the quantity set are on, "1" or "0" per index.
QString Members(QDialog &d)
{
    QString bits;
    for (int i = 0; i < W_WeatherCondition::QuantityCount; ++i)
        bits += Editor(d).rb_control_selection(i)->isChecked() ? QLatin1Char('1') : QLatin1Char('0');
    return bits;
}

// Clicks member i as a person does (the "Selection" page is made current).
void Choose(QDialog &d, int index)
{
    d.findChild<QTabWidget *>("TabPanel1")->setCurrentIndex(0);
    QRadioButton *member = Editor(d).rb_control_selection(index);
    QTest::mouseClick(member, Qt::LeftButton, {}, QPoint(6, member->height() / 2));
}

// Turns every member off, which no person can do.
void NoMember(QDialog &d)
{
    QButtonGroup *group = Editor(d).rb_control_selection(0)->group();
    group->setExclusive(false);
    for (int i = 0; i < W_WeatherCondition::QuantityCount; ++i)
        Editor(d).rb_control_selection(i)->setChecked(false);
    group->setExclusive(true);
}

} // namespace

class CurrentWeatherEditor : public WeatherFixture
{
};

TEST_F(CurrentWeatherEditor, APaletteControlOpensOnTheSelectionPageAskingForTheKey)
{
    auto *window = OpenProject(SeedProject({}));
    s.Dialogs["W_Control"] = [](QDialog &d) { d.findChild<QPushButton *>("bb_addweathercondition")->click(); };
    bool shown = false;
    s.Dialogs["W_WeatherCondition"] = [&](QDialog &d) {
        shown = true;
        EXPECT_EQ(d.windowTitle(), "Current Weather");
        EXPECT_EQ(d.size(), QSize(450, 645));
        EXPECT_EQ(Message(d), "Please enter Api Key");
        EXPECT_EQ(Label(d, "l_preview")->text(), "");
        EXPECT_EQ(Field(d, "tf_control_apikey")->text(), "");
        EXPECT_EQ(Field(d, "tf_control_apikey")->echoMode(), QLineEdit::Password);
        EXPECT_EQ(Field(d, "tf_control_city")->text(), "");
        EXPECT_EQ(Label(d, "Label3")->text(), "You can have your own ApiKey from " + Config::WeatherSite());
        EXPECT_EQ(Field(d, "tf_control_fontsize")->text(), "16");
        EXPECT_EQ(d.findChild<QWidget *>("uda_control_fontsize"), nullptr) << "no arrows beside the size";

        auto *tabs = Find<QTabWidget>(d, "TabPanel1");
        ASSERT_EQ(tabs->count(), 4);
        EXPECT_EQ(tabs->tabText(0), "Selection");
        EXPECT_EQ(tabs->tabText(3), "Day time condition");
        EXPECT_EQ(tabs->currentIndex(), 0);

        // The set by index: captions, one member on at a time.
        EXPECT_EQ(Members(d), "10000000");
        EXPECT_EQ(d.findChildren<QuantityButton *>("rb_control_selection").size(), 8);
        EXPECT_EQ(Editor(d).rb_control_selection(5)->text(), "Precipitation iin millimeters");
        EXPECT_EQ(Editor(d).rb_control_selection(7)->text(), "UV");
        EXPECT_EQ(Editor(d).rb_control_selection(5)->index, 5);
        EXPECT_THROW(Editor(d).rb_control_selection(8), std::out_of_range);
        Choose(d, 6);
        EXPECT_EQ(Members(d), "00000010");
        Choose(d, 2);
        EXPECT_EQ(Members(d), "00100000");
        EXPECT_EQ(RequestsFor("/v1/current.json"), 0) << "choosing a quantity asks nothing";
        Button(d, "pb_cancel")->click();
    };
    window->PushButton1->click();
    EXPECT_TRUE(shown);
    EXPECT_EQ(s.Shown, (QStringList{"W_Control", "W_WeatherCondition"}));
    EXPECT_EQ(ListRows(window), QStringList{"Weather current|weathercondition"});
}

TEST_F(CurrentWeatherEditor, FillDecodesTheStoredParameterAndAsksTheServiceBeforeShowing)
{
    const QString family = InstalledFamily();
    ASSERT_FALSE(family.isEmpty());
    struct Row
    {
        const char *param;
        const char *city;
        const char *members;
        const char *value; // the value the preview shows ("-": a message instead)
    };
    // Default reply: temp_c 21.46, humidity 82, pressure_mb 1013, precip_mm 0.3, uv 4.
    const Row rows[] = {
        {"Lyon^^5", "Lyon", "00000100", "0"},
        {"Lyon^^0", "Lyon", "10000000", "21.5"},
        {"Lyon^^7", "Lyon", "00000001", "4"},
        {"^^3", "", "00010000", "-"},
        // Outside the stored form: member 0, as the renderer reads it.
        {"", "", "10000000", "-"},
        {"Lyon", "Lyon", "10000000", "21.5"},
        {"Lyon^^", "Lyon", "10000000", "21.5"},
        {"Lyon^^x", "Lyon", "10000000", "21.5"},
        {"Lyon^^8", "Lyon", "10000000", "21.5"},
        {"Lyon^^-1", "Lyon", "10000000", "21.5"},
        {"Lyon^^2.5", "Lyon", "10000000", "21.5"},
        {"Lyon^^99999999999999999999", "Lyon", "10000000", "21.5"},
        // A location holding the separator: the text before it, the index after it.
        {"Saint^^2^^Denis", "Saint", "00100000", "82"},
        {"Saint^^Denis^^2", "Saint", "10000000", "21.5"},
    };
    QList<QJsonObject> controls;
    for (const Row &row : rows)
        controls << WeatherFields("weathercondition", {{"param", row.param}, {"prefix", "Out: "}, {"sufix", " !"},
                                                       {"fontname", family}, {"fontsize", 24}, {"fontalign", 2}});
    auto *window = OpenProject(SeedProject(controls));
    for (int i = 0; i < int(std::size(rows)); ++i) {
        const Row &row = rows[i];
        SCOPED_TRACE(row.param);
        const auto before = Snapshot(Control(window, i));
        weather.ClearRequests();
        ASSERT_TRUE(EditWithMore(window, i, "W_WeatherCondition", [&](QDialog &d) {
            EXPECT_EQ(Field(d, "tf_control_apikey")->text(), FakeWeatherService::Key);
            EXPECT_EQ(Field(d, "tf_control_city")->text(), row.city);
            EXPECT_EQ(Members(d), row.members);
            EXPECT_EQ(Field(d, "tf_control_prefix")->text(), "Out: ");
            EXPECT_EQ(Field(d, "tf_control_sufix")->text(), " !");
            EXPECT_EQ(Find<QComboBox>(d, "pm_control_fontname")->currentText(), family);
            EXPECT_EQ(Selection(Segments(d, "sb_control_align")), "001");
            QLabel *preview = Label(d, "l_preview");
            if (QString::fromLatin1(row.value) == "-") {
                EXPECT_EQ(Message(d), "Please enter the city");
                EXPECT_EQ(preview->text(), "");
                EXPECT_EQ(RequestsFor("/v1/current.json"), 0);
            } else {
                // Prefix, suffix, font row and size each changed once: four
                // refreshes with key, location and quantity already in
                // place, and one request among them.
                EXPECT_EQ(Message(d), "");
                EXPECT_EQ(preview->text(), "Out: " + QString::fromLatin1(row.value) + " !");
                EXPECT_EQ(RequestsFor("/v1/current.json"), 1);
                EXPECT_EQ(weather.Requests().constLast().query.value("q"), row.city);
                EXPECT_EQ(preview->font().family(), family);
                EXPECT_EQ(preview->font().pixelSize(), 24);
            }
        }));
        // Left open by the answer: cancelled; the record is as it was.
        EXPECT_EQ(Snapshot(Control(window, i)), before);
    }
}

TEST_F(CurrentWeatherEditor, ThePreviewFollowsTheFieldsThroughFailuresAndRetries)
{
    auto *window = OpenProject(SeedProject({WeatherFields(
        "weathercondition", {{"param", "Lyon^^0"}, {"prefix", "T="}, {"sufix", " C"}})}));
    ASSERT_TRUE(EditWithMore(window, 0, "W_WeatherCondition", [&](QDialog &d) {
        QLabel *preview = Label(d, "l_preview");
        QPushButton *test = Button(d, "PushButton1");
        QLineEdit *key = Field(d, "tf_control_apikey");
        QLineEdit *city = Field(d, "tf_control_city");
        EXPECT_EQ(preview->text(), "T=21.5 C");

        // Choosing Humidity refreshes nothing; "Test" does.
        weather.ClearRequests();
        Choose(d, 2);
        EXPECT_EQ(preview->text(), "T=21.5 C");
        EXPECT_EQ(RequestsFor("/v1/current.json"), 0);
        test->click();
        EXPECT_EQ(preview->text(), "T=82 C");

        // Each change of the prefix refreshes the preview from the value
        // already fetched: the prefix does not change it.
        weather.ClearRequests();
        Type(Field(d, "tf_control_prefix"), QStringLiteral("Hu"));
        EXPECT_EQ(preview->text(), "Hu82 C");
        Type(Field(d, "tf_control_fontcolor"), QStringLiteral("&h00ff0000"));
        EXPECT_EQ(RequestsFor("/v1/current.json"), 0);

        // The messages, key first; the preview keeps its text meanwhile.
        Type(key, QString());
        Type(city, QString());
        test->click();
        EXPECT_EQ(Message(d), "Please enter Api Key");
        Type(key, QStringLiteral("wrong-key"));
        test->click();
        EXPECT_EQ(Message(d), "Please enter the city");
        EXPECT_EQ(preview->text(), "Hu82 C");

        // A refused key, twice: prefix and suffix alone, no message.
        Type(city, QStringLiteral("Lyon"));
        for (int attempt = 0; attempt < 2; ++attempt) {
            test->click();
            EXPECT_EQ(Message(d), "");
            EXPECT_EQ(preview->text(), "Hu C");
        }
        // The right key; then a reply that is no JSON, a failing status and
        // nothing listening: the value goes and comes back with the service.
        Type(key, QString::fromLatin1(FakeWeatherService::Key));
        EXPECT_EQ(preview->text(), "Hu C") << "typing the key refreshes nothing";
        test->click();
        EXPECT_EQ(preview->text(), "Hu82 C");
        weather.SetCurrentReply(200, "<html>maintenance</html>");
        test->click();
        EXPECT_EQ(preview->text(), "Hu C");
        weather.SetCurrentReply(503, "{}");
        test->click();
        EXPECT_EQ(preview->text(), "Hu C");
        weather.SetCurrent(QJsonObject{{"humidity", 40}});
        test->click();
        EXPECT_EQ(preview->text(), "Hu40 C");
        // Nothing listening: the suffix keeps the value fetched; "Test"
        // asks again and gets nothing.
        WeatherUnreachable();
        Type(Field(d, "tf_control_sufix"), QStringLiteral("%"));
        EXPECT_EQ(preview->text(), "Hu40%");
        test->click();
        EXPECT_EQ(preview->text(), "Hu%");
        EXPECT_EQ(Message(d), "");

        // Font changes restyle the preview; its colour never changes.
        const QColor ink = preview->palette().color(QPalette::WindowText);
        Find<QTabWidget>(d, "TabPanel1")->setCurrentIndex(2);
        Press(Segments(d, "sb_control_align"), 1);
        EXPECT_TRUE(preview->alignment() & Qt::AlignHCenter);
        Press(Segments(d, "sb_fontstyle"), 0);
        Press(Segments(d, "sb_fontstyle"), 2);
        EXPECT_TRUE(preview->font().bold());
        EXPECT_FALSE(preview->font().italic());
        EXPECT_TRUE(preview->font().underline());
        Type(Field(d, "tf_control_fontsize"), QStringLiteral("30"));
        EXPECT_EQ(preview->font().pixelSize(), 30);
        EXPECT_EQ(preview->palette().color(QPalette::WindowText), ink);
        Button(d, "pb_cancel")->click();
    }));
    // Nothing of it reached the record.
    EXPECT_EQ(Control(window, 0).param, "Lyon^^0");
    EXPECT_EQ(Control(window, 0).prefix, "T=");
}

TEST_F(CurrentWeatherEditor, AServiceThatNeverAnswersCostsOneTimeOutPerOpeningAndPerChangeOfWhatIsAsked)
{
    const QString family = InstalledFamily();
    ASSERT_FALSE(family.isEmpty());
    const TotalTimeout shortWait(2000);
    weather.SetNeverAnswer(true);
    weather.SetProbe(CursorWhileWaiting);
    auto *window = OpenProject(SeedProject({WeatherFields(
        "weathercondition", {{"param", "Lyon^^0"}, {"prefix", "T="}, {"sufix", " C"}, {"fontname", family},
                             {"fontsize", 24}})}));
    ASSERT_TRUE(EditWithMore(window, 0, "W_WeatherCondition", [&](QDialog &d) {
        QLabel *preview = Label(d, "l_preview");
        QPushButton *test = Button(d, "PushButton1");
        // The fill changed prefix, suffix, font row and size: one request,
        // given up at the time-out, before the dialog showed.
        EXPECT_EQ(RequestsFor("/v1/current.json"), 1);
        EXPECT_EQ(preview->text(), "T= C");
        EXPECT_EQ(Message(d), "");

        // Typing in the prefix, the suffix and the size sends nothing.
        Type(Field(d, "tf_control_prefix"), QStringLiteral("Now "));
        Type(Field(d, "tf_control_sufix"), QStringLiteral("!"));
        Find<QTabWidget>(d, "TabPanel1")->setCurrentIndex(2);
        Type(Field(d, "tf_control_fontsize"), QStringLiteral("30"));
        EXPECT_EQ(preview->text(), "Now !");
        EXPECT_EQ(preview->font().pixelSize(), 30);
        EXPECT_EQ(RequestsFor("/v1/current.json"), 1);

        // "Test" asks again, and fails again.
        test->click();
        EXPECT_EQ(RequestsFor("/v1/current.json"), 2);
        // Another location or quantity is asked for at the next refresh.
        Type(Field(d, "tf_control_city"), QStringLiteral("Paris"));
        EXPECT_EQ(RequestsFor("/v1/current.json"), 2) << "the location field refreshes nothing";
        Type(Field(d, "tf_control_prefix"), QStringLiteral("At "));
        EXPECT_EQ(RequestsFor("/v1/current.json"), 3);
        Choose(d, 2);
        Type(Field(d, "tf_control_sufix"), QStringLiteral("%"));
        EXPECT_EQ(RequestsFor("/v1/current.json"), 4);
        Type(Field(d, "tf_control_sufix"), QStringLiteral(" %"));
        EXPECT_EQ(RequestsFor("/v1/current.json"), 4);
        EXPECT_EQ(preview->text(), "At  %");

        // The service answers again: "Test" gets the value, which the next
        // changes reuse.
        weather.SetNeverAnswer(false);
        test->click();
        EXPECT_EQ(preview->text(), "At 82 %");
        Type(Field(d, "tf_control_prefix"), QStringLiteral("Humidity "));
        EXPECT_EQ(preview->text(), "Humidity 82 %");
        EXPECT_EQ(RequestsFor("/v1/current.json"), 5);
        Button(d, "pb_cancel")->click();
    }));
    // Every request was waited for under the wait cursor, which is gone.
    for (const LoggedRequest &request : weather.Requests())
        EXPECT_EQ(request.probe, "wait");
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(CurrentWeatherEditor, DoubleClickHumiditySaveAndTheCanvasDrawsTheNewValue)
{
    const qint64 project = SeedProject({WeatherFields(
        "weathercondition", {{"param", "Lyon^^0"}, {"prefix", "Now "}, {"sufix", "%"}, {"fontbold", true},
                             {"fontalign", 1}, {"fontcolor", "&h00102030"}, {"datetime_visible", true},
                             {"datetime_day", "1111111"}, {"datetime_timestart", 30}, {"datetime_timestop", 90}})});
    auto *window = OpenProject(project);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->s_zoom->setValue(100);
    KVControl &c = Control(window, 0);
    window->c_visu->grab();
    ASSERT_TRUE(c.json_check);
    ASSERT_EQ(c.jsonvalue, "21.5");
    const auto before = Snapshot(c);
    s.PickerAnswer = QColor(0x11, 0x22, 0x33);

    s.Dialogs["W_WeatherCondition"] = [&](QDialog &d) {
        Choose(d, 2);
        Type(Field(d, "tf_control_city"), QStringLiteral("Paris"));
        Type(Field(d, "tf_control_prefix"), QStringLiteral("Humidity "));
        Type(Field(d, "tf_control_sufix"), QStringLiteral(" %"));
        Find<QTabWidget>(d, "TabPanel1")->setCurrentIndex(1);
        Type(Field(d, "tf_top"), QStringLiteral("-10")); // refused
        Type(Field(d, "tf_left"), QStringLiteral("0"));
        Find<QTabWidget>(d, "TabPanel1")->setCurrentIndex(2);
        Type(Field(d, "tf_control_fontsize"), QStringLiteral("-3")); // stored as typed
        Press(Segments(d, "sb_fontstyle"), 1);
        Type(Field(d, "tf_control_fontcolor"), QStringLiteral("typed"));
        Button(d, "pb_color")->click();
        EXPECT_EQ(Field(d, "tf_control_fontcolor")->text(), "&h00112233");
        Find<QTabWidget>(d, "TabPanel1")->setCurrentIndex(3);
        auto *days = Segments(d, "sb_control_datetime_day");
        for (int i = 0; i < 7; ++i)
            if (i != 1 && i != 5)
                Press(days, i); // Monday and Friday stay
        Find<QDateTimeEdit>(d, "dt_control_datetime_timestart")->setTime(QTime(8, 30));
        Find<QDateTimeEdit>(d, "dt_control_datetime_timestop")->setTime(QTime(17, 45));
        Button(d, "pb_save")->click();
    };
    weather.ClearRequests();
    const QPoint inside(c.left + 10, c.top + 10);
    QTest::mousePress(window->c_visu, Qt::LeftButton, {}, inside);
    QTest::mouseRelease(window->c_visu, Qt::LeftButton, {}, inside);
    QTest::mouseDClick(window->c_visu, Qt::LeftButton, {}, inside);
    QTest::mouseRelease(window->c_visu, Qt::LeftButton, {}, inside);
    ASSERT_EQ(s.Shown, QStringList{"W_WeatherCondition"});
    EXPECT_EQ(s.PickerStarts, QList<QColor>{QColor(0x10, 0x20, 0x30)}) << "the picker starts at the stored colour";

    EXPECT_EQ(c.param, "Paris^^2");
    EXPECT_EQ(c.prefix, "Humidity ");
    EXPECT_EQ(c.sufix, " %");
    EXPECT_EQ(c.top, 40);
    EXPECT_EQ(c.left, 0);
    EXPECT_EQ(c.fontsize, -3);
    EXPECT_TRUE(c.fontitalic);
    EXPECT_EQ(c.fontcolor, "&h00112233");
    EXPECT_EQ(c.datetime_day, "0100010");
    EXPECT_EQ(c.datetime_timestart, 510);
    EXPECT_EQ(c.datetime_timestop, 1065);
    EXPECT_EQ(ChangedFields(before, Snapshot(c)).join(' ').toStdString(),
              "datetime_day datetime_timestart datetime_timestop fontcolor fontitalic fontsize jsonvalue left param "
              "prefix sufix");
    EXPECT_EQ(Inspector(window), (QStringList{"Outside", "0", "40", "400", "200"}));
    EXPECT_EQ(ListRows(window), QStringList{"Outside|weathercondition"});
    EXPECT_TRUE(window->kv->modified);

    // The designer repainted at once, fetching the new quantity for the new
    // location: the last request is the canvas's.
    EXPECT_TRUE(c.json_check);
    EXPECT_EQ(c.jsonvalue, "82");
    ASSERT_FALSE(weather.Requests().isEmpty());
    EXPECT_EQ(weather.Requests().constLast().query.value("q"), "Paris");
    weather.ClearRequests();
    window->c_visu->grab();
    EXPECT_EQ(RequestsFor("/v1/current.json"), 0) << "later paints draw the cached value";

    // Saved with the project, loaded again from the service and opened
    // again: Humidity is the one member on.
    s.AnswerSavePrompt(true);
    ASSERT_TRUE(DesignerTestSession::Close(window));
    ASSERT_EQ(s.Service().Controls(project).size(), 1);
    EXPECT_EQ(s.Service().Controls(project).constFirst().value("param").toString(), "Paris^^2");
    auto *again = OpenProject(project);
    ASSERT_TRUE(EditWithMore(again, 0, "W_WeatherCondition", [&](QDialog &d) {
        EXPECT_EQ(Field(d, "tf_control_city")->text(), "Paris");
        EXPECT_EQ(Members(d), "00100000");
        EXPECT_EQ(Label(d, "l_preview")->text(), "Humidity 82 %");
    }));
}

TEST_F(CurrentWeatherEditor, SaveAlwaysWritesAParameterTheRendererCanSplit)
{
    struct Row
    {
        const char *what;
        const char *city;
        int member; // -1: none on
        const char *param;
    };
    const Row rows[] = {
        {"Humidity", "Paris", 2, "Paris^^2"},
        {"UV", "Paris", 7, "Paris^^7"},
        {"no member on: index 0", "Paris", -1, "Paris^^0"},
        {"empty location", "", 3, "^^3"},
        {"a single mark inside is fine", "Val^d'Isere", 1, "Val^d'Isere^^1"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        auto *window = OpenProject(SeedProject({WeatherFields(
            "weathercondition", {{"param", "Lyon^^5"}, {"fontalign", 2}, {"fontname", "No Such Font"}})}));
        KVControl &c = Control(window, 0);
        c.json_check = true;
        const auto before = Snapshot(c);
        ASSERT_TRUE(EditWithMore(window, 0, "W_WeatherCondition", [&](QDialog &d) {
            Type(Field(d, "tf_control_city"), QString::fromLatin1(row.city));
            if (row.member < 0)
                NoMember(d);
            else
                Choose(d, row.member);
            // No font row and no alignment segment: both keep the record's value.
            Find<QComboBox>(d, "pm_control_fontname")->setCurrentIndex(-1);
            Segments(d, "sb_control_align")->ClearSelection();
            Button(d, "pb_save")->click();
        }));
        EXPECT_EQ(c.param, row.param);
        EXPECT_EQ(c.fontname, "No Such Font");
        EXPECT_EQ(c.fontalign, 2);
        EXPECT_FALSE(c.json_check) << "Save marks the cached value stale, changed or not";
        EXPECT_EQ(ChangedFields(before, Snapshot(c)).join(' '), "json_check param");
        // What Save stored reads back as stored.
        const QStringList parts = c.param.split(App::separator);
        ASSERT_EQ(parts.size(), 2);
        EXPECT_EQ(parts.at(0), row.city);
        EXPECT_EQ(W_WeatherCondition::QuantityOf(c.param).value_or(-1), std::max(row.member, 0));
    }
}

TEST_F(CurrentWeatherEditor, SaveRefusesALocationItCouldNotSplitBackSaysWhyAndStaysOpen)
{
    auto *window = OpenProject(SeedProject({WeatherFields("weathercondition", {{"param", "Lyon^^5"}})}));
    KVControl &c = Control(window, 0);
    c.json_check = true;
    const auto before = Snapshot(c);
    const QString refused = "The city cannot contain \"^^\" or end with \"^\".";
    ASSERT_TRUE(EditWithMore(window, 0, "W_WeatherCondition", [&](QDialog &d) {
        Choose(d, 4);
        Type(Field(d, "tf_control_prefix"), QStringLiteral("P "));
        // Refused, refused again in the other form (by the Return key), then
        // the message goes with the next refresh.
        for (const char *city : {"Paris^^2", "Paris^"}) {
            SCOPED_TRACE(city);
            Type(Field(d, "tf_control_city"), QString::fromLatin1(city));
            if (QString::fromLatin1(city).endsWith("^^2"))
                Button(d, "pb_save")->click();
            else
                QTest::keyClick(Field(d, "tf_control_city"), Qt::Key_Return);
            EXPECT_TRUE(d.isVisible());
            EXPECT_EQ(Message(d), refused);
            EXPECT_EQ(Snapshot(c), before) << "nothing written";
        }
        Type(Field(d, "tf_control_city"), QStringLiteral("Paris"));
        Button(d, "PushButton1")->click();
        EXPECT_EQ(Message(d), "");
        // Fixed: Save stores the location with the quantity chosen before.
        Button(d, "pb_save")->click();
        EXPECT_FALSE(d.isVisible());
    }));
    EXPECT_EQ(c.param, "Paris^^4");
    EXPECT_EQ(c.prefix, "P ");
    EXPECT_EQ(ChangedFields(before, Snapshot(c)).join(' '), "json_check param prefix");
}
