#pragma once

#include "editors/ControlEditor.h"

class BackdropCanvas;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// What the two dialogs of a picture fetched from a URL share ("pictureurl"
// and "webcam" controls): the preview canvas, the name row, the URL area
// with "Resize" and "Test", the user and password fields and the tab panel.
// "Test" and every change of the name fetch the picture behind the URL,
// with the typed credentials, and show it fitted in the preview; a failed
// fetch leaves the preview as it was. The password is masked.
class UrlPictureEditor : public ControlEditor
{
    Q_OBJECT

public:
    BackdropCanvas *c_control_picture = nullptr;
    QLabel *l_name7 = nullptr;
    QLabel *l_name2 = nullptr;
    QCheckBox *cb_control_resize = nullptr;
    QPlainTextEdit *tf_control_value = nullptr;
    QPushButton *PushButton1 = nullptr;
    QLabel *l_name11 = nullptr;
    QLineEdit *tf_control_user = nullptr;
    QLabel *l_name12 = nullptr;
    QLineEdit *tf_control_password = nullptr;

    // The preview: fetches the URL area's text as typed (nothing when it is
    // empty) and shows the picture fitted, whatever "Resize" says.
    void Update();

    void PushButton1_Action();
    void tf_control_name_TextChange();

protected:
    // The URL row's caption and the area's height differ between the two
    // dialogs; everything down to the tab panel is laid out here.
    UrlPictureEditor(const char *objectName, const QString &title, int height, const QString &urlCaption,
                     int urlCaptionWidth, int valueHeight, QWidget *parent);

    // Fill: the area from `value`. Save: `value` from the area, line breaks
    // and blanks included.
    FieldBinding UrlStep();
    // Save only: `image_check` false and `image` released, so that the
    // designer fetches the picture anew with what was saved.
    FieldBinding ForgetPictureStep();
};
