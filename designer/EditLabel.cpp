#include "designer/EditorBranches.h"

#include "editors/text/W_Label.h"

// Name, value, visible, position and size, font, condition.
void EditorBranches::Label(const KVControlRef &control, QWidget *parent)
{
    W_Label editor(parent);
    Show(editor, control);
}
