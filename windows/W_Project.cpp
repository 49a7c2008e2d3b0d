/*
 * Shows the signed-in user's project list, filled from the remote ListProject call. Its buttons
 * and double-clicks open designer windows, delete projects, log the user out or quit. Show and
 * Existing go through SingleWindow, so only one list exists at a time, and Reload refreshes that
 * list or opens one. Each button handler runs under App::Guard. Opening a project goes through
 * OpenDesigner, which uses a replaceable opener kept in a function-local static and otherwise
 * falls back to W_IDE::Open.
 */
#include "windows/W_Project.h"

#include "core/App.h"
#include "core/MainMenuBar.h"
#include "core/KelvoraException.h"
#include "core/RemoteApi.h"
#include "core/SorvanApi.h"
#include "windows/DeleteConfirmation.h"
#include "windows/FixedLayout.h"
#include "windows/SingleWindow.h"
#include "windows/SorvanListBox.h"
#include "windows/WC_Logo.h"
#include "windows/W_Connexion.h"
#include "windows/W_IDE.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScopeGuard>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>

namespace {
// The opener is a function-local static, so it exists on first use; while it holds no function,
// projects open in a new designer window.
W_Project::DesignerOpener &designerOpener()
{
    static W_Project::DesignerOpener opener;
    return opener;
}

// Distance of the exit button from the right edge, kept on resizing.
constexpr int ExitRightMargin = 700 - 546;
} // namespace

W_Project *W_Project::Show()
{
    return SingleWindow<W_Project>::Show();
}

W_Project *W_Project::Existing()
{
    return SingleWindow<W_Project>::Existing();
}

void W_Project::Reload()
{
    if (W_Project *window = Existing())
        window->Update();
    else
        Show();
}

void W_Project::SetDesignerOpener(DesignerOpener opener)
{
    designerOpener() = std::move(opener);
}

void W_Project::OpenDesigner(const QString &projectId)
{
    // An opener reset to an empty function tests false here, so the default designer window is
    // used again.
    if (designerOpener())
        designerOpener()(projectId);
    else
        W_IDE::Open(projectId);
}

W_Project::W_Project(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint)
{
    setObjectName(QStringLiteral("W_Project"));
    setWindowTitle(QStringLiteral("Kelvora"));
    resize(700, 400);
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);

    WCC_Logo = FixedLayout::Place(new WC_Logo(this), "WCC_Logo", QRect(0, 0, 230, 400));
    pb_create = FixedLayout::Place(new QPushButton(QStringLiteral("Create new project..."), this), "pb_create",
                                   QRect(235, 4, 184, 22), 16);
    pb_create->setToolTip(QStringLiteral("Create new project..."));
    pb_delete = FixedLayout::Place(new QPushButton(QStringLiteral("Delete project"), this), "pb_delete",
                                   QRect(546, 4, 147, 22), 16);
    lb_project = FixedLayout::Place(new SorvanListBox(this), "lb_project", QRect(235, 33, 460, 328), 16);
    lb_project->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pb_disconnet = FixedLayout::Place(new QPushButton(QStringLiteral("Disconnect"), this), "pb_disconnet",
                                      QRect(235, 366, 147, 22), 16);
    pb_disconnet->setToolTip(QStringLiteral("Logout"));
    pb_exit = FixedLayout::Place(new QPushButton(QStringLiteral("Exit"), this), "pb_exit", QRect(546, 366, 147, 22), 16);
    pb_exit->setToolTip(QStringLiteral("Exit application"));

    for (QPushButton *button : {pb_create, pb_delete, pb_disconnet, pb_exit}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    setTabOrder(lb_project, pb_create);
    setTabOrder(pb_create, pb_disconnet);
    setTabOrder(pb_disconnet, pb_exit);
    setTabOrder(pb_exit, pb_delete);

    // Escape presses the exit button (the window's cancel button).
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, pb_exit, &QPushButton::click);

    connect(pb_create, &QPushButton::clicked, this, [this] { App::Guard([this] { pb_create_Action(); }); });
    connect(pb_delete, &QPushButton::clicked, this, [this] { App::Guard([this] { pb_delete_Action(); }); });
    connect(pb_disconnet, &QPushButton::clicked, this, [this] { App::Guard([this] { pb_disconnet_Action(); }); });
    connect(pb_exit, &QPushButton::clicked, this, [this] { App::Guard([this] { pb_exit_Action(); }); });
    // Only a double-click on a row opens a project; the press before it has
    // recorded that row.
    connect(lb_project, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) {
        // The project id is read from the row's tag when the double-click arrives, before the
        // guarded handler runs.
        const QString projectId = item->data(0, SorvanApi::RowTagRole).toString();
        App::Guard([this, projectId] { lb_project_DoubleClick(projectId); });
    });

    // File > Quit and the Edit items, in the window where the platform has
    // no global menu bar.
    MainMenuBar::AttachTo(this);
}

void W_Project::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only a show that the program asks for centres the window and reloads the list. A spontaneous
    // show from the window system does neither.
    if (!event->spontaneous())
        Event_Open();
}

void W_Project::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Keeps the exit button 154 pixels from the right edge, so at the laid-out width of 700 it
    // stays at x 546.
    pb_exit->move(width() - ExitRightMargin, pb_exit->y());
}

void W_Project::Event_Open()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        // Centred in the available area. On a 1920 x 1040 area, the 700 x 400 window gets left 610
        // and top 320, both offset by the area's origin.
        const int left = static_cast<int>(available.width() / 2.0 - width() / 2.0);
        const int top = static_cast<int>(available.height() / 2.0 - height() / 2.0);
        move(available.x() + left, available.y() + top);
    }
    Update();
}

void W_Project::Update()
{
    // The list is cleared first, so a failed reply leaves it empty rather than showing the old
    // rows.
    lb_project->clear();
    RemoteApi api;
    RemoteApi::Fields fields;
    fields.insert(QStringLiteral("userid"), static_cast<qint64>(App::UserID));
    const JSONApi reply = api.Get(QStringLiteral("ListProject"), fields);
    if (reply.IsFailure())
        return;
    // Items are keyed by their index as text, from "0" to count minus one.
    const qint64 count = reply.ValInt(QStringLiteral("count"));
    for (qint64 i = 0; i < count; ++i) {
        JSONApi item;
        try {
            item = reply.ValJSON(QString::number(i));
        } catch (const KelvoraException &) {
            break; // a reply with fewer items than its count: list what came
        }
        // Each row shows the project name and carries the project id as its tag, which the
        // double-click and delete handlers read back.
        SorvanApi::AddRowTag(lb_project, item.ValString(QStringLiteral("id")),
                             {item.ValString(QStringLiteral("name"))});
    }
}

void W_Project::pb_create_Action()
{
    OpenDesigner(QStringLiteral("0"));
}

void W_Project::lb_project_DoubleClick(const QString &projectId)
{
    if (projectId.isEmpty())
        return;
    // The list stays disabled while the designer opens, and the scope guard enables it again
    // however OpenDesigner returns, even by an exception.
    lb_project->setEnabled(false);
    const auto enableAgain = qScopeGuard([this] { lb_project->setEnabled(true); });
    OpenDesigner(projectId);
}

void W_Project::pb_delete_Action()
{
    const int row = lb_project->SelectedRow();
    if (row < 0)
        return;
    const QString projectId = lb_project->RowTagAt(row);
    // The id is taken before the question is asked, and whatever the delete call replies, the list
    // is then reloaded from the service.
    if (!DeleteConfirmation::Ask(DeleteConfirmation::ProjectQuestion))
        return;
    RemoteApi api;
    RemoteApi::Fields fields;
    fields.insert(QStringLiteral("id"), projectId);
    api.Get(QStringLiteral("DeleteProject"), fields);
    Update();
}

void W_Project::pb_disconnet_Action()
{
    // The sign-in window is shown before this list closes.
    App::DisconnectUser();
    W_Connexion::Show();
    close();
}

void W_Project::pb_exit_Action()
{
    App::Quit(0);
}
