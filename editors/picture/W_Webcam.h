#pragma once

#include "editors/picture/UrlPictureEditor.h"

// The property dialog of a "webcam" control: a camera's snapshot URL with
// basic authentication, the Resize flag, visibility, position and size, and
// the day-and-time condition. A webcam is never refreshed automatically:
// Save always stores `autorefresh` false and `delay` 0, and clears the
// record's cached picture so that the designer fetches a new snapshot.
class W_Webcam : public UrlPictureEditor
{
    Q_OBJECT

public:
    explicit W_Webcam(QWidget *parent = nullptr);
};
