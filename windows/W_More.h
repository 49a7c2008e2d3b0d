#pragma once

#include "windows/DesignerDialog.h"

class Kelvora;
class QLabel;
class QLineEdit;
class QPushButton;

// The project colour dialog: "Pick" opens the colour picker and writes the
// confirmed colour straight into the model's background colour; "OK" and
// "Cancel" only close the dialog.
class W_More : public DesignerDialog
{
    Q_OBJECT

public:
    explicit W_More(QWidget *parent = nullptr);

    // The model whose background colour the dialog sets; set by the opener.
    Kelvora *source = nullptr;

    QLabel *Label1 = nullptr;
    QLineEdit *tf_backcolor = nullptr;
    QPushButton *pb_color = nullptr;
    QPushButton *pb_ok = nullptr;
    QPushButton *pb_close = nullptr;

public slots:
    void pb_color_Action();
    void tf_backcolor_TextChange();
    void pb_ok_Action();
    void pb_close_Action();
};
