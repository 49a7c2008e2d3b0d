// Plays the user of the end-to-end update test inside the real application:
// once the update window offers a version, it saves a picture of it
// (KELVORA_E2E_SCREENSHOT), presses "Install Update", and once the update
// is ready, "Quit && Install". A failure shown in the window, or no offer
// within a minute, ends the application with a non-zero code.

#include "update/window/notes/RuvoHTMLView.h"
#include "update/window/RuvoUpdateWindow.h"

#include <QCoreApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <cstdio>

namespace {

void say(const QString &line)
{
    std::printf("driver: %s\n", qPrintable(line));
    std::fflush(stdout);
}

void drive()
{
    auto *clock = new QElapsedTimer;
    clock->start();
    auto *timer = new QTimer(qApp);
    auto step = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, qApp, [timer, clock, step] {
        if (clock->elapsed() > 60000) {
            say(QStringLiteral("gave up waiting"));
            timer->stop();
            QCoreApplication::exit(3);
            return;
        }
        RuvoUpdateWindow *window = RuvoUpdateWindow::Existing();
        if (!window || !window->isVisible())
            return;
        using Stage = RuvoUpdateWindow::Stage;
        if (window->CurrentStage() == Stage::StageFailed) {
            say(QStringLiteral("failed: ") + window->lblInstallMessage->text());
            timer->stop();
            QCoreApplication::exit(4);
            return;
        }
        if (*step == 0 && window->CurrentStage() == Stage::StageChoosing && window->pumUpdates->count() > 0
            && window->hvNotes->WhatIsShown() != RuvoHTMLView::Shown::Nothing) {
            *step = 1;
            // Let the notes and the first paint reach the X server.
            QTimer::singleShot(700, window, [window] {
                const QByteArray path = qgetenv("KELVORA_E2E_SCREENSHOT");
                if (!path.isEmpty()) {
                    const QPixmap picture = window->screen()->grabWindow(window->winId());
                    say(QStringLiteral("screenshot ") + (picture.save(QString::fromLocal8Bit(path)) ? "saved" : "failed"));
                }
                say(QStringLiteral("offered: ") + window->lblSecondary->text());
                window->btnOK->click();
            });
            return;
        }
        if (*step == 1 && window->CurrentStage() == Stage::StageReady) {
            *step = 2;
            say(QStringLiteral("ready: ") + window->lblInstallMessage->text());
            window->btnOK->click();
        }
    });
    timer->start(100);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(drive)
