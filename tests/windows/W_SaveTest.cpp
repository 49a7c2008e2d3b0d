/*
 * Checks the W_Save prompt from the outside: its fixed layout and captions, and how each way of
 * closing it sets the public `save` flag. The helper `watch` hooks QDialog::finished and copies
 * `save`, the OK button's enabled state and the name field's text into a Seen record at the moment
 * the dialog closes. That lets each test assert what the opener would read once the dialog
 * returns. Each test builds its own prompt and Seen, shows the prompt, acts through QTest clicks
 * or keys, and expects exactly one close.
 */
#include <gtest/gtest.h>

#include "windows/W_Save.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// What the opener sees when the prompt closes.
struct Seen
{
    int closes = 0;
    bool save = false;
    bool okEnabled = true;
    QString name;
};

// The lambda captures prompt and seen by reference, so both must outlive the prompt's finished
// signal. In every test they are locals declared side by side, and the connection goes away with
// the prompt. Counting closes catches a dialog that emits finished twice.
void watch(W_Save &prompt, Seen &seen)
{
    QObject::connect(&prompt, &QDialog::finished, [&] {
        ++seen.closes;
        seen.save = prompt.save;
        seen.okEnabled = prompt.pb_ok->isEnabled();
        seen.name = prompt.tf_name->text();
    });
}

} // namespace

TEST(W_Save, LayoutAndCaptions)
{
    W_Save prompt;
    EXPECT_EQ(prompt.windowTitle(), QStringLiteral("Kelvora"));
    EXPECT_EQ(prompt.size(), QSize(286, 318));
    // Without the close button hint, a window manager close is reached here only through close(),
    // as the last test does.
    EXPECT_FALSE(prompt.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(prompt.save);
    EXPECT_EQ(prompt.findChild<QPushButton *>("pb_ok")->text(), QStringLiteral("Yes"));
    EXPECT_EQ(prompt.findChild<QPushButton *>("pb_close")->text(), QStringLiteral("No"));
    EXPECT_EQ(prompt.findChild<QLineEdit *>("tf_name")->geometry(), QRect(20, 84, 246, 24));

    // A name of any length passes whole (a plain QLineEdit cuts at 32767).
    const QString longName(40000, QLatin1Char('n'));
    // 40000 is above a QLineEdit's default maxLength of 32767, so this equality holds only if the
    // prompt raised that limit.
    prompt.tf_name->setText(longName);
    EXPECT_EQ(prompt.tf_name->text(), longName);
}

TEST(W_Save, YesDisablesItselfThenClosesWithTheEditedName)
{
    W_Save prompt;
    Seen seen;
    watch(prompt, seen);
    // Text set before show() is replaced after it, which proves the reported name is read at close
    // time and not kept from when the prompt was shown.
    prompt.tf_name->setText(QStringLiteral("Old"));
    prompt.show();
    prompt.tf_name->setText(QStringLiteral("Lobby screens"));
    QTest::mouseClick(prompt.pb_ok, Qt::LeftButton);
    EXPECT_EQ(seen.closes, 1);
    EXPECT_TRUE(seen.save);
    // okEnabled is sampled inside finished, so false here means Yes disabled itself before the
    // dialog closed.
    EXPECT_FALSE(seen.okEnabled);
    EXPECT_EQ(seen.name, QStringLiteral("Lobby screens"));
    EXPECT_FALSE(prompt.isVisible());
}

TEST(W_Save, EveryOtherWayOutKeepsSaveFalse)
{
    enum Way { No, Escape };
    // Both ways share one body. The enum value streamed after each check names the way that
    // failed: 0 for No, 1 for Escape.
    for (Way way : {No, Escape}) {
        W_Save prompt;
        Seen seen;
        watch(prompt, seen);
        prompt.show();
        if (way == No)
            QTest::mouseClick(prompt.pb_close, Qt::LeftButton);
        else
            QTest::keyClick(&prompt, Qt::Key_Escape);
        EXPECT_EQ(seen.closes, 1) << way;
        EXPECT_FALSE(seen.save) << way;
    }
}

TEST(W_Save, ReturnAnswersYesAndAWindowManagerCloseAnswersNo)
{
    {
        W_Save prompt;
        Seen seen;
        watch(prompt, seen);
        prompt.show();
        // close() goes through the close event as a window manager close would; it must still end
        // in exactly one finished with save false.
        prompt.close(); // the window manager's close button or key
        EXPECT_FALSE(prompt.isVisible());
        EXPECT_EQ(seen.closes, 1);
        EXPECT_FALSE(seen.save);
    }
    W_Save prompt;
    Seen seen;
    watch(prompt, seen);
    prompt.show();
    prompt.tf_name->setFocus();
    // Return inside the line edit triggers the dialog's default button, here Yes, so save must
    // become true.
    QTest::keyClick(prompt.tf_name, Qt::Key_Return);
    EXPECT_EQ(seen.closes, 1);
    EXPECT_TRUE(seen.save);
}
