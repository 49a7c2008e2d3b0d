#pragma once

#include "editors/ControlEditor.h"
#include "editors/FontPanel.h"

#include <memory>

class QLabel;
class QLineEdit;

// The property dialog of a "label" control: its name, its text, its
// visibility, position and size, font and day-and-time condition, with a
// preview of the text in the chosen font.
class W_Label : public ControlEditor
{
    Q_OBJECT

public:
    explicit W_Label(QWidget *parent = nullptr);

    QLabel *l_preview = nullptr;
    QLabel *l_name7 = nullptr;
    QLabel *l_name2 = nullptr;
    QLineEdit *tf_control_value = nullptr;
    // The "Font" page.
    std::unique_ptr<FontPanel> fontPanel;

    // The preview: the value field's text in the chosen font.
    void Update();

    void tf_control_value_TextChange();
    void tf_control_name_TextChange();

private:
    void Event_Open();
};
