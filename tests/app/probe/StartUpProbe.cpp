// Runs the real application object and its start-up in a process of its own,
// against a service and data root given on the command line, and prints what
// a person would see (message boxes, the first window) instead of waiting
// for one. Used by the start-up process tests.
//
//   kelvora_startup_probe SERVICE_URL CA_FILE DATA_ROOT
//                         [throw | version | libraries | update FEED_URL PUBLIC_KEY | sweep FEED_URL PUBLIC_KEY
//                          | offer FEED_URL PUBLIC_KEY | unpack FEED_URL PUBLIC_KEY UNZIP EXECUTABLE]
//
// "throw": after start-up, an event handler raises an error, which the
// application's event dispatch must report and survive.
// "update": start-up runs the real update check against the feed (trusting
// the key) and the probe quits once the check has been answered, printing
// the versions it would offer.
// "sweep": as "update", with files removed at their own pace (for trees far
// too large to be slowed down).
// "offer": as "update", but the real update window opens; the probe answers
// it with window-system mouse clicks, as a person would: "Install Update",
// then, once the download has settled, the cancel button; then "Connect" on
// the sign-in window. It prints what each window shows after its click.
// "unpack": as "offer", with UNZIP standing in for the unzip tool and the
// application taking EXECUTABLE for its own (its folder is the one an update
// replaces, which must be one the user may write); the probe answers
// "Install Update", prints "install: clicked" and runs on while the update
// unpacks, until it is killed.
// In all three, removing files is slowed down (each item takes 20 ms), so that
// the working files, and what start-up removes of an earlier run's, are
// still being removed when the application quits.
// "version": prints the version the application object registered and ends.
// "libraries": once the first window is drawn, prints every shared library
// the process has loaded ("loaded: PATH").

#include "core/App.h"
#include "core/Config.h"
#include "core/MessageDialog.h"
#include "update/engine/files/FileUtilities.h"
#include "update/engine/files/Removals.h"
#include "update/engine/feed/UpdateChecker.h"
#include "update/engine/UpdateHooks.h"
#include "update/engine/feed/UpdateInformation.h"
#include "update/engine/archive/ZipShell.h"
#include "update/window/RuvoUpdateWindow.h"
#include "windows/W_Connexion.h"
#include "windows/W_Project.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <stdexcept>

namespace {

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Every shared library mapped into the process, once each.
void sayLoadedLibraries()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return;
    QStringList seen;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const qsizetype start = line.indexOf('/');
        const QString path = start < 0 ? QString() : QString::fromLocal8Bit(line.mid(start));
        if (path.contains(QLatin1String(".so")) && !seen.contains(path)) {
            seen.append(path);
            say(QStringLiteral("loaded: ") + path);
        }
    }
}

class Thrower : public QObject
{
protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::User)
            throw std::runtime_error("handler failed");
        return QObject::event(event);
    }
};

// A left click on the button through the window system, where a window
// that a modal window blocks does not get it.
void clickThroughWindowSystem(QPushButton *button)
{
    QWidget *window = button->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, button->mapTo(window, button->rect().center()));
}

bool waitFor(const std::function<bool()> &condition, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

// Answers the offer as a person would, then uses the sign-in window.
void answerOffer()
{
    using Stage = RuvoUpdateWindow::Stage;
    QPointer<RuvoUpdateWindow> offer = RuvoUpdateWindow::Existing();
    say(QStringLiteral("offer: ") + offer->lblSecondary->text());
    clickThroughWindowSystem(offer->btnOK);
    if (offer->CurrentStage() == Stage::StageChoosing) {
        say(QStringLiteral("install: no reaction"));
    } else {
        waitFor([&] { return offer->CurrentStage() != Stage::StageDownloading; }, 30000);
        say(QStringLiteral("install: ") + offer->lblInstallMessage->text());
    }
    clickThroughWindowSystem(offer->btnCancel);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    say(offer ? QStringLiteral("offer: still open") : QStringLiteral("offer: closed"));
    if (W_Connexion *signIn = W_Connexion::Existing()) {
        clickThroughWindowSystem(signIn->pb_connect);
        say(QStringLiteral("sign-in: ") + signIn->l_message->text());
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s SERVICE_URL CA_FILE DATA_ROOT [throw]\n", argv[0]);
        return 64;
    }
    Config::Values values = Config::Current();
    values.serviceUrl = QString::fromLocal8Bit(argv[1]);
    values.caBundle = QString::fromLocal8Bit(argv[2]);
    values.dataRoot = QString::fromLocal8Bit(argv[3]);
    Config::OverrideForTests(values);
    const bool raise = argc > 4 && qstrcmp(argv[4], "throw") == 0;
    const bool libraries = argc > 4 && qstrcmp(argv[4], "libraries") == 0;
    const bool unpack = argc > 8 && qstrcmp(argv[4], "unpack") == 0;
    const bool offer = unpack || (argc > 6 && qstrcmp(argv[4], "offer") == 0);
    const bool sweep = argc > 6 && qstrcmp(argv[4], "sweep") == 0;
    const bool update = offer || sweep || (argc > 6 && qstrcmp(argv[4], "update") == 0);
    if (update) {
        values.updateUrl = QString::fromLocal8Bit(argv[5]);
        values.updatePublicKey = QString::fromLocal8Bit(argv[6]);
        Config::OverrideForTests(values);
        Ruvo::RegisterUpdateHooks();
        if (!sweep)
            Ruvo::SetDeletionHookForTests([](const QByteArray &) { QThread::msleep(20); });
    }
    if (unpack) {
        Ruvo::ZipShell::SetUnzipToolForTests(QString::fromLocal8Bit(argv[7]));
        Ruvo::SetExecutableFileForTests(QString::fromLocal8Bit(argv[8]));
    }
    if (offer) {
        RuvoUpdateWindow::Register();
    } else if (update) {
        Ruvo::UpdateChecker::SetChooseUpdate([](const std::shared_ptr<Ruvo::UpdateChecker> &,
                                                const QList<std::shared_ptr<Ruvo::UpdateInformation>> &updates) {
            QStringList versions;
            for (const auto &offered : updates)
                versions.append(offered->Version);
            say(QStringLiteral("update offered: ") + versions.join(QLatin1Char(',')));
        });
    }

    MessageDialog::SetResponder([](const MessageDialog::Box &box) {
        say(QStringLiteral("box: ") + QString(box.message).replace(QLatin1Char('\n'), QLatin1Char('|')));
        // A box that offers a way out ("Later") is answered with it.
        return box.cancelVisible ? MessageDialog::Button::Cancel : MessageDialog::Button::Action;
    });

    App app(argc, argv);
    if (argc > 4 && qstrcmp(argv[4], "version") == 0) {
        say(QStringLiteral("version: ") + QCoreApplication::applicationVersion());
        return 0;
    }
    App::SetFirstWindows({[libraries] {
                              W_Connexion *window = W_Connexion::Show();
                              say(QStringLiteral("window: W_Connexion"));
                              if (libraries) {
                                  window->grab(); // draws the window and everything in it
                                  sayLoadedLibraries();
                              }
                          },
                          [] {
                              W_Project::Show();
                              say(QStringLiteral("window: W_Project"));
                          }});
    Thrower thrower;
    QTimer::singleShot(0, &app, [&] {
        if (!App::Event_Open())
            return;
        if (raise)
            QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
        auto *quitWhenChecked = new QTimer(&app);
        QObject::connect(quitWhenChecked, &QTimer::timeout, &app, [quitWhenChecked, offer, unpack] {
            if (Ruvo::UpdateChecker::AsyncCheckerCount() > 0)
                return; // the update check still waits for its answer
            quitWhenChecked->stop();
            if (unpack && RuvoUpdateWindow::Existing()) {
                clickThroughWindowSystem(RuvoUpdateWindow::Existing()->btnOK);
                say(QStringLiteral("install: clicked"));
                return;
            }
            if (offer && RuvoUpdateWindow::Existing())
                answerOffer();
            say(QStringLiteral("quitting"));
            App::Quit(0);
        });
        quitWhenChecked->start(update ? 50 : 0);
    });
    return app.exec();
}
