/*
 * Builds the frame shared by the control property dialogs and the steps that move values between
 * their widgets and a KVControl. Subclasses place widgets with the Add* builders, either directly
 * on the window through FixedLayout or on a page of TabPanel1, so AddTabPanel must run before any
 * page builder. PositionStep, ConditionStep and DelayStep each return a list of field names with a
 * fill lambda and a save lambda. Those lambdas read the widget members only when called, so the
 * widgets must exist before the bindings are filled or saved. Save checks AcceptsSave, runs the
 * bindings into element and accepts; Cancel rejects.
 */
#include "editors/ControlEditor.h"

#include "core/SorvanApi.h"
#include "editors/SegmentedButton.h"
#include "editors/TabPanel.h"
#include "editors/WholeNumber.h"
#include "model/KVApi.h"
#include "windows/FixedLayout.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

namespace {

constexpr int TabPanelWidth = 410;
const QSize PositionLabel(83, 20);
const QSize PositionField(277, 22);
const QSize ConditionBox(194, 20);
const QSize DayCaption(181, 17);
const QSize Days(350, 24);
const QSize TimeCaption(115, 17);
const QSize TimePicker(100, 22);
constexpr int DaySegmentWidth = 50;

// The system's short time format without seconds.
QString TimeFormat()
{
    QString format = QLocale().timeFormat(QLocale::ShortFormat);
    // Example: "HH:mm:ss" becomes "HH:mm". A format that writes seconds some other way keeps them.
    format.remove(QStringLiteral(":ss"));
    format.remove(QStringLiteral(".ss"));
    return format;
}

// The field's whole number when it is 0 or more and fits 64 bits.
void TakePosition(KVApi &api, const QLineEdit *field, qint64 &value)
{
    const QString text = field->text();
    // Two checks apply: the text must pass IsNumericPositive, and WholeNumber::Of must fit it in
    // 64 bits. Failing either, such as "-5" or a twenty-digit number, leaves the old value.
    if (!api.IsNumericPositive(text))
        return;
    if (const std::optional<qint64> number = WholeNumber::Of(text))
        value = *number;
}

qint64 Minutes(const QDateTimeEdit *picker)
{
    const QTime time = picker->dateTime().time();
    // Minutes since midnight: 13:45 gives 825.
    return time.hour() * 60 + time.minute();
}

} // namespace

ControlEditor::ControlEditor(const char *objectName, const QString &title, int height, QWidget *parent)
    : DesignerDialog(title, 450, height, parent)
{
    setObjectName(QString::fromLatin1(objectName));
}

QLabel *ControlEditor::AddNameRow(const char *labelName, QPoint label, QPoint field, int fieldWidth)
{
    QLabel *caption = AddLabel(labelName, QStringLiteral("Name :"), label.x(), label.y(), 54, 20);
    tf_control_name = AddField("tf_control_name", field.x(), field.y(), fieldWidth, 22);
    return caption;
}

void ControlEditor::AddTabPanel(const QStringList &titles, QPoint at, int height)
{
    // Every dialog's tab panel is 410 wide; only its place and height vary.
    TabPanel1 = FixedLayout::Place(new TabPanel(titles, this), "TabPanel1", QRect(at, QSize(TabPanelWidth, height)));
}

QLabel *ControlEditor::AddPageLabel(int page, const char *name, const QString &text, const QRect &geometry)
{
    // The label is created without a parent; TabPanel1->Place then puts it on the page with the
    // same window-coordinate rectangle.
    QLabel *label = FixedLayout::Label(nullptr, name, text, geometry);
    return TabPanel1->Place(label, page, geometry);
}

QLineEdit *ControlEditor::AddPageField(int page, const char *name, const QRect &geometry)
{
    QLineEdit *field = FixedLayout::Place(FixedLayout::TextField(), name, geometry);
    return TabPanel1->Place(field, page, geometry);
}

QCheckBox *ControlEditor::AddCheckBox(const char *name, const QString &caption, const QRect &geometry)
{
    return FixedLayout::Place(new QCheckBox(caption, this), name, geometry);
}

void ControlEditor::AddPositionPage(int page, const PositionPlaces &at)
{
    l_left = AddPageLabel(page, "l_left", QStringLiteral("Left :"), QRect(at.l_left, PositionLabel));
    tf_left = AddPageField(page, "tf_left", QRect(at.tf_left, PositionField));
    l_top = AddPageLabel(page, "l_top", QStringLiteral("Top :"), QRect(at.l_top, PositionLabel));
    tf_top = AddPageField(page, "tf_top", QRect(at.tf_top, PositionField));
    l_width = AddPageLabel(page, "l_width", QStringLiteral("Width :"), QRect(at.l_width, PositionLabel));
    tf_width = AddPageField(page, "tf_width", QRect(at.tf_width, PositionField));
    l_height = AddPageLabel(page, "l_height", QStringLiteral("Height :"), QRect(at.l_height, PositionLabel));
    tf_height = AddPageField(page, "tf_height", QRect(at.tf_height, PositionField));
    // The tab order runs left, top, width, height, whatever order the fields were created in.
    FocusChain({tf_left, tf_top, tf_width, tf_height});
}

void ControlEditor::AddConditionPage(int page, const ConditionPlaces &at)
{
    // The box is created by FixedLayout and then moved onto the page with the same rectangle.
    cb_control_datetime_visible = TabPanel1->Place(
        FixedLayout::Place(new QCheckBox(QStringLiteral("Visible only on Date/Time")), "cb_control_datetime_visible",
                           QRect(at.box, ConditionBox)),
        page, QRect(at.box, ConditionBox));
    AddPageLabel(page, at.dayLabel, QStringLiteral("Day :"), QRect(at.dayCaption, DayCaption));

    // Multiple selection lets any set of weekdays be ticked; the day mask later follows these
    // segments in order.
    sb_control_datetime_day = new SegmentedButton(SegmentedButton::Selection::Multiple);
    sb_control_datetime_day->setObjectName(QStringLiteral("sb_control_datetime_day"));
    sb_control_datetime_day->resize(Days);
    for (const char *title : {"S", "M", "T", "W", "T", "F", "S"})
        sb_control_datetime_day->AddSegment(QString::fromLatin1(title), DaySegmentWidth);
    sb_control_datetime_day->SizeToFit();
    TabPanel1->Place(sb_control_datetime_day, page, QRect(at.days, Days));

    AddPageLabel(page, at.startLabel, QStringLiteral("Time start :"), QRect(at.startCaption, TimeCaption));
    AddPageLabel(page, at.stopLabel, QStringLiteral("Time stop :"), QRect(at.stopCaption, TimeCaption));
    // Captures page by reference, so each picker lands on the page being built.
    const auto picker = [&](const char *name, QPoint place) {
        auto *edit = new QDateTimeEdit;
        edit->setObjectName(QString::fromLatin1(name));
        // The pickers show and edit hours and minutes only, matching the minutes the record
        // stores.
        edit->setDisplayFormat(TimeFormat());
        edit->setCalendarPopup(false);
        edit->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
        return TabPanel1->Place(edit, page, QRect(place, TimePicker));
    };
    dt_control_datetime_timestart = picker("dt_control_datetime_timestart", at.start);
    dt_control_datetime_timestop = picker("dt_control_datetime_timestop", at.stop);
    FocusChain({cb_control_datetime_visible, dt_control_datetime_timestart, dt_control_datetime_timestop});

    // Keeps the day and time widgets enabled only while the box is ticked.
    OnEvent(cb_control_datetime_visible, &QCheckBox::toggled, [this] { cb_control_datetime_visible_Action(); });
}

void ControlEditor::AddVisibleSaveCancel(QPoint visible, QPoint save, QPoint cancel)
{
    cb_control_visible = AddCheckBox("cb_control_visible", QStringLiteral("Visible"), QRect(visible, QSize(211, 20)));
    pb_save = AddButton("pb_save", QStringLiteral("Save"), save.x(), save.y(), 410, 22);
    pb_cancel = AddButton("pb_cancel", QStringLiteral("Cancel"), cancel.x(), cancel.y(), 410, 22);
    SetDefaultButton(pb_save);
    SetCancelButton(pb_cancel);
    OnPress(pb_save, this, &ControlEditor::pb_save_Action);
    OnPress(pb_cancel, this, &ControlEditor::pb_cancel_Action);
}

void ControlEditor::FocusChain(std::initializer_list<QWidget *> widgets)
{
    // Null entries are skipped without breaking the chain: {a, nullptr, b} sets a before b.
    QWidget *previous = nullptr;
    for (QWidget *widget : widgets) {
        if (previous && widget)
            setTabOrder(previous, widget);
        if (widget)
            previous = widget;
    }
}

FieldBinding ControlEditor::PositionStep()
{
    return {QStringLiteral("top, left, width, height"),
            [this](const KVControl &c) {
                tf_top->setText(WholeNumber::Text(c.top));
                tf_left->setText(WholeNumber::Text(c.left));
                tf_width->setText(WholeNumber::Text(c.width));
                tf_height->setText(WholeNumber::Text(c.height));
            },
            [this](KVControl &c) {
                // Used only for its IsNumericPositive check in TakePosition.
                KVApi api;
                TakePosition(api, tf_top, c.top);
                TakePosition(api, tf_left, c.left);
                TakePosition(api, tf_width, c.width);
                TakePosition(api, tf_height, c.height);
            }};
}

FieldBinding ControlEditor::ConditionStep()
{
    return {QStringLiteral("datetime_visible, datetime_day, datetime_timestart, datetime_timestop"),
            [this](const KVControl &c) {
                KVApi api;
                api.SetConditionDay(sb_control_datetime_day->group(), c.datetime_day);
                api.SetConditionTime(*dt_control_datetime_timestart, c.datetime_timestart);
                api.SetConditionTime(*dt_control_datetime_timestop, c.datetime_timestop);
                // Set last: if the state changes, toggled fires and enables or disables the day
                // and time widgets to match. If it stays the same, no signal fires and their
                // enabled state is left as it was.
                cb_control_datetime_visible->setChecked(c.datetime_visible);
            },
            [this](KVControl &c) {
                c.datetime_visible = cb_control_datetime_visible->isChecked();
                // Cleared first so an unticked box saves an empty mask with both times 0.
                c.datetime_day.clear();
                if (!c.datetime_visible) {
                    c.datetime_timestart = 0;
                    c.datetime_timestop = 0;
                    return;
                }
                for (int i = 0; i < sb_control_datetime_day->SegmentCount(); ++i)
                    c.datetime_day += sb_control_datetime_day->IsSelected(i) ? QLatin1Char('1') : QLatin1Char('0');
                c.datetime_timestart = Minutes(dt_control_datetime_timestart);
                c.datetime_timestop = Minutes(dt_control_datetime_timestop);
            }};
}

FieldBinding ControlEditor::DelayStep(QComboBox *menu)
{
    return {QStringLiteral("delay"),
            [menu](const KVControl &c) {
                const QString tag = WholeNumber::Text(c.delay);
                int found = -1;
                // The first row whose tag matches is chosen. If none matches, found stays -1 and
                // the menu is left with no selection.
                for (int row = 0; row < menu->count() && found < 0; ++row)
                    if (SorvanApi::RowTag(menu, row) == tag)
                        found = row;
                menu->setCurrentIndex(found);
            },
            [menu](KVControl &c) {
                if (menu->currentIndex() < 0)
                    return;
                // A selected row whose tag is not a whole number also keeps the record's delay.
                if (const std::optional<qint64> minutes = WholeNumber::Of(SorvanApi::RowTag(menu, menu->currentIndex())))
                    c.delay = *minutes;
            }};
}

void ControlEditor::pb_save_Action()
{
    // A refused save writes nothing and leaves the dialog open.
    if (!AcceptsSave())
        return;
    // With no element the bindings are not run, but the dialog still closes as accepted.
    if (element)
        bindings.Save(*element);
    accept();
}

void ControlEditor::pb_cancel_Action()
{
    reject();
}

void ControlEditor::cb_control_datetime_visible_Action()
{
    const bool on = cb_control_datetime_visible->isChecked();
    sb_control_datetime_day->setEnabled(on);
    dt_control_datetime_timestart->setEnabled(on);
    dt_control_datetime_timestop->setEnabled(on);
}
