/*
 * Builds the "webcam" dialog on top of the shared URL-picture layout, with only the Visible, Save
 * and Cancel rows below the tab panel. Its bindings make the fill order differ from the save
 * order. Save ends by forcing the refresh settings off and then clearing the cached picture.
 */
#include "editors/picture/W_Webcam.h"

#include "editors/TabPanel.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

// Window height 681, a caption width of 317 for the longer URL caption, and an area height of 38.
W_Webcam::W_Webcam(QWidget *parent)
    : UrlPictureEditor("W_Webcam", QStringLiteral("Webcam IP"), 681, QStringLiteral("Webcam URL : (Snapshot URL)"),
                       317, 38, parent)
{
    AddVisibleSaveCancel({21, 575}, {20, 607}, {20, 639});
    FocusChain({tf_control_name, cb_control_resize, tf_control_value, PushButton1, tf_control_user,
                tf_control_password, TabPanel1, cb_control_visible, pb_save, pb_cancel});

    // The dispatch fills name, value, visible, resize, user, password; Save
    // writes name, value, username, password, visible, resize, then the
    // fixed refresh settings.
    const FieldBinding visible = FieldBindings::Check(&KVControl::visible, cb_control_visible, "visible");
    // Visible and resize are each split into a fill half and a save half at different places in
    // the chain, which gives the two orders the comment above lists.
    const FieldBinding resize = FieldBindings::Check(&KVControl::resize, cb_control_resize, "resize");
    bindings.Add(FieldBindings::Text(&KVControl::name, tf_control_name, "name"));
    bindings.Add(UrlStep());
    bindings.Add(FieldBindings::FillOnly(visible));
    bindings.Add(FieldBindings::FillOnly(resize));
    bindings.Add(FieldBindings::Text(&KVControl::username, tf_control_user, "username"));
    bindings.Add(FieldBindings::Text(&KVControl::password, tf_control_password, "password"));
    bindings.Add(FieldBindings::SaveOnly(visible));
    bindings.Add(FieldBindings::SaveOnly(resize));
    // There is no fill half, so nothing shows these settings, and Save overwrites them whatever
    // the record held.
    bindings.Add({QStringLiteral("autorefresh, delay"), nullptr, [](KVControl &c) {
                      c.autorefresh = false;
                      c.delay = 0;
                  }});
    bindings.Add(ForgetPictureStep());
    bindings.Add(PositionStep());
    bindings.Add(ConditionStep());
}
