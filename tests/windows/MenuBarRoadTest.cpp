#include "core/App.h"
#include "core/MainMenuBar.h"
#include "tests/support/DesignerTestSession.h"
#include "windows/W_Connexion.h"
#include "windows/W_IDE.h"
#include "windows/W_Load.h"
#include "windows/W_Project.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

namespace {

// The menu bar a window shows: File with Quit (Ctrl+Q) and Edit, laid out
// above the window's own widgets. Returns its Quit item.
QAction *ExpectMenuBar(QWidget *window)
{
    SCOPED_TRACE(window->objectName().toStdString());
    auto *bar = window->findChild<MainMenuBar *>(QString(), Qt::FindDirectChildrenOnly);
    EXPECT_NE(bar, nullptr);
    if (!bar)
        return nullptr;
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->geometry(), QRect(0, 0, window->width(), MainMenuBar::StripHeight(window)));
    EXPECT_GT(MainMenuBar::StripHeight(window), 0);
    const QList<QAction *> menus = bar->actions();
    EXPECT_EQ(menus.size(), 2);
    EXPECT_EQ(menus.value(0)->text(), QStringLiteral("&File"));
    EXPECT_EQ(menus.value(1)->text(), QStringLiteral("&Edit"));
    EXPECT_EQ(menus.value(1)->menu()->actions().size(), 8);
    QAction *quit = bar->Item(QStringLiteral("FileQuit"));
    EXPECT_NE(quit, nullptr);
    if (quit) {
        EXPECT_EQ(quit->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    }
    // Nothing of the window hides under the bar.
    for (QWidget *child : window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (child != bar && !child->isWindow()) {
            EXPECT_GE(child->y(), MainMenuBar::StripHeight(window)) << child->objectName().toStdString();
        }
    return quit;
}

// From the real start-up through sign-in, the project list and a designer:
// every window shows the one menu bar, and Ctrl+Q in the designer quits
// through its save prompt.
TEST(MenuBarRoad, EveryWindowShowsTheMenuAndCtrlQQuitsThroughTheSavePrompt)
{
    DesignerTestSession s;
    W_Load::SetInitDelayForTests(10);
    App::SetFirstWindows({[] { W_Connexion::Show(); }, [] { W_Project::Show(); }});
    ASSERT_TRUE(App::Event_Open());

    W_Connexion *signIn = W_Connexion::Existing();
    ASSERT_NE(signIn, nullptr);
    QAction *quit = ExpectMenuBar(signIn);
    signIn->tf_email->setText(QStringLiteral("ann@example.com"));
    signIn->tf_password->setText(QStringLiteral("secret"));
    QTest::mouseClick(signIn->pb_connect, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    W_Project *projects = W_Project::Existing();
    ASSERT_NE(projects, nullptr);
    EXPECT_EQ(ExpectMenuBar(projects), quit) << "one set of actions";

    QTest::mouseClick(projects->pb_create, Qt::LeftButton);
    W_IDE *designer = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *ide = qobject_cast<W_IDE *>(w); ide && ide->kv && !ide->ww_load->isVisible())
                designer = ide;
        return designer != nullptr;
    }));
    s.Windows.append(designer);
    EXPECT_EQ(ExpectMenuBar(designer), quit);

    // An edit, then Ctrl+Q in the designer: its save prompt runs, "Yes"
    // saves, and the application quits.
    designer->tf_width->setText(QStringLiteral("900"));
    QTest::mouseClick(designer->pb_update, Qt::LeftButton);
    ASSERT_TRUE(designer->kv->modified);
    s.AnswerSavePrompt(true, QStringLiteral("Made before quitting"));
    designer->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(designer));
    QTest::keyClick(designer, Qt::Key_Q, Qt::ControlModifier);

    EXPECT_EQ(s.Shown, QStringList{QStringLiteral("W_Save")});
    EXPECT_EQ(s.Env.QuitCodes, QList<int>{0});
    ASSERT_EQ(s.Service().Projects().size(), 1);
    EXPECT_EQ(s.Service().Projects()[0].value("name"), QJsonValue("Made before quitting"));
    EXPECT_EQ(s.Service().Projects()[0].value("width"), QJsonValue(900));
    W_Load::SetInitDelayForTests(1000);
}

} // namespace
