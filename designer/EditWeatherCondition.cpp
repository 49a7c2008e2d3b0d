#include "designer/EditorBranches.h"

#include "editors/weather/W_WeatherCondition.h"

// Visible, key, location and quantity (split from param at the separator),
// prefix, suffix, position and size, font, condition. The prefix, suffix and
// font fills refresh the dialog's preview, each with one weather request,
// before the dialog shows.
void EditorBranches::WeatherCondition(const KVControlRef &control, QWidget *parent)
{
    W_WeatherCondition editor(parent);
    Show(editor, control);
}
