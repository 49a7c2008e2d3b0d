#include "designer/EditorBranches.h"

#include "editors/picture/W_Webcam.h"

// The record's picture into the preview, then the dialog's fills.
void EditorBranches::Webcam(const KVControlRef &control, QWidget *parent)
{
    W_Webcam editor(parent);
    ShowWithPicture(editor, *editor.c_control_picture, control);
}
