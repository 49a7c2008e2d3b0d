#pragma once

#include "windows/DesignerDialog.h"

class Kelvora;
class QLabel;
class QLineEdit;
class QPushButton;

// Links a display screen to the open project: the user types the unique key
// that the display client shows and a name; the dialog asks the service for
// the screen ("GetScreen") and appends it to the model's screens.
class W_AddScreen : public DesignerDialog
{
    Q_OBJECT

public:
    explicit W_AddScreen(QWidget *parent = nullptr);

    // The model that receives the screen; set by the opener.
    Kelvora *source = nullptr;

    QLabel *l_uniquekey = nullptr;
    QLineEdit *tf_uniquekey = nullptr;
    QLabel *l_name2 = nullptr;
    QLabel *l_name1 = nullptr;
    QLineEdit *tf_name = nullptr;
    QLabel *l_message = nullptr;
    QPushButton *pb_ok = nullptr;
    QPushButton *pb_close = nullptr;

public slots:
    void pb_ok_Action();
    void pb_close_Action();
};
