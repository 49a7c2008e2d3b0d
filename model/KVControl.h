#pragma once

#include <QImage>
#include <QString>
#include <QtGlobal>

#include <memory>

// One control of a project. A plain record: callers create it with the
// defaults below and read and write the fields directly. Records are shared
// (the renderer's list, the designer's inspector and an open property dialog
// hold the same object), so they travel as KVControlRef.
//
// Stored fields go to and come from the remote service under a key equal to
// the field name; runtime fields are never sent and start at their defaults
// whenever a control is created or loaded.
struct KVControl
{
    // runtime: the designer's active control (solid frame and edit handles)
    bool active = false;
    // stored: 0 left, 1 centred, 2 right
    qint64 fontalign = 0;
    bool fontbold = false;
    bool fontitalic = false;
    QString fontname;
    // stored: points at zoom 100 (one point is one design unit)
    qint64 fontsize = 0;
    bool fontunderline = false;
    qint64 height = 0;
    qint64 left = 0;
    QString name;
    // runtime: the pointer is over the control (dashed frame; follows drags)
    bool selected = false;
    qint64 top = 0;
    // stored: one of the eight type texts; "0" until the palette sets it
    QString type = QStringLiteral("0");
    QString value;
    qint64 width = 0;
    // the control's picture (null: none). For "picturefile" the stored
    // picture, for "pictureurl"/"webcam" the fetched one, for
    // "weatherforecast" the drawn forecast. Never sent as a control key.
    QImage image;
    // runtime: a picture fetch has been made (or a file picture chosen)
    bool image_check = false;
    // stored: true keeps the picture's aspect ratio, false stretches it
    bool resize = false;
    // stored: the user's choice; a failed fetch never changes it
    bool autorefresh = false;
    // runtime: a fetch of the control's picture gave none, so the periodic
    // refresh of client mode stops for this record (a new record, as the
    // next project load makes, tries again)
    bool refresh_stopped = false;
    // runtime: the current drag moves / resizes the control
    bool control_move = false;
    bool control_resize = false;
    // stored: refresh delay in whole minutes (0, 1, 5, 15, 60)
    qint64 delay = 0;
    QString prefix;
    QString sufix;
    QString param;
    // runtime: cached live text of "jsondata"/"weathercondition" controls
    QString jsonvalue;
    // runtime: jsonvalue holds a fetched value
    bool json_check = false;
    QString username;
    QString password;
    bool enabled = true;
    bool visible = true;
    bool datetime_visible = false;
    // stored: seven characters "1"/"0", Sunday first
    QString datetime_day;
    // stored: minutes since midnight
    qint64 datetime_timestart = 0;
    qint64 datetime_timestop = 0;
    // stored: colour text ("&h" + AARRGGBB, alpha 00 opaque)
    QString fontcolor;
    qint64 id = 0;
    // runtime, client mode only: the refresh delay ran out in this paint
    bool do_refresh = false;
    // runtime, client mode only: paints counted since the last refresh
    qint64 delay_refresh = 0;
};

using KVControlRef = std::shared_ptr<KVControl>;
