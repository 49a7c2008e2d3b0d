#include "core/App.h"

#include "core/Config.h"
#include "core/ConnectorAPI.h"
#include "core/DataApi.h"
#include "core/DeferredIconStyle.h"
#include "core/MainMenuBar.h"
#include "core/MessageDialog.h"
#include "core/RemoteApi.h"
#include "core/UpdateCheck.h"
#include "core/VersionText.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QLocale>
#include <QMenu>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTextStream>
#include <QThread>
#include <QWidget>

#include <stdexcept>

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

App::FirstWindows &firstWindows()
{
    static App::FirstWindows windows;
    return windows;
}

const QString ClientTable = QStringLiteral("client");

// The locale's medium date and time styles, which QLocale does not offer:
// its long date without the weekday and with the abbreviated month name
// ("Dec 13, 2026"), and its long time without the time zone ("9:05:00 AM").
QString mediumDateTimeFormat(const QLocale &locale)
{
    static const QRegularExpression weekday(QStringLiteral("(,\\s*)?dddd(,\\s*)?"));
    static const QRegularExpression zone(QStringLiteral("\\s*\\bt\\b"));
    QString date = locale.dateFormat(QLocale::LongFormat);
    date.remove(weekday);
    date.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    QString time = locale.timeFormat(QLocale::LongFormat);
    time.remove(zone);
    return date.trimmed() + QLatin1Char(' ') + time.trimmed();
}
} // namespace

App::App(int &argc, char **argv)
    : QApplication(argc, argv)
{
    sInstance = this;
    setApplicationName(ApplicationName);
    // The version text the update engine compares against its feed.
    setApplicationVersion(VersionText::Application());
    // Before the first menu bar: nothing drawn before the first window then
    // needs an image file (see DeferredIconStyle).
    setStyle(new DeferredIconStyle(style()->name()));
    mMenuBar = std::make_unique<MainMenuBar>();
    connect(this, &QCoreApplication::aboutToQuit, this, [] { Event_Close(); });

    // Start-up opens the local database first, and deriving its key keeps
    // this thread busy for tens of milliseconds. Meanwhile a thread of its
    // own reads the system's font list, which the first window's texts need
    // next (the font database is safe to use from any thread, and a text
    // laid out before the list is read waits for it).
    mFontListLoader.reset(QThread::create([] { QFontDatabase::families(); }));
    mFontListLoader->setObjectName(QStringLiteral("Font list loader"));
    mFontListLoader->start();
}

App::~App()
{
    mFontListLoader->wait();
    sInstance = nullptr;
}

App *App::Instance()
{
    return sInstance;
}

void App::SetFirstWindows(FirstWindows windows)
{
    firstWindows() = std::move(windows);
}

bool App::Event_Open()
{
    // Closing a start-up box must not count as the last window closing.
    const bool quitOnLastWindow = QGuiApplication::quitOnLastWindowClosed();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    const auto restoreQuitOnLastWindow =
        qScopeGuard([quitOnLastWindow] { QGuiApplication::setQuitOnLastWindowClosed(quitOnLastWindow); });
    const auto fail = [](const QString &what, int exitCode) {
        ShowFailure(what);
        Quit(exitCode);
        return false;
    };

    if (!ConnexionLocalDB())
        return fail(LocalDbErrorText, ExitLocalDbError);
    if (!ConnexionRemoteDB())
        return fail(ServiceErrorText, ExitServiceError);

    DataApi reader(LocalDB);
    reader.InitSelect(ClientTable);
    reader.ExecuteSelect();
    if (!reader.NoError())
        return fail(LocalDbErrorText, ExitLocalDbError);

    // A stored id that is not positive cannot be a user of the service.
    const qint64 storedId = reader.Count() > 0 ? reader.ValInt(QStringLiteral("id")) : 0;
    if (storedId > 0) {
        UserID = static_cast<quint64>(storedId);
        if (firstWindows().projectList)
            firstWindows().projectList();
    } else if (firstWindows().signIn) {
        firstWindows().signIn();
    }

    const QString folder = Config::ApplicationFolder();
    QDir().mkpath(folder);
    UpdateCheck::Start(folder, UpdateCheck::PreferencesFileName);
    return true;
}

void App::Event_Close()
{
    LocalDB.reset();
    // The prepared update is installed here and only here, once: releasing
    // it anywhere else starts nothing.
    const std::shared_ptr<Ruvo::UpdateInitiater> prepared = std::move(UpdateInitiater);
    UpdateCheck::Install(prepared);
}

bool App::Event_UnhandledException(const std::exception &error)
{
    MessageDialog::Inform(ApplicationName + QLatin1Char('\n') + QStringLiteral("Unexpected error: ")
                              + QString::fromUtf8(error.what()),
                          MessageDialog::Icon::Stop);
    return true;
}

void App::Guard(const std::function<void()> &body)
{
    try {
        body();
    } catch (const std::exception &error) {
        Event_UnhandledException(error);
    } catch (...) {
        Event_UnhandledException(std::runtime_error("unknown error"));
    }
}

namespace {

JSONApi SignInRequest(const QString &action, RemoteApi::Fields &fields, bool *unreachable)
{
    RemoteApi api;
    const JSONApi reply = api.Get(action, fields);
    if (unreachable)
        *unreachable = api.LastUnanswered();
    return reply;
}

} // namespace

bool App::ExistUser(const QString &email, bool *unreachable)
{
    RemoteApi::Fields fields;
    fields.insert(QStringLiteral("email"), email);
    const JSONApi reply = SignInRequest(QStringLiteral("ExistProfil"), fields, unreachable);
    return reply.IsSuccess() && reply.ValInt(QStringLiteral("id")) != 0;
}

bool App::ConnectUser(const QString &email, const QString &password, bool *unreachable)
{
    RemoteApi::Fields fields;
    fields.insert(QStringLiteral("email"), email);
    fields.insert(QStringLiteral("password"), password);
    const JSONApi reply = SignInRequest(QStringLiteral("GetProfil"), fields, unreachable);
    if (reply.IsFailure())
        return false;
    const qint64 id = reply.ValInt(QStringLiteral("id"));
    if (id <= 0)
        return false;

    UserID = static_cast<quint64>(id);
    WeatherApi = reply.ValString(QStringLiteral("weatherapi"));
    if (!StoreSignedInUser(id, reply.ValString(QStringLiteral("nom")), reply.ValString(QStringLiteral("prenom")),
                           reply.ValString(QStringLiteral("email"))))
        ShowFailure(LocalDbErrorText);
    return true;
}

bool App::StoreSignedInUser(qint64 id, const QString &nom, const QString &prenom, const QString &email)
{
    if (!LocalDB || !LocalDB->IsOpen())
        return false;
    if (LocalDB->BeginTransaction()) {
        DataApi writer(LocalDB);
        writer.InitAction(ClientTable);
        writer.ExecuteDelete();
        if (writer.NoError()) {
            writer.InitAction(ClientTable);
            writer.AddValue(QStringLiteral("id"), id);
            writer.AddValue(QStringLiteral("nom"), nom);
            writer.AddValue(QStringLiteral("prenom"), prenom);
            writer.AddValue(QStringLiteral("email"), email);
            // The password is never kept on this machine.
            writer.AddValue(QStringLiteral("password"), QStringLiteral(""));
            writer.ExecuteInsert();
            if (writer.NoError() && LocalDB->Commit())
                return true;
        }
        LocalDB->Rollback();
    }
    // Leave no earlier user behind for the next start.
    DataApi cleaner(LocalDB);
    cleaner.InitAction(ClientTable);
    cleaner.ExecuteDelete();
    return false;
}

bool App::CreateUser(const QString &email, bool *unreachable)
{
    RemoteApi::Fields fields;
    fields.insert(QStringLiteral("email"), email);
    fields.insert(QStringLiteral("mode"), QStringLiteral("create"));
    return SignInRequest(QStringLiteral("SetProfil"), fields, unreachable).IsSuccess();
}

bool App::DisconnectUser()
{
    bool deleted = false;
    if (LocalDB) {
        DataApi writer(LocalDB);
        writer.InitAction(ClientTable);
        writer.ExecuteDelete();
        deleted = writer.NoError();
    }
    UserID = 0;
    WeatherApi.clear();
    if (!deleted)
        ShowFailure(LocalDbErrorText);
    return deleted;
}

bool App::ConnexionLocalDB()
{
    LocalDB.reset();
    LocalDB = std::make_shared<ConnectorAPI>(ConnectorAPI::ModeSQL::SQLite, QString::fromLatin1(Config::ApplicationFolderName),
                                             0, QStringLiteral("sorvan_kelvora"), QString(), Config::DatabaseKey());
    return LocalDB->IsOpen() && VersionControl();
}

bool App::ConnexionRemoteDB()
{
    RemoteApi api;
    return api.GetPIng();
}

bool App::VersionControl()
{
    if (!LocalDB || !LocalDB->IsOpen())
        return false;
    // One transaction from reading the version to writing it back: a new
    // file gets its whole schema in a single commit (each commit waits for
    // the disk), and a failure leaves nothing half made.
    if (!LocalDB->BeginTransaction())
        return false;
    qint64 version = LocalDB->VersionControl();
    if (version < 0) {
        LocalDB->Rollback();
        return false;
    }

    DataApi data(LocalDB);
    bool ok = true;
    if (version == 0) {
        data.CreateAlter("CREATE TABLE client (id INTEGER NOT NULL, nom VARCHAR(30), prenom VARCHAR(30), "
                         "email VARCHAR(100), password IMAGE, PRIMARY KEY(id));");
        if (!data.NoError()) {
            // A file whose version row was lost still holds `client`: the
            // schema is at version 1 all the same. Without a readable
            // `client` the version stays, so that the next start tries again.
            data.InitSelect(ClientTable);
            data.AddLimit(1);
            data.ExecuteSelect();
        }
        ok = data.NoError();
        version = 1;
    }
    if (ok) {
        data.InitAction(QStringLiteral("versioncontrol"));
        data.AddValue(QStringLiteral("version"), version);
        data.AddConditionEqual(QStringLiteral("id"), 1);
        data.ExecuteUpdate();
        ok = data.NoError();
    }
    if (ok && LocalDB->Commit())
        return true;
    LocalDB->Rollback();
    return false;
}

void App::Log(const QString &message)
{
    QFile file(QStringLiteral("kelvora.log"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    QTextStream out(&file);
    const QLocale locale;
    out << locale.toString(QDateTime::currentDateTime(), mediumDateTimeFormat(locale)) << ' ' << message << '\n';
}

void App::Quit(int exitCode)
{
    QApplication::closeAllWindows();
    for (const QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && !qobject_cast<const QMenu *>(window))
            return; // a window refused to close
    }
    if (quitHandler())
        quitHandler()(exitCode);
    else
        QCoreApplication::exit(exitCode);
}

void App::SetQuitHandler(std::function<void(int)> handler)
{
    quitHandler() = std::move(handler);
}

void App::ShowFailure(const QString &what)
{
    MessageDialog::Inform(ApplicationName + QLatin1Char('\n') + what, MessageDialog::Icon::Stop);
}

bool App::notify(QObject *receiver, QEvent *event)
{
    bool handled = false;
    Guard([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}
