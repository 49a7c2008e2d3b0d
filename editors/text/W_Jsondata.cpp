/*
 * Builds the "jsondata" dialog: the preview, the name row, the URL with "Test URL", the key path,
 * prefix and suffix fields, the three-page tab panel, and the refresh, Visible, Save and Cancel
 * rows. Every text edit and every Font page change calls Update. Update shows the prefix, the
 * record's fetched jsonvalue and the suffix. Editing the URL or key path does not refetch; only
 * "Test URL" does. Save ends by clearing json_check so the saved URL and path are fetched again.
 */
#include "editors/text/W_Jsondata.h"

#include "editors/TabPanel.h"
#include "editors/WaitCursor.h"
#include "model/KVApi.h"
#include "windows/FixedLayout.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

enum Page { PagePosition = 0, PageFont = 1, PageCondition = 2 };

} // namespace

W_Jsondata::W_Jsondata(QWidget *parent) : ControlEditor("W_Jsondata", QStringLiteral("Json data"), 674, parent)
{
    // A taller preview than the label dialog's, 107 high.
    l_preview = FontPanel::AddPreview(*this, QRect(20, 9, 410, 107));
    l_name15 = AddNameRow("l_name15", {20, 129}, {78, 128});
    l_name2 = AddLabel("l_name2", QStringLiteral("JSON Url :"), 20, 161, 274, 20);
    PushButton1 = AddButton("PushButton1", QStringLiteral("Test URL"), 308, 161, 122, 20);
    tf_control_value = AddField("tf_control_value", 20, 193, 410, 22);
    l_name8 = AddLabel("l_name8", QStringLiteral("JSON key :"), 20, 229, 118, 19);
    tf_control_jsonpath = AddField("tf_control_jsonpath", 124, 227, 306, 22);
    l_name6 = AddLabel("l_name6", QStringLiteral("Prefix :"), 20, 261, 88, 20);
    tf_control_prefix = AddField("tf_control_prefix", 124, 260, 116, 22);
    l_name7 = AddLabel("l_name7", QStringLiteral("Sufixe :"), 252, 262, 67, 20);
    tf_control_sufix = AddField("tf_control_sufix", 337, 261, 93, 22);

    AddTabPanel({QStringLiteral("Position && size"), QStringLiteral("Font"), QStringLiteral("Day time condition")},
                {20, 294}, 226);
    AddPositionPage(PagePosition, {{40, 343}, {138, 342}, {40, 375}, {138, 375}, {40, 407}, {138, 407}, {40, 439},
                                   {138, 439}});
    fontPanel = std::make_unique<FontPanel>(
        *this, PageFont,
        FontPanel::Places{{40, 343, 181, 17}, {317, 344, 92, 15}, {40, 375, 265, 20}, {317, 375, 80, 21},
                          {396, 375, 13, 22}, "l_name10", {40, 407, 63, 20}, {107, 407, 270, 24},
                          {41, 439, 66, 20}, {107, 439, 270, 24}, "l_name14", {40, 471, 61, 20},
                          {107, 470, 139, 22}, {330, 471, 80, 20}},
        [this] { Update(); });
    AddConditionPage(PageCondition, {{40, 342}, "l_name11", {40, 374}, {40, 403}, "l_name12", {40, 438}, "l_name13",
                                     {178, 438}, {40, 470}, {179, 470}});

    // The refresh row sits below the tab panel, above Visible.
    cb_control_autorefresh = AddCheckBox("cb_control_autorefresh", QStringLiteral("Auro refresh"), {20, 538, 109, 20});
    l_name9 = AddLabel("l_name9", QStringLiteral("Delay :"), 179, 538, 70, 20);
    pm_control_delay = FixedLayout::Place(new QComboBox(this), "pm_control_delay", QRect(245, 538, 185, 20));
    AddVisibleSaveCancel({20, 570}, {20, 602}, {20, 634});
    FocusChain({tf_control_name, PushButton1, tf_control_value, tf_control_jsonpath, tf_control_prefix,
                tf_control_sufix, TabPanel1, cb_control_autorefresh, pm_control_delay, cb_control_visible, pb_save,
                pb_cancel});

    // "Test URL" is the only place the value is fetched.
    OnPress(PushButton1, this, &W_Jsondata::PushButton1_Action);
    OnEvent(tf_control_name, &QLineEdit::textChanged, [this] { tf_control_name_TextChange(); });
    // A new URL or key path only redraws the preview, which keeps the value fetched from the old
    // ones until "Test URL" is pressed.
    OnEvent(tf_control_value, &QLineEdit::textChanged, [this] { tf_control_value_TextChange(); });
    OnEvent(tf_control_jsonpath, &QLineEdit::textChanged, [this] { tf_control_jsonpath_TextChange(); });
    OnEvent(tf_control_prefix, &QLineEdit::textChanged, [this] { tf_control_prefix_TextChange(); });
    OnEvent(tf_control_sufix, &QLineEdit::textChanged, [this] { tf_control_sufix_TextChange(); });

    // Save order: name, value (the URL), visible, param, prefix, sufix,
    // position and size, font, condition, autorefresh, delay.
    bindings.Add(FieldBindings::Text(&KVControl::name, tf_control_name, "name"));
    bindings.Add(FieldBindings::Text(&KVControl::value, tf_control_value, "value"));
    bindings.Add(FieldBindings::Check(&KVControl::visible, cb_control_visible, "visible"));
    bindings.Add(FieldBindings::Text(&KVControl::param, tf_control_jsonpath, "param"));
    bindings.Add(FieldBindings::Text(&KVControl::prefix, tf_control_prefix, "prefix"));
    bindings.Add(FieldBindings::Text(&KVControl::sufix, tf_control_sufix, "sufix"));
    bindings.Add(PositionStep());
    bindings.Add(fontPanel->FontStep());
    bindings.Add(ConditionStep());
    bindings.Add(FieldBindings::Check(&KVControl::autorefresh, cb_control_autorefresh, "autorefresh"));
    bindings.Add(DelayStep(pm_control_delay));
    // The value shown so far came from the old URL and key path: the
    // designer fetches the saved ones when it next draws the control.
    bindings.Add({QStringLiteral("json_check"), nullptr, [](KVControl &c) { c.json_check = false; }});

    // Fills the Font page and the delay list once every widget and binding exists.
    Event_Open();
}

void W_Jsondata::Event_Open()
{
    fontPanel->Event_Open();
    // A local KVApi, used only to fill the delay list.
    KVApi api;
    api.InitDelay(*pm_control_delay);
}

void W_Jsondata::Update()
{
    // With no record the middle is empty. Otherwise, for example, prefix "T: ", value "21" and
    // suffix " C" show "T: 21 C".
    const QString value = element ? element->jsonvalue : QString();
    l_preview->setText(tf_control_prefix->text() + value + tf_control_sufix->text());
    fontPanel->ApplyPreviewFont(*l_preview);
}

void W_Jsondata::PushButton1_Action()
{
    QString value;
    {
        // The wait cursor lives only in this block, so it is gone before the preview is redrawn.
        // The fetch runs on this thread and holds the dialog until it returns.
        const WaitCursor waiting;
        KVApi api;
        // Uses the URL and key path as typed, even if unsaved; the last two arguments are passed
        // empty.
        value = api.GetJsonValue(tf_control_value->text(), tf_control_jsonpath->text(), QString(), QString());
    }
    // With no record the fetched value is dropped, and the preview that follows shows no value.
    if (element)
        element->jsonvalue = value;
    Update();
}

void W_Jsondata::tf_control_name_TextChange()
{
    // The name is not in the preview; the redraw changes nothing visible.
    Update();
}

void W_Jsondata::tf_control_value_TextChange()
{
    Update();
}

void W_Jsondata::tf_control_jsonpath_TextChange()
{
    Update();
}

void W_Jsondata::tf_control_prefix_TextChange()
{
    Update();
}

void W_Jsondata::tf_control_sufix_TextChange()
{
    Update();
}
