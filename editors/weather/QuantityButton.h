#pragma once

#include <QRadioButton>

// One member of the current-weather dialog's radio-button set
// rb_control_selection: a radio button that knows its index in the set,
// which is the index of the weather quantity it stands for.
class QuantityButton : public QRadioButton
{
    Q_OBJECT

public:
    QuantityButton(int index, const QString &caption, QWidget *parent = nullptr);

    const int index;
};
