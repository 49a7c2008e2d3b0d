#include "core/App.h"

std::shared_ptr<ConnectorAPI> App::LocalDB;
std::shared_ptr<Ruvo::UpdateInitiater> App::UpdateInitiater;
quint64 App::UserID = 0;
QString App::WeatherApi;
App *App::sInstance = nullptr;

namespace {
std::function<void(int)> &quitHandler()
{
    static std::function<void(int)> handler;
    return handler;
}
} // namespace

App::App(int &argc, char **argv)
    : QApplication(argc, argv)
{
    sInstance = this;
}

App::~App()
{
    sInstance = nullptr;
}

App *App::Instance()
{
    return sInstance;
}

bool App::Event_Open() { return false; }
void App::Event_Close() {}
bool App::Event_UnhandledException(const std::exception &) { return true; }
bool App::ConnectUser(const QString &, const QString &) { return false; }
bool App::CreateUser(const QString &) { return false; }
bool App::DisconnectUser() { return false; }
bool App::ExistUser(const QString &) { return false; }
bool App::ConnexionLocalDB() { return false; }
bool App::ConnexionRemoteDB() { return false; }
bool App::VersionControl() { return false; }
void App::Log(const QString &) {}

void App::Quit(int exitCode)
{
    if (quitHandler()) {
        quitHandler()(exitCode);
        return;
    }
    QCoreApplication::exit(exitCode);
}

void App::SetQuitHandler(std::function<void(int)> handler)
{
    quitHandler() = std::move(handler);
}

bool App::notify(QObject *receiver, QEvent *event)
{
    return QApplication::notify(receiver, event);
}
