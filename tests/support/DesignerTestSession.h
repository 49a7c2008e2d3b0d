#pragma once

#include "core/App.h"
#include "core/ColorPicker.h"
#include "core/ModalDialog.h"
#include "designer/Kelvora.h"
#include "tests/support/AppTestEnvironment.h"
#include "windows/W_IDE.h"

#include <QApplication>
#include <QDialog>
#include <QHash>
#include <QLineEdit>
#include <QPushButton>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>

// Designer windows opened on projects of the in-process development service
// by a signed-in user, with every modal dialog, message box, colour pick and
// property-dialog dispatch answered by the test. Header only: the support
// library does not link the designer.
//
//   DesignerTestSession s;
//   s.Dialogs["W_Control"] = [](QDialog &d) { ... press a button ... };
//   W_IDE *w = s.Open(projectId);
class DesignerTestSession
{
public:
    DesignerTestSession()
    {
        UserId = Env.Service().CreateAccount(QStringLiteral("ann@example.com"), QStringLiteral("secret"));
        App::UserID = static_cast<quint64>(UserId);
        ModalDialog::SetHandlerForTests([this](QDialog &dialog) {
            Shown.append(dialog.objectName());
            const auto answer = Dialogs.constFind(dialog.objectName());
            if (answer != Dialogs.constEnd())
                (*answer)(dialog);
        });
        ColorPicker::SetHandlerForTests([this](const QColor &initial, const QString &prompt) {
            PickerStarts.append(initial);
            PickerPrompts.append(prompt);
            return PickerAnswer;
        });
        Kelvora::SetControlMoreHandler([this](Kelvora &model) {
            QString type;
            for (const KVControlRef &control : std::as_const(model.liste))
                if (control->active)
                    type = control->type;
            Dispatched.append(type);
        });
    }

    ~DesignerTestSession()
    {
        // Close what is still open without saving.
        Dialogs[QStringLiteral("W_Save")] = [](QDialog &d) { d.findChild<QPushButton *>("pb_close")->click(); };
        for (const QPointer<W_IDE> &window : std::as_const(Windows))
            if (window)
                delete window.data();
        QApplication::processEvents();
        Kelvora::SetControlMoreHandler(nullptr);
        ColorPicker::SetHandlerForTests(nullptr);
        ModalDialog::SetHandlerForTests(nullptr);
    }

    DesignerTestSession(const DesignerTestSession &) = delete;
    DesignerTestSession &operator=(const DesignerTestSession &) = delete;

    TestDevService &Service() { return Env.Service(); }

    // A designer window on the project (0: a new one), loaded as its loading
    // sheet would load it. The window is not shown.
    W_IDE *Open(qint64 projectId)
    {
        auto *window = new W_IDE(QString::number(projectId));
        Windows.append(window);
        window->Init();
        return window;
    }

    // Closes the window as the user would; true when it closed.
    static bool Close(W_IDE *window)
    {
        const bool closed = window->close();
        // A closed designer window deletes itself.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return closed;
    }

    // Answers the save prompt: "Yes" (with an optional new name) or "No".
    void AnswerSavePrompt(bool yes, std::optional<QString> name = std::nullopt)
    {
        Dialogs[QStringLiteral("W_Save")] = [yes, name](QDialog &d) {
            if (name)
                d.findChild<QLineEdit *>("tf_name")->setText(*name);
            d.findChild<QPushButton *>(yes ? "pb_ok" : "pb_close")->click();
        };
    }

    AppTestEnvironment Env;
    qint64 UserId = 0;
    // Answers by dialog object name; a dialog without one is cancelled.
    QHash<QString, std::function<void(QDialog &)>> Dialogs;
    // Object names of the dialogs shown, in order.
    QStringList Shown;
    // The colour picker: what it was started on, and the answer it gives.
    QList<QColor> PickerStarts;
    QStringList PickerPrompts;
    std::optional<QColor> PickerAnswer;
    // The type of the active control at each property-dialog dispatch.
    QStringList Dispatched;
    QList<QPointer<W_IDE>> Windows;
};
