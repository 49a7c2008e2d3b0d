/*
 * Shows the caution box with the given question and the fixed explanation, returning true only
 * when its Delete action, not cancel, was pressed.
 */
#include "windows/DeleteConfirmation.h"

#include "core/MessageDialog.h"

bool DeleteConfirmation::Ask(const QString &question)
{
    MessageDialog::Box box;
    box.icon = MessageDialog::Icon::Caution;
    box.message = question;
    box.explanation = Explanation;
    box.actionCaption = QStringLiteral("Delete");
    box.cancelVisible = true;
    return MessageDialog::Show(box) == MessageDialog::Button::Action;
}
