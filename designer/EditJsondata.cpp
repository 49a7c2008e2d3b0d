#include "designer/EditorBranches.h"

#include "editors/text/W_Jsondata.h"

// Name, URL, visible, key path, prefix, suffix, position and size, font,
// condition, auto refresh, delay.
void EditorBranches::Jsondata(const KVControlRef &control, QWidget *parent)
{
    W_Jsondata editor(parent);
    Show(editor, control);
}
