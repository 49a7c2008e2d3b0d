#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QPushButton;
class SorvanListBox;
class WC_Logo;
template <typename T>
class SingleWindow;

// The signed-in user's project list: open a project in a designer window,
// start a new one, delete one, log out, or quit. There is one project list
// window at a time.
class W_Project : public QWidget
{
    Q_OBJECT

public:
    // Opens the designer window of a project id ("0" for a new project).
    using DesignerOpener = std::function<void(const QString &projectId)>;

    // Brings up the open project list, or opens a new one (which centres
    // itself and loads the list).
    static W_Project *Show();
    // The open project list, or nullptr.
    static W_Project *Existing();
    // Reloads the open project list, or opens one (a designer window that
    // closes asks for this).
    static void Reload();

    // Replaces how a project is opened (tests); by default, and after a
    // reset to none, a project opens in a new designer window.
    static void SetDesignerOpener(DesignerOpener opener);

    WC_Logo *WCC_Logo = nullptr;
    QPushButton *pb_create = nullptr;
    QPushButton *pb_delete = nullptr;
    SorvanListBox *lb_project = nullptr;
    QPushButton *pb_disconnet = nullptr;
    QPushButton *pb_exit = nullptr;

    void Event_Open();
    // Lists the signed-in user's projects again.
    void Update();
    void pb_create_Action();
    void lb_project_DoubleClick(const QString &projectId);
    void pb_delete_Action();
    void pb_disconnet_Action();
    void pb_exit_Action();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class SingleWindow<W_Project>;
    explicit W_Project(QWidget *parent = nullptr);
    static void OpenDesigner(const QString &projectId);
};
