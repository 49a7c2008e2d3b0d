#pragma once

#include "editors/ControlEditor.h"

class QLabel;
class QLineEdit;
class QPushButton;

// What the two weather dialogs share: the key row with its hint, the
// location row with "Test", the message of the key and location check, and
// the Save steps of the key, the visibility, the position and size and the
// day-and-time condition (the frame's pages come from ControlEditor).
//
// The key is masked in its field and never written anywhere but the record.
class WeatherEditor : public ControlEditor
{
    Q_OBJECT

public:
    QLabel *Label1 = nullptr;
    QLineEdit *tf_control_apikey = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *tf_control_city = nullptr;
    QPushButton *PushButton1 = nullptr;
    QLabel *l_message = nullptr;

    // "Test": the preview, asking the weather service again.
    void PushButton1_Action();

    // The preview: the key and location check, then the dialog's own
    // preview when both are filled in. Reads the fields, not the record.
    void Update();

    static inline const QString MissingKey = QStringLiteral("Please enter Api Key");
    static inline const QString MissingCity = QStringLiteral("Please enter the city");

protected:
    WeatherEditor(const char *objectName, const QString &title, int height, QWidget *parent);

    // The key, hint and location rows; `top` is the top of "Api Key :", the
    // rows below follow at the frame's distances.
    void AddKeyAndCityRows(int top);
    // l_message, hidden, several lines, on `parent` at `geometry`.
    void AddMessage(QWidget *parent, const QRect &geometry);

    // The dialog's own preview, run once the key and the location are there;
    // `askAgain` when the user pressed "Test" (a dialog that keeps what it
    // fetched must not answer "Test" from it).
    virtual void Preview(bool askAgain) = 0;

    // Shows the text in l_message.
    void ShowMessage(const QString &text);

    // Steps of the frame, for the dialogs' binding lists. The visibility is
    // filled first but saved after the key and location fields, hence two
    // one-sided steps.
    FieldBinding KeyStep();
    FieldBinding VisibleFillStep();
    FieldBinding VisibleSaveStep();

private:
    void Refresh(bool askAgain);
    // Hides the message; shows the first of the two messages that applies.
    // True when key and location are both there (as typed: spaces count).
    bool KeyAndLocationCheck();
};
