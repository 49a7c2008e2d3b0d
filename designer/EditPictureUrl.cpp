#include "designer/EditorBranches.h"

#include "editors/picture/W_PictureUrl.h"

// The record's picture into the preview, then the dialog's fills.
void EditorBranches::PictureUrl(const KVControlRef &control, QWidget *parent)
{
    W_PictureUrl editor(parent);
    ShowWithPicture(editor, *editor.c_control_picture, control);
}
