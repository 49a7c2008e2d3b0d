/*
 * Builds the "label" dialog: the preview, the name row, the value field, the three-page tab panel,
 * and the Visible, Save and Cancel rows. The preview shows the value field's text as typed, in the
 * Font page's font. It is redrawn on each change of the value or the name and on each change the
 * Font page reports. Save writes the fields in the order they are added below.
 */
#include "editors/text/W_Label.h"

#include "editors/TabPanel.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

namespace {

enum Page { PagePosition = 0, PageFont = 1, PageCondition = 2 };

} // namespace

W_Label::W_Label(QWidget *parent) : ControlEditor("W_Label", QStringLiteral("Label"), 516, parent)
{
    // The preview, 87 high, shows the value text.
    l_preview = FontPanel::AddPreview(*this, QRect(20, 10, 410, 87));
    l_name7 = AddNameRow("l_name7", {20, 109}, {78, 109});
    l_name2 = AddLabel("l_name2", QStringLiteral("Value :"), 20, 142, 54, 20);
    tf_control_value = AddField("tf_control_value", 78, 141, 352, 22);

    AddTabPanel({QStringLiteral("Position && size"), QStringLiteral("Font"), QStringLiteral("Day time condition")},
                {20, 169}, 231);
    AddPositionPage(PagePosition, {{40, 218}, {138, 218}, {40, 250}, {138, 250}, {40, 282}, {138, 282}, {40, 314},
                                   {138, 314}});
    fontPanel = std::make_unique<FontPanel>(
        *this, PageFont,
        FontPanel::Places{{40, 218, 181, 17}, {324, 218, 92, 15}, {40, 250, 271, 20}, {324, 250, 80, 21},
                          {403, 250, 13, 22}, "l_name6", {40, 282, 61, 20}, {107, 282, 270, 24},
                          {40, 314, 61, 20}, {107, 314, 270, 24}, "l_name11", {40, 346, 61, 20},
                          {107, 346, 121, 22}, {336, 346, 80, 20}},
        [this] { Update(); });
    AddConditionPage(PageCondition, {{40, 218}, "l_name8", {40, 250}, {40, 282}, "l_name9", {40, 314}, "l_name10",
                                     {188, 314}, {40, 346}, {188, 346}});
    AddVisibleSaveCancel({20, 412}, {20, 444}, {20, 476});
    FocusChain({tf_control_name, tf_control_value, TabPanel1, cb_control_visible, pb_save, pb_cancel});

    // Both fields lead to the same redraw.
    OnEvent(tf_control_value, &QLineEdit::textChanged, [this] { tf_control_value_TextChange(); });
    OnEvent(tf_control_name, &QLineEdit::textChanged, [this] { tf_control_name_TextChange(); });

    // Save order: name, value, visible, position and size, font, condition.
    bindings.Add(FieldBindings::Text(&KVControl::name, tf_control_name, "name"));
    bindings.Add(FieldBindings::Text(&KVControl::value, tf_control_value, "value"));
    bindings.Add(FieldBindings::Check(&KVControl::visible, cb_control_visible, "visible"));
    bindings.Add(PositionStep());
    bindings.Add(fontPanel->FontStep());
    bindings.Add(ConditionStep());

    // Fills the Font page once its binding and widgets exist.
    Event_Open();
}

void W_Label::Event_Open()
{
    fontPanel->Event_Open();
}

void W_Label::Update()
{
    // Shows the field's text, not the record's value, so unsaved edits are visible at once.
    l_preview->setText(tf_control_value->text());
    fontPanel->ApplyPreviewFont(*l_preview);
}

void W_Label::tf_control_value_TextChange()
{
    Update();
}

void W_Label::tf_control_name_TextChange()
{
    // The name is not in the preview, so this redraw only sets the same text and font again.
    Update();
}
