#pragma once

#include <functional>

class QDialog;

// Shows dialogs modally. Every modal dialog of the designer goes through
// here so that tests can answer it without a person: with a test handler
// installed, the dialog is shown without a nested event loop, the handler
// presses its buttons, and a dialog the handler leaves open is cancelled.
class ModalDialog
{
public:
    using Handler = std::function<void(QDialog &dialog)>;

    // Shows the dialog modally and returns its result once it has closed.
    static int Exec(QDialog &dialog);

    // Tests: answer every dialog with the handler (nullptr restores exec).
    static void SetHandlerForTests(Handler handler);
};
