#pragma once

#include "editors/ControlEditor.h"
#include "editors/FontPanel.h"

#include <memory>

class QLabel;
class SegmentedButton;

// The property dialog of a "datetime" control: its name, its date and time
// style (two groups of "Short", "Medium", "Long", "Full", "None"), its
// visibility, position and size, font and day-and-time condition, with a
// preview of the current date and time in the chosen styles and font.
class W_DateTime : public ControlEditor
{
    Q_OBJECT

public:
    explicit W_DateTime(QWidget *parent = nullptr);

    QLabel *l_preview = nullptr;
    QLabel *l_name13 = nullptr;
    QLabel *l_name6 = nullptr;
    SegmentedButton *sb_control_date = nullptr;
    QLabel *l_name7 = nullptr;
    SegmentedButton *sb_control_time = nullptr;
    // The "Font" page.
    std::unique_ptr<FontPanel> fontPanel;

    // The style the two groups stand for, as Save stores it: the selected
    // date title in small letters, "-", the selected time title in small
    // letters. A group without a selected segment counts as "short".
    QString Style() const;

    // The preview: the current date and time in Style(), in the chosen font.
    void Update();

    void sb_control_date_Pressed(int index);
    void sb_control_time_Pressed(int index);
    // Does nothing: the preview does not show the name.
    void tf_control_name_TextChange();

private:
    void Event_Open();
    // The dispatch's style selection from the stored style.
    void SelectStyle(const QString &style);
};
