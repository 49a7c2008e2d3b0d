#include "designer/EditorBranches.h"

#include "editors/weather/W_Weatherforecast.h"

// Visible, key, location (whole), position and size, condition.
void EditorBranches::Weatherforecast(const KVControlRef &control, QWidget *parent)
{
    W_Weatherforecast editor(parent);
    Show(editor, control);
}
