/*
 * Checks that wrapping the application's style in DeferredIconStyle changes no pixel. Pictures()
 * grabs the sign-in window and a narrow menu bar, once under the plain style and once under the
 * wrapper, and the test compares the images pair by pair before setting the named style back.
 */
#include "core/DeferredIconStyle.h"
#include "core/MainMenuBar.h"
#include "tests/support/AppTestEnvironment.h"
#include "windows/W_Connexion.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QStyle>
#include <QToolButton>

#include <utility>

namespace {

// The sign-in window, and a menu bar too narrow for its menus, which shows
// its overflow button.
std::pair<QImage, QImage> Pictures()
{
    W_Connexion *window = W_Connexion::Show();
    const QImage signIn = window->grab().toImage();
    window->close();
    // Runs pending deferred deletions so the closed sign-in window is gone before the menu bar is
    // grabbed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    MainMenuBar bar;
    // A width of 30 pixels is too narrow for the menus, so the bar has to show its overflow
    // button.
    bar.resize(30, bar.sizeHint().height());
    bar.show();
    const auto *overflow = bar.findChild<QToolButton *>();
    EXPECT_TRUE(overflow && overflow->isVisible()) << "the menu bar shows no overflow button";
    return {signIn, bar.grab().toImage()};
}

TEST(DeferredIconStyle, DrawsWhatTheApplicationStyleDraws)
{
    AppTestEnvironment env;
    const QString styleName = QApplication::style()->name();
    const std::pair<QImage, QImage> plain = Pictures();

    QApplication::setStyle(new DeferredIconStyle(styleName));
    const std::pair<QImage, QImage> deferred = Pictures();
    QApplication::setStyle(styleName);

    EXPECT_FALSE(plain.first.isNull());
    EXPECT_TRUE(deferred.first == plain.first) << "the sign-in window looks different";
    EXPECT_TRUE(deferred.second == plain.second) << "the overflow button looks different";
}

} // namespace
