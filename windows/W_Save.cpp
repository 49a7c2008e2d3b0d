/*
 * Builds the save prompt: two labels, a name field and Yes/No buttons. Yes sets `save` before
 * accepting and No only rejects, so the opener reads the answer from `save`.
 */
#include "windows/W_Save.h"

#include <QLineEdit>
#include <QPushButton>

W_Save::W_Save(QWidget *parent)
    : DesignerDialog(QStringLiteral("Kelvora"), 286, 318, parent)
{
    setObjectName(QStringLiteral("W_Save"));
    l_name = AddLabel("l_name", QStringLiteral("Would you like to save changes ?"), 20, 20, 220, 20);
    l_name1 = AddLabel("l_name1", QStringLiteral("Name :"), 20, 52, 220, 20);
    tf_name = AddField("tf_name", 20, 84, 246, 24, 14);
    pb_ok = AddButton("pb_ok", QStringLiteral("Yes"), 20, 246, 246, 22);
    pb_close = AddButton("pb_close", QStringLiteral("No"), 20, 278, 246, 22);
    SetDefaultButton(pb_ok);
    SetCancelButton(pb_close);
    // Tab runs Yes, then No, then the name field.
    setTabOrder(pb_ok, pb_close);
    setTabOrder(pb_close, tf_name);

    OnPress(pb_ok, this, &W_Save::pb_ok_Action);
    OnPress(pb_close, this, &W_Save::pb_close_Action);
}

void W_Save::pb_ok_Action()
{
    save = true;
    // Yes is disabled on its first press, so it cannot fire again while the dialog closes.
    pb_ok->setEnabled(false);
    accept();
}

void W_Save::pb_close_Action()
{
    reject();
}
