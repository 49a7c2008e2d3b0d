#include "designer/EditorBranches.h"

#include "editors/text/W_DateTime.h"

// Name, the style segments, visible, position and size, font, condition.
void EditorBranches::DateTime(const KVControlRef &control, QWidget *parent)
{
    W_DateTime editor(parent);
    Show(editor, control);
}
