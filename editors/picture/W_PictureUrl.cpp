/*
 * Builds the "pictureurl" dialog on top of the shared URL-picture layout. It adds the auto-refresh
 * box and the delay list below the tab panel, then the Visible, Save and Cancel rows. The bindings
 * are added in the order Fill and Save walk them, so Save writes the URL, credentials and resize
 * flag before it clears the cached picture.
 */
#include "editors/picture/W_PictureUrl.h"

#include "editors/TabPanel.h"
#include "model/KVApi.h"
#include "windows/FixedLayout.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

// The shared base gets a window height of 713, a URL caption 137 wide and a URL area 37 high, and
// lays out everything down to the tab panel.
W_PictureUrl::W_PictureUrl(QWidget *parent)
    : UrlPictureEditor("W_PictureUrl", QStringLiteral("PictureURL"), 713, QStringLiteral("Image URL :"), 137, 37,
                       parent)
{
    cb_control_autorefresh =
        AddCheckBox("cb_control_autorefresh", QStringLiteral("Auro refresh"), QRect(21, 575, 109, 20));
    l_name3 = AddLabel("l_name3", QStringLiteral("Delay :"), 154, 575, 43, 20);
    // The delay list starts empty; Event_Open puts its rows in.
    pm_control_delay = FixedLayout::Place(new QComboBox(this), "pm_control_delay", QRect(249, 575, 182, 20));
    AddVisibleSaveCancel({21, 607}, {20, 639}, {20, 671});
    FocusChain({tf_control_name, cb_control_resize, tf_control_value, PushButton1, tf_control_user,
                tf_control_password, TabPanel1, cb_control_autorefresh, pm_control_delay, cb_control_visible, pb_save,
                pb_cancel});

    // Fill and Save order: name, value, username, password, visible, resize,
    // autorefresh, delay, image_check and image (Save), position and size,
    // condition.
    bindings.Add(FieldBindings::Text(&KVControl::name, tf_control_name, "name"));
    bindings.Add(UrlStep());
    bindings.Add(FieldBindings::Text(&KVControl::username, tf_control_user, "username"));
    bindings.Add(FieldBindings::Text(&KVControl::password, tf_control_password, "password"));
    bindings.Add(FieldBindings::Check(&KVControl::visible, cb_control_visible, "visible"));
    bindings.Add(FieldBindings::Check(&KVControl::resize, cb_control_resize, "resize"));
    bindings.Add(FieldBindings::Check(&KVControl::autorefresh, cb_control_autorefresh, "autorefresh"));
    bindings.Add(DelayStep(pm_control_delay));
    // Added after the URL, credentials and resize steps, so the designer's new fetch uses what
    // this Save has just written.
    bindings.Add(ForgetPictureStep());
    bindings.Add(PositionStep());
    bindings.Add(ConditionStep());

    // Fills the delay list once every widget and binding exists.
    Event_Open();
}

void W_PictureUrl::Event_Open()
{
    // A local KVApi, used only to fill the list.
    KVApi api;
    api.InitDelay(*pm_control_delay);
}
