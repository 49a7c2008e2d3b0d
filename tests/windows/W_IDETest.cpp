/*
 * Tests the designer window through DesignerFixture, which seeds projects and controls in a test
 * service, opens windows and drives the canvas with pointer helpers. Each test opens a project and
 * waits for the loading sheet to build the model. It then checks fields, lists, zoom and geometry,
 * hit-testing, dragging, the grid and inspector edits, using numbers derived from the 800 x 800
 * screen. Handlers are called directly where the canvas or the loading sheet would swallow the
 * events. Service faults set per action force the failure paths and are cleared before the next
 * case.
 */
#include "tests/designer/DesignerFixture.h"

#include "windows/SorvanListBox.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

// The index of each side-panel tab page, as the tests expect it.
enum Page { PageWindow = 0, PageControl = 1, PageInspector = 2 };

// Formats each row as "tag:column0|column1", so a whole list compares as one string list.
QStringList Rows(SorvanListBox *list)
{
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        rows << list->RowTagAt(i) + ":" + list->topLevelItem(i)->text(0) + "|" + list->topLevelItem(i)->text(1);
    return rows;
}

// Walks the requests from last to first, so the newest request of that action wins; returns an
// empty object when none was sent.
QJsonObject LastRequestOf(TestDevService &service, const QString &action)
{
    const QList<DevServiceRequest> requests = service.Requests();
    for (auto it = requests.crbegin(); it != requests.crend(); ++it)
        if (it->action == action)
            return it->json;
    return {};
}

// These helpers make one action fail through its HTTP status, through an error field in the reply,
// or through a replaced reply body.
DevServiceFault StatusFault(int status)
{
    DevServiceFault fault;
    fault.httpStatus = status;
    return fault;
}

DevServiceFault ErrorFault(const QJsonValue &error)
{
    DevServiceFault fault;
    fault.errorValue = error;
    return fault;
}

DevServiceFault ReplyFault(const QByteArray &body)
{
    DevServiceFault fault;
    fault.replyBody = body;
    return fault;
}

// How many pixels of a canvas picture are white in a rectangle.
int WhitePixels(const QImage &picture, const QRect &area)
{
    // The bounds are inclusive, because a QRect's right and bottom are the last pixels inside it.
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (picture.pixelColor(x, y) == QColor(Qt::white))
                ++count;
    return count;
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // Returning false lets every paint event still reach the widget.
        return false;
    }
};

} // namespace

class W_IDETest : public DesignerFixture
{
protected:
    void SetUp() override
    {
        DesignerFixture::SetUp();
        // Every fitted zoom and window size below is derived from this screen size, so a different
        // one ends the test here.
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // The offscreen platform's screen; the fitted zooms below follow it.
        ASSERT_EQ(screen.size(), QSize(800, 800));
    }

    // A project with two overlapping labels: A at 20,20 (100 x 40) and B at
    // 60,30 (100 x 40), drawn over A.
    qint64 TwoLabels()
    {
        const qint64 project = AddProject(QStringLiteral("Hall"), 1024, 768);
        AddControl(project, QStringLiteral("A"), 20, 20, 100, 40);
        AddControl(project, QStringLiteral("B"), 60, 30, 100, 40);
        return project;
    }
};

// ---------------------------------------------------------------------------
// Opening

TEST_F(W_IDETest, OpensStoredProjectWithItsFieldsListsTitleAndFittedZoom)
{
    // Stored at left -15 and top 0, which feed the fitted zoom below.
    const qint64 project = AddProject(QStringLiteral("Lobby"), 1024, 768, -15, 0);
    AddControl(project, QStringLiteral("Welcome"), 20, 20, 100, 40);
    AddControl(project, QStringLiteral("Clock"), 200, 20, 100, 40, QStringLiteral("datetime"),
               {{"value", "short-short"}});
    // Both screens are registered and then linked to this project, so the screen list shows two
    // rows.
    const qint64 s1 = service.RegisterScreen(QStringLiteral("KEY-1"), 1920, 1080, QStringLiteral("Entrance"));
    const qint64 s2 = service.RegisterScreen(QStringLiteral("KEY-2"), 800, 600, QStringLiteral("Bar"));
    service.Store().UpdateScreen(s1, project, QStringLiteral("Entrance"));
    service.Store().UpdateScreen(s2, project, QStringLiteral("Bar"));
    service.ClearRequests();

    W_IDE *w = Open(project);
    ASSERT_TRUE(w && w->kv);

    // Load order: the project, its controls, its screens, and then the window's own GetProject for
    // its fields and title.
    EXPECT_EQ(service.Actions(),
              QStringList({"GetProject", "ListControl", "ListScreen", "GetProject"}));
    EXPECT_EQ(LastRequestOf(service, "ListScreen").value("project"), QJsonValue(project));
    EXPECT_EQ(LastRequestOf(service, "GetProject").value("id"), QJsonValue(project));

    EXPECT_EQ(w->windowTitle(), "Lobby");
    EXPECT_EQ(w->tf_name->text(), "Lobby");
    EXPECT_EQ(w->tf_left->text(), "-15");
    EXPECT_EQ(w->tf_top->text(), "0");
    EXPECT_EQ(w->tf_width->text(), "1024");
    EXPECT_EQ(w->tf_height->text(), "768");
    EXPECT_EQ(Rows(w->lb_control), QStringList({"0:Welcome|label", "1:Clock|datetime"}));
    // Screen rows are tagged with the unique key, which is also the first column; the screen name
    // goes in the second column.
    EXPECT_EQ(Rows(w->lb_screen), QStringList({"KEY-1:KEY-1|Entrance", "KEY-2:KEY-2|Bar"}));
    EXPECT_EQ(w->kv->screen.size(), 2);

    // 800 x 800 screen, left -15: rw = 800 + 30 - 260 = 570, rh = 600;
    // 600 * 100 / 768 = 78.1 -> 78; 78 * 1024 / 100 = 798.72 > 570, so
    // 570 * 100 / 1024 = 55.66 -> 55.
    EXPECT_EQ(w->kv->zoom, 55);
    EXPECT_EQ(w->s_zoom->value(), 55);
    // 260 + 563.2 wide; 422.4 high, so the panel's 540 holds the window.
    EXPECT_EQ(Content(w), QSize(823, 540));
    // The canvas sits right of the 260-pixel panel and below the menu strip.
    EXPECT_EQ(w->c_visu->geometry(), QRect(260, MainMenuBar::StripHeight(w), 563, 422));
    EXPECT_EQ(w->pos(), QPoint(100, 100));

    EXPECT_EQ(w->ww_load->l_action->text(), "");
    // Loading ends with the progress bar full, at 2 of 2 steps.
    EXPECT_EQ(w->ww_load->pb_action->maximum(), 2);
    EXPECT_EQ(w->ww_load->pb_action->value(), 2);
    EXPECT_FALSE(w->kv->modified);
    // No control is active after loading: the selection is -1, the window page is shown and the
    // control fields are disabled.
    EXPECT_EQ(w->kv_selection, -1);
    EXPECT_EQ(w->tb_menu->currentIndex(), PageWindow);
    EXPECT_FALSE(w->tf_control_name->isEnabled());
    EXPECT_FALSE(w->pb_control_update->isEnabled());

    // The designer keeps the user who opened it.
    App::UserID = 0;
    // The model copied the user id when it opened, so clearing the global afterwards leaves the
    // model's copy unchanged.
    EXPECT_EQ(w->kv->userid, quint64(user));
}

TEST_F(W_IDETest, OpensNewProjectWithDefaults)
{
    // An unlinked screen listed for project 0 is kept but gets no row.
    service.RegisterScreen(QStringLiteral("FREE-1"), 640, 480, QStringLiteral("Spare"));
    service.ClearRequests();

    W_IDE *w = Open(0);
    ASSERT_TRUE(w && w->kv);

    // Project 0 still starts with GetProject and asks for the screens of project 0.
    EXPECT_EQ(service.Actions().value(0), "GetProject");
    EXPECT_TRUE(service.Actions().contains("ListScreen"));
    EXPECT_EQ(LastRequestOf(service, "ListScreen").value("project"), QJsonValue(0));
    EXPECT_EQ(w->windowTitle(), "Project");
    EXPECT_EQ(w->tf_name->text(), "New project");
    EXPECT_EQ(w->tf_top->text(), "0");
    EXPECT_EQ(w->tf_left->text(), "0");
    EXPECT_EQ(w->tf_width->text(), "1024");
    EXPECT_EQ(w->tf_height->text(), "768");
    // At zoom 100, 1024 x 768 gives a window 1284 wide, which is the 260-pixel panel plus the
    // canvas.
    EXPECT_EQ(w->kv->zoom, 100);
    EXPECT_EQ(w->s_zoom->value(), 100);
    EXPECT_EQ(Content(w), QSize(1284, 768));
    EXPECT_EQ(w->c_visu->size(), QSize(1024, 768));
    EXPECT_EQ(w->lb_control->topLevelItemCount(), 0);
    EXPECT_EQ(w->lb_screen->topLevelItemCount(), 0);
    // Every kept screen has project 0, and none of them got a row.
    for (const KVScreenRef &s : std::as_const(w->kv->screen))
        EXPECT_EQ(s->project, 0);
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(W_IDETest, StoredProjectWithAnEmptyNameGetsAnEmptyTitle)
{
    W_IDE *w = Open(AddProject(QString(), 1024, 768));
    ASSERT_TRUE(w && w->kv);
    EXPECT_EQ(w->windowTitle(), "");
    EXPECT_EQ(w->tf_name->text(), "");
}

TEST_F(W_IDETest, ScreenListKeepsUnlinkedScreensAndStopsAtABadItem)
{
    // The cases show how the screen list is read. Screens of project 0 are kept in the model
    // without a row, and two screens with one key give two rows. A non-object item, or a count
    // larger than the items present, stops reading there and keeps the screens before it. A failed
    // request leaves no screens and raises no message box. The controls load in every case.
    const struct {
        const char *what;
        DevServiceFault fault;
        int screens;
        QStringList rows;
    } cases[] = {
        {"unlinked screen kept without a row",
         ReplyFault(R"({"error":0,"count":2,"0":{"id":1,"uniquekey":"K1","name":"Hall","project":5},)"
                    R"("1":{"id":2,"uniquekey":"K2","name":"","project":0}})"),
         2, {"K1:K1|Hall"}},
        {"two screens with one key",
         ReplyFault(R"({"count":2,"0":{"uniquekey":"K1","name":"A","project":5},)"
                    R"("1":{"uniquekey":"K1","name":"B","project":5}})"),
         2, {"K1:K1|A", "K1:K1|B"}},
        {"bad item ends the list",
         ReplyFault(R"({"count":3,"0":{"uniquekey":"K1","name":"A","project":5},"1":"oops",)"
                    R"("2":{"uniquekey":"K3","name":"C","project":5}})"),
         1, {"K1:K1|A"}},
        {"array item ends the list",
         ReplyFault(R"({"count":2,"0":{"uniquekey":"K1","name":"A","project":5},"1":[1,2]})"), 1, {"K1:K1|A"}},
        {"count beyond the items", ReplyFault(R"({"count":5,"0":{"uniquekey":"K1","name":"A","project":5}})"), 1,
         {"K1:K1|A"}},
        {"count 0", ReplyFault(R"({"count":0})"), 0, {}},
        {"failed list", StatusFault(503), 0, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case makes a new project and opens its own window.
        const qint64 project = TwoLabels();
        service.SetFault(QStringLiteral("ListScreen"), c.fault);
        W_IDE *w = Open(project);
        // The fault is cleared right after opening, so only the screen request saw it.
        service.ClearFaults();
        ASSERT_TRUE(w && w->kv);
        EXPECT_EQ(w->kv->screen.size(), c.screens);
        EXPECT_EQ(Rows(w->lb_screen), c.rows);
        EXPECT_EQ(w->lb_control->topLevelItemCount(), 2);
        EXPECT_EQ(w->ww_load->l_action->text(), "");
        EXPECT_TRUE(boxes.isEmpty());
    }
}

TEST_F(W_IDETest, LoadingSheetRunsInitOnceAfterOneSecond)
{
    // Sets the one-second delay whose timing this test checks.
    W_Load::SetInitDelayForTests(1000);
    const qint64 project = AddProject(QStringLiteral("Lobby"), 1024, 768);
    service.ClearRequests();
    // Opens without waiting, so the sheet is caught in its first state.
    QPointer<W_IDE> w = W_IDE::Open(QString::number(project));
    windows.append(w);

    ASSERT_TRUE(w->ww_load);
    EXPECT_TRUE(w->ww_load->isVisible());
    // The sheet is window-modal and blocks the designer's input until it is hidden.
    EXPECT_EQ(w->ww_load->windowModality(), Qt::WindowModal);
    EXPECT_EQ(w->ww_load->windowTitle(), "Untitled");
    EXPECT_EQ(w->ww_load->l_action->text(), "Initializing");
    EXPECT_EQ(w->ww_load->pb_action->value(), 0);
    EXPECT_EQ(w->ww_load->pb_action->maximum(), 100);
    // A single-shot 1000 ms timer runs the initialisation once.
    EXPECT_TRUE(w->ww_load->t_work->isSingleShot());
    EXPECT_EQ(w->ww_load->t_work->interval(), 1000);
    EXPECT_FALSE(w->kv);
    // Escape does not take the sheet away before the project is loaded.
    QTest::keyClick(w->ww_load, Qt::Key_Escape);
    EXPECT_TRUE(w->ww_load->isVisible());

    // Halfway through the delay, the model still does not exist.
    QTest::qWait(500);
    EXPECT_FALSE(w->kv);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->ww_load->isHidden(); }, 5000));
    EXPECT_TRUE(w->kv);
    // The initialisation ran once, which gives two GetProject requests: the model's and the
    // window's own.
    EXPECT_EQ(service.Actions().count("GetProject"), 2);
    // Showing or activating the sheet again does not restart its timer.
    w->ww_load->show();
    w->ww_load->activateWindow();
    // Showing the sheet again does not restart its timer, so the initialisation cannot run a
    // second time.
    EXPECT_FALSE(w->ww_load->t_work->isActive());
    w->ww_load->hide();
}

TEST_F(W_IDETest, FailedLoadOfStoredProjectShowsMessageAndClosesWithoutSaving)
{
    // Each case breaks one step of loading: a 500 on the project, an error field on the control
    // list, a reply that is not JSON, or an id that was never stored.
    const struct {
        const char *what;
        const char *action;
        DevServiceFault fault;
        bool unknownProject;
    } cases[] = {
        {"project request fails", "GetProject", StatusFault(500), false},
        {"control list fails", "ListControl", ErrorFault(7), false},
        {"reply is not JSON", "GetProject", ReplyFault("<html>busy</html>"), false},
        {"project unknown to the service", "", {}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        service.ClearFaults();
        const qint64 project = c.unknownProject ? 987654 : AddProject(QStringLiteral("Stored"), 1024, 768);
        if (!c.unknownProject)
            service.SetFault(QString::fromLatin1(c.action), c.fault);
        service.ClearRequests();

        QPointer<W_IDE> w = W_IDE::Open(QString::number(project));
        windows.append(w);
        // After a failed load the window deletes itself, and the QPointer turns null.
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.isNull(); }, 15000)) << "the window stayed open";

        // Exactly one caution box, with some text in it.
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes[0].icon, MessageDialog::Icon::Caution);
        EXPECT_FALSE(boxes[0].message.isEmpty());
        // No Set or Delete request was sent, so nothing on the service was written.
        for (const QString &action : service.Actions())
            EXPECT_FALSE(action.startsWith("Set") || action.startsWith("Delete")) << action.toStdString();
    }
    service.ClearFaults();
}

TEST_F(W_IDETest, StoredProjectWhoseTitleRequestFailsIsNotShownAsNew)
{
    // The model loads, then the window's own "GetProject" fails: a save of
    // "New project" at 0, 0 would overwrite the stored project.
    const qint64 project = TwoLabels();
    // Delaying ListScreen by 300 ms gives the helper thread time to arm the next fault.
    DevServiceFault slow;
    slow.delayMs = 300;
    service.SetFault(QStringLiteral("ListScreen"), slow);
    std::atomic<bool> stop{false};
    // The helper thread polls every 5 ms until ListScreen has been requested, then makes
    // GetProject fail with 500. By then the model's GetProject has already been answered, so only
    // the window's own request fails. stop ends the loop if the window closes first.
    std::thread arm([&] {
        while (!stop && !service.Actions().contains(QStringLiteral("ListScreen")))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        service.SetFault(QStringLiteral("GetProject"), StatusFault(500));
    });

    QPointer<W_IDE> w = W_IDE::Open(QString::number(project));
    windows.append(w);
    // The result is kept, and the thread is stopped and joined before any assertion can return
    // early.
    const bool closed = QTest::qWaitFor([&] { return w.isNull(); }, 15000);
    stop = true;
    arm.join();
    service.ClearFaults();

    ASSERT_TRUE(closed);
    // Two GetProject requests: the model's succeeded and the window's failed.
    EXPECT_EQ(service.Actions().count(QStringLiteral("GetProject")), 2);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].icon, MessageDialog::Icon::Caution);
}

TEST_F(W_IDETest, HandlersDoNothingBeforeTheModelExists)
{
    // A 60 s delay keeps the model from existing for the whole test.
    W_Load::SetInitDelayForTests(60000);
    const qint64 project = TwoLabels();
    W_IDE *w = W_IDE::Open(QString::number(project));
    windows.append(w);
    const QSize opened = Content(w);

    // The sheet blocks input; call the handlers as the events would.
    w->c_visu_MouseMove(30, 30);
    // MouseDown reports true even without a model.
    EXPECT_TRUE(w->c_visu_MouseDown(30, 30));
    w->c_visu_MouseDrag(40, 40);
    w->c_visu_MouseUp(40, 40);
    w->c_visu_DoubleClick(40, 40);
    EXPECT_FALSE(w->lb_control_CellClick(0, 0, 1, 1));
    w->pb_update_Action();
    w->pb_control_update_Action();
    w->pb_control_more_Action();
    w->lb_control_DoubleClick();
    // Even without a model, Update resets a leftover selection to -1.
    w->kv_selection = 4;
    w->Update();
    EXPECT_EQ(w->kv_selection, -1);
    EXPECT_EQ(Content(w), opened);
    // No handler resized the window or called the editor.
    EXPECT_TRUE(editorCalls.isEmpty());
    // Placed at 100, 100 with the screen's available size less 200.
    EXPECT_EQ(w->pos(), QPoint(100, 100));
    // 800 - 200 = 600 on each side.
    EXPECT_EQ(opened, QSize(600, 600));
}

TEST_F(W_IDETest, SeveralWindowsKeepTheirOwnModels)
{
    const qint64 first = TwoLabels();
    const qint64 second = AddProject(QStringLiteral("Bar"), 1024, 768);
    AddControl(second, QStringLiteral("Menu"), 20, 20, 100, 40);
    W_IDE *a = OpenAt100(first);
    W_IDE *b = OpenAt100(second);
    ASSERT_TRUE(a && b);
    // Each window owns a distinct model object.
    ASSERT_NE(a->kv.get(), b->kv.get());
    b->hide(); // the pointer reaches the topmost window

    // A is grabbed 5, 5 inside its corner; the pointer at 62, 71 puts that corner at 57, 66, which
    // snaps to 55 in b's untouched design.
    Hover(a, 25, 25);
    Press(a, 25, 25);
    DragTo(a, 27, 26);
    DragTo(a, 62, 71);
    Release(a, 62, 71);
    EXPECT_EQ(Control(a, 0).left, 55);
    EXPECT_EQ(Control(b, 0).left, 20);
    EXPECT_TRUE(a->kv->modified);
    EXPECT_FALSE(b->kv->modified);
    EXPECT_EQ(b->windowTitle(), "Bar");
}

// ---------------------------------------------------------------------------
// Zoom and size

TEST_F(W_IDETest, ZoomSizesWindowAndCanvasToTheDesign)
{
    W_IDE *w = Open(TwoLabels());
    ASSERT_TRUE(w);
    // The window width is the 260-pixel panel plus the canvas width, and its height is the canvas
    // height but at least 540. For example, at 150: 1024 * 1.5 = 1536 and 768 * 1.5 = 1152.
    const struct { int zoom; QSize window; QSize canvas; } cases[] = {
        {100, {1284, 768}, {1024, 768}},
        {50, {772, 540}, {512, 384}},   // never shorter than the side panel
        {150, {1796, 1152}, {1536, 1152}},
        {33, {597, 540}, {337, 253}},   // 337.92 and 253.44 truncated
        {0, {260, 540}, {0, 0}},
    };
    for (const auto &c : cases) {
        w->s_zoom->setValue(c.zoom);
        EXPECT_EQ(w->kv->zoom, c.zoom);
        EXPECT_EQ(Content(w), c.window) << c.zoom;
        EXPECT_EQ(w->c_visu->size(), c.canvas) << c.zoom;
        // The side panel is always 10 pixels shorter than the window content.
        EXPECT_EQ(w->tb_menu->height(), c.window.height() - 10);
    }

    // Dragging the thumb changes nothing until it is released.
    w->s_zoom->setSliderDown(true);
    // While the thumb is held down, its position moves but the zoom and the size stay; releasing
    // it applies 80.
    w->s_zoom->setSliderPosition(80);
    EXPECT_EQ(w->kv->zoom, 0);
    EXPECT_EQ(Content(w), QSize(260, 540));
    w->s_zoom->setSliderDown(false);
    EXPECT_EQ(w->kv->zoom, 80);
    EXPECT_EQ(Content(w), QSize(260 + 819, 614)); // 819.2 and 614.4 truncated
}

// ---------------------------------------------------------------------------
// Hover, press and the control list

TEST_F(W_IDETest, HoverFramesControlsAndSetsCursorsOverTheActiveOne)
{
    W_IDE *w = OpenAt100(TwoLabels());
    ASSERT_TRUE(w);
    KVControl &a = Control(w, 0);
    KVControl &b = Control(w, 1);

    Hover(w, 40, 25); // A only
    EXPECT_TRUE(a.selected);
    EXPECT_FALSE(b.selected);
    // Hovering frames controls by setting selected, but only the active control changes the
    // cursor.
    EXPECT_EQ(w->cursor().shape(), Qt::ArrowCursor); // A is not active

    Hover(w, 80, 40); // both overlap here
    EXPECT_TRUE(a.selected);
    EXPECT_TRUE(b.selected);

    ClickAt(w, 40, 25); // A active
    ASSERT_TRUE(a.active);
    // Inside the active control A (20..120 by 20..60), 29 still lies in the top-left square and 31
    // is outside it. 115, 55 lies in the bottom-right square. Points on an edge count as outside.
    const struct { int x, y; Qt::CursorShape cursor; } cases[] = {
        {25, 25, Qt::SizeAllCursor},        // top-left 10-pixel square
        {29, 29, Qt::SizeAllCursor},
        {31, 31, Qt::ArrowCursor},          // 11 pixels in: outside the square
        {115, 55, Qt::PointingHandCursor},  // bottom-right square
        {50, 40, Qt::ArrowCursor},
        {20, 25, Qt::ArrowCursor},          // on the edge: not inside
        {400, 400, Qt::ArrowCursor},
    };
    for (const auto &c : cases) {
        Hover(w, c.x, c.y);
        EXPECT_EQ(w->cursor().shape(), c.cursor) << c.x << "," << c.y;
    }
    // The last hover, at 400, 400, leaves no control framed.
    EXPECT_FALSE(a.selected);
    EXPECT_FALSE(b.selected);
}

TEST_F(W_IDETest, PressActivatesTopmostControlAndFillsInspector)
{
    W_IDE *w = OpenAt100(TwoLabels());
    ASSERT_TRUE(w);

    Hover(w, 80, 40);
    // B was added after A, so it is drawn over A and wins where they overlap.
    ClickAt(w, 80, 40); // where B lies over A
    EXPECT_FALSE(Control(w, 0).active);
    EXPECT_TRUE(Control(w, 1).active);
    EXPECT_EQ(w->tb_menu->currentIndex(), PageInspector);
    EXPECT_EQ(w->tf_control_name->text(), "B");
    EXPECT_EQ(w->tf_control_left->text(), "60");
    EXPECT_EQ(w->tf_control_top->text(), "30");
    EXPECT_EQ(w->tf_control_width->text(), "100");
    EXPECT_EQ(w->tf_control_height->text(), "40");
    for (QWidget *widget : std::initializer_list<QWidget *>{
             w->tf_control_name, w->tf_control_left, w->tf_control_top, w->tf_control_width, w->tf_control_height,
             w->pb_control_more, w->pb_control_update, w->pb_control_delete})
        EXPECT_TRUE(widget->isEnabled()) << widget->objectName().toStdString();
    EXPECT_EQ(w->lb_control->SelectedRow(), 1);
    // A click alone does not mark the project modified, and the drag flag is off after the
    // release.
    EXPECT_FALSE(w->kv->modified);
    EXPECT_FALSE(w->kv->drag);

    // Edges are outside: x 20 misses A, x 21 hits it.
    ClickAt(w, 20, 25);
    EXPECT_EQ(ActiveName(*w->kv), "");
    ClickAt(w, 21, 25);
    EXPECT_EQ(ActiveName(*w->kv), "A");

    // Empty canvas: nothing active, the inspector emptied and disabled.
    ClickAt(w, 500, 500);
    EXPECT_EQ(ActiveName(*w->kv), "");
    EXPECT_EQ(w->tb_menu->currentIndex(), PageWindow);
    EXPECT_EQ(w->tf_control_name->text(), "");
    EXPECT_EQ(w->tf_control_left->text(), "");
    EXPECT_FALSE(w->tf_control_name->isEnabled());
    EXPECT_FALSE(w->pb_control_update->isEnabled());
    EXPECT_FALSE(w->pb_control_delete->isEnabled());
}

TEST_F(W_IDETest, ClickInControlListActivatesThatControl)
{
    W_IDE *w = OpenAt100(TwoLabels());
    ASSERT_TRUE(w);
    // The list lives on the control page, which must be shown and laid out before its rows have a
    // position; qWait lets that happen.
    w->tb_menu->setCurrentIndex(PageControl);
    QTest::qWait(10);

    const QRect row = w->lb_control->visualItemRect(w->lb_control->topLevelItem(0));
    QTest::mouseClick(w->lb_control->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_TRUE(Control(w, 0).active);
    EXPECT_FALSE(Control(w, 1).active);
    EXPECT_EQ(w->tf_control_name->text(), "A");
    EXPECT_TRUE(w->tf_control_name->isEnabled());
    EXPECT_EQ(w->lb_control->SelectedRow(), 0);
    // Choosing from the list keeps the control page shown, while a press on the canvas switches to
    // the inspector.
    EXPECT_EQ(w->tb_menu->currentIndex(), PageControl);
    EXPECT_FALSE(w->kv->drag);

    // The canvas selects by position again.
    ClickAt(w, 150, 50);
    // 150, 50 lies inside B only (60..160 by 30..70).
    EXPECT_EQ(ActiveName(*w->kv), "B");
}

// ---------------------------------------------------------------------------
// Moving and resizing

TEST_F(W_IDETest, DragMovesWithSnappingAndResizesAtEachZoom)
{
    // The pointer position after each drag step, with the control's expected left, top, width and
    // height.
    struct Step { int x, y; qint64 left, top, width, height; };
    // Each case opens a fresh project with A at 20, 20 (100 x 40), sets the zoom, then presses and
    // drags in canvas pixels. A move keeps the grab offset and snaps the corner to multiples of 5
    // toward zero. For example, pressing 25, 25 and dragging to -18, -4 gives -23, -9, which
    // becomes -20, -5, and 2, 2 gives -3, -3, which becomes 0, 0. A press inside the control but
    // outside both zones moves nothing.
    const struct {
        const char *what;
        int zoom;
        int pressX, pressY;
        std::vector<Step> steps;
    } cases[] = {
        {"move at 100, then left of and above the canvas", 100, 25, 25,
         {{27, 26, 20, 20, 100, 40}, {62, 71, 55, 65, 100, 40}, {-18, -4, -20, -5, 100, 40}, {2, 2, 0, 0, 100, 40}}},
        {"grab offset from d(29) just below 29", 100, 29, 25, {{30, 26, 20, 20, 100, 40}, {62, 71, 55, 65, 100, 40}}},
        {"first step 11 pixels in: outside the cursor square, inside the move zone", 100, 25, 25,
         {{31, 31, 25, 25, 100, 40}}},
        {"move at 50", 50, 12, 12, {{13, 13, 20, 20, 100, 40}, {40, 50, 75, 95, 100, 40}}},
        {"move at 150", 150, 33, 33, {{35, 36, 20, 20, 100, 40}, {120, 150, 75, 95, 100, 40}}},
        {"resize at 100", 100, 118, 52, {{119, 53, 20, 20, 101, 41}, {150, 80, 20, 20, 132, 68}}},
        {"resize at 50", 50, 58, 28, {{59, 29, 20, 20, 103, 41}, {80, 40, 20, 20, 145, 64}}},
        {"resize at 150", 150, 178, 88, {{179, 89, 20, 20, 101, 41}, {240, 120, 20, 20, 142, 62}}},
        {"first step outside both zones: nothing follows", 100, 60, 40, {{61, 41, 20, 20, 100, 40}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const qint64 project = AddProject(QStringLiteral("Drag"), 1024, 768);
        AddControl(project, QStringLiteral("A"), 20, 20, 100, 40);
        W_IDE *w = Open(project);
        ASSERT_TRUE(w);
        w->s_zoom->setValue(c.zoom);
        KVControl &a = Control(w, 0);

        Hover(w, c.pressX, c.pressY);
        Press(w, c.pressX, c.pressY);
        EXPECT_TRUE(w->kv->drag);
        for (const Step &s : c.steps) {
            DragTo(w, s.x, s.y);
            EXPECT_EQ(QList<qint64>({a.left, a.top, a.width, a.height}),
                      QList<qint64>({s.left, s.top, s.width, s.height}))
                << "step " << s.x << "," << s.y;
        }
        const Step &last = c.steps.back();
        // The fields are checked only when the last step changed the position or the size.
        if (last.left != 20 || last.top != 20) {
            EXPECT_EQ(w->tf_control_left->text(), QString::number(last.left));
            EXPECT_EQ(w->tf_control_top->text(), QString::number(last.top));
        }
        if (last.width != 100) {
            EXPECT_EQ(w->tf_control_width->text(), QString::number(last.width));
            EXPECT_EQ(w->tf_control_height->text(), QString::number(last.height));
        }
        // The drag steps set modified before the release.
        EXPECT_TRUE(w->kv->modified);
        Release(w, last.x, last.y);
        EXPECT_FALSE(w->kv->drag);
        // The release clears both latches.
        EXPECT_FALSE(a.control_move);
        EXPECT_FALSE(a.control_resize);
        // After the release, pointer moves no longer drag.
        Hover(w, 300, 300);
        EXPECT_EQ(QList<qint64>({a.left, a.top}), QList<qint64>({last.left, last.top}));
        // The pointer reaches the topmost window: one window at a time.
        delete w;
    }
}

TEST_F(W_IDETest, SmallControlMovesThenResizesFromItsNewPositionInOneStep)
{
    // 20 x 20 at zoom 100: the move zone (20..32) and the resize zone
    // (28..40) overlap, so one step latches both.
    const qint64 project = AddProject(QStringLiteral("Small"), 1024, 768);
    AddControl(project, QStringLiteral("S"), 20, 20, 20, 20);
    W_IDE *w = OpenAt100(project);
    ASSERT_TRUE(w);
    KVControl &s = Control(w, 0);

    Hover(w, 30, 30);
    Press(w, 30, 30); // grab offsets 10, 10; 10 to the bottom-right corner
    DragTo(w, 31, 31);
    EXPECT_TRUE(s.control_move);
    // A single step latches both the move and the resize.
    EXPECT_TRUE(s.control_resize);
    EXPECT_EQ(QList<qint64>({s.left, s.top, s.width, s.height}), QList<qint64>({20, 20, 21, 21}));
    // Moved to 40, 50 first; the size then follows from there.
    DragTo(w, 50, 60);
    EXPECT_EQ(QList<qint64>({s.left, s.top, s.width, s.height}), QList<qint64>({40, 50, 20, 20}));
    Release(w, 50, 60);
}

TEST_F(W_IDETest, OverlappingControlsMoveTogetherWithTheActiveOnesOffsets)
{
    const qint64 project = AddProject(QStringLiteral("Overlap"), 1024, 768);
    AddControl(project, QStringLiteral("A"), 20, 20, 100, 40);
    AddControl(project, QStringLiteral("B"), 25, 25, 100, 40);
    W_IDE *w = OpenAt100(project);
    ASSERT_TRUE(w);
    KVControl &a = Control(w, 0);
    KVControl &b = Control(w, 1);

    // The platform drops a move to where the pointer already is (it may be
    // there from an earlier test): come from elsewhere.
    Hover(w, 500, 500);
    Hover(w, 30, 30); // both under the pointer
    Press(w, 30, 30); // B on top wins: offsets 5, 5
    ASSERT_TRUE(b.active);
    DragTo(w, 31, 31); // inside both move zones
    // A is placed with B's offsets: 31 - 5 = 26 snaps to 25 for both controls.
    EXPECT_EQ(QList<qint64>({a.left, a.top, b.left, b.top}), QList<qint64>({25, 25, 25, 25}));
    DragTo(w, 80, 90);
    EXPECT_EQ(QList<qint64>({a.left, a.top, b.left, b.top}), QList<qint64>({75, 85, 75, 85}));
    Release(w, 80, 90);
}

TEST_F(W_IDETest, DragOnEmptyCanvasOrAtZoomZeroMovesNothingButMarksModified)
{
    W_IDE *w = OpenAt100(TwoLabels());
    ASSERT_TRUE(w);
    KVControl &a = Control(w, 0);

    // Empty canvas: hover stays off during the drag.
    Hover(w, 400, 400);
    Press(w, 400, 400);
    DragTo(w, 30, 25);
    EXPECT_FALSE(a.selected);
    // A drag that grabbed nothing still marks the project modified.
    EXPECT_TRUE(w->kv->modified);
    Release(w, 30, 25);
    EXPECT_EQ(a.left, 20);

    // Zoom 0 with selection left over from a hover at zoom 100.
    Hover(w, 25, 25);
    ASSERT_TRUE(a.selected);
    w->s_zoom->setValue(0);
    // The canvas is 0 x 0 now: call its handlers as its events would.
    w->c_visu_MouseDown(0, 0);
    w->c_visu_MouseDrag(5, 5);
    w->c_visu_MouseDrag(40, 40);
    w->c_visu_MouseUp(40, 40);
    // Nothing moves and no control becomes active; the panel shows the window page.
    EXPECT_EQ(QList<qint64>({a.left, a.top, a.width, a.height}), QList<qint64>({20, 20, 100, 40}));
    EXPECT_EQ(ActiveName(*w->kv), "");
    EXPECT_EQ(w->tb_menu->currentIndex(), PageWindow);
}

TEST_F(W_IDETest, PointerEventsRepaintAtOnceExceptTheRelease)
{
    W_IDE *w = OpenAt100(TwoLabels());
    ASSERT_TRUE(w);
    // Only the canvas's paint events are counted.
    PaintCounter counter(w->c_visu);

    const struct { const char *what; std::function<void()> event; bool repaints; } cases[] = {
        {"hover over nothing", [&] { Hover(w, 500, 500); }, true},
        {"press", [&] { Press(w, 40, 25); }, true},
        {"drag step", [&] { DragTo(w, 45, 30); }, true},
        {"release", [&] { Release(w, 45, 30); }, false},
        {"grid box", [&] { w->cb_gridview->setChecked(true); }, true},
        {"zoom", [&] { w->s_zoom->setValue(90); }, true},
    };
    for (const auto &c : cases) {
        const int before = counter.paints;
        c.event(); // no event loop turn: a repaint must be immediate
        // The release is the one event expected not to paint at once.
        EXPECT_EQ(counter.paints > before, c.repaints) << c.what;
    }
}

// ---------------------------------------------------------------------------
// Grid

TEST_F(W_IDETest, GridDrawsDashedCrossesEveryFiftyUnits)
{
    const qint64 project = AddProject(QStringLiteral("Grid"), 1024, 768);
    AddControl(project, QStringLiteral("A"), 500, 500, 100, 40);
    W_IDE *w = OpenAt100(project);
    ASSERT_TRUE(w);
    ClickAt(w, 550, 520); // the active control's frame is drawn last, in white

    // An 11 x 11 square around design point 100, 100 at zoom 100; a solid cross of two 11-pixel
    // arms there would light 21 pixels, because the arms share the centre.
    const QRect cross(95, 95, 11, 11);
    EXPECT_EQ(WhitePixels(w->c_visu->grab().toImage(), cross), 0);

    w->cb_gridview->setChecked(true);
    QImage canvas = w->c_visu->grab().toImage();
    const int lit = WhitePixels(canvas, cross);
    EXPECT_GT(lit, 4);
    EXPECT_LT(lit, 21); // dashed: fewer than the 21 pixels of two solid arms
    EXPECT_GT(WhitePixels(canvas, QRect(95, 100, 11, 1)), 0); // horizontal arm
    EXPECT_EQ(WhitePixels(canvas, QRect(60, 60, 30, 30)), 0); // nothing between crosses

    // At 150 the arm is 7 pixels: the cross of (100, 100) sits at 150, 150.
    w->s_zoom->setValue(150);
    canvas = w->c_visu->grab().toImage();
    EXPECT_GT(WhitePixels(canvas, QRect(143, 150, 15, 1)), 0);
    // Pixels 140 and 141 lie past the arm's left end at 143.
    EXPECT_EQ(WhitePixels(canvas, QRect(140, 150, 2, 1)), 0);

    w->cb_gridview->setChecked(false);
    // Unchecking the box removes the crosses.
    EXPECT_EQ(WhitePixels(w->c_visu->grab().toImage(), QRect(143, 143, 15, 15)), 0);
}

// ---------------------------------------------------------------------------
// Inspector and project fields

TEST_F(W_IDETest, InspectorUpdateTakesNumbersAndRestoresOtherEntries)
{
    W_IDE *w = OpenAt100(TwoLabels());
    ASSERT_TRUE(w);

    // No active control: nothing changes.
    w->kv->UpdateActiveControl();
    EXPECT_FALSE(w->kv->modified);

    ClickAt(w, 40, 25); // A
    Type(w->tf_control_name, "");
    Type(w->tf_control_top, "abc");
    Type(w->tf_control_left, "30");
    Type(w->tf_control_width, "0");
    Type(w->tf_control_height, "-15");
    // Each field is parsed on its own. A number is taken even when it is 0 or negative. A
    // non-number restores the field from the control, so top goes back to 20. The name is taken as
    // typed, even when empty.
    QTest::mouseClick(w->pb_control_update, Qt::LeftButton);

    const KVControl &a = Control(w, 0);
    EXPECT_EQ(a.name, "");
    EXPECT_EQ(a.top, 20);
    EXPECT_EQ(w->tf_control_top->text(), "20");
    EXPECT_EQ(a.left, 30);
    EXPECT_EQ(a.width, 0);
    EXPECT_EQ(a.height, -15);
    EXPECT_TRUE(w->kv->modified);
    EXPECT_EQ(w->lb_control->topLevelItem(0)->text(0), "A"); // refreshed only later
    // Updating clears the list selection to -1.
    EXPECT_EQ(w->kv_selection, -1);

    Type(w->tf_control_width, "12.7");
    QTest::mouseClick(w->pb_control_update, Qt::LeftButton);
    // 12.7 is truncated to 12.
    EXPECT_EQ(a.width, 12);
}

TEST_F(W_IDETest, LongNamesPassThroughTheFieldsWhole)
{
    // Longer than a line edit's default limit of 32767 characters.
    const QString projectName(40000, QLatin1Char('p'));
    const QString controlName(40000, QLatin1Char('c'));
    const qint64 project = AddProject(projectName, 1024, 768);
    AddControl(project, controlName, 20, 20, 100, 40);
    W_IDE *w = OpenAt100(project);
    ASSERT_TRUE(w);
    // The project name field holds all 40000 characters.
    EXPECT_EQ(w->tf_name->text(), projectName);

    ClickAt(w, 40, 25);
    QTest::mouseClick(w->pb_control_update, Qt::LeftButton);
    // Updating with the inspector untouched writes the full name back, so the inspector field kept
    // it whole.
    EXPECT_EQ(Control(w, 0).name, controlName);
}

TEST_F(W_IDETest, ProjectUpdateKeepsMinimumsAndTheLeftTopRule)
{
    W_IDE *w = OpenAt100(TwoLabels());
    ASSERT_TRUE(w);
    Kelvora &kv = *w->kv;

    // Each row types the four fields, presses Update and then checks the model values, the field
    // texts and the window content size (260 + width by height, at least 540). In the first row,
    // top 0 keeps the model's left at 0 while the field keeps -5. A non-number is restored from
    // the model. Sizes below the minimums come back raised, for example 100 becomes 752 and 300
    // becomes 422.
    const struct {
        const char *top, *left, *width, *height;
        qint64 modelTop, modelLeft, modelWidth, modelHeight;
        const char *fieldTop, *fieldLeft, *fieldWidth, *fieldHeight;
        QSize window;
    } cases[] = {
        {"0", "-5", "800", "600", 0, 0, 800, 600, "0", "-5", "800", "600", {1060, 600}},
        {"15", "25", "abc", "300", 15, 25, 800, 422, "15", "25", "800", "422", {1060, 540}},
        {"x", "y", "100", "1000", 15, 25, 752, 1000, "15", "25", "752", "1000", {1012, 1000}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        Type(w->tf_top, c.top);
        Type(w->tf_left, c.left);
        Type(w->tf_width, c.width);
        Type(w->tf_height, c.height);
        QTest::mouseClick(w->pb_update, Qt::LeftButton);
        EXPECT_EQ(QList<qint64>({kv.top, kv.left, kv.width, kv.height}),
                  QList<qint64>({c.modelTop, c.modelLeft, c.modelWidth, c.modelHeight}));
        EXPECT_EQ(QStringList({w->tf_top->text(), w->tf_left->text(), w->tf_width->text(), w->tf_height->text()}),
                  QStringList({c.fieldTop, c.fieldLeft, c.fieldWidth, c.fieldHeight}));
        EXPECT_TRUE(kv.modified);
        EXPECT_EQ(Content(w), c.window);
    }
}

TEST_F(W_IDETest, ProjectPositionAloneAtZeroDoesNotMarkModified)
{
    W_IDE *w = OpenAt100(TwoLabels());
    ASSERT_TRUE(w);
    w->tf_top->setText("0");
    w->tf_left->setText("-5");
    w->tf_width->setText("wide");
    w->tf_height->setText("high");
    w->kv->UpdateScreen();
    // Top 0 with left -5 and non-numeric sizes leaves the project unmodified; the sizes are
    // restored from the model.
    EXPECT_FALSE(w->kv->modified);
    EXPECT_EQ(w->tf_width->text(), "1024");
    EXPECT_EQ(w->tf_height->text(), "768");
    EXPECT_EQ(w->tf_top->text(), "0");
}

// ---------------------------------------------------------------------------
// Double-click and the editor dispatch

TEST_F(W_IDETest, DoubleClickOpensTheEditorAfterTheRelease)
{
    W_IDE *w = OpenAt100(TwoLabels());
    ASSERT_TRUE(w);

    // The double-click clears a leftover selection.
    w->kv_selection = 3;
    Hover(w, 40, 25);
    DoubleClick(w->c_visu, QPoint(40, 25));
    EXPECT_EQ(editorCalls, QStringList({"A"}));
    // The editor was called after the release, with no drag in progress.
    EXPECT_EQ(dragDuringEditor, QList<bool>({false}));
    EXPECT_FALSE(w->kv->drag);
    EXPECT_EQ(w->kv_selection, -1);
    EXPECT_EQ(w->tb_menu->currentIndex(), PageInspector);

    // On empty canvas the dispatch finds no active control.
    DoubleClick(w->c_visu, QPoint(600, 600));
    // The editor call gets an empty name when no control is active.
    EXPECT_EQ(editorCalls, QStringList({"A", ""}));
    EXPECT_FALSE(w->kv->drag);

    // A double-click in the control list edits that row's control.
    w->tb_menu->setCurrentIndex(PageControl);
    QTest::qWait(10);
    const QRect row = w->lb_control->visualItemRect(w->lb_control->topLevelItem(1));
    DoubleClick(w->lb_control->viewport(), row.center());
    // Row 1 of the list is B.
    EXPECT_EQ(editorCalls.value(2), "B");

    // The inspector's "More" as well.
    w->tb_menu->setCurrentIndex(PageInspector);
    QTest::qWait(10);
    QTest::mouseClick(w->pb_control_more, Qt::LeftButton);
    // More edits the active control, which is B after the list double-click.
    EXPECT_EQ(editorCalls.value(3), "B");
}
