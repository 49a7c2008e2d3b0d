#pragma once

#include "editors/picture/UrlPictureEditor.h"

class QComboBox;

// The property dialog of a "pictureurl" control: a picture fetched from a
// URL, with basic authentication, the Resize flag, the refresh settings for
// the display clients, visibility, position and size, and the day-and-time
// condition. Save clears the record's cached picture so that the designer
// fetches it anew.
class W_PictureUrl : public UrlPictureEditor
{
    Q_OBJECT

public:
    explicit W_PictureUrl(QWidget *parent = nullptr);

    QCheckBox *cb_control_autorefresh = nullptr;
    QLabel *l_name3 = nullptr;
    // The five refresh delays, each row tagged with its minutes.
    QComboBox *pm_control_delay = nullptr;

private:
    void Event_Open();
};
