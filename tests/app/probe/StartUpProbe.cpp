// Runs the real application object and its start-up in a process of its own,
// against a service and data root given on the command line, and prints what
// a person would see (message boxes, the first window) instead of waiting
// for one. Used by the start-up process tests.
//
//   kelvora_startup_probe SERVICE_URL CA_FILE DATA_ROOT [throw|version]
//
// "throw": after start-up, an event handler raises an error, which the
// application's event dispatch must report and survive.
// "version": prints the version the application object registered and ends.

#include "core/App.h"
#include "core/Config.h"
#include "core/MessageDialog.h"
#include "windows/W_Connexion.h"
#include "windows/W_Project.h"

#include <QEvent>
#include <QTimer>

#include <cstdio>
#include <stdexcept>

namespace {

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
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

    MessageDialog::SetResponder([](const MessageDialog::Box &box) {
        say(QStringLiteral("box: ") + QString(box.message).replace(QLatin1Char('\n'), QLatin1Char('|')));
        return MessageDialog::Button::Action;
    });

    App app(argc, argv);
    if (argc > 4 && qstrcmp(argv[4], "version") == 0) {
        say(QStringLiteral("version: ") + QCoreApplication::applicationVersion());
        return 0;
    }
    App::SetFirstWindows({[] {
                              W_Connexion::Show();
                              say(QStringLiteral("window: W_Connexion"));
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
        QTimer::singleShot(0, &app, [] {
            say(QStringLiteral("quitting"));
            App::Quit(0);
        });
    });
    return app.exec();
}
