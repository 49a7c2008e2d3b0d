// The label editor, opened through the real editor dispatch from a designer
// window on a project of the development service.

#include "tests/editors/text/EditorFixture.h"
#include "tests/editors/text/RecordSnapshot.h"

#include "core/ColorPicker.h"
#include "core/KelvoraException.h"

#include <QFontDatabase>

#include <stdexcept>

namespace {

// Defaults for a label control; `more` adds or replaces keys.
QJsonObject LabelFields(const QJsonObject &more)
{
    return WithFields({{"type", "label"},   {"name", "Welcome"},     {"value", "Hello"},  {"visible", true},
                       {"left", 10},        {"top", 20},             {"width", 250},      {"height", 40},
                       {"fontname", "Arial"}, {"fontsize", 16},      {"fontcolor", "&h00ffffff"}}, more);
}

} // namespace

class LabelEditor : public EditorFixture
{
};

TEST_F(LabelEditor, DoubleClickOnTheCanvasOpensItFilledFromTheRecord)
{
    // A family with capital letters lets the second row store its name in small letters and check
    // that the dialog still selects the installed family.
    const QString family = InstalledFamily();
    ASSERT_FALSE(family.isEmpty());
    // One case per row: the stored fields and the expected widget states. A fontIndex of -2 means
    // the index of the installed family. Style selections read bold, italic, underline, so bold
    // with underline is "101", and alignment 2 is "001".
    struct Row
    {
        const char *what;
        QJsonObject fields;
        // expected widget states
        const char *left;
        QString fontRow;
        int fontIndex;
        const char *size, *style, *align, *days, *start, *stop;
        bool conditionBox;
    };
    // Times are minutes from midnight: 570 shows 09:30, 1500 wraps to 01:00 and -30 to 23:30. A
    // day mask that is not seven characters of 0 and 1, such as "abc" or "11111111", shows no day
    // selected. Alignment 7 selects no segment, and a name this computer lacks is shown at row 0.
    const Row rows[] = {
        {"font this computer lacks, condition on, negative left",
         LabelFields({{"name", "Welcome"}, {"value", "Hello <b>world</b>"}, {"left", -20}, {"fontname", "Arial"},
                      {"fontbold", true}, {"fontunderline", true}, {"fontalign", 2},
                      {"datetime_visible", true}, {"datetime_day", "0111110"}, {"datetime_timestart", 570},
                      {"datetime_timestop", 1080}}),
         "-20", QStringLiteral("Arial"), 0, "16", "101", "001", "0111110", "09:30", "18:00", true},
        {"font name in other letter case, alignment out of range, odd mask, times past a day",
         LabelFields({{"fontname", family.toLower()}, {"fontitalic", true}, {"fontalign", 7},
                      {"visible", false}, {"datetime_day", "abc"}, {"datetime_timestart", 1500},
                      {"datetime_timestop", -30}}),
         "10", family, -2, "16", "010", "000", "0000000", "01:00", "23:30", false},
        {"no font name, negative size, eight-character mask with the condition on",
         LabelFields({{"name", ""}, {"fontname", ""}, {"fontsize", -4}, {"fontalign", 0},
                      {"datetime_visible", true}, {"datetime_day", "11111111"}}),
         "10", QString(), -1, "-4", "000", "100", "0000000", "00:00", "00:00", true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Each row gets its own project and designer window, so the rows share no record.
        const qint64 project = SeedProject({row.fields});
        auto *window = OpenProject(project);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        // Zoom 100 makes canvas points equal record coordinates, which the click point computed
        // below depends on.
        window->s_zoom->setValue(100);
        const KVControl &c = Control(window, 0);
        const auto before = Snapshot(c);
        // The inspector's name field gets text that was never applied. After the dialog it must
        // show the record's name again, which proves the designer refreshes the inspector from the
        // record even after a cancel.
        window->tf_control_name->setText(QStringLiteral("typed, not updated"));

        bool shown = false;
        s.Dialogs["W_Label"] = [&](QDialog &d) {
            shown = true;
            // The dialog is a ControlEditor whose element is the very record in the designer's
            // list, not a copy.
            auto &editor = static_cast<ControlEditor &>(d);
            EXPECT_EQ(editor.element.get(), &c);
            EXPECT_EQ(d.windowTitle(), "Label");
            EXPECT_EQ(d.size(), QSize(450, 516));
            EXPECT_EQ(Field(d, "tf_control_name")->text(), c.name);
            EXPECT_EQ(Field(d, "tf_control_value")->text(), c.value);
            EXPECT_EQ(Find<QCheckBox>(d, "cb_control_visible")->isChecked(), c.visible);
            EXPECT_EQ(Field(d, "tf_left")->text(), row.left);
            EXPECT_EQ(Field(d, "tf_top")->text(), "20");
            EXPECT_EQ(Field(d, "tf_width")->text(), "250");
            EXPECT_EQ(Field(d, "tf_height")->text(), "40");
            auto *fonts = Find<QComboBox>(d, "pm_control_fontname");
            EXPECT_EQ(fonts->currentText(), row.fontRow);
            // For -2 the expected index is wherever the installed family sits in this computer's
            // list, since that position cannot be fixed in the table.
            if (row.fontIndex == -2)
                EXPECT_EQ(fonts->currentIndex(), fonts->findText(family));
            else
                EXPECT_EQ(fonts->currentIndex(), row.fontIndex);
            EXPECT_EQ(Field(d, "tf_control_fontsize")->text(), row.size);
            EXPECT_EQ(Selection(Segments(d, "sb_fontstyle")), row.style);
            EXPECT_EQ(Selection(Segments(d, "sb_control_align")), row.align);
            EXPECT_EQ(Field(d, "tf_control_fontcolor")->text(), "&h00ffffff");
            EXPECT_EQ(Selection(Segments(d, "sb_control_datetime_day")), row.days);
            EXPECT_EQ(Time(d, "dt_control_datetime_timestart"), row.start);
            EXPECT_EQ(Time(d, "dt_control_datetime_timestop"), row.stop);
            EXPECT_EQ(Find<QCheckBox>(d, "cb_control_datetime_visible")->isChecked(), row.conditionBox);
            // At opening the condition widgets are enabled, whatever the box.
            EXPECT_TRUE(Segments(d, "sb_control_datetime_day")->isEnabled());
            EXPECT_TRUE(Find<QDateTimeEdit>(d, "dt_control_datetime_timestart")->isEnabled());
            // The preview shows the value as plain text.
            auto *preview = Find<QLabel>(d, "l_preview");
            EXPECT_EQ(preview->text(), c.value);
            EXPECT_EQ(preview->textFormat(), Qt::PlainText);
            // ... in the stored styles and alignment from the start.
            EXPECT_EQ(preview->font().bold(), c.fontbold);
            EXPECT_EQ(preview->font().underline(), c.fontunderline);
            EXPECT_EQ(bool(preview->alignment() & Qt::AlignRight), c.fontalign == 2);
            EXPECT_EQ(Find<QTabWidget>(d, "TabPanel1")->currentIndex(), 0);
            Find<QPushButton>(d, "pb_cancel")->click();
        };
        // The control's box is clipped to the 1024 × 768 project before its centre is taken, so a
        // negative left still gives a point on the canvas. For left -20 and width 250, the clipped
        // box runs from x 0 to 229 and y 20 to 59, giving about (114, 39).
        const QRect box(c.left, c.top, c.width, c.height);
        const QPoint inside = box.intersected(QRect(0, 0, 1024, 768)).center();
        // A click selects the label first, then the double-click opens its editor, in the event
        // order a real mouse produces.
        QTest::mousePress(window->c_visu, Qt::LeftButton, {}, inside);
        QTest::mouseRelease(window->c_visu, Qt::LeftButton, {}, inside);
        QTest::mouseDClick(window->c_visu, Qt::LeftButton, {}, inside);
        QTest::mouseRelease(window->c_visu, Qt::LeftButton, {}, inside);

        EXPECT_TRUE(shown);
        // Cancel wrote nothing, yet the designer follows the record.
        EXPECT_EQ(Snapshot(c), before);
        // The inspector shows the record's own name and left, for example -20 in the first row,
        // and no longer the text typed into it.
        EXPECT_EQ(Inspector(window),
                  (QStringList{c.name, QString::number(c.left), "20", "250", "40"}));
        EXPECT_EQ(ListRows(window), QStringList{c.name + "|label"});
        // The designer marks the project modified after the dialog even though cancelling wrote
        // nothing.
        EXPECT_TRUE(window->kv->modified);
    }
}

TEST_F(LabelEditor, SaveWritesExactlyItsFieldsAndTheProjectKeepsThemAfterReopening)
{
    const QString family = InstalledFamily();
    // The record also carries a prefix and a param, for which the label dialog has no field;
    // neither may appear among the changed fields.
    const qint64 project = SeedProject(
        {LabelFields({{"fontbold", true}, {"datetime_visible", true}, {"datetime_day", "0111110"},
                      {"datetime_timestart", 570}, {"datetime_timestop", 1080}, {"prefix", "p"}, {"param", "x"}})});
    auto *window = OpenProject(project);
    KVControl &c = Control(window, 0);
    const auto before = Snapshot(c);

    ASSERT_TRUE(EditWithMore(window, 0, "W_Label", [&](QDialog &d) {
        Type(Field(d, "tf_control_name"), QStringLiteral("  Spaced  "));
        Type(Field(d, "tf_control_value"), QStringLiteral("New text"));
        EXPECT_EQ(Find<QLabel>(d, "l_preview")->text(), "New text");
        Tick(Find<QCheckBox>(d, "cb_control_visible"));
        Type(Field(d, "tf_left"), QStringLiteral("-5"));        // refused: negative
        Type(Field(d, "tf_top"), QStringLiteral("12.5"));       // 12
        Type(Field(d, "tf_width"), QStringLiteral("0"));        // 0
        Type(Field(d, "tf_height"), QStringLiteral("99999999999999999999")); // refused: past 64 bits
        auto *fonts = Find<QComboBox>(d, "pm_control_fontname");
        fonts->setCurrentIndex(fonts->findText(family));
        Type(Field(d, "tf_control_fontsize"), QStringLiteral("20"));
        // The typed 20 and one click on the up arrow give the stored size of 21.
        QTest::mouseClick(Find<UpDownArrows>(d, "uda_control_fontsize")->UpButton(), Qt::LeftButton);
        // The stored bold was on, so this press turns it off; italic goes on and centre alignment
        // is stored as 1.
        Press(Segments(d, "sb_fontstyle"), 0);     // bold off
        Press(Segments(d, "sb_fontstyle"), 1);     // italic on
        Press(Segments(d, "sb_control_align"), 1); // centre
        Type(Field(d, "tf_control_fontcolor"), QStringLiteral("red"));
        // Condition ticked: Sunday and Saturday only, 22:00 to 06:00.
        auto *days = Segments(d, "sb_control_datetime_day");
        // Segment 0 and segment 6 make the mask "1000001", with segment i as character i.
        for (int i = 0; i < 7; ++i)
            days->SetSelected(i, i == 0 || i == 6);
        // 22:00 is stored as 1320 minutes and 06:00 as 360; a stop time earlier than the start
        // time is accepted as it is.
        Find<QDateTimeEdit>(d, "dt_control_datetime_timestart")->setTime(QTime(22, 0));
        Find<QDateTimeEdit>(d, "dt_control_datetime_timestop")->setTime(QTime(6, 0));
        // Return in the value field saves and closes; the handler never clicks Save.
        QTest::keyClick(Field(d, "tf_control_value"), Qt::Key_Return);
        EXPECT_FALSE(d.isVisible()) << "Return saves and closes";
    }));

    EXPECT_EQ(c.name, "  Spaced  ");
    EXPECT_EQ(c.value, "New text");
    EXPECT_FALSE(c.visible);
    EXPECT_EQ(c.left, 10);
    EXPECT_EQ(c.top, 12);
    EXPECT_EQ(c.width, 0);
    EXPECT_EQ(c.height, 40);
    EXPECT_EQ(c.fontname, family);
    EXPECT_EQ(c.fontsize, 21);
    EXPECT_FALSE(c.fontbold);
    EXPECT_TRUE(c.fontitalic);
    EXPECT_FALSE(c.fontunderline);
    EXPECT_EQ(c.fontalign, 1);
    EXPECT_EQ(c.fontcolor, "red");
    EXPECT_TRUE(c.datetime_visible);
    EXPECT_EQ(c.datetime_day, "1000001");
    EXPECT_EQ(c.datetime_timestart, 1320);
    EXPECT_EQ(c.datetime_timestop, 360);
    // Fourteen names in alphabetical order. left and height are missing because the typed values
    // were refused, and prefix and param are untouched.
    EXPECT_EQ(ChangedFields(before, Snapshot(c)).join(' ').toStdString(),
              "datetime_day datetime_timestart datetime_timestop fontalign fontbold fontcolor fontitalic fontname "
              "fontsize name top value visible width");
    // The inspector and the control list follow the saved record, the untrimmed spaced name
    // included.
    EXPECT_EQ(Inspector(window), (QStringList{"  Spaced  ", "10", "12", "0", "40"}));
    EXPECT_EQ(ListRows(window), QStringList{"  Spaced  |label"});
    EXPECT_TRUE(window->kv->modified);

    // Reopening shows what was saved; then the condition goes off.
    ASSERT_TRUE(EditWithMore(window, 0, "W_Label", [&](QDialog &d) {
        EXPECT_EQ(Selection(Segments(d, "sb_control_datetime_day")), "1000001");
        EXPECT_EQ(Time(d, "dt_control_datetime_timestart"), "22:00");
        EXPECT_EQ(Time(d, "dt_control_datetime_timestop"), "06:00");
        EXPECT_EQ(Find<QComboBox>(d, "pm_control_fontname")->currentText(), family);
        // Unticking the condition disables its widgets. Saving then clears the day mask to an
        // empty text and both times to 0, as checked below.
        Tick(Find<QCheckBox>(d, "cb_control_datetime_visible"));
        EXPECT_FALSE(Segments(d, "sb_control_datetime_day")->isEnabled());
        EXPECT_FALSE(Find<QDateTimeEdit>(d, "dt_control_datetime_timestop")->isEnabled());
        Find<QPushButton>(d, "pb_save")->click();
    }));
    EXPECT_FALSE(c.datetime_visible);
    EXPECT_EQ(c.datetime_day, "");
    EXPECT_EQ(c.datetime_timestart, 0);
    EXPECT_EQ(c.datetime_timestop, 0);

    // Saved with the project and opened again.
    s.AnswerSavePrompt(true);
    ASSERT_TRUE(DesignerTestSession::Close(window));
    auto *again = OpenProject(project);
    // The project holds one control, so the two saves added no duplicate record.
    ASSERT_EQ(again->kv->liste.size(), 1);
    const KVControl &stored = Control(again, 0);
    EXPECT_EQ(stored.name, "  Spaced  ");
    EXPECT_EQ(stored.value, "New text");
    EXPECT_EQ(stored.fontname, family);
    EXPECT_EQ(stored.fontsize, 21);
    EXPECT_TRUE(stored.fontitalic);
    EXPECT_EQ(stored.fontalign, 1);
    EXPECT_EQ(stored.fontcolor, "red");
    // The width of 0 accepted in the dialog is stored as it is.
    EXPECT_EQ(QRect(stored.left, stored.top, stored.width, stored.height), QRect(10, 12, 0, 40));
    EXPECT_FALSE(stored.visible);
    EXPECT_FALSE(stored.datetime_visible);
}

TEST_F(LabelEditor, AFontThisComputerLacksAndAnUnselectedRowSurviveSave)
{
    // The first control stores alignment 9, which selects no segment, and a font name this
    // computer lacks. The second has an empty font name and alignment left at the service default,
    // which shows as "100".
    const qint64 project = SeedProject({LabelFields({{"fontname", "Arial"}, {"fontalign", 9}}),
                                       LabelFields({{"fontname", ""}, {"name", "second"}})});
    auto *window = OpenProject(project);
    for (int i : {0, 1}) {
        ASSERT_TRUE(EditWithMore(window, i, "W_Label", [&](QDialog &d) {
            EXPECT_EQ(Selection(Segments(d, "sb_control_align")), i == 0 ? "000" : "100");
            Find<QPushButton>(d, "pb_save")->click();
        }));
    }
    // Saving with no alignment segment and no font row selected keeps the stored 9, "Arial" and
    // the empty name instead of overwriting them.
    EXPECT_EQ(Control(window, 0).fontname, "Arial");
    EXPECT_EQ(Control(window, 0).fontalign, 9);
    EXPECT_EQ(Control(window, 1).fontname, "");
}

TEST_F(LabelEditor, CancelEscapeAndAWindowCloseWriteNothing)
{
    const qint64 project = SeedProject({LabelFields({})});
    auto *window = OpenProject(project);
    const KVControl &c = Control(window, 0);
    const auto before = Snapshot(c);
    // Three ways to leave without saving: the Cancel button, Escape in a field, and closing the
    // window. Each must end the dialog as Rejected.
    const std::function<void(QDialog &)> leave[] = {
        [](QDialog &d) { Find<QPushButton>(d, "pb_cancel")->click(); },
        [](QDialog &d) { QTest::keyClick(Field(d, "tf_control_name"), Qt::Key_Escape); },
        [](QDialog &d) { d.close(); },
    };
    for (const auto &how : leave) {
        // modified is reset before each round, so the check below sees it set again by that
        // round's dialog alone.
        window->kv->modified = false;
        ASSERT_TRUE(EditWithMore(window, 0, "W_Label", [&](QDialog &d) {
            Type(Field(d, "tf_control_name"), QStringLiteral("changed"));
            Type(Field(d, "tf_control_value"), QStringLiteral("changed"));
            Type(Field(d, "tf_left"), QStringLiteral("99"));
            Tick(Find<QCheckBox>(d, "cb_control_visible"));
            Tick(Find<QCheckBox>(d, "cb_control_datetime_visible"));
            Press(Segments(d, "sb_control_align"), 2);
            how(d);
            EXPECT_FALSE(d.isVisible());
            EXPECT_EQ(d.result(), QDialog::Rejected);
        }));
        // Every field typed, ticked or pressed is dropped; the record matches its snapshot.
        EXPECT_EQ(Snapshot(c), before);
        EXPECT_TRUE(window->kv->modified);
    }
}

TEST_F(LabelEditor, FontArrowsStepTheSizeAndRefreshThePreview)
{
    const qint64 project = SeedProject({LabelFields({})});
    auto *window = OpenProject(project);
    struct Case
    {
        const char *start;
        bool up;
        const char *after;
        bool refreshed;
    };
    // Each case holds the start text, the arrow pressed, the expected text and whether the preview
    // was redrawn. Steps are 1, and the down arrow acts only above 6, so 7 goes to 6 while 6, 5
    // and -3 stay. "12.5" goes up to 13. Text that is not a number, and the largest 64-bit value
    // going up, are left unchanged.
    const Case cases[] = {
        {"12", true, "13", true},   {"12", false, "11", true},  {"7", false, "6", true},
        {"6", false, "6", false},   {"5", false, "5", false},   {"-3", false, "-3", false},
        {"-3", true, "-2", true},   {"100", true, "101", true}, {"abc", true, "abc", false},
        {"", false, "", false},     {"12.5", true, "13", true},
        {"9223372036854775807", true, "9223372036854775807", false},
    };
    ASSERT_TRUE(EditWithMore(window, 0, "W_Label", [&](QDialog &d) {
        auto *size = Field(d, "tf_control_fontsize");
        auto *arrows = Find<UpDownArrows>(d, "uda_control_fontsize");
        auto *preview = Find<QLabel>(d, "l_preview");
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.start) + (c.up ? " up" : " down"));
            size->setText(QString::fromLatin1(c.start));
            // The preview is set to "stale" before each click, so "Hello", the record's value,
            // shows whether that click redrew it.
            preview->setText(QStringLiteral("stale"));
            QTest::mouseClick(c.up ? arrows->UpButton() : arrows->DownButton(), Qt::LeftButton);
            EXPECT_EQ(size->text(), c.after);
            EXPECT_EQ(preview->text() == "Hello", c.refreshed);
        }
    }));
}

TEST_F(LabelEditor, PreviewFollowsFontSizeStylesAndAlignmentButNotColour)
{
    const qint64 project = SeedProject({LabelFields({{"fontcolor", "&h00FFFFFF"}})});
    auto *window = OpenProject(project);
    // The prepared answer makes the first colour pick return red; it is cleared further down to
    // act as a cancelled pick.
    s.PickerAnswer = QColor(255, 0, 0);
    ASSERT_TRUE(EditWithMore(window, 0, "W_Label", [&](QDialog &d) {
        auto *preview = Find<QLabel>(d, "l_preview");
        Type(Field(d, "tf_control_fontsize"), QStringLiteral("24"));
        // The preview's pixel size follows the size field; text that is not a number, such as
        // "big", leaves the last size, 24, in place.
        EXPECT_EQ(preview->font().pixelSize(), 24);
        Type(Field(d, "tf_control_fontsize"), QStringLiteral("big"));
        EXPECT_EQ(preview->font().pixelSize(), 24);

        Press(Segments(d, "sb_control_align"), 2);
        EXPECT_TRUE(preview->alignment() & Qt::AlignRight);
        Press(Segments(d, "sb_control_align"), 1);
        EXPECT_TRUE(preview->alignment() & Qt::AlignHCenter);

        // Pressing bold twice returns it to its starting state, and pressing underline once turns
        // it on.
        Press(Segments(d, "sb_fontstyle"), 0);
        Press(Segments(d, "sb_fontstyle"), 2);
        Press(Segments(d, "sb_fontstyle"), 0);
        EXPECT_FALSE(preview->font().bold());
        EXPECT_TRUE(preview->font().underline());

        // Pick starts on the stored colour, not on the typed one; the preview
        // stays black.
        const QFont font = preview->font();
        // The typed colour is not where the picker starts; the picker opens on the colour stored
        // in the record.
        Type(Field(d, "tf_control_fontcolor"), QStringLiteral("&h000000FF"));
        QTest::mouseClick(Find<QPushButton>(d, "pb_color"), Qt::LeftButton);
        ASSERT_EQ(s.PickerStarts.size(), 1);
        EXPECT_EQ(s.PickerStarts.at(0), QColor(255, 255, 255));
        EXPECT_EQ(s.PickerPrompts.at(0), "Select a Color");
        // The picked colour is written into the field in the same &h text form the record uses.
        EXPECT_EQ(Field(d, "tf_control_fontcolor")->text(), "&h00FF0000");
        // With no answer prepared, the pick acts as cancelled, and the field keeps the last picked
        // colour.
        s.PickerAnswer.reset();
        QTest::mouseClick(Find<QPushButton>(d, "pb_color"), Qt::LeftButton);
        EXPECT_EQ(Field(d, "tf_control_fontcolor")->text(), "&h00FF0000");
        EXPECT_EQ(preview->font(), font);
        EXPECT_EQ(preview->palette().color(QPalette::WindowText), QColor(Qt::black));
        Find<QPushButton>(d, "pb_cancel")->click();
    }));
    // Cancel drops both the typed and the picked colours, so the stored colour remains.
    EXPECT_EQ(Control(window, 0).fontcolor, "&h00FFFFFF");
}

TEST_F(LabelEditor, AnErrorInAHandlerIsReportedAndTheDialogGoesOn)
{
    const qint64 project = SeedProject({LabelFields({})});
    auto *window = OpenProject(project);
    int failures = 0;
    // The handler throws on every call and counts the calls, so the test can match each attempt to
    // one report.
    ColorPicker::SetHandlerForTests([&](const QColor &, const QString &) -> std::optional<QColor> {
        ++failures;
        throw KelvoraException(QStringLiteral("picker unavailable"));
    });
    ASSERT_TRUE(EditWithMore(window, 0, "W_Label", [&](QDialog &d) {
        // Fails, fails again: each is reported, the dialog stays open.
        QTest::mouseClick(Find<QPushButton>(d, "pb_color"), Qt::LeftButton);
        QTest::mouseClick(Find<QPushButton>(d, "pb_color"), Qt::LeftButton);
        EXPECT_TRUE(d.isVisible());
        Type(Field(d, "tf_control_value"), QStringLiteral("after the errors"));
        Find<QPushButton>(d, "pb_save")->click();
    }));
    // Removing the handler puts the picker back to its default for later tests.
    ColorPicker::SetHandlerForTests(nullptr);
    EXPECT_EQ(failures, 2);
    // Each failure produced one message box carrying the exception's text, and the dialog went on,
    // so the later save still worked.
    ASSERT_EQ(s.Env.Boxes.size(), 2);
    EXPECT_TRUE(s.Env.Boxes.at(0).message.contains("picker unavailable"));
    EXPECT_EQ(Control(window, 0).value, "after the errors");
}
