#pragma once

#include "model/KVControl.h"
#include "windows/DesignerDialog.h"

class Kelvora;
class QPushButton;

// The control palette: one button per control type. A type button appends
// a control of that type with its defaults to the designer model, selects
// it, closes the palette and opens the new control's property dialog.
class W_Control : public DesignerDialog
{
    Q_OBJECT

public:
    explicit W_Control(QWidget *parent = nullptr);

    // The model that receives the new control; set by the opener.
    Kelvora *source = nullptr;

    // A new record of the type with the palette's defaults; nullptr for a
    // type text the palette does not offer.
    static KVControlRef NewControl(const QString &type);

    QPushButton *bb_addlabel = nullptr;
    QPushButton *bb_adddatetime = nullptr;
    QPushButton *bb_addjason = nullptr;
    QPushButton *bb_addpicture = nullptr;
    QPushButton *bb_addpictureurl = nullptr;
    QPushButton *bb_addwebcam = nullptr;
    QPushButton *bb_addweatherforcast = nullptr;
    QPushButton *bb_addweathercondition = nullptr;
    QPushButton *bb_addwebcam1 = nullptr;
    QPushButton *pb_close = nullptr;

public slots:
    void bb_addlabel_Action();
    void bb_adddatetime_Action();
    void bb_addjason_Action();
    void bb_addpicture_Action();
    void bb_addpictureurl_Action();
    void bb_addwebcam_Action();
    void bb_addweatherforcast_Action();
    void bb_addweathercondition_Action();
    void pb_close_Action();

private:
    void Add(const QString &type);
};
