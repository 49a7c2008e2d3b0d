#pragma once

#include "editors/FieldBindings.h"
#include "model/KVControl.h"
#include "windows/DesignerDialog.h"

#include <QPoint>
#include <QRect>
#include <QStringList>

#include <initializer_list>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class SegmentedButton;
class TabPanel;

// The frame every property dialog is built on: a movable modal window of
// fixed size without title-bar buttons, the edited record `element`, the
// name row, the tab panel with the "Position && size" and "Day time
// condition" pages, the "Visible" box, and Save (Return) and Cancel
// (Escape; a close by the window manager counts as Cancel).
//
// A dialog lays itself out with the Add* builders at its own places and
// lists its steps in `bindings`, in its Save order: the editor dispatch
// fills the widgets by walking the steps (FillFromRecord), Save writes them
// back by walking them again and closes. Cancel writes nothing.
//
// Handlers run guarded: an error is reported through the application's
// error handler and the dialog stays usable.
class ControlEditor : public DesignerDialog
{
    Q_OBJECT

public:
    // The edited record, the very one in the project's control list. Set by
    // the dispatch before the widgets are filled; dropped with the window.
    KVControlRef element;

    // The frame's widgets (tf_control_name stays null in a dialog without a
    // name row).
    QLineEdit *tf_control_name = nullptr;
    TabPanel *TabPanel1 = nullptr;
    QLabel *l_left = nullptr;
    QLineEdit *tf_left = nullptr;
    QLabel *l_top = nullptr;
    QLineEdit *tf_top = nullptr;
    QLabel *l_width = nullptr;
    QLineEdit *tf_width = nullptr;
    QLabel *l_height = nullptr;
    QLineEdit *tf_height = nullptr;
    QCheckBox *cb_control_datetime_visible = nullptr;
    SegmentedButton *sb_control_datetime_day = nullptr;
    QDateTimeEdit *dt_control_datetime_timestart = nullptr;
    QDateTimeEdit *dt_control_datetime_timestop = nullptr;
    QCheckBox *cb_control_visible = nullptr;
    QPushButton *pb_save = nullptr;
    QPushButton *pb_cancel = nullptr;

    // The dialog's steps between record and widgets, in Save order.
    const FieldBindings &Bindings() const { return bindings; }
    // The dispatch's fill: every step's fill from the record, in order.
    void FillFromRecord(const KVControl &record) { bindings.Fill(record); }

    // Save: every step's save into `element`, then close; nothing at all
    // when the dialog refuses its fields (AcceptsSave).
    void pb_save_Action();
    // Cancel: close; nothing is written.
    void pb_cancel_Action();
    // Enables the weekday segments and both time pickers while the box is
    // ticked, disables them while it is not.
    void cb_control_datetime_visible_Action();

    // --- Places of the frame's widgets in one dialog (window coordinates,
    // top-left corners; the sizes are the frame's) ----------------------------
    struct PositionPlaces
    {
        QPoint l_left, tf_left, l_top, tf_top, l_width, tf_width, l_height, tf_height;
    };
    struct ConditionPlaces
    {
        QPoint box;
        const char *dayLabel;
        QPoint dayCaption, days;
        const char *startLabel;
        QPoint startCaption;
        const char *stopLabel;
        QPoint stopCaption, start, stop;
    };

    // The frame's steps, for the dialogs' binding lists and the weather
    // dialogs' own frame.
    // Fill: tf_top, tf_left, tf_width, tf_height from the record. Save: top,
    // left, width, height, each only when its text is a whole number of 0 or
    // more within 64 bits; otherwise the field keeps its value.
    FieldBinding PositionStep();
    // Fill: the weekday segments, both pickers, then the box. Save: the box,
    // then the day mask and the minutes of both pickers (empty and 0 while
    // the box is not ticked).
    FieldBinding ConditionStep();
    // The delay menu and `delay`: fill selects the row tagged with the
    // delay's minutes (none when no row has that tag); Save takes the
    // selected row's tag and, with no row selected, keeps the record's delay.
    static FieldBinding DelayStep(QComboBox *menu);

protected:
    ControlEditor(const char *objectName, const QString &title, int height, QWidget *parent);

    // Asked by Save before it writes anything. A dialog whose fields could
    // not be stored as they stand says why and returns false: Save then
    // writes nothing and the dialog stays open.
    virtual bool AcceptsSave() { return true; }

    // "Name :" and tf_control_name on the window.
    // The caption is returned.
    QLabel *AddNameRow(const char *labelName, QPoint label, QPoint field, int fieldWidth = 352);
    // TabPanel1, 410 wide, with its tabs; the first is current.
    void AddTabPanel(const QStringList &titles, QPoint at, int height);
    void AddPositionPage(int page, const PositionPlaces &places);
    void AddConditionPage(int page, const ConditionPlaces &places);
    // cb_control_visible, pb_save (Return) and pb_cancel (Escape).
    void AddVisibleSaveCancel(QPoint visible, QPoint save, QPoint cancel);

    // Widgets on a page of TabPanel1, placed in window coordinates.
    QLabel *AddPageLabel(int page, const char *name, const QString &text, const QRect &geometry);
    QLineEdit *AddPageField(int page, const char *name, const QRect &geometry);
    QCheckBox *AddCheckBox(const char *name, const QString &caption, const QRect &geometry);

    // Runs the handler on the signal, guarded.
    template <typename Sender, typename Signal, typename Handler>
    void OnEvent(Sender *sender, Signal signal, Handler handler)
    {
        connect(sender, signal, this, [handler] { App::Guard(handler); });
    }

    // The keyboard focus order of the widgets given, in turn.
    static void FocusChain(std::initializer_list<QWidget *> widgets);

    FieldBindings bindings;
};
