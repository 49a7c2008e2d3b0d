#include "designer/EditorBranches.h"
#include "designer/Kelvora.h"

#include "core/ModalDialog.h"
#include "editors/BackdropCanvas.h"
#include "editors/ControlEditor.h"
#include "editors/picture/PicturePreview.h"
#include "windows/W_IDE.h"

#include <QLineEdit>

namespace {

// The types in the order they are compared, each with its dialog and
// whether the control list is rebuilt after it. Every dialog can rename its
// control, so every one is followed by a rebuild.
struct Branch
{
    const char *type;
    bool (*open)(const KVControlRef &control, QWidget *parent);
    bool refreshList;
};

const Branch Branches[] = {
    {"label", &EditorBranches::Label, true},
    {"datetime", &EditorBranches::DateTime, true},
    {"pictureurl", &EditorBranches::PictureUrl, true},
    {"picturefile", &EditorBranches::PictureFile, true},
    {"jsondata", &EditorBranches::Jsondata, true},
    {"weatherforecast", &EditorBranches::Weatherforecast, true},
    {"weathercondition", &EditorBranches::WeatherCondition, true},
    {"webcam", &EditorBranches::Webcam, true},
};

} // namespace

void EditorBranches::Show(ControlEditor &editor, const KVControlRef &control)
{
    editor.element = control;
    editor.FillFromRecord(*control);
    ModalDialog::Exec(editor);
}

void EditorBranches::ShowWithPicture(ControlEditor &editor, BackdropCanvas &canvas, const KVControlRef &control)
{
    const QSize size(canvas.width(), canvas.height());
    editor.element = control;
    canvas.SetBackdrop(PicturePreview::Editor(control->image, size));
    editor.FillFromRecord(*control);
    ModalDialog::Exec(editor);
}

void Kelvora::OpenControlEditors()
{
    // The list's end is read afresh on every pass.
    for (qsizetype i = 0; i < liste.size(); ++i) {
        const KVControlRef control = liste.at(i);
        if (!control->active)
            continue;
        for (const Branch &branch : Branches) {
            if (control->type.compare(QLatin1String(branch.type), Qt::CaseInsensitive) != 0)
                continue;
            if (branch.open(control, ecran)) {
                CopyToInspector(*control);
                if (branch.refreshList)
                    UpdateListControl();
                modified = true;
            }
            break;
        }
    }
}

void Kelvora::CopyToInspector(const KVControl &c)
{
    ecran->tf_control_name->setText(c.name);
    ecran->tf_control_left->setText(QString::number(c.left));
    ecran->tf_control_top->setText(QString::number(c.top));
    ecran->tf_control_width->setText(QString::number(c.width));
    ecran->tf_control_height->setText(QString::number(c.height));
}
