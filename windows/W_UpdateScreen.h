#pragma once

#include "model/KVScreen.h"
#include "windows/DesignerDialog.h"

class Kelvora;
class QLabel;
class QLineEdit;
class QPushButton;

// Shows one screen of the project (unique key, name, size), renames it and
// can copy its size into the project's design size.
class W_UpdateScreen : public DesignerDialog
{
    Q_OBJECT

public:
    explicit W_UpdateScreen(QWidget *parent = nullptr);

    // The screen shown and the model it belongs to; set by the opener.
    KVScreenRef element;
    Kelvora *source = nullptr;

    QLabel *l_uniquekey = nullptr;
    QLineEdit *tf_uniquekey = nullptr;
    QLabel *l_name1 = nullptr;
    QLineEdit *tf_name = nullptr;
    QLabel *l_wih = nullptr;
    QPushButton *pb_close1 = nullptr;
    QPushButton *pb_ok = nullptr;
    QPushButton *pb_close = nullptr;

public slots:
    void pb_ok_Action();
    void pb_close_Action();
    void pb_close1_Action();
};
