#pragma once

#include "editors/ControlEditor.h"

class BackdropCanvas;
class QCheckBox;
class QLabel;
class QPushButton;

// The property dialog of a "picturefile" control: a picture chosen from a
// JPEG file, which the designer's save stores on the remote service. Edits
// the picture, the Resize and Visible flags, the position and size and the
// day-and-time condition; the control's name and stored picture id are not
// edited here.
//
// "Choose file" puts an accepted picture into the record at once (it stays
// after Cancel). A picture is accepted when the file decodes and its JPEG
// encoding at quality 80 is within App::picture_max KiB; a refused choice
// shows why and leaves the record's picture and the preview as they were.
class W_PictureFile : public ControlEditor
{
    Q_OBJECT

public:
    explicit W_PictureFile(QWidget *parent = nullptr);

    BackdropCanvas *c_control_picture = nullptr;
    // Over the preview: why the last choice was refused; hidden otherwise.
    QLabel *l_message = nullptr;
    QCheckBox *cb_control_resize = nullptr;
    QPushButton *pb_choosefile = nullptr;

    void pb_choosefile_Action();

private:
    void ShowMessage(const QString &text);
};
