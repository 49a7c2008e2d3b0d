#pragma once

#include "core/App.h"

#include <QDialog>
#include <QPushButton>

class QLabel;
class QLineEdit;

// The frame of the designer's small dialogs (save prompt, screen dialogs,
// colour dialog, palette): a movable modal window of fixed size without
// close, minimise or maximise buttons that closes only through its own
// buttons. Return presses the default button, Escape the cancel button, and
// a close from the window manager also presses the cancel button.
// Widgets are placed at fixed positions and carry their object names.
class DesignerDialog : public QDialog
{
    Q_OBJECT

public:
    DesignerDialog(const QString &title, int width, int height, QWidget *parent = nullptr);

protected:
    QLabel *AddLabel(const char *name, const QString &text, int left, int top, int width, int height,
                     bool multiLine = false);
    QLineEdit *AddField(const char *name, int left, int top, int width, int height, int pointSize = 0);
    QPushButton *AddButton(const char *name, const QString &caption, int left, int top, int width,
                           int height);

    // Runs the handler when the button is pressed; an error that escapes it
    // goes to the application's last guard, not into the event loop.
    template <typename Dialog>
    void OnPress(QPushButton *button, Dialog *dialog, void (Dialog::*handler)())
    {
        connect(button, &QPushButton::clicked, dialog, [dialog, handler] { App::Guard([&] { (dialog->*handler)(); }); });
    }

    // The button that Return presses; none when not set.
    void SetDefaultButton(QPushButton *button);
    // The button that Escape presses; none when not set.
    void SetCancelButton(QPushButton *button);

    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QPushButton *mCancelButton = nullptr;
};
