/*
 * Builds the add-screen dialog and, on OK, looks up a screen at the service by its unique key,
 * then appends a screen record to the model held in source. The record takes its id, width and
 * height from the reply, and its key and name from the two fields. The opener must set source
 * before OK is pressed: with source null, OK clears the message and checks the key, then does
 * nothing. Cancel rejects the dialog.
 */
#include "windows/W_AddScreen.h"

#include "core/RemoteApi.h"
#include "designer/Kelvora.h"
#include "model/KVScreen.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

W_AddScreen::W_AddScreen(QWidget *parent)
    : DesignerDialog(QStringLiteral("Screen"), 286, 326, parent)
{
    setObjectName(QStringLiteral("W_AddScreen"));
    l_uniquekey = AddLabel("l_uniquekey", QStringLiteral("Enter the unique key :"), 20, 20, 220, 20);
    tf_uniquekey = AddField("tf_uniquekey", 20, 52, 246, 24, 14);
    l_name2 = AddLabel("l_name2", QStringLiteral("You must install new client on device to get unique key"), 20,
                       83, 246, 38, true);
    l_name1 = AddLabel("l_name1", QStringLiteral("Name :"), 20, 133, 220, 20);
    tf_name = AddField("tf_name", 20, 165, 246, 24, 14);
    l_message = AddLabel("l_message", QString(), 20, 201, 246, 41, true);
    pb_ok = AddButton("pb_ok", QStringLiteral("OK"), 20, 252, 246, 22);
    pb_close = AddButton("pb_close", QStringLiteral("Cancel"), 20, 286, 246, 22);
    SetDefaultButton(pb_ok);
    SetCancelButton(pb_close);
    setTabOrder(pb_close, pb_ok);
    setTabOrder(pb_ok, tf_uniquekey);
    setTabOrder(tf_uniquekey, tf_name);

    OnPress(pb_ok, this, &W_AddScreen::pb_ok_Action);
    OnPress(pb_close, this, &W_AddScreen::pb_close_Action);
}

void W_AddScreen::pb_ok_Action()
{
    // Cleared first, so a refusal from an earlier press does not stay on screen after a later
    // press gets past the checks.
    l_message->setText(QString());
    if (tf_uniquekey->text().isEmpty()) {
        l_message->setText(QStringLiteral("Please set unique key"));
        return;
    }
    if (!source)
        return;

    RemoteApi api;
    RemoteApi::Fields fields;
    fields.insert(QStringLiteral("uniquekey"), tf_uniquekey->text());
    // The lookup always sends project "0", whatever project is open; the record's project comes
    // from source below.
    fields.insert(QStringLiteral("project"), QStringLiteral("0"));
    const JSONApi reply = api.Get(QStringLiteral("GetScreen"), fields);
    // Every failed reply shows the same text, and the dialog stays open so the key can be
    // corrected.
    if (reply.IsFailure()) {
        l_message->setText(QStringLiteral("Screen not found"));
        return;
    }

    auto screen = std::make_shared<KVScreen>();
    screen->id = reply.ValInt(QStringLiteral("id"));
    screen->uniquekey = tf_uniquekey->text();
    // The name is taken as typed; an empty name field is stored as an empty name.
    screen->name = tf_name->text();
    screen->project = source->id_project;
    screen->width = reply.ValInt(QStringLiteral("width"));
    screen->height = reply.ValInt(QStringLiteral("height"));
    source->screen.append(screen);
    // Without a project id yet, the save links the screen once the service
    // has given the project one.
    if (source->id_project == 0)
        source->screens_to_link.append(screen);
    // The dialog is accepted only after the screen has been appended to source.
    accept();
}

void W_AddScreen::pb_close_Action()
{
    reject();
}
