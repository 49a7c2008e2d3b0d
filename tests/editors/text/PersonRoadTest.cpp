// What a person does with the running application: open a project from the
// project list, double-click a label on the canvas, change its text and
// font, close the designer saving the project, and open it again.

#include "tests/editors/text/EditorFixture.h"

#include "windows/W_Load.h"
#include "windows/W_Project.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPointer>

namespace {

// Double-clicks the list row whose tag is `tag`, as a person does.
void DoubleClickRow(SorvanListBox *list, const QString &tag)
{
    // Rows are matched by tag, not by position, so other projects in the list do not matter. When
    // no row carries the tag, a failure is recorded and nothing is clicked.
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
        if (list->RowTagAt(row) != tag)
            continue;
        const QPoint at = list->visualItemRect(list->topLevelItem(row)).center();
        // A single click selects the row first, then the double-click at the same point opens it,
        // in the event order a real mouse produces.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        return;
    }
    ADD_FAILURE() << "no row tagged " << tag.toStdString();
}

// The designer window the project list opened, once its loading sheet has
// run.
W_IDE *LoadedDesigner()
{
    // Polls for up to 15 seconds for a visible designer whose loading sheet exists and is hidden
    // again; if several match, the last one scanned wins. On time-out the result is null, which
    // the callers' ASSERT_TRUE catches.
    W_IDE *found = nullptr;
    (void)QTest::qWaitFor([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *ide = qobject_cast<W_IDE *>(w); ide && ide->isVisible() && ide->kv && ide->ww_load
                                                       && ide->ww_load->isHidden())
                found = ide;
        return found != nullptr;
    }, 15000);
    return found;
}

} // namespace

class PersonRoad : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        // Sets the loading sheet's delay to 1 so the designer opens at once. TearDown sets it back
        // to 1000 and deletes the project list, so the next test starts without one.
        W_Load::SetInitDelayForTests(1);
    }
    void TearDown() override
    {
        W_Load::SetInitDelayForTests(1000);
        delete W_Project::Existing();
    }
};

TEST_F(PersonRoad, EditALabelFromTheProjectListSaveAndSeeItAfterReopening)
{
    // Takes the last installed family containing "Serif", or else the first installed family, so
    // the new font is one this computer has; with no fonts at all, `family` stays empty.
    QString family;
    for (const QString &f : QFontDatabase::families())
        if (f.contains(QStringLiteral("Serif")))
            family = f;
    if (family.isEmpty())
        family = QFontDatabase::families().value(0);
    const qint64 project = SeedProject({{{"type", "label"}, {"name", "Sign"}, {"value", "Closed"}, {"visible", true},
                                         {"left", 100}, {"top", 100}, {"width", 300}, {"height", 60},
                                         {"fontname", "Arial"}, {"fontsize", 24}, {"fontcolor", "&h00000000"}}});
    W_Project *list = W_Project::Show();
    ASSERT_TRUE(list);
    DoubleClickRow(list->lb_project, QString::number(project));
    // A QPointer reads null once its widget is deleted, which lets the test check after Close that
    // the designer window was destroyed.
    QPointer<W_IDE> window = LoadedDesigner();
    ASSERT_TRUE(window);
    // At zoom 100, canvas points equal record coordinates, so (200, 130) lies inside the label,
    // which spans x 100 to 400 and y 100 to 160.
    window->s_zoom->setValue(100);

    // The handler never clicks Save; the Return key in the size field ends the dialog, and the
    // check of the value below shows that this saved it.
    s.Dialogs["W_Label"] = [&](QDialog &d) {
        Type(Field(d, "tf_control_value"), QStringLiteral("Open today"));
        d.findChild<QTabWidget *>(QStringLiteral("TabPanel1"))->setCurrentIndex(1);
        auto *fonts = Find<QComboBox>(d, "pm_control_fontname");
        fonts->setCurrentIndex(fonts->findText(family));
        Type(Field(d, "tf_control_fontsize"), QStringLiteral("30"));
        EXPECT_EQ(Find<QLabel>(d, "l_preview")->font().family(), family);
        QTest::keyClick(Field(d, "tf_control_fontsize"), Qt::Key_Return);
    };
    const QPoint inside(200, 130);
    // The first click selects the label, and the double-click that follows opens its editor, in
    // the order a real mouse sends the events.
    QTest::mousePress(window->c_visu, Qt::LeftButton, {}, inside);
    QTest::mouseRelease(window->c_visu, Qt::LeftButton, {}, inside);
    QTest::mouseDClick(window->c_visu, Qt::LeftButton, {}, inside);
    QTest::mouseRelease(window->c_visu, Qt::LeftButton, {}, inside);
    ASSERT_TRUE(s.Shown.contains("W_Label"));
    EXPECT_EQ(Control(window, 0).value, "Open today");

    // Closing asks to save; "Yes" writes the project.
    s.AnswerSavePrompt(true);
    ASSERT_TRUE(DesignerTestSession::Close(window));
    EXPECT_FALSE(window);

    // The project list outlives the designer. Reopening the project from the list reads it back
    // from storage, so the checks below test what was written rather than the old in-memory
    // record.
    DoubleClickRow(W_Project::Existing()->lb_project, QString::number(project));
    W_IDE *again = LoadedDesigner();
    ASSERT_TRUE(again);
    const KVControl &stored = Control(again, 0);
    EXPECT_EQ(stored.value, "Open today");
    EXPECT_EQ(stored.fontname, family);
    EXPECT_EQ(stored.fontsize, 30);
    // The second close answers "No", so nothing more is written.
    s.AnswerSavePrompt(false);
    DesignerTestSession::Close(again);
}
