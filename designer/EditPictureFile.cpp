#include "designer/EditorBranches.h"

#include "editors/picture/W_PictureFile.h"

// The record's picture into the preview, then the dialog's fills.
void EditorBranches::PictureFile(const KVControlRef &control, QWidget *parent)
{
    W_PictureFile editor(parent);
    ShowWithPicture(editor, *editor.c_control_picture, control);
}
