#pragma once

#include "windows/DesignerDialog.h"

class QLabel;
class QLineEdit;
class QPushButton;

// The prompt shown when a modified project's designer window closes. It
// asks whether to save and lets the user edit the project's name; it sends
// nothing itself. Its opener connects to finished() to read the answer in
// `save` and the name in `tf_name` while the prompt closes.
class W_Save : public DesignerDialog
{
    Q_OBJECT

public:
    explicit W_Save(QWidget *parent = nullptr);

    bool save = false; // true once "Yes" was pressed

    QLabel *l_name = nullptr;
    QLabel *l_name1 = nullptr;
    QLineEdit *tf_name = nullptr;
    QPushButton *pb_ok = nullptr;
    QPushButton *pb_close = nullptr;

public slots:
    void pb_ok_Action();
    void pb_close_Action();
};
