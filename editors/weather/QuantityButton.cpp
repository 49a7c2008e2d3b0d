/*
 * Builds one quantity radio button that keeps its fixed index and the set's shared object name.
 */
#include "editors/weather/QuantityButton.h"

QuantityButton::QuantityButton(int index, const QString &caption, QWidget *parent)
    : QRadioButton(caption, parent), index(index)
{
    setObjectName(QStringLiteral("rb_control_selection"));
}
