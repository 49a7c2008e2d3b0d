/*
 * Builds the editor for one screen, showing its key read-only and its name editable. OK writes the
 * name into `element` and accepts, and Cancel rejects without changes. The size button copies the
 * screen's width and height into `source` and into the IDE's size fields, then leaves the dialog
 * open. The opener must set `element` and `source` first, or the actions skip the model.
 */
#include "windows/W_UpdateScreen.h"

#include "designer/Kelvora.h"
#include "windows/W_IDE.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

W_UpdateScreen::W_UpdateScreen(QWidget *parent)
    : DesignerDialog(QStringLiteral("Screen"), 286, 300, parent)
{
    setObjectName(QStringLiteral("W_UpdateScreen"));
    l_uniquekey = AddLabel("l_uniquekey", QStringLiteral("Unique key :"), 20, 20, 220, 20);
    tf_uniquekey = AddField("tf_uniquekey", 20, 52, 246, 22);
    tf_uniquekey->setEnabled(false);
    l_name1 = AddLabel("l_name1", QStringLiteral("Name :"), 20, 86, 220, 20);
    tf_name = AddField("tf_name", 20, 118, 246, 22);
    // Created with no text.
    l_wih = AddLabel("l_wih", QString(), 20, 152, 246, 20);
    pb_close1 = AddButton("pb_close1", QStringLiteral("Set width && height to project"), 20, 184, 246, 20);
    pb_ok = AddButton("pb_ok", QStringLiteral("OK"), 20, 228, 246, 20);
    pb_close = AddButton("pb_close", QStringLiteral("Cancel"), 20, 260, 246, 20);
    SetDefaultButton(pb_ok);
    SetCancelButton(pb_close);
    setTabOrder(pb_close, pb_ok);
    setTabOrder(pb_ok, tf_name);
    setTabOrder(tf_name, pb_close1);

    OnPress(pb_ok, this, &W_UpdateScreen::pb_ok_Action);
    OnPress(pb_close, this, &W_UpdateScreen::pb_close_Action);
    OnPress(pb_close1, this, &W_UpdateScreen::pb_close1_Action);
}

void W_UpdateScreen::pb_ok_Action()
{
    // With no `element` the typed name is dropped, but the dialog still accepts.
    if (element)
        element->name = tf_name->text();
    accept();
}

void W_UpdateScreen::pb_close_Action()
{
    reject();
}

void W_UpdateScreen::pb_close1_Action()
{
    if (!element || !source)
        return;
    // The IDE fields are updated only when `ecran` exists; the model below changes either way.
    if (W_IDE *window = source->ecran) {
        window->tf_width->setText(QString::number(element->width));
        window->tf_height->setText(QString::number(element->height));
    }
    source->width = element->width;
    source->height = element->height;
    // Runs after both sizes are stored, so a 320x480 screen redraws the design at 320x480.
    source->UpdateScreen();
}
