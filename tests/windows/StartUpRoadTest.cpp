/*
 * Runs the real start-up three times through App::Event_Open, which is given two window openers.
 * With no stored user it shows the sign-in window, and with one it shows the project list. The
 * test creates an account and signs in with the password the service mailed. It restarts with the
 * in-memory user cleared and the local database closed, and expects the user to be read back. It
 * then signs out and restarts once more to get the sign-in window back. Deferred deletes are
 * flushed after each window change so that the Existing() lookups see closed windows as gone.
 */
#include "core/App.h"
#include "tests/support/AppTestEnvironment.h"
#include "tests/support/WidgetLookup.h"
#include "windows/SorvanListBox.h"
#include "windows/W_Connexion.h"
#include "windows/W_Project.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// From the first launch to the project list and back, with the real windows.
TEST(StartUpRoad, FirstLaunchSignUpSignInRestartAndSignOut)
{
    AppTestEnvironment env;
    App::SetFirstWindows({[] { W_Connexion::Show(); }, [] { W_Project::Show(); }});

    ASSERT_TRUE(App::Event_Open());
    W_Connexion *signIn = W_Connexion::Existing();
    ASSERT_NE(signIn, nullptr);
    EXPECT_TRUE(signIn->isVisible());
    EXPECT_EQ(W_Project::Existing(), nullptr);

    signIn->tf_email->setText(QStringLiteral("dana@example.com"));
    QTest::mouseClick(signIn->pb_create, Qt::LeftButton);
    // The service reports the password that the create press mailed, and it is typed in as a user
    // would.
    signIn->tf_password->setText(env.Service().LastMailedPassword(QStringLiteral("dana@example.com")));
    QTest::mouseClick(signIn->pb_connect, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_NE(W_Project::Existing(), nullptr);
    EXPECT_EQ(W_Project::Existing()->lb_project->topLevelItemCount(), 0);

    // Restart: the stored user goes straight to the project list.
    W_Project::Existing()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const quint64 user = App::UserID;
    // Clearing the in-memory id and closing the local database makes the next start read the user
    // back from storage.
    App::UserID = 0;
    env.CloseLocalDatabase();
    ASSERT_TRUE(App::Event_Open());
    EXPECT_EQ(App::UserID, user);
    ASSERT_NE(W_Project::Existing(), nullptr);
    EXPECT_EQ(W_Connexion::Existing(), nullptr);

    QTest::mouseClick(W_Project::Existing()->pb_disconnet, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_NE(W_Connexion::Existing(), nullptr);

    // And the next start asks for a sign-in again.
    W_Connexion::Existing()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    env.CloseLocalDatabase();
    ASSERT_TRUE(App::Event_Open());
    EXPECT_NE(W_Connexion::Existing(), nullptr);
    // No message box was raised anywhere along the way.
    EXPECT_TRUE(env.Boxes.isEmpty());
}

} // namespace
