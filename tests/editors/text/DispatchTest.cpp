// The editor dispatch behind the designer's double-click, "More" button and
// palette: which dialog opens for which control, and what the designer does
// afterwards.

#include "tests/editors/text/EditorFixture.h"

#include <QImage>

#include <limits>

namespace {

QJsonObject Fields(const QString &type, const QString &name, qint64 left = 10)
{
    return {{"type", type}, {"name", name}, {"value", name}, {"left", left}, {"top", 10},
            {"width", 100}, {"height", 40}, {"fontname", "Arial"}, {"fontsize", 16}};
}

} // namespace

class Dispatch : public EditorFixture
{
};

TEST_F(Dispatch, OpensNothingWithoutAnActiveControlOfAKnownType)
{
    // No controls at all.
    auto *empty = OpenProject(SeedProject({}));
    empty->kv->ControlMore();
    EXPECT_TRUE(s.Shown.isEmpty());
    EXPECT_FALSE(empty->kv->modified);

    // Controls, none active; then active ones of unknown types.
    auto *window = OpenProject(SeedProject({Fields("label", "a"), Fields("0", "new"), Fields("gauge", "odd", 200)}));
    window->kv->ControlMore();
    EXPECT_TRUE(s.Shown.isEmpty());
    for (int i : {1, 2}) {
        window->kv->Click(qint64(i));
        window->tf_control_name->setText(QStringLiteral("typed"));
        window->kv->ControlMore();
        EXPECT_TRUE(s.Shown.isEmpty());
        EXPECT_EQ(window->tf_control_name->text(), "typed");
        EXPECT_FALSE(window->kv->modified);
    }
}

TEST_F(Dispatch, TypeIsComparedWithoutLetterCaseAndEveryActiveControlIsServed)
{
    auto *window = OpenProject(SeedProject({Fields("LABEL", "upper"), Fields("Label", "mixed", 200)}));
    QStringList edited;
    s.Dialogs["W_Label"] = [&](QDialog &d) {
        edited << static_cast<ControlEditor &>(d).element->name;
        Find<QPushButton>(d, "pb_cancel")->click();
    };
    window->kv->Click(qint64(1));
    window->pb_control_more->click();
    EXPECT_EQ(edited, QStringList{"mixed"});

    // The loop runs to the end of the list: two active controls, two dialogs
    // in list order.
    edited.clear();
    Control(window, 0).active = true;
    Control(window, 1).active = true;
    window->kv->ControlMore();
    EXPECT_EQ(edited, (QStringList{"upper", "mixed"}));
    EXPECT_EQ(window->tf_control_name->text(), "mixed");
}

TEST_F(Dispatch, ControlListDoubleClickOpensTheRowsControl)
{
    auto *window = OpenProject(SeedProject({Fields("label", "first"), Fields("label", "second", 200)}));
    QString edited;
    s.Dialogs["W_Label"] = [&](QDialog &d) {
        edited = Field(d, "tf_control_name")->text();
        Type(Field(d, "tf_control_name"), QStringLiteral("renamed"));
        Find<QPushButton>(d, "pb_save")->click();
    };
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->tb_menu->setCurrentIndex(1);
    QTreeWidgetItem *row = window->lb_control->topLevelItem(1);
    const QPoint at = window->lb_control->visualItemRect(row).center();
    QTest::mouseClick(window->lb_control->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(window->lb_control->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(edited, "second");
    EXPECT_EQ(ListRows(window), (QStringList{"first|label", "renamed|label"}));
    EXPECT_EQ(window->tf_control_name->text(), "renamed");
}

TEST_F(Dispatch, APaletteLabelOpensItsEditorWithTheDefaults)
{
    auto *window = OpenProject(SeedProject({}));
    s.Dialogs["W_Control"] = [](QDialog &d) { d.findChild<QPushButton *>("bb_addlabel")->click(); };
    QStringList seen;
    s.Dialogs["W_Label"] = [&](QDialog &d) {
        seen << Field(d, "tf_control_name")->text() << Field(d, "tf_control_value")->text()
             << Find<QComboBox>(d, "pm_control_fontname")->currentText() << Field(d, "tf_control_fontsize")->text()
             << Field(d, "tf_left")->text() << Field(d, "tf_width")->text();
        Type(Field(d, "tf_control_value"), QStringLiteral("Shop open"));
        Find<QPushButton>(d, "pb_save")->click();
    };
    window->PushButton1->click();
    EXPECT_EQ(s.Shown, (QStringList{"W_Control", "W_Label"}));
    EXPECT_EQ(seen, (QStringList{"Label", "", "Arial", "16", "20", "100"}));
    ASSERT_EQ(window->kv->liste.size(), 1);
    EXPECT_EQ(Control(window, 0).value, "Shop open");
    // The palette's default font, missing here, is kept.
    EXPECT_EQ(Control(window, 0).fontname, "Arial");
}

TEST_F(Dispatch, EveryDialogOpensAndSavesARecordOfExtremeValues)
{
    // Records another client may have written: the largest and smallest
    // numbers, an alignment and a delay no widget offers, a condition with
    // times far outside a day and a day mask of the wrong length, no picture
    // and empty texts. Every dialog opens on it, Save keeps what its widgets
    // could not hold, and the designer goes on.
    constexpr qint64 Largest = std::numeric_limits<qint64>::max();
    constexpr qint64 Smallest = std::numeric_limits<qint64>::min();
    const struct
    {
        const char *type;
        const char *dialog;
    } cases[] = {
        {"label", "W_Label"},
        {"datetime", "W_DateTime"},
        {"pictureurl", "W_PictureUrl"},
        {"picturefile", "W_PictureFile"},
        {"jsondata", "W_Jsondata"},
        {"weatherforecast", "W_Weatherforecast"},
        {"weathercondition", "W_WeatherCondition"},
        {"webcam", "W_Webcam"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        auto *window = OpenProject(SeedProject({Fields(QString::fromLatin1(c.type), "odd")}));
        window->kv->Click(qint64(0));
        KVControl &record = Control(window, 0);
        record.value.clear();
        record.param.clear();
        record.fontname.clear();
        record.top = Largest;
        record.left = Smallest;
        record.width = Largest;
        record.height = 0;
        record.fontsize = Largest;
        record.fontalign = Largest;
        record.delay = Smallest;
        record.datetime_visible = true;
        record.datetime_day = QStringLiteral("11111111");
        record.datetime_timestart = Largest;
        record.datetime_timestop = Smallest;
        record.image = QImage();

        bool shown = false;
        s.Dialogs[QString::fromLatin1(c.dialog)] = [&](QDialog &d) {
            shown = true;
            EXPECT_EQ(Field(d, "tf_top")->text(), "9223372036854775807");
            EXPECT_EQ(Field(d, "tf_left")->text(), "-9223372036854775808");
            Find<QPushButton>(d, "pb_save")->click();
        };
        window->pb_control_more->click();
        EXPECT_TRUE(shown);
        EXPECT_EQ(record.top, Largest);
        EXPECT_EQ(record.left, Smallest);
        EXPECT_EQ(record.width, Largest);
        EXPECT_EQ(record.height, 0);
        EXPECT_EQ(window->tf_control_top->text(), "9223372036854775807");
        EXPECT_EQ(window->tf_control_left->text(), "-9223372036854775808");
        EXPECT_TRUE(window->kv->modified);
        // The minutes written back are a time of day.
        EXPECT_GE(record.datetime_timestart, 0);
        EXPECT_LT(record.datetime_timestart, 1440);
        EXPECT_GE(record.datetime_timestop, 0);
        EXPECT_LT(record.datetime_timestop, 1440);
    }
}
