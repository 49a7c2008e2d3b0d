#pragma once

#include "editors/ControlEditor.h"
#include "editors/FontPanel.h"

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The property dialog of a "jsondata" control: its name, the URL of the
// JSON document, the key path, prefix and suffix, its visibility, position
// and size, font, day-and-time condition, auto refresh and delay. "Test URL"
// fetches the value into the record at once; the preview shows prefix,
// fetched value and suffix in the chosen font.
class W_Jsondata : public ControlEditor
{
    Q_OBJECT

public:
    explicit W_Jsondata(QWidget *parent = nullptr);

    QLabel *l_preview = nullptr;
    QLabel *l_name15 = nullptr;
    QLabel *l_name2 = nullptr;
    QPushButton *PushButton1 = nullptr;
    QLineEdit *tf_control_value = nullptr;
    QLabel *l_name8 = nullptr;
    QLineEdit *tf_control_jsonpath = nullptr;
    QLabel *l_name6 = nullptr;
    QLineEdit *tf_control_prefix = nullptr;
    QLabel *l_name7 = nullptr;
    QLineEdit *tf_control_sufix = nullptr;
    QCheckBox *cb_control_autorefresh = nullptr;
    QLabel *l_name9 = nullptr;
    QComboBox *pm_control_delay = nullptr;
    // The "Font" page.
    std::unique_ptr<FontPanel> fontPanel;

    // The preview: prefix field, the record's fetched value, suffix field.
    void Update();

    // "Test URL": the value at the URL and key path as they stand, into the
    // record's jsonvalue at once (it stays after Cancel); then the preview.
    void PushButton1_Action();
    void tf_control_name_TextChange();
    void tf_control_value_TextChange();
    void tf_control_jsonpath_TextChange();
    void tf_control_prefix_TextChange();
    void tf_control_sufix_TextChange();

private:
    void Event_Open();
};
