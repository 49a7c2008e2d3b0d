/*
 * Builds the project designer window, which has a three-page tab panel on the left and a canvas,
 * c_visu, to its right, and routes input on both to the Kelvora model kv. Place records each panel
 * widget with its laid-out window rectangle and its anchors, so LayoutPanel can set every geometry
 * again whenever SetWindowSize changes the window size. The first show sizes the window to the
 * screen and opens a W_Load; Init runs at most once, builds the model, asks the service for the
 * project and sets the zoom, which leads to Update and a repaint. Canvas events reach the model
 * through the event filter and panel buttons through RunThenUpdate or their own handlers; closing
 * asks the model to close and then reloads an open project list.
 */
#include "windows/W_IDE.h"

#include "core/MainMenuBar.h"

#include "windows/FixedLayout.h"

#include "core/App.h"
#include "core/JSONApi.h"
#include "core/MessageDialog.h"
#include "core/RemoteApi.h"
#include "core/Saturating.h"
#include "designer/Kelvora.h"
#include "windows/DeleteConfirmation.h"
#include "windows/SorvanListBox.h"
#include "windows/W_Load.h"
#include "windows/W_Project.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>

namespace {

// Where a page's top-left corner lies in the window as laid out: the widgets
// of the three pages are placed from their window positions.
const QPoint PageOrigin(16, 30);
// The tab panel keeps this distance to the window's bottom edge.
constexpr int PanelBottomMargin = 10;
constexpr int PanelLeft = 12;
constexpr int PanelWidth = 236;
// Both window sides are kept within these bounds, except that the height's lower bound is
// PanelHeight instead.
constexpr int MinimumWindowSide = 64;
constexpr int MaximumWindowSide = 32000;
// The same range as the slider; FitZoom returns only values from 1 to ZoomMaximum.
constexpr int ZoomMinimum = 0;
constexpr int ZoomMaximum = 150;

// The tab indexes, matching the order in which BuildWidgets adds the three pages.
enum Page { PageWindow = 0, PageControl = 1, PageInspector = 2 };

} // namespace

// BuildWidgets must come before ConnectHandlers, which uses the created members. SetOpeningSize
// comes last because it uses mMenuStrip, which is known only once AttachTo has run.
W_IDE::W_IDE(const QString &projectId, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    // The project id as a number; Init treats id 0 as a new project when the service has none.
    id = Kelvora::IntegerOf(projectId);
    setObjectName(QStringLiteral("W_IDE"));
    // The window deletes itself when it closes, so the pointer that Open returns must not be used
    // after a close.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Project"));
    BuildWidgets();
    ConnectHandlers();
    mMenuStrip = MainMenuBar::AttachTo(this);
    SetOpeningSize(880, PanelHeight);
}

W_IDE::~W_IDE() = default;

W_IDE *W_IDE::Open(const QString &projectId)
{
    // Each call creates and shows a new top-level window with no parent.
    auto *window = new W_IDE(projectId);
    window->show();
    return window;
}

void W_IDE::Place(QWidget *widget, int page, const QRect &laidOut, bool top, bool bottom)
{
    // The widget gets its page as parent here but no geometry; LayoutPanel places it from laidOut.
    widget->setParent(tb_menu->widget(page));
    // Anchors work as follows: top only keeps the widget in place, bottom only moves it with the
    // window's height, and both stretch its height.
    mPlacements.push_back({widget, laidOut, bottom, top});
}

void W_IDE::BuildWidgets()
{
    tb_menu = new QTabWidget(this);
    tb_menu->setObjectName(QStringLiteral("tb_menu"));
    // The pages are added in the order of the Page enum, so PageWindow, PageControl and
    // PageInspector index the right tab.
    for (const char *title : {"Window", "Control", "Inspector"}) {
        auto *page = new QWidget;
        tb_menu->addTab(page, QString::fromLatin1(title));
    }
    tb_menu->setCurrentIndex(PageWindow);

    c_visu = new QWidget(this);
    c_visu->setObjectName(QStringLiteral("c_visu"));
    c_visu->setFocusPolicy(Qt::NoFocus);
    // Mouse tracking lets moves with no button held reach the event filter, which uses them for
    // hover selection.
    c_visu->setMouseTracking(true);

    const auto label = [this](QLabel *&member, const char *name, const QString &text, int page, QRect at) {
        member = new QLabel(text);
        member->setObjectName(QString::fromLatin1(name));
        Place(member, page, at, true, false);
    };
    const auto field = [this](QLineEdit *&member, const char *name, int page, QRect at, bool enabled) {
        // No length limit: a long name from the service must survive a
        // round trip through the field unshortened.
        member = FixedLayout::TextField();
        member->setObjectName(QString::fromLatin1(name));
        member->setEnabled(enabled);
        Place(member, page, at, true, false);
    };
    const auto button = [this](QPushButton *&member, const char *name, const QString &caption, int page, QRect at,
                               bool enabled, bool top, bool bottom) {
        member = new QPushButton(caption);
        member->setObjectName(QString::fromLatin1(name));
        member->setEnabled(enabled);
        member->setAutoDefault(false);
        member->setDefault(false);
        Place(member, page, at, top, bottom);
    };
    const auto list = [this](SorvanListBox *&member, const char *name, const QStringList &headings, int page,
                             QRect at) {
        member = new SorvanListBox;
        member->setObjectName(QString::fromLatin1(name));
        member->setColumnCount(2);
        member->setHeaderLabels(headings);
        member->setHeaderHidden(false);
        member->header()->setSectionResizeMode(QHeaderView::Stretch);
        member->header()->setSectionsMovable(false);
        member->header()->setSectionsClickable(false);
        member->setSortingEnabled(false);
        member->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        member->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        member->setAttribute(Qt::WA_MacShowFocusRect, false);
        // The designer's lists start with the first row recorded.
        member->SetRowClick(0);
        // Lists are anchored top and bottom, so their height follows the window.
        Place(member, page, at, true, true);
    };

    // Page "Window"
    label(l_name1, "l_name1", QStringLiteral("Zoom preview :"), PageWindow, {32, 38, 196, 20});
    s_zoom = new QSlider(Qt::Horizontal);
    s_zoom->setObjectName(QStringLiteral("s_zoom"));
    // The zoom starts at 0 and is set by Init once the project is loaded.
    s_zoom->setRange(ZoomMinimum, ZoomMaximum);
    s_zoom->setValue(0);
    s_zoom->setSingleStep(1);
    s_zoom->setPageStep(10);
    s_zoom->setTickPosition(QSlider::TicksBelow);
    s_zoom->setTickInterval(10);
    // A user's change is reported when the thumb is released.
    s_zoom->setTracking(false);
    Place(s_zoom, PageWindow, {32, 67, 196, 23}, true, false);
    cb_gridview = new QCheckBox(QStringLiteral("Grid view"));
    cb_gridview->setObjectName(QStringLiteral("cb_gridview"));
    Place(cb_gridview, PageWindow, {32, 92, 220, 20}, true, false);
    label(l_name, "l_name", QStringLiteral("Name :"), PageWindow, {32, 124, 196, 20});
    field(tf_name, "tf_name", PageWindow, {32, 156, 196, 22}, true);
    label(l_left, "l_left", QStringLiteral("Left :"), PageWindow, {29, 191, 83, 20});
    field(tf_left, "tf_left", PageWindow, {127, 190, 101, 22}, true);
    label(l_top, "l_top", QStringLiteral("Top :"), PageWindow, {32, 217, 83, 20});
    field(tf_top, "tf_top", PageWindow, {127, 216, 101, 22}, true);
    label(l_width, "l_width", QStringLiteral("Width :"), PageWindow, {32, 244, 83, 20});
    field(tf_width, "tf_width", PageWindow, {127, 243, 101, 22}, true);
    label(l_height, "l_height", QStringLiteral("Height :"), PageWindow, {32, 271, 83, 20});
    field(tf_height, "tf_height", PageWindow, {127, 270, 101, 22}, true);
    button(pb_control_more1, "pb_control_more1", QStringLiteral("More"), PageWindow, {32, 303, 80, 20}, true, true,
           false);
    button(pb_update, "pb_update", QStringLiteral("Update"), PageWindow, {148, 303, 80, 20}, true, true, false);
    Separator1 = new QFrame;
    Separator1->setObjectName(QStringLiteral("Separator1"));
    Separator1->setFrameShape(QFrame::HLine);
    Separator1->setFrameShadow(QFrame::Sunken);
    Place(Separator1, PageWindow, {32, 335, 200, 4}, true, false);
    button(pb_update2, "pb_update2", QStringLiteral("Add screen"), PageWindow, {32, 350, 196, 20}, true, true, false);
    label(l_name3, "l_name3", QStringLiteral("Screen :"), PageWindow, {32, 379, 220, 20});
    // Column 0 holds the unique key; pb_screen_delete_Action reads that column to name the screen
    // it deletes.
    list(lb_screen, "lb_screen", {QStringLiteral("UniqueKey"), QStringLiteral("Name")}, PageWindow,
         {32, 404, 196, 90});
    // Anchored to the bottom only, so it moves down with the list's lower edge as the window
    // grows.
    button(pb_screen_delete, "pb_screen_delete", QStringLiteral("Delete"), PageWindow, {148, 498, 80, 20}, true,
           false, true);

    // Page "Control"
    button(PushButton1, "PushButton1", QStringLiteral("Add Control"), PageControl, {32, 38, 196, 20}, true, true,
           false);
    list(lb_control, "lb_control", {QStringLiteral("Name"), QStringLiteral("Type")}, PageControl,
         {32, 70, 196, 424});
    button(pb_list_control_delete, "pb_list_control_delete", QStringLiteral("Delete"), PageControl,
           {148, 499, 80, 20}, true, false, true);

    // Page "Inspector"
    label(l_name2, "l_name2", QStringLiteral("Name :"), PageInspector, {32, 38, 111, 20});
    // The Inspector page's button and fields are created disabled.
    button(pb_control_delete, "pb_control_delete", QStringLiteral("Delete"), PageInspector, {148, 38, 80, 20}, false,
           true, false);
    field(tf_control_name, "tf_control_name", PageInspector, {32, 70, 196, 22}, false);
    label(l_left1, "l_left1", QStringLiteral("Left :"), PageInspector, {32, 103, 83, 20});
    field(tf_control_left, "tf_control_left", PageInspector, {127, 102, 101, 22}, false);
    label(l_top1, "l_top1", QStringLiteral("Top :"), PageInspector, {32, 130, 83, 20});
    field(tf_control_top, "tf_control_top", PageInspector, {127, 130, 101, 22}, false);
    label(l_width1, "l_width1", QStringLiteral("Width :"), PageInspector, {32, 158, 83, 20});
    field(tf_control_width, "tf_control_width", PageInspector, {127, 157, 101, 22}, false);
    label(l_height1, "l_height1", QStringLiteral("Height :"), PageInspector, {32, 185, 83, 20});
    field(tf_control_height, "tf_control_height", PageInspector, {127, 184, 101, 22}, false);
    button(pb_control_more, "pb_control_more", QStringLiteral("More"), PageInspector, {32, 218, 80, 20}, false, true,
           false);
    button(pb_control_update, "pb_control_update", QStringLiteral("Update"), PageInspector, {148, 218, 80, 20}, false,
           true, false);
}

void W_IDE::ConnectHandlers()
{
    c_visu->installEventFilter(this);
    // The list is told whether the click was handled; it stays false when Guard stops the handler.
    lb_control->SetCellClickHandler([this](qint64 row, qint64 column, qint64 x, qint64 y) {
        bool handled = false;
        App::Guard([&] { handled = lb_control_CellClick(row, column, x, y); });
        return handled;
    });

    // Binds any signal of any sender so the handler runs inside App::Guard; the signal's arguments
    // are dropped.
    const auto bind = [this](auto *sender, auto signal, void (W_IDE::*handler)()) {
        connect(sender, signal, this, [this, handler] { App::Guard([&] { (this->*handler)(); }); });
    };
    bind(s_zoom, &QSlider::valueChanged, &W_IDE::s_zoom_ValueChanged);
    bind(cb_gridview, &QCheckBox::toggled, &W_IDE::cb_gridview_Action);
    // A double-click anywhere in the control list opens the active control's
    // editor; in the screen list only a row opens, and always the screen of
    // that row, never one named by a tag recorded earlier.
    bind(lb_control, &SorvanListBox::DoubleClick, &W_IDE::lb_control_DoubleClick);
    connect(lb_screen, &SorvanListBox::DoubleClick, this, [this](int row) {
        // A negative row means the double-click hit no row, so nothing opens.
        if (row < 0)
            return;
        lb_screen->SetRowClick(row);
        // The row and its tag are recorded first because lb_screen_DoubleClick reads the current
        // RowTag.
        lb_screen->SetRowTag(lb_screen->RowTagAt(row));
        App::Guard([this] { lb_screen_DoubleClick(); });
    });
    const std::pair<QPushButton *, void (W_IDE::*)()> buttons[] = {
        {pb_update, &W_IDE::pb_update_Action},
        {pb_control_more, &W_IDE::pb_control_more_Action},
        {pb_control_update, &W_IDE::pb_control_update_Action},
        {PushButton1, &W_IDE::PushButton1_Action},
        {pb_control_delete, &W_IDE::pb_control_delete_Action},
        {pb_update2, &W_IDE::pb_update2_Action},
        {pb_control_more1, &W_IDE::pb_control_more1_Action},
        {pb_list_control_delete, &W_IDE::pb_list_control_delete_Action},
        {pb_screen_delete, &W_IDE::pb_screen_delete_Action},
    };
    for (const auto &[widget, handler] : buttons)
        bind(widget, &QPushButton::clicked, handler);
}

// ---------------------------------------------------------------------------
// Size and layout

void W_IDE::LayoutPanel(int windowHeight)
{
    // For example, with the window height at PanelHeight plus 100, the delta is 100. lb_control,
    // laid out at y 70 with height 424, grows to height 524, and pb_list_control_delete moves from
    // y 499 to 599.
    const int panelHeight = windowHeight - PanelBottomMargin;
    tb_menu->setGeometry(PanelLeft, mMenuStrip, PanelWidth, panelHeight);
    // Widgets anchored to the bottom follow the window's height: lists grow,
    // buttons below them move.
    const int delta = windowHeight - PanelHeight;
    for (const Placement &p : mPlacements) {
        QRect at = p.laidOut;
        if (p.anchorBottom && p.anchorTop)
            at.setHeight(qMax(0, at.height() + delta));
        else if (p.anchorBottom)
            at.translate(0, delta);
        // Laid-out rectangles use window coordinates; shifting by PageOrigin turns l_name1's
        // corner (32, 38) into (16, 8) within its page.
        p.widget->setGeometry(at.translated(-PageOrigin));
    }
}

void W_IDE::SetWindowSize(int width, int height)
{
    width = qBound(MinimumWindowSide, width, MaximumWindowSide);
    // The height is never below PanelHeight, so the panel's delta in LayoutPanel is zero or more
    // on this path.
    height = qBound(PanelHeight, height, MaximumWindowSide);
    // The menu strip, where the window shows one, lies above the design.
    setFixedSize(width, height + mMenuStrip);
    LayoutPanel(height);
}

void W_IDE::SetOpeningSize(int width, int height)
{
    // Until a design is shown the canvas fills the window beside the panel.
    SetWindowSize(width, height);
    // The canvas runs from CanvasLeft to the right edge, and down the full height under the menu
    // strip.
    c_visu->setGeometry(CanvasLeft, mMenuStrip, qMax(0, this->width() - CanvasLeft), this->height() - mMenuStrip);
}

void W_IDE::ResizeToDesign(qint64 windowWidth, qint64 designHeight)
{
    // The sizes are clamped as qint64 before narrowing to int, so a huge design size cannot wrap
    // around.
    const int width = static_cast<int>(std::clamp<qint64>(windowWidth, MinimumWindowSide, MaximumWindowSide));
    const int canvasHeight = static_cast<int>(std::clamp<qint64>(designHeight, 0, MaximumWindowSide));
    SetWindowSize(width, canvasHeight);
    // The window height is raised to at least PanelHeight, but the canvas keeps the design height,
    // which may be shorter.
    c_visu->setGeometry(CanvasLeft, mMenuStrip, qMax(0, width - CanvasLeft), canvasHeight);
}

qint64 W_IDE::FitZoom(const FitInput &in)
{
    // rw and rh are the usable width and height, with 200 pixels held back from the height.
    const qint64 rw = in.availableWidth - 2 * in.left - in.canvasLeft;
    const qint64 rh = in.availableHeight - 2 * in.top - 200;
    // The design is scaled only when it does not fit; if either field side is 0, the zoom stays
    // 100.
    const bool scale = rh < in.replyHeight || rw < in.replyWidth + in.canvasLeft;
    qint64 zoom = 100;
    if (scale && in.fieldHeight != 0 && in.fieldWidth != 0) {
        // Example: the screen is 1920 by 1080, left and top are 0 and canvasLeft is 170, so rw is
        // 1750 and rh is 880. A reply height of 1100 forces scaling, and a field height of 1100
        // gives zoom 80. With a field width of 2500, 80 × 2500 / 100 = 2000 exceeds 1750, so the
        // zoom becomes 175000 / 2500 = 70.
        zoom = Saturating::ToInteger(static_cast<double>(rh * 100) / static_cast<double>(in.fieldHeight));
        if (static_cast<double>(Saturating::Multiply(zoom, in.fieldWidth)) / 100.0 > static_cast<double>(rw))
            zoom = Saturating::ToInteger(static_cast<double>(rw * 100) / static_cast<double>(in.fieldWidth));
    }
    // The slider shows the zoom: keep both within its range, above 0.
    return std::clamp<qint64>(zoom, 1, ZoomMaximum);
}

// ---------------------------------------------------------------------------
// Opening and loading

void W_IDE::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // mOpened makes Event_Open run on the first show only, not on later shows of the same window.
    if (!mOpened) {
        mOpened = true;
        App::Guard([this] { Event_Open(); });
    }
}

void W_IDE::Event_Open()
{
    move(100, 100);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // The window sits 100 pixels from the corner with the same margin on the far side: an
    // available area of 1920 by 1040 gives 1720 by 840.
    const int width = available.width() - 2 * x();
    const int height = available.height() - 2 * y();
    SetOpeningSize(width, height);

    ww_load = new W_Load(this);
    ww_load->open();
}

void W_IDE::Init()
{
    // Set before anything can fail, so a second call does nothing even after a failed load.
    if (mInitDone)
        return;
    mInitDone = true;
    try {
        RemoteApi api;
        RemoteApi::Fields fields;
        // The model is built in a local variable, so kv stays empty unless the load succeeds.
        auto model = std::make_unique<Kelvora>(id, this);
        if (model->LoadFailed()) {
            LoadFailed();
            return;
        }
        kv = std::move(model);

        fields.insert(QStringLiteral("id"), id);
        const JSONApi reply = api.Get(QStringLiteral("GetProject"), fields);
        qint64 zoom = 100;
        // A failure with id 0 is taken as a new project: default field texts and zoom 100.
        if (reply.IsFailure()) {
            if (id != 0) {
                // A stored project the service does not hand out: showing it
                // as a new project would let a save overwrite it.
                kv.reset();
                LoadFailed();
                return;
            }
            tf_top->setText(QStringLiteral("0"));
            tf_left->setText(QStringLiteral("0"));
            tf_name->setText(QStringLiteral("New project"));
        } else {
            setWindowTitle(reply.ValString(QStringLiteral("name")));
            const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
            FitInput in;
            in.availableWidth = available.width();
            in.availableHeight = available.height();
            // FitZoom reads the panel's fields as they stand at this point.
            in.left = Kelvora::IntegerOf(tf_left->text());
            in.top = Kelvora::IntegerOf(tf_top->text());
            in.canvasLeft = c_visu->x();
            in.replyHeight = reply.ValInt(QStringLiteral("height"));
            in.replyWidth = reply.ValInt(QStringLiteral("width"));
            in.fieldHeight = Kelvora::IntegerOf(tf_height->text());
            in.fieldWidth = Kelvora::IntegerOf(tf_width->text());
            zoom = FitZoom(in);
        }

        kv->zoom = zoom;
        // setValue signals only when the value changes, so an equal zoom must call Update directly
        // or nothing would repaint.
        if (s_zoom->value() == zoom)
            Update();
        else
            s_zoom->setValue(static_cast<int>(zoom)); // runs Update
    } catch (...) {
        // Whatever stopped the load, the window must not show a project it
        // does not hold.
        kv.reset();
        LoadFailed();
    }
}

void W_IDE::LoadFailed()
{
    MessageDialog::Box box;
    box.icon = MessageDialog::Icon::Caution;
    box.message = QStringLiteral("The project could not be loaded.");
    box.explanation = QStringLiteral("Check the connection to the server and open the project again.");
    box.parent = this;
    // The message is shown before the close is queued.
    MessageDialog::Show(box);
    // Close once the loading sheet is gone; with no model there is nothing
    // to save.
    QTimer::singleShot(0, this, &QWidget::close);
}

void W_IDE::Update()
{
    // Every Update resets kv_selection to -1.
    kv_selection = -1;
    if (kv) {
        // The slider is the source of the zoom: the value Init stored in kv->zoom is written again
        // here from the slider.
        kv->zoom = s_zoom->value();
        kv->UpdateResolution();
    }
    // repaint paints at once instead of queuing a paint.
    c_visu->repaint();
}

// ---------------------------------------------------------------------------
// Canvas, zoom, grid and control list

bool W_IDE::eventFilter(QObject *watched, QEvent *event)
{
    // Only canvas events are handled here; for the listed types, returning true keeps the canvas
    // from handling them itself.
    if (watched != c_visu)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Paint:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
        App::Guard([&] { CanvasEvent(event); });
        return true;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void W_IDE::CanvasEvent(QEvent *event)
{
    if (event->type() == QEvent::Paint) {
        // Painting on c_visu is allowed here because this runs inside c_visu's own paint event.
        QPainter g(c_visu);
        c_visu_Paint(g);
        return;
    }
    // Every type that reaches this point is one of the mouse types the filter passes, so the cast
    // holds.
    auto *mouse = static_cast<QMouseEvent *>(event);
    const QPoint at = mouse->position().toPoint();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (mouse->button() == Qt::LeftButton)
            c_visu_MouseDown(at.x(), at.y());
        break;
    case QEvent::MouseButtonDblClick:
        // Qt sends press, release, double-click, release: the double-click
        // is the second press, and the editor opens after its release.
        if (mouse->button() == Qt::LeftButton) {
            c_visu_MouseDown(at.x(), at.y());
            mDoubleClickPending = true;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (mouse->button() == Qt::LeftButton) {
            c_visu_MouseUp(at.x(), at.y());
            if (mDoubleClickPending) {
                mDoubleClickPending = false;
                c_visu_DoubleClick(at.x(), at.y());
            }
        }
        break;
    case QEvent::MouseMove:
        // Dragging needs the left button held; a move with only other buttons held does nothing.
        if (mouse->buttons() & Qt::LeftButton)
            c_visu_MouseDrag(at.x(), at.y());
        else if (mouse->buttons() == Qt::NoButton)
            c_visu_MouseMove(at.x(), at.y());
        break;
    default:
        break;
    }
}

void W_IDE::c_visu_Paint(QPainter &g)
{
    if (kv)
        kv->Paint(g);
}

void W_IDE::c_visu_MouseMove(qint64 x, qint64 y)
{
    if (!kv)
        return;
    // Hover selection is skipped while a drag is in progress, so the dragged control stays
    // selected.
    if (!kv->drag)
        kv->Selection(x, y);
    c_visu->repaint();
}

bool W_IDE::c_visu_MouseDown(qint64 x, qint64 y)
{
    if (!kv)
        return true;
    kv->Click(x, y);
    c_visu->repaint();
    return true;
}

void W_IDE::c_visu_MouseDrag(qint64 x, qint64 y)
{
    if (!kv || !kv->drag)
        return;
    kv->Move(x, y);
    c_visu->repaint();
}

void W_IDE::c_visu_MouseUp(qint64, qint64)
{
    if (kv)
        kv->Drop();
}

void W_IDE::c_visu_DoubleClick(qint64, qint64)
{
    RunThenUpdate(&Kelvora::ControlMore);
}

void W_IDE::s_zoom_ValueChanged()
{
    Update();
}

void W_IDE::cb_gridview_Action()
{
    Update();
}

bool W_IDE::lb_control_CellClick(qint64 row, qint64, qint64, qint64)
{
    if (!kv)
        return false;
    // The row's tag, not the row number, names the control to select in the model.
    kv->Click(Kelvora::IntegerOf(lb_control->RowTagAt(static_cast<int>(row))));
    c_visu->repaint();
    // Always reported as not handled, whether or not a model is loaded.
    return false;
}

void W_IDE::mousePressEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    // Starts true, so a press stays accepted when Guard stops Event_MouseDown.
    bool handled = true;
    App::Guard([&] { handled = Event_MouseDown(at.x(), at.y()); });
    event->setAccepted(handled);
}

bool W_IDE::Event_MouseDown(qint64, qint64)
{
    // Every press on the window itself is accepted.
    return true;
}

void W_IDE::closeEvent(QCloseEvent *event)
{
    // A save that failed keeps the window open with its edits; an error
    // that escaped lets it close rather than trap the user.
    bool closing = true;
    App::Guard([&] { closing = Event_Close(); });
    event->setAccepted(closing);
}

// ---------------------------------------------------------------------------
// Side-panel commands

void W_IDE::RunThenUpdate(void (Kelvora::*operation)())
{
    // With no model, no operation runs and no Update follows.
    if (!kv)
        return;
    ((*kv).*operation)();
    Update();
}

void W_IDE::pb_update_Action()
{
    RunThenUpdate(&Kelvora::UpdateScreen);
}

void W_IDE::pb_control_update_Action()
{
    RunThenUpdate(&Kelvora::UpdateActiveControl);
}

void W_IDE::pb_control_more_Action()
{
    RunThenUpdate(&Kelvora::ControlMore);
}

void W_IDE::lb_control_DoubleClick()
{
    RunThenUpdate(&Kelvora::ControlMore);
}

void W_IDE::PushButton1_Action()
{
    RunThenUpdate(&Kelvora::AddControl);
}

void W_IDE::pb_control_delete_Action()
{
    if (!kv)
        return;
    if (!DeleteConfirmation::Ask(DeleteConfirmation::ControlQuestion))
        return;
    // Passes -1, while the list's delete passes a row's index.
    kv->DeleteControl(-1);
    kv->UpdateListControl();
    // This repaints the window without calling Update, so the zoom and the model's resolution are
    // not refreshed.
    repaint();
}

void W_IDE::lb_screen_DoubleClick()
{
    if (!kv)
        return;
    // Reads the tag that the double-click handler recorded just before.
    kv->ScreenMore(lb_screen->RowTag());
    kv->UpdateListScreen();
    Update();
}

void W_IDE::pb_update2_Action()
{
    if (!kv)
        return;
    kv->AddScreen();
    kv->UpdateListScreen();
    Update();
}

void W_IDE::pb_control_more1_Action()
{
    RunThenUpdate(&Kelvora::More);
}

void W_IDE::pb_list_control_delete_Action()
{
    if (!kv)
        return;
    const int row = lb_control->SelectedRow();
    if (row < 0)
        return;
    if (!DeleteConfirmation::Ask(DeleteConfirmation::ControlQuestion))
        return;
    // The selected row names the control: the tag recorded at the last click
    // may belong to another row, and a row without a tag names none.
    bool isIndex = false;
    const qint64 index = lb_control->RowTagAt(row).toLongLong(&isIndex);
    // A tag that is not a number, or is negative, deletes nothing.
    if (isIndex && index >= 0)
        kv->DeleteControl(index);
    kv->UpdateListControl();
    repaint();
}

void W_IDE::pb_screen_delete_Action()
{
    if (!kv)
        return;
    const int row = lb_screen->SelectedRow();
    if (row < 0)
        return;
    if (!DeleteConfirmation::Ask(DeleteConfirmation::ScreenQuestion))
        return;
    // The screen is named by the text in column 0 of the selected row.
    kv->DeleteScreen(lb_screen->topLevelItem(row)->text(0));
    // Only the screen list is refreshed here; there is no Update or repaint of the canvas.
    kv->UpdateListScreen();
}

bool W_IDE::Event_Close()
{
    // A model that refuses to close keeps the window open; with no model the window always closes.
    if (kv && !kv->Close())
        return false;
    // Only a project list that is open reloads: after a sign-out, or while
    // the application quits, none is opened for it.
    if (W_Project *projects = W_Project::Existing())
        projects->Update();
    return true;
}
