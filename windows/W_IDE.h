#pragma once

#include <QRect>
#include <QString>
#include <QWidget>
#include <QtGlobal>

#include <memory>
#include <vector>

class Kelvora;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPainter;
class QPushButton;
class QSlider;
class QTabWidget;
class SorvanListBox;
class W_Load;

// The designer window of one open project: the canvas c_visu on the right
// draws the project at the zoom of the slider, the tab panel on the left holds
// the project fields and linked screens ("Window"), the control list
// ("Control") and the inspector of the active control ("Inspector").
//
// The window owns its designer model kv, created by Init behind the loading
// sheet. Several designer windows may be open at once, each with its own
// model. The window deletes itself when it closes.
class W_IDE : public QWidget
{
    Q_OBJECT

public:
    // projectId: the project's id as text ("0" for a new project).
    explicit W_IDE(const QString &projectId, QWidget *parent = nullptr);
    ~W_IDE() override;

    // Opens a designer window for a project id ("0" for a new project); the
    // project list opens projects through this.
    static W_IDE *Open(const QString &projectId);

    // The designer model; empty until Init has loaded the project.
    std::unique_ptr<Kelvora> kv;
    // A selection index that Update resets to -1.
    qint64 kv_selection = -1;
    // The project id (0 for a new project).
    qint64 id = -1;
    // The loading sheet, kept until the window goes.
    W_Load *ww_load = nullptr;

    // Widgets, under their object names.
    QTabWidget *tb_menu = nullptr;
    QWidget *c_visu = nullptr;
    // Page "Window"
    QLabel *l_name1 = nullptr;
    QSlider *s_zoom = nullptr;
    QCheckBox *cb_gridview = nullptr;
    QLabel *l_name = nullptr;
    QLineEdit *tf_name = nullptr;
    QLabel *l_left = nullptr;
    QLineEdit *tf_left = nullptr;
    QLabel *l_top = nullptr;
    QLineEdit *tf_top = nullptr;
    QLabel *l_width = nullptr;
    QLineEdit *tf_width = nullptr;
    QLabel *l_height = nullptr;
    QLineEdit *tf_height = nullptr;
    QPushButton *pb_control_more1 = nullptr;
    QPushButton *pb_update = nullptr;
    QFrame *Separator1 = nullptr;
    QPushButton *pb_update2 = nullptr;
    QLabel *l_name3 = nullptr;
    SorvanListBox *lb_screen = nullptr;
    QPushButton *pb_screen_delete = nullptr;
    // Page "Control"
    QPushButton *PushButton1 = nullptr;
    SorvanListBox *lb_control = nullptr;
    QPushButton *pb_list_control_delete = nullptr;
    // Page "Inspector"
    QLabel *l_name2 = nullptr;
    QPushButton *pb_control_delete = nullptr;
    QLineEdit *tf_control_name = nullptr;
    QLabel *l_left1 = nullptr;
    QLineEdit *tf_control_left = nullptr;
    QLabel *l_top1 = nullptr;
    QLineEdit *tf_control_top = nullptr;
    QLabel *l_width1 = nullptr;
    QLineEdit *tf_control_width = nullptr;
    QLabel *l_height1 = nullptr;
    QLineEdit *tf_control_height = nullptr;
    QPushButton *pb_control_more = nullptr;
    QPushButton *pb_control_update = nullptr;

    // Left edge of the canvas in the window (260).
    static constexpr int CanvasLeft = 260;
    // The side panel's laid-out height: the window is never shorter, so its
    // lists and buttons stay usable for small designs.
    static constexpr int PanelHeight = 540;

    // Creates the model (which loads the project, its controls and screens),
    // then asks the service for the project once more for the title and the
    // fitted zoom. Run once by the loading sheet. Reports its own failures:
    // an existing project that cannot be loaded shows a message and closes
    // the window without offering to save.
    void Init();
    // Resets kv_selection, takes the slider's zoom into the model, sizes the
    // window to the zoomed design and repaints the canvas.
    void Update();

    // Sizes the window for a design: the window becomes windowWidth wide and
    // at least PanelHeight high, the canvas exactly the zoomed design.
    void ResizeToDesign(qint64 windowWidth, qint64 designHeight);

    // The zoom that fits a design on the main screen. Inputs: the screen's
    // available size, the project's left and top (the field values), the
    // canvas's left edge, the design size the service reported and the design
    // size in the fields. The result lies within the slider's range 1..150; a
    // design with no width or height gets 100.
    struct FitInput
    {
        qint64 availableWidth = 0;
        qint64 availableHeight = 0;
        qint64 left = 0;
        qint64 top = 0;
        qint64 canvasLeft = CanvasLeft;
        qint64 replyWidth = 0;
        qint64 replyHeight = 0;
        qint64 fieldWidth = 0;
        qint64 fieldHeight = 0;
    };
    static qint64 FitZoom(const FitInput &in);

    // Event handlers of the canvas, the zoom slider, the grid box, the lists,
    // the buttons and the window. The connections guard them: an error goes
    // to the application's last guard instead of leaving the event loop.
    void c_visu_Paint(QPainter &g);
    void c_visu_MouseMove(qint64 x, qint64 y);
    bool c_visu_MouseDown(qint64 x, qint64 y);
    void c_visu_DoubleClick(qint64 x, qint64 y);
    void c_visu_MouseDrag(qint64 x, qint64 y);
    void c_visu_MouseUp(qint64 x, qint64 y);
    bool lb_control_CellClick(qint64 row, qint64 column, qint64 x, qint64 y);
    bool Event_MouseDown(qint64 x, qint64 y);
    void Event_Open();
    // False when the window must stay open (its save failed).
    bool Event_Close();
    void pb_update_Action();
    void s_zoom_ValueChanged();
    void pb_control_more_Action();
    void pb_control_update_Action();
    void PushButton1_Action();
    void lb_control_DoubleClick();
    void pb_control_delete_Action();
    void cb_gridview_Action();
    void lb_screen_DoubleClick();
    void pb_update2_Action();
    void pb_control_more1_Action();
    void pb_list_control_delete_Action();
    void pb_screen_delete_Action();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    struct Placement
    {
        QWidget *widget;
        QRect laidOut; // in window coordinates, as laid out for 880 x 540
        bool anchorBottom;
        bool anchorTop;
    };

    void BuildWidgets();
    void ConnectHandlers();
    void Place(QWidget *widget, int page, const QRect &laidOut, bool top, bool bottom);
    void LayoutPanel(int windowHeight);
    void SetWindowSize(int width, int height);
    void SetOpeningSize(int width, int height);
    void CanvasEvent(QEvent *event);
    void LoadFailed();
    // Runs a model operation, then the window's Update; nothing without a
    // model.
    void RunThenUpdate(void (Kelvora::*operation)());

    std::vector<Placement> mPlacements;
    // Height of the menu bar's strip at the window's top (0 without one);
    // sizes and positions of the design area are counted below it.
    int mMenuStrip = 0;
    bool mOpened = false;
    bool mInitDone = false;
    // A double-click's press ran; its release opens the editor.
    bool mDoubleClickPending = false;
};
