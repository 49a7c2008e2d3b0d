#include "designer/EditorBranches.h"
#include "designer/Kelvora.h"

#include "core/ModalDialog.h"
#include "editors/BackdropCanvas.h"
#include "editors/ControlEditor.h"
#include "editors/picture/PicturePreview.h"
#include "windows/W_IDE.h"

#include <QLineEdit>

namespace {

// The types in the order they are compared, each with its dialog. Every
// dialog is followed by a rebuild of the control list: the label, date-time,
// JSON-value, URL-picture and webcam dialogs can rename their control, and
// for the picture-file and weather dialogs, which cannot, the rebuild shows
// the same rows again.
struct Branch
{
    const char *type;
    void (*open)(const KVControlRef &control, QWidget *parent);
};

const Branch Branches[] = {
    {"label", &EditorBranches::Label},
    {"datetime", &EditorBranches::DateTime},
    {"pictureurl", &EditorBranches::PictureUrl},
    {"picturefile", &EditorBranches::PictureFile},
    {"jsondata", &EditorBranches::Jsondata},
    {"weatherforecast", &EditorBranches::Weatherforecast},
    {"weathercondition", &EditorBranches::WeatherCondition},
    {"webcam", &EditorBranches::Webcam},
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
    editor.element = control;
    canvas.SetBackdrop(PicturePreview::Editor(control->image, canvas.size()));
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
            branch.open(control, ecran);
            CopyToInspector(*control);
            UpdateListControl();
            modified = true;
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
