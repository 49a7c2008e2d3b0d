#include "windows/W_Load.h"

#include "windows/W_IDE.h"

#include "core/MainMenuBar.h"

#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

namespace {
int &initDelay()
{
    static int delay = 1000;
    return delay;
}
} // namespace

int W_Load::InitDelayMs() { return initDelay(); }

void W_Load::SetInitDelayForTests(int milliseconds) { initDelay() = milliseconds; }

namespace {
// A sheet of its designer window: where the platform has sheets, one; else a
// window-modal dialog without a frame of its own (no title bar, no buttons),
// laid over the top of the designer window.
Qt::WindowFlags sheetFlags()
{
#ifdef Q_OS_MACOS
    return Qt::Sheet | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
#else
    return Qt::Dialog | Qt::FramelessWindowHint;
#endif
}
} // namespace

W_Load::W_Load(W_IDE *source)
    : QDialog(source, sheetFlags())
    , mysource(source)
{
    setObjectName(QStringLiteral("W_Load"));
    setWindowTitle(QStringLiteral("Untitled"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(600, 118);

    l_action = new QLabel(QStringLiteral("Initializing"), this);
    l_action->setObjectName(QStringLiteral("l_action"));
    l_action->setGeometry(20, 20, 560, 46);
    l_action->setWordWrap(true);
    l_action->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    pb_action = new QProgressBar(this);
    pb_action->setObjectName(QStringLiteral("pb_action"));
    pb_action->setGeometry(20, 78, 560, 20);
    pb_action->setRange(0, 100);
    pb_action->setValue(0);

    t_work = new QTimer(this);
    t_work->setObjectName(QStringLiteral("t_work"));
    t_work->setInterval(InitDelayMs());
    connect(t_work, &QTimer::timeout, this, &W_Load::t_work_Action);
}

void W_Load::showEvent(QShowEvent *event)
{
    // Centred across the top of the designer window's design area, as a
    // sheet hangs from its window.
    if (QWidget *window = parentWidget(); window && windowFlags().testFlag(Qt::FramelessWindowHint)) {
        const QPoint top = window->mapToGlobal(QPoint((window->width() - width()) / 2, MainMenuBar::StripHeight(window)));
        move(top);
    }
    QDialog::showEvent(event);
    if (!mOpened) {
        mOpened = true;
        Event_Open();
    }
}

void W_Load::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        Event_Activate();
}

void W_Load::Event_Open()
{
    // Runs once: a sheet shown again, or activated again, does not restart it.
    t_work->setSingleShot(true);
    t_work->start();
}

void W_Load::Event_Activate() {}

void W_Load::t_work_Action()
{
    // Init reports its own failures and never throws; the sheet closes
    // whatever the outcome, so the designer window is never left blocked.
    if (mysource)
        mysource->Init();
    mWorkDone = true;
    done(QDialog::Accepted);
}

void W_Load::reject()
{
    // The sheet offers nothing to press: Escape does not close it before the
    // project is loaded.
    if (mWorkDone)
        QDialog::reject();
}
