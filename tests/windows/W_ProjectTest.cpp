/*
 * Tests the project list window against the fake service that AppTestEnvironment provides. The
 * fixture seeds one account with two projects, plus one project under another user id. It then
 * signs in, installs a designer opener that records each id it receives, and shows the window.
 * Each test drives the window with real mouse and key events. It then checks the rows, the
 * requests sent, the dialogs asked, quit codes and layout.
 */
#include "core/App.h"
#include "core/MainMenuBar.h"
#include "tests/support/AppTestEnvironment.h"
#include "tests/support/WidgetLookup.h"
#include "windows/SorvanListBox.h"
#include "windows/W_Connexion.h"
#include "windows/W_Project.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

namespace {

class W_ProjectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Projects are added before Show so that its first ListProject reply already holds them.
        // The project under user + 1000 must never appear, which checks that the list is filtered
        // by user.
        user = env.Service().CreateAccount(QStringLiteral("ann@example.com"), QStringLiteral("s3cret"));
        first = env.Service().AddProject(user, QStringLiteral("Lobby"));
        second = env.Service().AddProject(user, QStringLiteral("Café <menu>"));
        env.Service().AddProject(user + 1000, QStringLiteral("Someone else's"));
        ASSERT_TRUE(env.OpenLocalDatabase());
        ASSERT_TRUE(App::ConnectUser(QStringLiteral("ann@example.com"), QStringLiteral("s3cret")));
        // The lambda reads window only when it is invoked, after Show has assigned it. It records
        // whether the list was disabled while a designer was being opened.
        W_Project::SetDesignerOpener([this](const QString &id) {
            opened.append(id);
            listEnabledWhileOpening = window->lb_project->isEnabled();
        });
        // Requests are cleared just before Show, so LastRequest in the listing test is the
        // ListProject sent by opening the window.
        env.Service().ClearRequests();
        window = W_Project::Show();
    }

    // Clears the opener so that a lambda capturing this fixture cannot outlive it.
    void TearDown() override { W_Project::SetDesignerOpener(nullptr); }

    QStringList rows() const
    {
        // Each row reads as name=tag; for example, if first were 7, the first row is "Lobby=7".
        QStringList result;
        for (int i = 0; i < window->lb_project->topLevelItemCount(); ++i)
            result.append(window->lb_project->topLevelItem(i)->text(0) + QLatin1Char('=')
                          + window->lb_project->RowTagAt(i));
        return result;
    }

    // A person's double-click: press and release, then the double-click.
    void doubleClick(const QPoint &pos)
    {
        QWidget *viewport = window->lb_project->viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, pos);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, pos);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, pos);
    }

    // Returns the centre in viewport coordinates, the space the mouse helpers expect.
    QPoint rowCentre(int row) const
    {
        return window->lb_project->visualItemRect(window->lb_project->topLevelItem(row)).center();
    }

    AppTestEnvironment env;
    qint64 user = 0;
    qint64 first = 0;
    qint64 second = 0;
    W_Project *window = nullptr;
    QStringList opened;
    // Starts true, so a test sees false only if the opener ran while the list was disabled.
    bool listEnabledWhileOpening = true;
};

TEST_F(W_ProjectTest, OpeningListsTheUsersProjectsInReplyOrder)
{
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("Lobby=%1").arg(first),
                                   QStringLiteral("Café <menu>=%1").arg(second)}));
    EXPECT_EQ(window->lb_project->SelectedRow(), -1);
    const QJsonObject sent = env.Service().LastRequest().json;
    EXPECT_EQ(sent.value(QStringLiteral("action")).toString(), QStringLiteral("ListProject"));
    EXPECT_TRUE(sent.value(QStringLiteral("userid")).isDouble()) << "userid goes as a JSON number";
    EXPECT_EQ(sent.value(QStringLiteral("userid")).toInteger(), user);

    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // Centred with the menu bar's strip above its 700 x 400.
    const int strip = MainMenuBar::StripHeight(window);
    // With an available area of 1920 x 1040 at the origin and a strip of 20, x = 960 - 350 = 610
    // and y = 520 - 210 = 310.
    EXPECT_EQ(window->pos(), QPoint(available.x() + static_cast<int>(available.width() / 2.0 - 350),
                                    available.y() + static_cast<int>(available.height() / 2.0 - (400 + strip) / 2.0)));
}

TEST_F(W_ProjectTest, FailedOrEmptyListLeavesTheListEmpty)
{
    // A 500 status on ListProject makes Update fill nothing.
    env.Service().SetStatusFault(QStringLiteral("ListProject"), 500);
    window->Update();
    EXPECT_TRUE(rows().isEmpty());
    env.Service().ClearFaults();

    // A user id with no projects gives an empty reply, and that must raise no message box.
    App::UserID = static_cast<quint64>(user + 5000);
    window->Update();
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_TRUE(env.Boxes.isEmpty());
}

TEST_F(W_ProjectTest, DeleteAsksAndActsOnTheSelectedRow)
{
    // Nothing selected: nothing asked, nothing sent.
    QTest::mouseClick(window->pb_delete, Qt::LeftButton);
    EXPECT_TRUE(env.Boxes.isEmpty());

    // The recorded click names the first row, the keyboard selects the second.
    QTest::mouseClick(window->lb_project->viewport(), Qt::LeftButton, {}, rowCentre(0));
    QTest::keyClick(window->lb_project, Qt::Key_Down);
    ASSERT_EQ(window->lb_project->SelectedRow(), 1);

    // Only one answer is queued, so the second delete click below goes ahead, as the later
    // expectations show.
    env.Answers = {MessageDialog::Button::Cancel};
    env.Service().ClearRequests();
    QTest::mouseClick(window->pb_delete, Qt::LeftButton);
    ASSERT_EQ(env.Boxes.size(), 1);
    const MessageDialog::Box &box = env.Boxes.first();
    EXPECT_EQ(box.message, QStringLiteral("Do you want to remove this project ?"));
    EXPECT_EQ(box.explanation, QStringLiteral("This action can't be redo "));
    EXPECT_EQ(box.actionCaption, QStringLiteral("Delete"));
    EXPECT_TRUE(box.cancelVisible);
    EXPECT_EQ(box.icon, MessageDialog::Icon::Caution);
    EXPECT_TRUE(env.Service().Requests().isEmpty()) << "cancel sends nothing";

    QTest::mouseClick(window->pb_delete, Qt::LeftButton);
    // A delete is followed by a fresh ListProject. The id goes as a string, unlike userid, which
    // goes as a number.
    EXPECT_EQ(env.Service().Actions(), (QStringList{QStringLiteral("DeleteProject"), QStringLiteral("ListProject")}));
    EXPECT_EQ(env.Service().Requests().first().json.value(QStringLiteral("id")), QJsonValue(QString::number(second)));
    EXPECT_EQ(rows(), QStringList{QStringLiteral("Lobby=%1").arg(first)});
    EXPECT_EQ(window->lb_project->SelectedRow(), -1);
}

TEST_F(W_ProjectTest, DoubleClickOpensTheRowsProjectAndCreateOpensANewOne)
{
    doubleClick(rowCentre(1));
    EXPECT_EQ(opened, QStringList{QString::number(second)});
    EXPECT_FALSE(listEnabledWhileOpening);
    EXPECT_TRUE(window->lb_project->isEnabled());

    // Empty space below the rows opens nothing.
    doubleClick(QPoint(10, window->lb_project->viewport()->height() - 5));
    EXPECT_EQ(opened.size(), 1);

    QTest::mouseClick(window->pb_create, Qt::LeftButton);
    QTest::mouseClick(window->pb_create, Qt::LeftButton);
    // Create always opens with id "0", and each click opens again.
    EXPECT_EQ(opened, (QStringList{QString::number(second), QStringLiteral("0"), QStringLiteral("0")}));
}

TEST_F(W_ProjectTest, DisconnectSignsOutAndShowsTheSignInWindow)
{
    QWidget designer; // stands for an open designer window
    designer.show();
    QTest::mouseClick(window->pb_disconnet, Qt::LeftButton);
    // Delivers pending deferred deletions before checking that no project window exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_EQ(W_Project::Existing(), nullptr);
    ASSERT_NE(W_Connexion::Existing(), nullptr);
    EXPECT_TRUE(W_Connexion::Existing()->isVisible());
    EXPECT_TRUE(W_Connexion::Existing()->tf_email->text().isEmpty());
    // Signing out leaves other windows open, unlike exit.
    EXPECT_TRUE(designer.isVisible());
    EXPECT_EQ(App::UserID, 0u);
    EXPECT_TRUE(env.ClientRows().isEmpty());
    EXPECT_TRUE(env.Boxes.isEmpty());
}

TEST_F(W_ProjectTest, ExitClosesEveryWindowThenQuits)
{
    QWidget designer;
    designer.show();
    QTest::mouseClick(window->pb_exit, Qt::LeftButton);
    EXPECT_FALSE(designer.isVisible());
    // QuitCodes records each quit request, here one quit with code 0.
    EXPECT_EQ(env.QuitCodes, QList<int>{0});
}

TEST_F(W_ProjectTest, ExitStopsWhenAWindowRefusesToClose)
{
    class Stubborn : public QWidget
    {
    protected:
        // Refusing the close makes exit stop before quitting.
        void closeEvent(QCloseEvent *event) override { event->ignore(); }
    } designer;
    designer.show();
    QTest::mouseClick(window->pb_exit, Qt::LeftButton);
    EXPECT_TRUE(env.QuitCodes.isEmpty());
    // Hidden so the stubborn widget is not left on screen after the test.
    designer.hide();
}

TEST_F(W_ProjectTest, ExitButtonFollowsTheRightEdge)
{
    window->resize(900, 500);
    // Laid out below the menu bar's strip.
    const int strip = MainMenuBar::StripHeight(window);
    // At width 900 the exit button sits at 746, leaving 900 - 746 - 147 = 7 pixels on the right.
    // The list and the disconnect button keep their left positions.
    EXPECT_EQ(window->pb_exit->geometry(), QRect(746, 366 + strip, 147, 22));
    EXPECT_EQ(window->pb_disconnet->geometry(), QRect(235, 366 + strip, 147, 22));
    EXPECT_EQ(window->lb_project->geometry(), QRect(235, 33 + strip, 460, 328));
}

TEST_F(W_ProjectTest, ReloadReachesTheOneWindow)
{
    env.Service().AddProject(user, QStringLiteral("Hall"));
    // Reload is static and refreshes the existing window rather than creating another.
    W_Project::Reload();
    EXPECT_EQ(W_Project::Existing(), window);
    EXPECT_EQ(rows().size(), 3);
}

} // namespace
