/*
 * Implements the shared part of the weather dialogs: the key, hint and location rows with Test,
 * the hidden message label, and the check that gates every preview. Test and Update both go
 * through Refresh. Refresh hides any old message, then either shows the first missing-field
 * message or calls the subclass's Preview, with askAgain true for Test and false for Update. The
 * three binding steps let subclasses order the visibility's fill and save independently.
 */
#include "editors/weather/WeatherEditor.h"

#include "core/Config.h"
#include "windows/FixedLayout.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

WeatherEditor::WeatherEditor(const char *objectName, const QString &title, int height, QWidget *parent)
    : ControlEditor(objectName, title, height, parent)
{
}

void WeatherEditor::AddKeyAndCityRows(int top)
{
    Label1 = AddLabel("Label1", QStringLiteral("Api Key :"), 20, top, 77, 20);
    // Fields sit one pixel above their labels. Password mode only hides the key on screen; the
    // text itself is unchanged.
    tf_control_apikey = AddField("tf_control_apikey", 109, top - 1, 321, 22);
    tf_control_apikey->setEchoMode(QLineEdit::Password);
    // Rows follow fixed offsets from top: with top 173 the hint is at 205 and the city row at 238,
    // with Test beside the city field.
    Label3 = FixedLayout::Label(this, "Label3", QStringLiteral("You can have your own ApiKey from ") + Config::WeatherSite(),
                                QRect(20, top + 32, 410, 20), 12);
    Label2 = AddLabel("Label2", QStringLiteral("City :"), 20, top + 65, 92, 20);
    tf_control_city = AddField("tf_control_city", 109, top + 64, 229, 22);
    PushButton1 = AddButton("PushButton1", QStringLiteral("Test"), 350, top + 64, 80, 20);
    OnPress(PushButton1, this, &WeatherEditor::PushButton1_Action);
}

void WeatherEditor::AddMessage(QWidget *parent, const QRect &geometry)
{
    l_message = FixedLayout::Label(parent, "l_message", QString(), geometry);
    // Word wrap with top-left alignment lets a long message, such as the location refusal, wrap
    // inside its rectangle.
    l_message->setWordWrap(true);
    l_message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    l_message->hide();
}

void WeatherEditor::PushButton1_Action()
{
    Refresh(true);
}

void WeatherEditor::Update()
{
    Refresh(false);
}

void WeatherEditor::Refresh(bool askAgain)
{
    if (KeyAndLocationCheck())
        Preview(askAgain);
}

void WeatherEditor::ShowMessage(const QString &text)
{
    l_message->setText(text);
    l_message->show();
}

bool WeatherEditor::KeyAndLocationCheck()
{
    // Hiding first clears any earlier message, including Save's refusal, before the new check.
    l_message->hide();
    const QString *missing = nullptr;
    // The key is checked first, so with both fields empty only MissingKey shows; a field of spaces
    // passes.
    if (tf_control_apikey->text().isEmpty())
        missing = &MissingKey;
    else if (tf_control_city->text().isEmpty())
        missing = &MissingCity;
    if (!missing)
        return true;
    ShowMessage(*missing);
    return false;
}

FieldBinding WeatherEditor::KeyStep()
{
    return FieldBindings::Text(&KVControl::value, tf_control_apikey, "value");
}

FieldBinding WeatherEditor::VisibleFillStep()
{
    // The same Check binding is wrapped two ways: the fill-only copy is listed first, the
    // save-only copy later.
    return FieldBindings::FillOnly(FieldBindings::Check(&KVControl::visible, cb_control_visible, "visible"));
}

FieldBinding WeatherEditor::VisibleSaveStep()
{
    return FieldBindings::SaveOnly(FieldBindings::Check(&KVControl::visible, cb_control_visible, "visible"));
}
