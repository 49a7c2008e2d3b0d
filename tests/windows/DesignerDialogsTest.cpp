/*
 * Drives the designer's dialogs (control palette, add-screen, screen details, project colour, save
 * prompt and loading sheet) through a DesignerTestSession. The session answers each dialog by name
 * through a callback in s.Dialogs, and records the dialogs shown, the editor dispatches, the
 * message boxes and the colour-picker calls. Its Service() keeps the requests sent. The fixture
 * creates a project "Lobby" with three labels and opens it, so kv points at the designer model.
 * Each test triggers an action and lets the callback click or type while the dialog is open. It
 * then checks the model's liste and screen, the window's lists and inspector fields, the requests
 * and the modified mark.
 */
#include <gtest/gtest.h>

#include "designer/Kelvora.h"
#include "tests/support/DesignerTestSession.h"
#include "tests/support/WidgetLookup.h"
#include "core/MainMenuBar.h"
#include "core/SorvanApi.h"
#include "windows/SorvanListBox.h"
#include "windows/W_AddScreen.h"
#include "windows/W_Control.h"
#include "windows/W_IDE.h"
#include "windows/W_Load.h"
#include "windows/W_More.h"
#include "windows/W_UpdateScreen.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// Finds a dialog's push button by object name through WidgetLookup.
QPushButton *button(QDialog &dialog, const char *name)
{
    return WidgetLookup::Find<QPushButton>(&dialog, name);
}

// Finds a line edit by object name with Qt's findChild, which searches all descendants and returns
// null when none matches.
QLineEdit *field(QDialog &dialog, const char *name)
{
    return dialog.findChild<QLineEdit *>(QString::fromLatin1(name));
}

class DesignerDialogs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Adds a 1024x768 white project holding the labels First, Second and Third, each at
        // (10,10) and 100x40, then opens it. Tests rely on these three controls being in liste in
        // this order.
        project = s.Service().AddProject(s.UserId, QStringLiteral("Lobby"), 1024, 768,
                                         QStringLiteral("&h00FFFFFF"));
        for (const char *name : {"First", "Second", "Third"})
            s.Service().AddControl(project, QJsonObject{{"name", name}, {"type", "label"}, {"value", name},
                                                         {"left", 10}, {"top", 10}, {"width", 100},
                                                         {"height", 40}});
        window = s.Open(project);
        // A fatal failure here stops the test before its body runs, so kv is only used once the
        // designer has a model.
        ASSERT_TRUE(window->kv);
        kv = window->kv.get();
    }

    // Names of the model's controls in list order, used to see which control a delete removed.
    QStringList Names() const
    {
        QStringList names;
        for (const KVControlRef &c : std::as_const(kv->liste))
            names << c->name;
        return names;
    }

    // Screens linked to the project, shown in the screen list.
    void LinkScreens(std::initializer_list<const char *> keys)
    {
        // Each key becomes a new screen record linked to the fixture's project and appended to the
        // model. UpdateListScreen then rebuilds the screen list from the records.
        for (const char *key : keys) {
            auto screen = std::make_shared<KVScreen>();
            screen->uniquekey = QString::fromLatin1(key);
            screen->project = project;
            kv->screen.append(screen);
        }
        kv->UpdateListScreen();
    }

    DesignerTestSession s;
    qint64 project = 0;
    W_IDE *window = nullptr;
    // Borrowed from the smart pointer window->kv, which keeps the model alive.
    Kelvora *kv = nullptr;
};

} // namespace

// --- Control palette ---------------------------------------------------------

TEST_F(DesignerDialogs, EachPaletteButtonAddsItsTypeSelectsItAndOpensItsEditor)
{
    // One palette button per row: its object name, its caption ("&&" shows as a single ampersand
    // in button text), and the defaults the new control must get.
    struct Row
    {
        const char *button, *caption, *name, *type, *value;
        qint64 width, height;
        const char *fontname;
        qint64 fontsize;
    };
    const Row rows[] = {
        {"bb_addlabel", "Label", "Label", "label", "", 100, 40, "Arial", 16},
        {"bb_adddatetime", "Date && time", "DateTime", "datetime", "short-short", 100, 40, "Arial", 16},
        {"bb_addjason", "Json data", "Json", "jsondata", "", 100, 40, "Arial", 16},
        {"bb_addpicture", "Picture", "Picture from file", "picturefile", "0", 200, 200, "", 0},
        {"bb_addpictureurl", "Image URL", "picture from url", "pictureurl", "", 200, 200, "", 0},
        {"bb_addwebcam", "Webcam", "webcam", "webcam", "", 200, 200, "", 0},
        {"bb_addweatherforcast", "Weather 3 days forecast", "Weather forecast", "weatherforecast", "", 200, 200, "", 0},
        {"bb_addweathercondition", "Current Weather", "Weather current", "weathercondition", "", 200, 200, "Arial", 16},
    };
    // Makes control 0 active first, so the checks below prove the new control becomes the only
    // active one.
    kv->Click(qint64(0));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.button);
        // Dispatched collects editor dispatches, so it is cleared for each row.
        s.Dispatched.clear();
        bool paletteClosedBeforeEditor = false;
        s.Dialogs["W_Control"] = [&](QDialog &d) {
            EXPECT_EQ(button(d, row.button)->text(), QString::fromLatin1(row.caption));
            // The hook runs when the designer opens the new control's editor. It records whether
            // the palette was already hidden and which type the last control has.
            Kelvora::SetControlMoreHandler([&](Kelvora &m) {
                paletteClosedBeforeEditor = !d.isVisible();
                s.Dispatched << m.liste.last()->type;
            });
            button(d, row.button)->click();
        };
        const qsizetype before = kv->liste.size();
        // PushButton1 opens the palette, whose callback clicks the row's button.
        QTest::mouseClick(window->PushButton1, Qt::LeftButton);

        ASSERT_EQ(kv->liste.size(), before + 1);
        const KVControl &c = *kv->liste.last();
        EXPECT_EQ(c.name, QString::fromLatin1(row.name));
        EXPECT_EQ(c.type, QString::fromLatin1(row.type));
        EXPECT_EQ(c.value, QString::fromLatin1(row.value));
        // Every new control lands at (20,20) whatever its type, with the row's width and height.
        EXPECT_EQ(QRect(c.left, c.top, c.width, c.height), QRect(20, 20, row.width, row.height));
        EXPECT_EQ(c.fontname, QString::fromLatin1(row.fontname));
        EXPECT_EQ(c.fontsize, row.fontsize);
        EXPECT_FALSE(c.fontbold || c.fontitalic || c.fontunderline || c.resize || c.autorefresh);
        EXPECT_EQ(c.fontalign, 0);
        EXPECT_EQ(c.fontcolor, QStringLiteral("&h00ffffff"));
        EXPECT_TRUE(c.param.isEmpty());
        EXPECT_EQ(c.id, 0);
        EXPECT_TRUE(c.enabled && c.visible);

        // Only the new control is active, shown in the inspector and selected
        // in the control list; its editor opened after the palette closed.
        for (qsizetype i = 0; i + 1 < kv->liste.size(); ++i)
            EXPECT_FALSE(kv->liste[i]->active);
        EXPECT_TRUE(c.active);
        EXPECT_EQ(window->lb_control->topLevelItemCount(), kv->liste.size());
        // The new control is the last row: for the first row the three fixture controls put it at
        // index 3, then 4, and so on.
        EXPECT_EQ(window->lb_control->SelectedRow(), kv->liste.size() - 1);
        EXPECT_EQ(window->tf_control_name->text(), QString::fromLatin1(row.name));
        EXPECT_EQ(s.Dispatched, QStringList{QString::fromLatin1(row.type)});
        EXPECT_TRUE(paletteClosedBeforeEditor);
        EXPECT_TRUE(kv->modified);
    }
}

TEST_F(DesignerDialogs, PaletteCancelAddsNothingButMarksTheProjectModified)
{
    // Each pass uses a fresh session and an empty project, so the close-button path and the Escape
    // path start from the same state.
    for (bool escape : {false, true}) {
        DesignerTestSession fresh;
        W_IDE *w = fresh.Open(fresh.Service().AddProject(fresh.UserId, QStringLiteral("P")));
        fresh.Dialogs["W_Control"] = [&](QDialog &d) {
            // The slideshow button is present but disabled, with a "(soon)" caption.
            EXPECT_FALSE(button(d, "bb_addwebcam1")->isEnabled());
            EXPECT_EQ(button(d, "bb_addwebcam1")->text(), QStringLiteral("Slideshow (soon)"));
            if (escape)
                QTest::keyClick(&d, Qt::Key_Escape);
            else
                button(d, "pb_close")->click();
            EXPECT_FALSE(d.isVisible());
        };
        // Opening the palette marks the project modified even when no control is added.
        w->PushButton1_Action();
        EXPECT_TRUE(w->kv->liste.isEmpty()) << escape;
        EXPECT_TRUE(fresh.Dispatched.isEmpty()) << escape;
        EXPECT_TRUE(w->kv->modified) << escape;
    }
}

TEST_F(DesignerDialogs, AddingTheSameTypeTwiceGivesTwoControlsTheLastOneActive)
{
    // Every palette opened clicks the label button, so each AddControl adds one label.
    s.Dialogs["W_Control"] = [](QDialog &d) { button(d, "bb_addlabel")->click(); };
    kv->AddControl();
    kv->AddControl();
    // Three fixture controls plus two labels make five. Both new ones get the same default name,
    // and only the later one is active.
    ASSERT_EQ(kv->liste.size(), 5);
    EXPECT_EQ(kv->liste[3]->name, kv->liste[4]->name);
    EXPECT_FALSE(kv->liste[3]->active);
    EXPECT_TRUE(kv->liste[4]->active);
}

// --- Screens -----------------------------------------------------------------

TEST_F(DesignerDialogs, AddScreenChecksTheKeyAndAppendsTheFoundScreen)
{
    // RegisterScreen returns the new screen's id. If it is not positive, the failure message shows
    // how many screens the service holds.
    const qint64 screenId = s.Service().RegisterScreen(QStringLiteral("KEY-1"), 1920, 1080);
    ASSERT_GT(screenId, 0) << s.Service().Screens().size();
    QStringList messages;
    s.Dialogs["W_AddScreen"] = [&](QDialog &d) {
        auto *message = d.findChild<QLabel *>("l_message");
        // The first OK, with the key field empty, gives "Please set unique key". The second, with
        // an unknown key, keeps the dialog open and gives "Screen not found".
        button(d, "pb_ok")->click();
        messages << message->text();
        field(d, "tf_uniquekey")->setText(QStringLiteral("NOPE"));
        button(d, "pb_ok")->click();
        messages << message->text();
        EXPECT_TRUE(d.isVisible());
        field(d, "tf_uniquekey")->setText(QStringLiteral("KEY-1"));
        field(d, "tf_name")->setText(QStringLiteral("Hall"));
        // Clearing the requests here means the request checked afterwards comes from the valid
        // key's lookup.
        s.Service().ClearRequests();
        button(d, "pb_ok")->click();
        EXPECT_FALSE(d.isVisible());
    };
    window->pb_update2_Action();

    EXPECT_EQ(messages, QStringList({"Please set unique key", "Screen not found"}));
    const DevServiceRequest request = s.Service().LastRequest();
    EXPECT_EQ(request.action, QStringLiteral("GetScreen"));
    EXPECT_EQ(request.json.value("uniquekey"), QJsonValue("KEY-1"));
    EXPECT_EQ(request.json.value("project"), QJsonValue("0")); // a string, always

    // The found screen takes the service's id and size, the typed name and the open project. Its
    // list row is tagged with its key.
    ASSERT_EQ(kv->screen.size(), 1);
    const KVScreen &screen = *kv->screen.first();
    EXPECT_EQ(screen.id, screenId);
    EXPECT_EQ(screen.uniquekey, QStringLiteral("KEY-1"));
    EXPECT_EQ(screen.name, QStringLiteral("Hall"));
    EXPECT_EQ(screen.project, project);
    EXPECT_EQ(QSize(screen.width, screen.height), QSize(1920, 1080));
    ASSERT_EQ(window->lb_screen->topLevelItemCount(), 1);
    EXPECT_EQ(window->lb_screen->RowTagAt(0), QStringLiteral("KEY-1"));
    EXPECT_TRUE(kv->modified);
}

TEST_F(DesignerDialogs, AddScreenSendsAKeyOfBlanksAsTypedAndCancelAddsNothing)
{
    s.Dialogs["W_AddScreen"] = [&](QDialog &d) {
        // A key of three blanks is not trimmed: it passes the empty check and goes to the service
        // exactly as typed.
        field(d, "tf_uniquekey")->setText(QStringLiteral("   "));
        button(d, "pb_ok")->click();
        EXPECT_EQ(s.Service().LastRequest().json.value("uniquekey"), QJsonValue("   "));
        // Cancelling after the failed lookup adds no screen, yet the project is still marked
        // modified.
        button(d, "pb_close")->click();
    };
    kv->AddScreen();
    EXPECT_TRUE(kv->screen.isEmpty());
    EXPECT_TRUE(kv->modified);
}

TEST_F(DesignerDialogs, LinkingAKeyAgainAppendsAnotherRecordEvenAfterUnlinking)
{
    s.Service().RegisterScreen(QStringLiteral("KEY-2"), 800, 600);
    // link opens the add-screen dialog through the window's button and confirms KEY-2 with the
    // given name.
    const auto link = [&](const char *name) {
        s.Dialogs["W_AddScreen"] = [name](QDialog &d) {
            field(d, "tf_uniquekey")->setText(QStringLiteral("KEY-2"));
            field(d, "tf_name")->setText(QString::fromLatin1(name));
            button(d, "pb_ok")->click();
        };
        window->pb_update2_Action();
    };
    link("A");
    // A reply that gives no size makes a screen of size 0.
    DevServiceFault sizeless;
    sizeless.replyBody = R"({"error":0,"id":77})";
    // once limits the fault to the next GetScreen, so link "C" gets the registered 800x600 again.
    sizeless.once = true;
    s.Service().SetFault(QStringLiteral("GetScreen"), sizeless);
    link("B");
    ASSERT_EQ(kv->screen.size(), 2);
    EXPECT_EQ(window->lb_screen->topLevelItemCount(), 2);
    EXPECT_EQ(QSize(kv->screen[1]->width, kv->screen[1]->height), QSize(0, 0));

    // Each record with the key gets its own dialog, one after the other.
    QStringList sizes;
    s.Dialogs["W_UpdateScreen"] = [&](QDialog &d) { sizes << d.findChild<QLabel *>("l_wih")->text(); };
    // The lookup ignores case: key-2 matches both KEY-2 records, and a details dialog opens for
    // each in list order.
    kv->ScreenMore(QStringLiteral("key-2"));
    EXPECT_EQ(sizes, QStringList({"Size : 800px x 600px", "Size : 0px x 0px"}));

    // Unlinked records stay; linking again adds a third, linked one.
    kv->DeleteScreen(QStringLiteral("KEY-2"));
    link("C");
    ASSERT_EQ(kv->screen.size(), 3);
    EXPECT_EQ(kv->screen[0]->project, 0);
    EXPECT_EQ(kv->screen[1]->project, 0);
    EXPECT_EQ(kv->screen[2]->project, project);
    ASSERT_EQ(window->lb_screen->topLevelItemCount(), 1);
    EXPECT_EQ(window->lb_screen->topLevelItem(0)->text(1), QStringLiteral("C"));
}

TEST_F(DesignerDialogs, ScreenDialogRenamesOnOkOnlyAndCopiesItsSizeIntoTheProject)
{
    auto screen = std::make_shared<KVScreen>();
    screen->uniquekey = QStringLiteral("Key-A");
    screen->name = QStringLiteral("Old");
    screen->project = project;
    screen->width = 1920;
    screen->height = 1080;
    kv->screen.append(screen);

    QString sizeText;
    s.Dialogs["W_UpdateScreen"] = [&](QDialog &d) {
        EXPECT_EQ(field(d, "tf_uniquekey")->text(), QStringLiteral("Key-A"));
        // The key cannot be edited in the details dialog.
        EXPECT_FALSE(field(d, "tf_uniquekey")->isEnabled());
        EXPECT_EQ(field(d, "tf_name")->text(), QStringLiteral("Old"));
        sizeText = d.findChild<QLabel *>("l_wih")->text();
        field(d, "tf_name")->setText(QStringLiteral("Dropped"));
        // pb_close1 leaves the dialog open. Escape then closes it without taking the typed name.
        button(d, "pb_close1")->click();
        EXPECT_TRUE(d.isVisible());
        QTest::keyClick(&d, Qt::Key_Escape);
    };
    // KEY-a finds Key-A, ignoring case. Even though the dialog ends with Escape, the screen's size
    // is copied into the project's width and height and into the inspector fields.
    kv->ScreenMore(QStringLiteral("KEY-a"));
    EXPECT_EQ(sizeText, QStringLiteral("Size : 1920px x 1080px"));
    EXPECT_EQ(screen->name, QStringLiteral("Old"));
    EXPECT_EQ(QSize(kv->width, kv->height), QSize(1920, 1080));
    EXPECT_EQ(window->tf_width->text(), QStringLiteral("1920"));
    EXPECT_EQ(window->tf_height->text(), QStringLiteral("1080"));

    // A size below the minimum design size ends at the minimum; OK renames.
    screen->width = 640;
    screen->height = 0;
    s.Dialogs["W_UpdateScreen"] = [&](QDialog &d) {
        button(d, "pb_close1")->click();
        field(d, "tf_name")->setText(QStringLiteral("New"));
        // Return in the name field confirms the dialog as OK, so the new name is kept.
        QTest::keyClick(field(d, "tf_name"), Qt::Key_Return);
    };
    kv->ScreenMore(QStringLiteral("key-a"));
    EXPECT_EQ(screen->name, QStringLiteral("New"));
    // A width of 640 rises to 752 and a height of 0 rises to 422, the minimum design width and
    // height.
    EXPECT_EQ(QSize(kv->width, kv->height), QSize(752, 422));
}

TEST_F(DesignerDialogs, ScreenDialogForAnUnknownKeyShowsNothingAndKeepsTheMark)
{
    // No record has the key, so no dialog opens and, unlike DeleteScreen, the project stays
    // unmarked.
    kv->ScreenMore(QStringLiteral("missing"));
    EXPECT_TRUE(s.Shown.isEmpty());
    EXPECT_FALSE(kv->modified);
}

TEST_F(DesignerDialogs, DeleteScreenUnlinksEveryMatchIgnoringCaseAndAlwaysMarks)
{
    // Even a key that matches nothing marks the project modified.
    kv->DeleteScreen(QStringLiteral("none"));
    EXPECT_TRUE(kv->modified);

    for (const char *key : {"ab", "AB", "cd"}) {
        auto screen = std::make_shared<KVScreen>();
        screen->uniquekey = QString::fromLatin1(key);
        screen->name = QStringLiteral("n");
        screen->project = project;
        kv->screen.append(screen);
    }
    // "Ab" matches "ab" and "AB", ignoring case. Both get project 0 and an empty name but stay in
    // the model, while "cd" keeps its link.
    kv->DeleteScreen(QStringLiteral("Ab"));
    ASSERT_EQ(kv->screen.size(), 3);
    for (int i : {0, 1}) {
        EXPECT_EQ(kv->screen[i]->project, 0);
        EXPECT_TRUE(kv->screen[i]->name.isEmpty());
    }
    EXPECT_EQ(kv->screen[2]->project, project);
}

// --- Project colour ------------------------------------------------------------

TEST_F(DesignerDialogs, ColourDialogWritesConfirmedPicksStraightIntoTheModel)
{
    QString shown;
    // The picker will answer pure red.
    s.PickerAnswer = QColor(255, 0, 0);
    s.Dialogs["W_More"] = [&](QDialog &d) {
        shown = field(d, "tf_backcolor")->text();
        button(d, "pb_color")->click();
        // A pick writes "&h00" and then the red, green and blue hex digits into the field, so red
        // gives FF0000.
        EXPECT_EQ(field(d, "tf_backcolor")->text(), QStringLiteral("&h00FF0000"));
        field(d, "tf_backcolor")->setText(QStringLiteral("&h000000FF")); // typed: never read
        // pb_close still keeps the picked colour, because the pick already wrote it into the
        // model.
        button(d, "pb_close")->click();
    };
    window->pb_control_more1_Action();
    EXPECT_EQ(shown, QStringLiteral("&h00FFFFFF"));
    // The picker starts on the project's current colour, white.
    EXPECT_EQ(s.PickerStarts, QList<QColor>{QColor(255, 255, 255)});
    EXPECT_EQ(s.PickerPrompts, QStringList{"Select a Color"});
    EXPECT_EQ(kv->backcolor, QStringLiteral("&h00FF0000"));
    EXPECT_TRUE(kv->modified);
}

TEST_F(DesignerDialogs, ColourDialogWithoutColourOrWithACancelledPick)
{
    // Empty colour: the pick starts on the default, which stays even when
    // the picker is cancelled; the field keeps showing what it showed.
    kv->backcolor.clear();
    // With no answer set, the picker acts as cancelled.
    s.PickerAnswer.reset();
    s.Dialogs["W_More"] = [&](QDialog &d) {
        button(d, "pb_color")->click();
        EXPECT_TRUE(field(d, "tf_backcolor")->text().isEmpty());
        button(d, "pb_ok")->click();
    };
    kv->More();
    // The picker started on black, and that black becomes the stored colour.
    EXPECT_EQ(kv->backcolor, QStringLiteral("&h00000000"));
    EXPECT_EQ(s.PickerStarts.last().rgba(), QColor(0, 0, 0).rgba());

    // A colour that is no colour text is shown unchanged and the picker
    // starts on opaque black.
    kv->backcolor = QStringLiteral("red");
    s.Dialogs["W_More"] = [&](QDialog &d) {
        EXPECT_EQ(field(d, "tf_backcolor")->text(), QStringLiteral("red"));
        button(d, "pb_color")->click();
        button(d, "pb_ok")->click();
    };
    kv->More();
    // The cancelled pick leaves the unreadable colour text as it was.
    EXPECT_EQ(kv->backcolor, QStringLiteral("red"));
    EXPECT_EQ(s.PickerStarts.last().rgba(), QColor(0, 0, 0).rgba());
}

// --- Deleting controls ---------------------------------------------------------

TEST_F(DesignerDialogs, DeleteControlByIndexKeepsTheOrderAndIgnoresBadIndexes)
{
    kv->DeleteControl(-1); // nothing active
    // Index 3 is one past the last control, and -2 is neither an index nor -1. Neither call
    // deletes anything or marks the project.
    kv->DeleteControl(3);
    kv->DeleteControl(-2);
    EXPECT_EQ(Names(), QStringList({"First", "Second", "Third"}));
    EXPECT_FALSE(kv->modified);

    kv->DeleteControl(0);
    EXPECT_EQ(Names(), QStringList({"Second", "Third"}));
    EXPECT_TRUE(kv->modified);

    // -1 deletes the active control: clicking index 1 activates Third, which then goes.
    kv->Click(qint64(1));
    kv->DeleteControl(-1);
    EXPECT_EQ(Names(), QStringList{"Second"});
}

TEST_F(DesignerDialogs, ListDeleteActsOnTheSelectedRowAfterConfirmation)
{
    // Nothing selected: no question.
    window->lb_control->clearSelection();
    window->lb_control->setCurrentItem(nullptr);
    // Only the list's current row counts. With no current row, the button asks nothing.
    QTest::mouseClick(window->pb_list_control_delete, Qt::LeftButton);
    EXPECT_TRUE(s.Env.Boxes.isEmpty());

    // The recorded tag names row 0 but row 2 is selected: row 2 goes, and
    // only after "Delete".
    window->lb_control->SetRowTag(QStringLiteral("0"));
    window->lb_control->setCurrentItem(window->lb_control->topLevelItem(2));
    // The first confirmation gets Cancel and keeps all three controls. The second, with no answer
    // queued, goes ahead and deletes.
    s.Env.Answers = {MessageDialog::Button::Cancel};
    window->pb_list_control_delete_Action();
    EXPECT_EQ(Names(), QStringList({"First", "Second", "Third"}));
    window->pb_list_control_delete_Action();
    EXPECT_EQ(Names(), QStringList({"First", "Second"}));
    ASSERT_EQ(s.Env.Boxes.size(), 2);
    EXPECT_EQ(s.Env.Boxes[0].message, QStringLiteral("Do you want to remove this control ?"));
    EXPECT_EQ(s.Env.Boxes[0].explanation, QStringLiteral("This action can't be redo "));
    EXPECT_EQ(s.Env.Boxes[0].actionCaption, QStringLiteral("Delete"));
    EXPECT_EQ(window->lb_control->topLevelItemCount(), 2);

    // A selected row without a tag deletes nothing (not the first control).
    window->lb_control->topLevelItem(1)->setData(0, SorvanApi::RowTagRole, QString());
    window->lb_control->setCurrentItem(window->lb_control->topLevelItem(1));
    window->pb_list_control_delete_Action();
    EXPECT_EQ(Names(), QStringList({"First", "Second"}));
}

TEST_F(DesignerDialogs, InspectorDeleteAlwaysAsksAndRemovesTheActiveControl)
{
    const QSize size = window->size();
    kv->Click(qint64(1));
    window->pb_control_delete_Action();
    EXPECT_EQ(Names(), QStringList({"First", "Third"}));
    // The inspector keeps its texts; asked again, nothing more goes.
    EXPECT_EQ(window->tf_control_name->text(), QStringLiteral("Second"));
    // After the delete no control is active, so the second confirmation is still asked but removes
    // nothing.
    window->pb_control_delete_Action();
    EXPECT_EQ(Names(), QStringList({"First", "Third"}));
    EXPECT_EQ(s.Env.Boxes.size(), 2);
    EXPECT_EQ(window->lb_control->topLevelItemCount(), 2);
    // Deleting does not resize the designer window.
    EXPECT_EQ(window->size(), size);
}

TEST_F(DesignerDialogs, ScreenListDeleteUnlinksTheSelectedScreenAfterConfirmation)
{
    LinkScreens({"K1", "K2"});
    window->pb_screen_delete_Action(); // nothing selected
    EXPECT_TRUE(s.Env.Boxes.isEmpty());

    window->lb_screen->setCurrentItem(window->lb_screen->topLevelItem(1));
    s.Env.Answers = {MessageDialog::Button::Cancel};
    window->pb_screen_delete_Action();
    EXPECT_EQ(window->lb_screen->topLevelItemCount(), 2);
    window->lb_screen->setCurrentItem(window->lb_screen->topLevelItem(1));
    window->pb_screen_delete_Action();
    EXPECT_EQ(s.Env.Boxes.last().message, QStringLiteral("Do you want to remove this screen ?"));
    // The screen is unlinked, not removed: its record stays with project 0, and only its row
    // leaves the list.
    EXPECT_EQ(kv->screen[1]->project, 0);
    ASSERT_EQ(window->lb_screen->topLevelItemCount(), 1);
    EXPECT_EQ(window->lb_screen->RowTagAt(0), QStringLiteral("K1"));
}

TEST_F(DesignerDialogs, ScreenListDoubleClickOpensTheClickedScreen)
{
    auto screen = std::make_shared<KVScreen>();
    screen->uniquekey = QStringLiteral("K9");
    screen->name = QStringLiteral("Before");
    screen->project = project;
    kv->screen.append(screen);
    kv->UpdateListScreen();
    s.Dialogs["W_UpdateScreen"] = [&](QDialog &d) {
        field(d, "tf_name")->setText(QStringLiteral("After"));
        button(d, "pb_ok")->click();
    };
    // The list takes clicks only on a shown window whose loading sheet is gone.
    window->show();
    // Ending the loading sheet and choosing tab 0 puts the screen list in front.
    window->ww_load->done(QDialog::Accepted);
    window->tb_menu->setCurrentIndex(0);
    const QRect row = window->lb_screen->visualItemRect(window->lb_screen->topLevelItem(0));
    // A double-click as the platform sends it: a click, then the second press
    // and its release.
    QTest::mouseClick(window->lb_screen->viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseDClick(window->lb_screen->viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseRelease(window->lb_screen->viewport(), Qt::LeftButton, {}, row.center());
    // The double-click opens exactly one details dialog, whose OK renames the row.
    EXPECT_EQ(s.Shown, QStringList{"W_UpdateScreen"});
    EXPECT_EQ(window->lb_screen->topLevelItem(0)->text(1), QStringLiteral("After"));
}

namespace {

// --- Window-manager closes ----------------------------------------------------

// A close from the window manager (its close button or key) acts as each
// dialog's cancel button: the dialog goes, nothing it would have changed
// changes, and the designer goes on.
TEST_F(DesignerDialogs, AWindowManagerCloseOfAnyDialogActsAsItsCancelButton)
{
    LinkScreens({"K1"});
    const KVScreenRef screen = kv->screen.first();
    screen->name = QStringLiteral("Kept");
    s.Service().RegisterScreen(QStringLiteral("K2"), 800, 600);

    // Each case names a dialog, an optional edit made before closing, and the action that opens
    // it.
    const struct
    {
        const char *dialog;
        std::function<void(QDialog &)> edit; // what the user typed before closing
        std::function<void()> open;
    } cases[] = {
        {"W_Control", nullptr, [&] { kv->AddControl(); }},
        {"W_AddScreen", [](QDialog &d) { field(d, "tf_uniquekey")->setText(QStringLiteral("K2")); },
         [&] { kv->AddScreen(); }},
        {"W_UpdateScreen", [](QDialog &d) { field(d, "tf_name")->setText(QStringLiteral("Changed")); },
         [&] { kv->ScreenMore(QStringLiteral("K1")); }},
        {"W_More", [](QDialog &d) { field(d, "tf_backcolor")->setText(QStringLiteral("&h00123456")); },
         [&] { kv->More(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dialog);
        bool closed = false;
        int result = -1;
        s.Dialogs[QString::fromLatin1(c.dialog)] = [&](QDialog &d) {
            if (c.edit)
                c.edit(d);
            // close() goes through the dialog's close event, as a window-manager close does, and
            // must leave the result Rejected.
            d.close();
            closed = !d.isVisible();
            result = d.result();
        };
        c.open();
        EXPECT_TRUE(closed);
        EXPECT_EQ(result, QDialog::Rejected);
    }
    // None of the edits took: there are still three controls, one screen named "Kept" and the
    // white colour.
    EXPECT_EQ(kv->liste.size(), 3);
    EXPECT_EQ(kv->screen.size(), 1);
    EXPECT_EQ(screen->name, QStringLiteral("Kept"));
    EXPECT_EQ(kv->backcolor, QStringLiteral("&h00FFFFFF"));

    // The save prompt closed by the window manager is "No": nothing is sent
    // and the designer closes.
    QPointer<W_IDE> designer = window;
    // Closing the save prompt the same way counts as "No".
    s.Dialogs["W_Save"] = [](QDialog &d) { d.close(); };
    s.Service().ClearRequests();
    // The session is expected to close and delete the designer, which the QPointer then shows as
    // null.
    EXPECT_TRUE(DesignerTestSession::Close(window));
    EXPECT_TRUE(designer.isNull());
    EXPECT_TRUE(s.Service().Requests().isEmpty());
}

// The loading sheet hangs from its designer window: window-modal, without a
// title bar of its own, over the window's top; a close from the window
// manager does not end the loading.
TEST(LoadingSheet, IsAFramelessWindowModalSheetOfItsDesigner)
{
    DesignerTestSession s;
    // A 60-second init delay keeps the sheet up while its placement is checked. It is set back to
    // 1000 at the end.
    W_Load::SetInitDelayForTests(60000);
    QPointer<W_IDE> window = W_IDE::Open(QStringLiteral("0"));
    s.Windows.append(window);
    W_Load *sheet = window->ww_load;
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->parentWidget(), window.data());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(sheet->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_FALSE(sheet->windowFlags().testFlag(Qt::WindowTitleHint));
    EXPECT_TRUE(window->geometry().contains(sheet->geometry())) << "over its designer window";
    // Centred horizontally on the window, with its top at the menu strip's height.
    EXPECT_EQ(sheet->pos(), window->mapToGlobal(QPoint((window->width() - sheet->width()) / 2,
                                                       MainMenuBar::StripHeight(window))));

    // close() leaves the sheet visible, because only its work timer ends the loading.
    sheet->close();
    EXPECT_TRUE(sheet->isVisible());
    // Starting the timer with no delay ends the loading. qWaitFor waits until the sheet hides, and
    // the designer then has its model.
    sheet->t_work->setInterval(0);
    sheet->t_work->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->isVisible(); }));
    EXPECT_TRUE(window->kv);
    W_Load::SetInitDelayForTests(1000);
}

} // namespace

namespace {

// --- List double-clicks ---------------------------------------------------------

// A double-click anywhere in the control list opens the active control's
// editor, also below the last row; in the screen list only a row opens a
// screen, always the row's own, whatever tag an earlier click left behind.
TEST_F(DesignerDialogs, ListDoubleClicksOpenTheActiveControlAndOnlyTheClickedScreen)
{
    LinkScreens({"K1", "K2"});
    window->show();
    // Ending the loading sheet lets the lists take clicks.
    window->ww_load->done(QDialog::Accepted);

    // Tab 1 shows the control list.
    window->tb_menu->setCurrentIndex(1);
    SorvanListBox *controls = window->lb_control;
    const QRect second = controls->visualItemRect(controls->topLevelItem(1));
    // A point 5 pixels above the viewport's bottom, below all three rows; the next line confirms
    // it hits no row.
    const QPoint empty(10, controls->viewport()->height() - 5);
    ASSERT_FALSE(controls->indexAt(empty).isValid());
    // With no control active the dispatch finds none to open.
    QTest::mouseDClick(controls->viewport(), Qt::LeftButton, {}, empty);
    // With no control active, the dispatch records an empty type.
    EXPECT_EQ(s.Dispatched, QStringList{""});
    QTest::mouseClick(controls->viewport(), Qt::LeftButton, {}, second.center());
    ASSERT_TRUE(kv->liste[1]->active);
    // After row 1 is clicked, a double-click below the rows still opens the editor of Second, a
    // label.
    QTest::mouseDClick(controls->viewport(), Qt::LeftButton, {}, empty);
    EXPECT_EQ(s.Dispatched, QStringList({"", "label"}));

    window->tb_menu->setCurrentIndex(0);
    SorvanListBox *screens = window->lb_screen;
    QStringList opened;
    s.Dialogs["W_UpdateScreen"] = [&](QDialog &d) { opened << field(d, "tf_uniquekey")->text(); };
    screens->SetRowTag(QStringLiteral("K1")); // left by an earlier click
    const QPoint below(10, screens->viewport()->height() - 3);
    ASSERT_FALSE(screens->indexAt(below).isValid());
    // Below the rows of the screen list nothing opens, even with K1 left as the tag.
    QTest::mouseDClick(screens->viewport(), Qt::LeftButton, {}, below);
    EXPECT_TRUE(opened.isEmpty());
    const QRect k2 = screens->visualItemRect(screens->topLevelItem(1));
    // On a row, the row's own key K2 opens, not the stale K1 tag.
    QTest::mouseDClick(screens->viewport(), Qt::LeftButton, {}, k2.center());
    EXPECT_EQ(opened, QStringList{"K2"});
}

// --- Screens of a new project --------------------------------------------------

// A screen linked while the project is new shows in the screen list at once,
// and goes from it when unlinked.
TEST(NewProjectScreens, ShowInTheListAsSoonAsTheyAreLinked)
{
    DesignerTestSession s;
    s.Service().RegisterScreen(QStringLiteral("NEW-1"), 800, 600);
    // Project id 0 opens a new project.
    W_IDE *window = s.Open(0);
    ASSERT_TRUE(window->kv);
    s.Dialogs["W_AddScreen"] = [](QDialog &d) {
        field(d, "tf_uniquekey")->setText(QStringLiteral("NEW-1"));
        field(d, "tf_name")->setText(QStringLiteral("Door"));
        button(d, "pb_ok")->click();
    };
    window->pb_update2_Action();
    ASSERT_EQ(window->lb_screen->topLevelItemCount(), 1);
    EXPECT_EQ(window->lb_screen->RowTagAt(0), QStringLiteral("NEW-1"));
    EXPECT_EQ(window->lb_screen->topLevelItem(0)->text(1), QStringLiteral("Door"));

    window->lb_screen->setCurrentItem(window->lb_screen->topLevelItem(0));
    // Unlinking also removes the row from the new project's list.
    window->pb_screen_delete_Action();
    EXPECT_EQ(window->lb_screen->topLevelItemCount(), 0);
}

} // namespace
