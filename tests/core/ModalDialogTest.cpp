/*
 * Tests the test hooks of ModalDialog and ColorPicker, which answer dialogs in place of a user.
 * HandlerReset's destructor removes both hooks when a test ends, even on an early return, so no
 * later test inherits them.
 */
#include <gtest/gtest.h>

#include "core/ColorPicker.h"
#include "core/ModalDialog.h"

#include <QDialog>

namespace {

struct HandlerReset
{
    ~HandlerReset()
    {
        ModalDialog::SetHandlerForTests(nullptr);
        ColorPicker::SetHandlerForTests(nullptr);
    }
};

} // namespace

TEST(ModalDialog, TestHandlerAnswersShownDialogsAndNestedOnes)
{
    HandlerReset reset;
    QStringList seen;
    // The handler sees each dialog shown and modal. For "outer" it runs a nested Exec, which goes
    // through the same handler.
    ModalDialog::SetHandlerForTests([&](QDialog &dialog) {
        seen << dialog.objectName();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(dialog.isModal());
        if (dialog.objectName() == QLatin1String("outer")) {
            QDialog inner;
            inner.setObjectName(QStringLiteral("inner"));
            // The handler does not accept the inner dialog, so Exec returns Rejected and the
            // dialog is hidden afterwards.
            EXPECT_EQ(ModalDialog::Exec(inner), int(QDialog::Rejected)); // left open: cancelled
            EXPECT_FALSE(inner.isVisible());
            dialog.accept();
        }
    });

    QDialog outer;
    outer.setObjectName(QStringLiteral("outer"));
    EXPECT_EQ(ModalDialog::Exec(outer), int(QDialog::Accepted));
    // The outer dialog reaches the handler before the inner one, which is opened from inside the
    // outer one's handling.
    EXPECT_EQ(seen, QStringList({"outer", "inner"}));
}

TEST(ColorPicker, TestHandlerGetsTheStartAndPromptAndAnswers)
{
    HandlerReset reset;
    // The hook gets the starting colour and the prompt. Returning nullopt makes Pick return no
    // value, as a cancel would.
    ColorPicker::SetHandlerForTests([](const QColor &initial, const QString &prompt) -> std::optional<QColor> {
        if (prompt != QLatin1String("Pick one"))
            return std::nullopt;
        return initial.darker();
    });
    EXPECT_EQ(ColorPicker::Pick(QColor(200, 100, 50), QStringLiteral("Pick one"), nullptr),
              std::optional<QColor>(QColor(200, 100, 50).darker()));
    EXPECT_FALSE(ColorPicker::Pick(Qt::red, QStringLiteral("other"), nullptr).has_value());
}
