#include "designer/Kelvora.h"

#include "core/App.h"
#include "core/JSONApi.h"
#include "core/KelvoraException.h"
#include "core/MessageDialog.h"
#include "core/ModalDialog.h"
#include "core/RemoteApi.h"
#include "core/Saturating.h"
#include "core/SorvanApi.h"
#include "designer/ProjectSave.h"
#include "windows/SorvanListBox.h"
#include "windows/W_AddScreen.h"
#include "windows/W_Control.h"
#include "windows/W_IDE.h"
#include "windows/W_Load.h"
#include "windows/W_More.h"
#include "windows/W_Save.h"
#include "windows/W_UpdateScreen.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPaintDevice>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>

#include <algorithm>
#include <limits>

namespace {

// The open designers of new projects that listed the user's projects when
// they opened (Kelvora::ClaimProject keeps those lists up to date).
QList<Kelvora *> &newProjectModels()
{
    static QList<Kelvora *> models;
    return models;
}

Kelvora::ControlMoreHandler &controlMoreHandler()
{
    static Kelvora::ControlMoreHandler handler;
    return handler;
}

// Tab pages of the designer window's side panel.
constexpr int PageWindow = 0;
constexpr int PageInspector = 2;

// The cursor squares at the active control's corners, in canvas pixels.
constexpr qint64 CursorSquare = 10;

QString Decimal(qint64 value)
{
    return QString::number(value);
}

bool StrictlyInside(const QRect &box, qint64 x, qint64 y)
{
    // QRect::right() is left + width - 1; the tests use the open interval.
    const qint64 X = box.x(), Y = box.y(), W = box.width(), H = box.height();
    return X < x && x < X + W && Y < y && y < Y + H;
}

// Writes the field's number into `value`, or puts `value` back into a field
// that holds no number.
void TakeNumber(QLineEdit *field, qint64 &value)
{
    if (SorvanApi::IsNumeric(field->text()))
        value = Kelvora::IntegerOf(field->text());
    else
        field->setText(Decimal(value));
}

void SetLabel(W_IDE *window, const QString &text)
{
    if (window && window->ww_load)
        window->ww_load->l_action->setText(text);
}

} // namespace

Kelvora::Kelvora(qint64 project, W_IDE *window)
{
    if (!window)
        throw KelvoraException(QStringLiteral("A designer model needs its window"));
    SetLabel(window, QStringLiteral("Connect to server"));

    // The renderer part: design mode, then the project, controls, pictures.
    id_project = project;
    mode_client = false;
    userid = App::UserID;
    const bool loaded = Update();

    screen.clear();
    ecran = window;
    if (!loaded) {
        // A stored project that could not be loaded: nothing is shown for
        // it, and the window closes without a save that would overwrite it.
        SetLabel(ecran, QString());
        return;
    }

    ecran->tf_top->setText(Decimal(top));
    ecran->tf_left->setText(Decimal(left));
    ecran->tf_width->setText(Decimal(width));
    ecran->tf_height->setText(Decimal(height));
    ecran->tf_name->setText(name);

    LoadScreens();
    if (id_project == 0) {
        // What the user holds before this project is first stored, so that
        // a save whose reply is lost can find the project afterwards.
        if (const auto projects = ProjectSave::UserProjects(userid)) {
            const QList<qint64> ids = projects->keys();
            projects_before = QSet<qint64>(ids.cbegin(), ids.cend());
        }
    }

    UpdateListControl();
    UpdateListScreen();
    SetLabel(ecran, QString());
    if (projects_before)
        newProjectModels().append(this);
}

Kelvora::~Kelvora()
{
    newProjectModels().removeAll(this);
    Destructor();
    screen.clear();
}

void Kelvora::ClaimProject(qint64 id)
{
    for (Kelvora *other : std::as_const(newProjectModels()))
        if (other != this && other->projects_before)
            other->projects_before->insert(id);
}

void Kelvora::LoadScreens()
{
    RemoteApi api;
    RemoteApi::Fields fields;
    fields.insert(QStringLiteral("project"), id_project);
    const JSONApi reply = api.Get(QStringLiteral("ListScreen"), fields);
    SetLabel(ecran, QStringLiteral("Load controls"));
    if (reply.IsFailure())
        return;

    const qint64 count = reply.ValInt(QStringLiteral("count"));
    QProgressBar *progress = ecran->ww_load ? ecran->ww_load->pb_action : nullptr;
    if (progress)
        progress->setMaximum(static_cast<int>(std::clamp<qint64>(count, 0, std::numeric_limits<int>::max())));
    for (qint64 i = 0; i < count; ++i) {
        // A missing item, or one that is not an object, ends the list; the
        // screens read so far stay.
        JSONApi item;
        try {
            item = reply.ValJSON(QString::number(i));
        } catch (const KelvoraException &) {
            break;
        }
        if (item.IsArray())
            break;
        auto s = std::make_shared<KVScreen>();
        s->id = item.ValInt(QStringLiteral("id"));
        s->uniquekey = item.ValString(QStringLiteral("uniquekey"));
        s->name = item.ValString(QStringLiteral("name"));
        s->project = item.ValInt(QStringLiteral("project"));
        s->width = item.ValInt(QStringLiteral("width"));
        s->height = item.ValInt(QStringLiteral("height"));
        screen.append(s);
        if (progress)
            progress->setValue(static_cast<int>(qMin<qint64>(i + 1, progress->maximum())));
    }
}

void Kelvora::UpdateListControl()
{
    ecran->lb_control->clear();
    for (qsizetype i = 0; i < liste.size(); ++i)
        SorvanApi::AddRowTag(ecran->lb_control, Decimal(i), {liste[i]->name, liste[i]->type});
}

void Kelvora::UpdateListScreen()
{
    ecran->lb_screen->clear();
    for (const KVScreenRef &s : std::as_const(screen)) {
        // A screen linked while the project is new has no project id yet,
        // but it is linked all the same: the save gives it the new id.
        if (s->project != 0 || screens_to_link.contains(s))
            SorvanApi::AddRowTag(ecran->lb_screen, s->uniquekey, {s->uniquekey, s->name});
    }
}

void Kelvora::UpdateResolution()
{
    const double canvasLeft = ecran->c_visu->x();
    const double zoomedWidth = static_cast<double>(Saturating::Multiply(width, zoom)) / 100.0;
    const double zoomedHeight = static_cast<double>(Saturating::Multiply(height, zoom)) / 100.0;
    ecran->ResizeToDesign(Saturating::ToInteger(canvasLeft + zoomedWidth), Saturating::ToInteger(zoomedHeight));
}

void Kelvora::Paint(QPainter &g)
{
    KelvoraPaint::Paint(g);
    if (!ecran->cb_gridview->isChecked())
        return;

    // Crosses every 50 design units, arms of 5 units, drawn with whatever
    // colour and pen size the renderer left on g.
    const bool antialiased = g.testRenderHint(QPainter::Antialiasing);
    g.setRenderHint(QPainter::Antialiasing, false);
    QPen pen = g.pen();
    pen.setDashPattern({1.0, 2.0});
    g.setPen(pen);
    const qint64 arm = Saturating::ToInteger(static_cast<double>(zoom * 5) / 100.0);
    // Crosses beyond the device cannot show; stop there so that a huge
    // design does not stall the paint.
    const qint64 deviceWidth = g.device() ? g.device()->width() : 0;
    const qint64 deviceHeight = g.device() ? g.device()->height() : 0;
    for (qint64 gx = 0; gx <= width; gx += 50) {
        const qint64 px = ScaleToZoom(gx, zoom);
        if (px - arm > deviceWidth)
            break;
        for (qint64 gy = 0; gy <= height; gy += 50) {
            const qint64 py = ScaleToZoom(gy, zoom);
            if (py - arm > deviceHeight)
                break;
            g.drawLine(QLineF(px - arm, py, px + arm, py));
            g.drawLine(QLineF(px, py - arm, px, py + arm));
        }
    }
    pen.setStyle(Qt::SolidLine);
    g.setPen(pen);
    g.setRenderHint(QPainter::Antialiasing, antialiased);
}

double Kelvora::Design(qint64 pixel) const
{
    return (static_cast<double>(pixel) / static_cast<double>(zoom)) * 100.0;
}

void Kelvora::Click(qint64 index)
{
    if (index < 0 || index >= liste.size())
        return;
    for (const KVControlRef &c : std::as_const(liste))
        c->active = false;
    KVControl &c = *liste[index];
    c.active = true;

    const std::pair<QLineEdit *, QString> fields[] = {
        {ecran->tf_control_name, c.name},         {ecran->tf_control_top, Decimal(c.top)},
        {ecran->tf_control_left, Decimal(c.left)}, {ecran->tf_control_width, Decimal(c.width)},
        {ecran->tf_control_height, Decimal(c.height)},
    };
    for (const auto &[field, text] : fields) {
        field->setText(text);
        field->setEnabled(true);
    }
    ecran->pb_control_more->setEnabled(true);
    ecran->pb_control_update->setEnabled(true);
    ecran->pb_control_delete->setEnabled(true);

    if (QTreeWidgetItem *row = ecran->lb_control->topLevelItem(static_cast<int>(index)))
        ecran->lb_control->setCurrentItem(row);
}

void Kelvora::Click(qint64 x, qint64 y)
{
    drag = true;
    QLineEdit *const inspector[] = {ecran->tf_control_name, ecran->tf_control_top, ecran->tf_control_left,
                                    ecran->tf_control_width, ecran->tf_control_height};
    for (QLineEdit *field : inspector)
        field->setText(QString());
    for (QLineEdit *field : inspector)
        field->setEnabled(false);
    ecran->pb_control_more->setEnabled(false);
    ecran->pb_control_update->setEnabled(false);
    ecran->pb_control_delete->setEnabled(false);

    bool hit = false;
    for (qsizetype i = 0; i < liste.size(); ++i) {
        // Click(i) below rebuilds the inspector; keep the record alive and
        // read its fields afresh after it.
        const KVControlRef c = liste[i];
        const QRect box = ScreenBox(*c);
        c->active = false;
        if (StrictlyInside(box, x, y)) {
            Click(static_cast<qint64>(i));
            LastX = Saturating::ToInteger(Design(x) - static_cast<double>(c->left));
            LastY = Saturating::ToInteger(Design(y) - static_cast<double>(c->top));
            LastWidth = c->width - LastX;
            LastHeight = c->height - LastY;
            hit = true;
        }
    }
    ecran->tb_menu->setCurrentIndex(hit ? PageInspector : PageWindow);
}

void Kelvora::Selection(qint64 x, qint64 y)
{
    Qt::CursorShape cursor = Qt::ArrowCursor;
    for (const KVControlRef &c : std::as_const(liste)) {
        const QRect box = ScreenBox(*c);
        c->selected = false;
        if (!StrictlyInside(box, x, y))
            continue;
        c->selected = true;
        if (!c->active)
            continue;
        const qint64 X = box.x(), Y = box.y(), W = box.width(), H = box.height();
        if (X < x && x < X + CursorSquare && Y < y && y < Y + CursorSquare)
            cursor = Qt::SizeAllCursor;
        if (X + W - CursorSquare < x && x < X + W && Y + H - CursorSquare < y && y < Y + H)
            cursor = Qt::PointingHandCursor;
    }
    ecran->setCursor(cursor);
}

void Kelvora::Move(qint64 x, qint64 y)
{
    // At zoom 0 every canvas position maps to no design position: nothing
    // moves or resizes, the step still counts as an edit.
    if (zoom != 0) {
        const qint64 B = box_size;
        for (const KVControlRef &c : std::as_const(liste)) {
            if (!c->selected)
                continue;
            const QRect box = ScreenBox(*c);
            const qint64 X = box.x(), Y = box.y(), W = box.width(), H = box.height();
            if (X < x && x < X + B && Y < y && y < Y + B)
                c->control_move = true;
            if (c->control_move) {
                c->left = Snap(Saturating::ToInteger(Design(x) - static_cast<double>(LastX)));
                c->top = Snap(Saturating::ToInteger(Design(y) - static_cast<double>(LastY)));
                ecran->tf_control_left->setText(Decimal(c->left));
                ecran->tf_control_top->setText(Decimal(c->top));
            }
            if (X + W - B < x && x < X + W && Y + H - B < y && y < Y + H)
                c->control_resize = true;
            if (c->control_resize) {
                c->width = Saturating::ToInteger(Design(x) - static_cast<double>(c->left)
                                                 + static_cast<double>(LastWidth));
                c->height = Saturating::ToInteger(Design(y) - static_cast<double>(c->top)
                                                  + static_cast<double>(LastHeight));
                ecran->tf_control_width->setText(Decimal(c->width));
                ecran->tf_control_height->setText(Decimal(c->height));
            }
        }
    }
    modified = true;
}

void Kelvora::Drop()
{
    drag = false;
    for (const KVControlRef &c : std::as_const(liste)) {
        if (c->selected) {
            c->control_move = false;
            c->control_resize = false;
        }
    }
}

qint64 Kelvora::Snap(qint64 value)
{
    const qint64 r = value % 5;
    return r <= 3 ? value - r : value + 1;
}

qint64 Kelvora::IntegerOf(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (!SorvanApi::IsNumeric(trimmed))
        return 0;
    bool ok = false;
    const qint64 whole = trimmed.toLongLong(&ok);
    if (ok)
        return whole;
    // A fraction, or a whole number beyond the 64-bit range.
    return Saturating::ToInteger(trimmed.toDouble());
}

void Kelvora::UpdateActiveControl()
{
    for (const KVControlRef &c : std::as_const(liste)) {
        if (!c->active)
            continue;
        modified = true;
        c->name = ecran->tf_control_name->text();
        TakeNumber(ecran->tf_control_top, c->top);
        TakeNumber(ecran->tf_control_left, c->left);
        TakeNumber(ecran->tf_control_height, c->height);
        TakeNumber(ecran->tf_control_width, c->width);
    }
}

void Kelvora::UpdateScreen()
{
    // Position: taken only when greater than 0; 0 or less stays in the field.
    const auto takePosition = [this](QLineEdit *field, qint64 &value) {
        if (!SorvanApi::IsNumeric(field->text())) {
            field->setText(Decimal(value));
            return;
        }
        const qint64 typed = IntegerOf(field->text());
        if (typed > 0) {
            value = typed;
            modified = true;
        }
    };
    // Size: raised to the minimum in the field, then taken as a position.
    const auto takeSize = [&takePosition](QLineEdit *field, qint64 &value, qint64 minimum) {
        if (SorvanApi::IsNumeric(field->text()) && IntegerOf(field->text()) < minimum)
            field->setText(Decimal(minimum));
        takePosition(field, value);
    };
    takePosition(ecran->tf_top, top);
    takePosition(ecran->tf_left, left);
    takeSize(ecran->tf_height, height, MinimumHeight);
    takeSize(ecran->tf_width, width, MinimumWidth);
}

void Kelvora::SetControlMoreHandler(ControlMoreHandler handler)
{
    controlMoreHandler() = std::move(handler);
}

void Kelvora::ControlMore()
{
    // Copy first: a handler may replace itself while it runs.
    const ControlMoreHandler handler = controlMoreHandler();
    if (handler)
        handler(*this);
    else
        OpenControlEditors();
}

// ---------------------------------------------------------------------------
// Dialogs, deletions and saving.

void Kelvora::AddControl()
{
    W_Control dialog(ecran);
    dialog.source = this;
    modified = true;
    ModalDialog::Exec(dialog);
}

void Kelvora::AddScreen()
{
    W_AddScreen dialog(ecran);
    dialog.source = this;
    modified = true;
    ModalDialog::Exec(dialog);
}

void Kelvora::More()
{
    W_More dialog(ecran);
    dialog.source = this;
    dialog.tf_backcolor->setText(backcolor);
    modified = true;
    ModalDialog::Exec(dialog);
}

void Kelvora::ScreenMore(const QString &uniquekey)
{
    // Each screen with the key gets a dialog of its own, one after the other.
    const QList<KVScreenRef> screens = screen;
    for (const KVScreenRef &record : screens) {
        if (record->uniquekey.compare(uniquekey, Qt::CaseInsensitive) != 0)
            continue;
        W_UpdateScreen dialog(ecran);
        dialog.element = record;
        dialog.source = this;
        dialog.tf_uniquekey->setText(record->uniquekey);
        dialog.tf_name->setText(record->name);
        dialog.l_wih->setText(QStringLiteral("Size : %1px x %2px").arg(record->width).arg(record->height));
        modified = true;
        ModalDialog::Exec(dialog);
    }
}

void Kelvora::DeleteControl(qint64 index)
{
    if (index == -1) {
        for (qsizetype i = 0; i < liste.size(); ++i) {
            if (liste[i]->active)
                index = i;
        }
    }
    // No active control, or no control at that position: nothing to delete.
    if (index < 0 || index >= liste.size())
        return;

    const KVControlRef removed = liste.takeAt(index);
    // The stored picture goes with the next complete save; until then the
    // stored project still refers to it.
    if (removed->type.compare(QLatin1String("picturefile"), Qt::CaseInsensitive) == 0 && !removed->value.isEmpty()
        && removed->value != QLatin1String("0"))
        dropped_pictures.append(removed->value);
    modified = true;
}

void Kelvora::DeleteScreen(const QString &uniquekey)
{
    for (const KVScreenRef &record : std::as_const(screen)) {
        if (record->uniquekey.compare(uniquekey, Qt::CaseInsensitive) != 0)
            continue;
        record->project = 0;
        record->name.clear();
        screens_to_link.removeAll(record);
    }
    modified = true;
}

bool Kelvora::Close()
{
    if (!modified)
        return true;
    W_Save prompt(ecran);
    bool closing = true;
    QObject::connect(&prompt, &QDialog::finished, &prompt, [&] { closing = Save(&prompt); });
    prompt.tf_name->setText(mTypedName.value_or(ecran->tf_name->text()));
    ModalDialog::Exec(prompt);
    return closing;
}

bool Kelvora::Save(W_Save *w)
{
    if (!w || !w->save)
        return true;

    ProjectSave save(*this);
    QStringList problems;
    try {
        if (save.Run(w->tf_name->text()))
            return true;
        problems = save.Problems();
    } catch (const std::exception &error) {
        problems = save.Problems();
        problems << QString::fromLocal8Bit(error.what());
    }

    mTypedName = w->tf_name->text();
    MessageDialog::Box box;
    box.icon = MessageDialog::Icon::Caution;
    const QString problemLines = problems.join(QLatin1Char('\n'));
    if (save.OutcomeUnknown()) {
        box.message = OutcomeUnknownMessage;
        box.explanation = problemLines + QStringLiteral("\n\n") + OutcomeUnknownAdvice;
    } else if (save.StoredAnything()) {
        box.message = PartlySavedMessage;
        box.explanation = problemLines + QStringLiteral("\n\n") + PartlySavedStored + QStringLiteral("\n- ")
                          + save.StoredParts().join(QStringLiteral("\n- ")) + QStringLiteral("\n\n")
                          + PartlySavedAdvice;
    } else {
        box.message = NotSavedMessage;
        box.explanation = problemLines + QStringLiteral("\n\n") + NotSavedAdvice;
    }
    box.parent = ecran;
    MessageDialog::Show(box);
    return false;
}
