/*
 * Builds the project colour dialog and wires its buttons. "Pick" writes the chosen colour straight
 * into the model's background colour and then shows it in the field. "OK" and "Cancel" only close
 * the dialog, so a colour picked before "Cancel" stays in the model.
 */
#include "windows/W_More.h"

#include "core/ColorPicker.h"
#include "designer/Kelvora.h"
#include "model/ColorText.h"

#include <QLineEdit>
#include <QPushButton>

W_More::W_More(QWidget *parent)
    : DesignerDialog(QStringLiteral("Project"), 374, 314, parent)
{
    setObjectName(QStringLiteral("W_More"));
    Label1 = AddLabel("Label1", QStringLiteral("Back color :"), 20, 20, 100, 20);
    tf_backcolor = AddField("tf_backcolor", 41, 52, 139, 24, 14);
    pb_color = AddButton("pb_color", QStringLiteral("Pick"), 274, 53, 80, 22);
    pb_ok = AddButton("pb_ok", QStringLiteral("OK"), 20, 242, 334, 22);
    pb_close = AddButton("pb_close", QStringLiteral("Cancel"), 20, 274, 334, 22);
    SetDefaultButton(pb_ok);
    SetCancelButton(pb_close);
    // Tab moves from Cancel to OK, then to the colour field, then to Pick.
    setTabOrder(pb_close, pb_ok);
    setTabOrder(pb_ok, tf_backcolor);
    setTabOrder(tf_backcolor, pb_color);

    OnPress(pb_color, this, &W_More::pb_color_Action);
    connect(tf_backcolor, &QLineEdit::textChanged, this, &W_More::tf_backcolor_TextChange);
    OnPress(pb_ok, this, &W_More::pb_ok_Action);
    OnPress(pb_close, this, &W_More::pb_close_Action);
}

void W_More::pb_color_Action()
{
    if (!source)
        return;
    // An empty colour is replaced by the default text before the picker opens, so the model keeps
    // that default even when the picker is dismissed.
    if (source->backcolor.isEmpty())
        source->backcolor = QStringLiteral("&h00000000");

    // A stored colour that is no colour text starts the picker on the
    // default background, opaque black.
    QColor start = ColorText::ToColor(source->backcolor);
    if (!start.isValid())
        start = QColor(0, 0, 0);

    const std::optional<QColor> chosen = ColorPicker::Pick(start, QStringLiteral("Select a Color"), this);
    // A dismissed picker returns here and leaves the field as it was.
    if (!chosen)
        return;
    source->backcolor = ColorText::FromColor(*chosen);
    tf_backcolor->setText(source->backcolor);
}

void W_More::tf_backcolor_TextChange()
{
    // The field shows the colour; typing into it changes nothing.
}

void W_More::pb_ok_Action()
{
    accept();
}

void W_More::pb_close_Action()
{
    reject();
}
