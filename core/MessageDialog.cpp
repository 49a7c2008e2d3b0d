/*
 * Shows the application's message boxes through QMessageBox, or hands each box to a test responder
 * when one is set. Show maps the box's icon and captions onto dialog buttons, runs the dialog
 * application-modally, and turns the clicked button back into Action, Alternate or Cancel.
 */
#include "core/MessageDialog.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace {
// Function-local static shared by Show and SetResponder; empty until a responder is set.
MessageDialog::Responder &responder()
{
    static MessageDialog::Responder current;
    return current;
}

// Information falls out of the switch to the final return, which also covers any value outside the
// enum.
QMessageBox::Icon platformIcon(MessageDialog::Icon icon)
{
    switch (icon) {
    case MessageDialog::Icon::Caution:
        return QMessageBox::Warning;
    case MessageDialog::Icon::Stop:
        return QMessageBox::Critical;
    case MessageDialog::Icon::None:
        return QMessageBox::NoIcon;
    case MessageDialog::Icon::Information:
        break;
    }
    return QMessageBox::Information;
}
} // namespace

MessageDialog::Button MessageDialog::Show(const Box &box)
{
    // With a responder set, no dialog is built and box.parent is unused.
    if (responder())
        return responder()(box);

    QMessageBox dialog(box.parent);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setIcon(platformIcon(box.icon));
    dialog.setTextFormat(Qt::PlainText);
    dialog.setText(box.message);
    if (!box.explanation.isEmpty()) {
        dialog.setInformativeText(box.explanation);
        // The informative label does not follow the box's text format.
        if (auto *label = dialog.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
            label->setTextFormat(Qt::PlainText);
    }
    // The cast gives both branches one type, since the standard-button overload returns a
    // QPushButton.
    QAbstractButton *action = box.actionCaption.isEmpty()
        ? static_cast<QAbstractButton *>(dialog.addButton(QMessageBox::Ok))
        : dialog.addButton(box.actionCaption, QMessageBox::AcceptRole);
    QAbstractButton *alternate = box.alternateCaption.isEmpty()
        ? nullptr
        : dialog.addButton(box.alternateCaption, QMessageBox::ActionRole);
    // A custom caption makes a reject-role button, set as the one Escape presses.
    if (box.cancelVisible && box.cancelCaption.isEmpty())
        dialog.addButton(QMessageBox::Cancel);
    else if (box.cancelVisible)
        dialog.setEscapeButton(dialog.addButton(box.cancelCaption, QMessageBox::RejectRole));
    dialog.exec();
    // Any other button, or closing without one, falls through to Cancel.
    if (dialog.clickedButton() == action)
        return Button::Action;
    if (alternate && dialog.clickedButton() == alternate)
        return Button::Alternate;
    return Button::Cancel;
}

void MessageDialog::Inform(const QString &message, Icon icon)
{
    Box box;
    box.icon = icon;
    box.message = message;
    Show(box);
}

void MessageDialog::SetResponder(Responder newResponder)
{
    responder() = std::move(newResponder);
}
