// The JSON-value editor through the editor dispatch, with "Test URL"
// against a local web server.

#include "tests/editors/text/EditorFixture.h"
#include "tests/editors/text/RecordSnapshot.h"

#include "tests/support/LocalUrlServer.h"

namespace {

// Defaults for a JSON-value control with an empty URL, key path, prefix and suffix; `more` adds or
// replaces keys.
QJsonObject JsonFields(const QJsonObject &more)
{
    return WithFields({{"type", "jsondata"}, {"name", "Temperature"}, {"value", ""}, {"param", ""},
                       {"prefix", ""},       {"sufix", ""},           {"visible", true}, {"left", 10},
                       {"top", 20},          {"width", 300},          {"height", 40},  {"fontname", "Arial"},
                       {"fontsize", 16},     {"fontcolor", "&h00000000"}}, more);
}

} // namespace

class JsondataEditor : public EditorFixture
{
protected:
    // Each test gets its own local server, and the requests it logs let a test check exactly what
    // was fetched.
    LocalUrlServer web;
};

TEST_F(JsondataEditor, OpensWithItsFieldsTheDelayRowAndTheCachedValueWithoutFetching)
{
    struct Row
    {
        qint64 delay;
        int row;
        const char *text;
    };
    // Maps each stored delay to a row of the refresh list: 15 gives row 3, 0 gives row 0 and 60
    // gives row 4. A delay of 7 matches no row, so the list shows index -1 and an empty text. Only
    // the 15-minute control has autorefresh on.
    const Row rows[] = {{15, 3, "Every 15 minutes"}, {0, 0, "No refresh"}, {60, 4, "Every 1 hour"}, {7, -1, ""}};
    QList<QJsonObject> controls;
    // The key path keeps its spaces around the words, and the dialog must show it as stored, with
    // nothing trimmed.
    for (const Row &row : rows)
        controls << JsonFields({{"value", web.Url("/doc")}, {"param", " main -> temp "}, {"prefix", "T: "},
                                {"sufix", " °C"}, {"delay", row.delay}, {"autorefresh", row.delay == 15}});
    auto *window = OpenProject(SeedProject(controls));
    for (int i = 0; i < int(std::size(rows)); ++i) {
        SCOPED_TRACE(rows[i].delay);
        // A cached value containing markup is put on the record before the dialog opens. The
        // preview must show it literally between the prefix and the suffix, without any fetch.
        Control(window, i).jsonvalue = QStringLiteral("<i>21</i>");
        ASSERT_TRUE(EditWithMore(window, i, "W_Jsondata", [&](QDialog &d) {
            EXPECT_EQ(d.windowTitle(), "Json data");
            EXPECT_EQ(d.size(), QSize(450, 674));
            EXPECT_EQ(Field(d, "tf_control_value")->text(), web.Url("/doc"));
            EXPECT_EQ(Field(d, "tf_control_jsonpath")->text(), " main -> temp ");
            EXPECT_EQ(Field(d, "tf_control_prefix")->text(), "T: ");
            EXPECT_EQ(Field(d, "tf_control_sufix")->text(), " °C");
            EXPECT_EQ(Find<QCheckBox>(d, "cb_control_autorefresh")->isChecked(), rows[i].delay == 15);
            auto *delay = Find<QComboBox>(d, "pm_control_delay");
            EXPECT_EQ(delay->count(), 5);
            EXPECT_EQ(delay->currentIndex(), rows[i].row);
            EXPECT_EQ(delay->currentText(), rows[i].text);
            // The cached value between prefix and suffix, never as markup.
            auto *preview = Find<QLabel>(d, "l_preview");
            EXPECT_EQ(preview->text(), "T: <i>21</i> °C");
            EXPECT_EQ(preview->textFormat(), Qt::PlainText);
            Find<QPushButton>(d, "pb_cancel")->click();
        }));
    }
    // "/doc" is not served in this test, and the check proves that no request at all reached the
    // server while the four dialogs were open.
    EXPECT_TRUE(web.Requests().isEmpty()) << "opening fetches nothing";
}

TEST_F(JsondataEditor, TestUrlShowsTheFetchedValueThroughFailuresAndKeepsItAfterCancel)
{
    // Serves four documents: a valid object, a text that is not JSON, a top-level array, and an
    // object whose value contains markup.
    web.ServeJson("/doc", R"({"main":{"temp":21.5,"name":"Paris"},"count":3})");
    web.Serve("/text", "not json", "text/plain");
    web.ServeJson("/array", R"([1,2,3])");
    web.ServeJson("/markup", R"({"v":"<b>bold</b>"})");
    // The record stores "/old" and "old"; after the cancel at the end, both must still be there.
    auto *window = OpenProject(SeedProject({JsonFields({{"value", web.Url("/old")}, {"param", "old"}})}));
    const KVControl &c = Control(window, 0);
    ASSERT_TRUE(EditWithMore(window, 0, "W_Jsondata", [&](QDialog &d) {
        auto *preview = Find<QLabel>(d, "l_preview");
        auto *test = Find<QPushButton>(d, "PushButton1");
        Type(Field(d, "tf_control_prefix"), QStringLiteral("T: "));
        Type(Field(d, "tf_control_sufix"), QStringLiteral(" C"));
        // With nothing fetched yet, prefix "T: " and suffix " C" give "T:  C", with two spaces
        // between them.
        EXPECT_EQ(preview->text(), "T:  C");
        struct Step
        {
            QString url;
            const char *path;
            const char *value;
        };
        // Each step types a URL and a key path, then clicks the URL test. A failure clears the
        // shown value instead of keeping the last one: after 21.5, the "/text" step shows "". The
        // dialog stays open through every step.
        const Step steps[] = {
            {web.Url("/doc"), "main->temp", "21.5"},
            {web.Url("/text"), "main->temp", ""},          // fails: not JSON
            {web.Url("/array"), "0", ""},                  // fails again: not an object
            {TestDevService::ClosedPortUrl(), "a", ""},    // and again: nobody answers
            {web.Url("/doc"), "count->anything", "3"},     // a number ends the path
            {web.Url("/doc"), "", ""},                     // an empty path names nothing
            {web.Url("/markup"), "v", "<b>bold</b>"},      // shown as text
            {web.Url("/doc"), "main->name", "Paris"},
        };
        for (const Step &step : steps) {
            SCOPED_TRACE(step.url.toStdString() + " " + step.path);
            Type(Field(d, "tf_control_value"), step.url);
            Type(Field(d, "tf_control_jsonpath"), QString::fromLatin1(step.path));
            QTest::mouseClick(test, Qt::LeftButton);
            // The URL test writes the fetched value straight into the record's jsonvalue, which is
            // why that value survives the cancel while typed fields do not.
            EXPECT_EQ(c.jsonvalue, step.value);
            EXPECT_EQ(preview->text(), "T: " + QString::fromUtf8(step.value) + " C");
            EXPECT_EQ(preview->textFormat(), Qt::PlainText);
            EXPECT_TRUE(d.isVisible());
        }
        Find<QPushButton>(d, "pb_cancel")->click();
    }));
    // The fetched value stays; nothing else was written.
    EXPECT_EQ(c.jsonvalue, "Paris");
    // The URL, key path and prefix typed in the dialog are dropped by the cancel; only jsonvalue
    // kept the last fetch, "Paris".
    EXPECT_EQ(c.value, web.Url("/old"));
    EXPECT_EQ(c.param, "old");
    EXPECT_EQ(c.prefix, "");
}

TEST_F(JsondataEditor, TestUrlWaitsUnderTheWaitCursorRefusesAHugeDocumentAndCutsALongValue)
{
    // A 30 MiB document, and one under 1 MiB whose value is 900 KiB long.
    const QByteArray huge = R"({"v":")" + QByteArray(30 * 1024 * 1024, 'x') + R"("})";
    // The value is 900 × 1024 = 921600 characters, in a document under 1 MiB. After a fetch it is
    // expected as its first KVApi::MaxShownChars - 1 characters followed by U+2026.
    const QString longValue = QString(900 * 1024, QLatin1Char('y'));
    // The huge document holds 30 × 1024 × 1024 = 31457280 characters, well over 1 MiB, so fetching
    // it counts as a failure and the shown value becomes empty.
    web.ServeJson("/huge", huge);
    web.ServeJson("/long", R"({"v":")" + longValue.toLatin1() + R"("})");
    web.ServeJson("/doc", R"({"v":"21.5"})");
    // The probe records the override cursor at the moment each request arrives, so the test can
    // check that every fetch ran under the wait cursor.
    web.SetProbe(CursorWhileWaiting);
    auto *window = OpenProject(SeedProject({JsonFields({{"param", "v"}, {"prefix", "T: "}})}));
    const KVControl &c = Control(window, 0);
    ASSERT_TRUE(EditWithMore(window, 0, "W_Jsondata", [&](QDialog &d) {
        auto *preview = Find<QLabel>(d, "l_preview");
        auto *test = Find<QPushButton>(d, "PushButton1");
        struct Step
        {
            const char *path;
            QString value;
        };
        // Successes and failures alternate, so each result is seen replacing a different earlier
        // one; the two "/huge" steps in a row check a failure that follows a failure.
        const Step steps[] = {
            {"/doc", QStringLiteral("21.5")},
            {"/huge", QString()}, // over 1 MiB: a failed fetch
            {"/huge", QString()}, // and again
            {"/long", longValue.left(KVApi::MaxShownChars - 1) + QChar(0x2026)},
            {"/doc", QStringLiteral("21.5")},
            {"/long", longValue.left(KVApi::MaxShownChars - 1) + QChar(0x2026)},
        };
        for (const Step &step : steps) {
            SCOPED_TRACE(step.path);
            Type(Field(d, "tf_control_value"), web.Url(QString::fromLatin1(step.path)));
            test->click();
            EXPECT_EQ(c.jsonvalue, step.value);
            EXPECT_EQ(preview->text(), "T: " + step.value);
        }
        // Typing redraws the cut value.
        Type(Field(d, "tf_control_prefix"), QStringLiteral("Long: "));
        EXPECT_EQ(preview->text(), "Long: " + c.jsonvalue);
        Find<QPushButton>(d, "pb_cancel")->click();
    }));
    // Six steps make six requests, so the huge document is requested again each time and nothing
    // is reused.
    ASSERT_EQ(web.Requests().size(), qsizetype(6));
    for (const LoggedRequest &request : web.Requests())
        EXPECT_EQ(request.probe, "wait") << request.path.toStdString();
    // After the last fetch the wait cursor is removed, and no override cursor is left behind.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(JsondataEditor, SaveWritesItsFieldsAndTheDesignerFetchesTheSavedUrl)
{
    web.ServeJson("/old", R"({"v":"old value"})");
    web.ServeJson("/new", R"({"w":{"x":"new value"}})");
    // The first control starts with a working URL, a delay of 5 and autorefresh on. The second
    // stores a delay of 7, which no row of the refresh list carries.
    const qint64 project = SeedProject(
        {JsonFields({{"value", web.Url("/old")}, {"param", "v"}, {"delay", 5}, {"autorefresh", true}}),
         JsonFields({{"name", "odd delay"}, {"delay", 7}})});
    auto *window = OpenProject(project);
    // Showing and repainting the window makes the designer fetch "/old" and fill jsonvalue and
    // json_check before the snapshot is taken.
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->c_visu->repaint();
    KVControl &c = Control(window, 0);
    ASSERT_EQ(c.jsonvalue, "old value");
    ASSERT_TRUE(c.json_check);
    const auto before = Snapshot(c);
    // Forgets the fetch made by the repaint, so the count below includes only requests made after
    // the dialog opens.
    web.ClearRequests();

    ASSERT_TRUE(EditWithMore(window, 0, "W_Jsondata", [&](QDialog &d) {
        Type(Field(d, "tf_control_name"), QStringLiteral("Outside"));
        Type(Field(d, "tf_control_value"), web.Url("/new"));
        Type(Field(d, "tf_control_jsonpath"), QStringLiteral("w->x"));
        Type(Field(d, "tf_control_prefix"), QStringLiteral("> "));
        Type(Field(d, "tf_control_sufix"), QStringLiteral(" <"));
        Tick(Find<QCheckBox>(d, "cb_control_autorefresh"));
        // Tick turns autorefresh off, since it was on, and row 4 of the refresh list is the
        // 60-minute delay, which is why delay becomes 60.
        Find<QComboBox>(d, "pm_control_delay")->setCurrentIndex(4);
        // "abc" is refused as a top; top does not appear among the changed fields.
        Type(Field(d, "tf_top"), QStringLiteral("abc"));
        Find<QPushButton>(d, "pb_save")->click();
    }));
    // Save fetches nothing; the designer's repaint after the dialog fetches
    // the saved URL and key path in place of the old value.
    EXPECT_EQ(ChangedFields(before, Snapshot(c)).join(' ').toStdString(),
              "autorefresh delay jsonvalue name param prefix sufix value");
    // Eight fields changed. jsonvalue changed through the designer's fetch after the dialog
    // closed, not through the save.
    EXPECT_EQ(c.delay, 60);
    EXPECT_FALSE(c.autorefresh);
    // Exactly one request was made after the dialog: the saved URL, "/new".
    ASSERT_EQ(web.Requests().size(), 1);
    EXPECT_EQ(web.Requests().at(0).path, "/new");
    EXPECT_EQ(c.jsonvalue, "new value");

    // A stored delay no row carries leaves no row selected and is kept.
    ASSERT_TRUE(EditWithMore(window, 1, "W_Jsondata", [&](QDialog &d) {
        // Delay 7 selects no row, and the list shows index -1.
        EXPECT_EQ(Find<QComboBox>(d, "pm_control_delay")->currentIndex(), -1);
        Find<QPushButton>(d, "pb_save")->click();
    }));
    // Saving with no row selected keeps the stored 7 instead of writing some row's delay.
    EXPECT_EQ(Control(window, 1).delay, 7);

    // Closing with "Yes" and reopening checks that every saved field of both controls was written
    // to storage.
    s.AnswerSavePrompt(true);
    ASSERT_TRUE(DesignerTestSession::Close(window));
    auto *again = OpenProject(project);
    const KVControl &stored = Control(again, 0);
    EXPECT_EQ(stored.name, "Outside");
    EXPECT_EQ(stored.value, web.Url("/new"));
    EXPECT_EQ(stored.param, "w->x");
    EXPECT_EQ(stored.prefix, "> ");
    EXPECT_EQ(stored.sufix, " <");
    EXPECT_EQ(stored.delay, 60);
    EXPECT_FALSE(stored.autorefresh);
    EXPECT_EQ(Control(again, 1).delay, 7);
}
