#include "designer/EditorBranches.h"

#include "editors/weather/W_WeatherCondition.h"

// Visible, key, location and quantity (split from param at the separator),
// prefix, suffix, position and size, font, condition. The prefix, suffix and
// font fills refresh the dialog's preview before the dialog shows; the first
// of them asks the weather service, the others redraw from its answer.
void EditorBranches::WeatherCondition(const KVControlRef &control, QWidget *parent)
{
    W_WeatherCondition editor(parent);
    Show(editor, control);
}
