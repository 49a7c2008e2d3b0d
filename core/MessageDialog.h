#pragma once

#include <QString>

#include <functional>

class QWidget;

// Every modal message box of the application goes through Show, so that
// tests can answer them without a person (SetResponder). Texts are always
// shown as plain text: they may carry what the service or the user wrote.
class MessageDialog
{
public:
    enum class Icon { Information, Caution, Stop, None };
    enum class Button { Action, Alternate, Cancel };

    struct Box
    {
        Icon icon = Icon::Information;
        QString message;       // main text
        QString explanation;   // second text, under the main one; may be empty
        QString actionCaption; // empty: the platform's OK button
        bool cancelVisible = false;
        QWidget *parent = nullptr;
        QString cancelCaption; // empty: the platform's Cancel button
        QString alternateCaption; // a second action button; empty: none
    };

    using Responder = std::function<Button(const Box &)>;

    // Shows the box application-modally and returns the button pressed.
    // Closing the box any other way counts as Cancel.
    static Button Show(const Box &box);

    // A box with one OK button and the message.
    static void Inform(const QString &message, Icon icon = Icon::Information);

    // Tests: answer every box with the responder instead of showing it;
    // nullptr shows real dialogs again.
    static void SetResponder(Responder responder);
};
