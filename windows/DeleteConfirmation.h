#pragma once

#include <QString>

// The one dialog with which a project, a control or a screen is deleted:
// caution icon, the question, the explanation "This action can't be redo ",
// a "Delete" button and a visible cancel button.
class DeleteConfirmation
{
public:
    static inline const QString ProjectQuestion = QStringLiteral("Do you want to remove this project ?");
    static inline const QString ControlQuestion = QStringLiteral("Do you want to remove this control ?");
    static inline const QString ScreenQuestion = QStringLiteral("Do you want to remove this screen ?");
    static inline const QString Explanation = QStringLiteral("This action can't be redo ");

    // True only when the user pressed "Delete".
    static bool Ask(const QString &question);
};
