#pragma once

#include <QApplication>
#include <QString>
#include <QtGlobal>

#include <exception>
#include <functional>
#include <memory>

class ConnectorAPI;
class MainMenuBar;
class QThread;
namespace Ruvo {
class UpdateInitiater;
}

// The application object. It owns what the whole program shares (the local
// database connector, the signed-in user, the built-in limits, the prepared
// update), runs start-up inside the event loop, carries the sign-in
// operations and releases the database and the prepared update on quit.
//
// The shared state and the operations are static so that libraries and their
// tests reach them without an App instance (test programs create a plain
// QApplication). The instance adds the event dispatch guard and runs the
// close handler when the application quits.
class App : public QApplication
{
    Q_OBJECT

public:
    App(int &argc, char **argv);
    ~App() override;

    // The running App, or nullptr when the process made a plain QApplication.
    static App *Instance();

    // --- Shared state --------------------------------------------------
    // Local database connector; opened by ConnexionLocalDB, released on close.
    static std::shared_ptr<ConnectorAPI> LocalDB;
    // Largest accepted picture, in units of 1024 bytes of its JPEG encoding.
    static constexpr qint64 picture_max = 512;
    // Joins a weather location and the weather quantity index in one text.
    static inline const QString separator = QStringLiteral("^^");
    // Prepared update; the close handler installs it (UpdateCheck::Install).
    static std::shared_ptr<Ruvo::UpdateInitiater> UpdateInitiater;
    // Signed-in user's id on the service; 0 when nobody is signed in.
    static quint64 UserID;
    // Weather-service key of the signed-in user's profile.
    static QString WeatherApi;

    // --- Version data --------------------------------------------------
    static constexpr int MajorVersion = 1;
    static constexpr int MinorVersion = 0;
    static constexpr int BugVersion = 2;
    static constexpr int StageCode = 0; // 0 development, 1 alpha, 2 beta, 3 final
    static constexpr int NonReleaseVersion = 0;

    // --- Built-in texts ------------------------------------------------------
    static inline const QString ApplicationName = QStringLiteral("Kelvora");
    static inline const QString LocalDbErrorText = QStringLiteral("Local DB error");
    static inline const QString ServiceErrorText = QStringLiteral("Database connection Error");

    // Exit codes of the start-up failures.
    static constexpr int ExitLocalDbError = 2;
    static constexpr int ExitServiceError = 3;

    // The windows start-up may open first. They live in the windows library,
    // which builds on this one, so the program registers them (app/main.cpp).
    struct FirstWindows
    {
        std::function<void()> signIn;      // nobody is stored locally
        std::function<void()> projectList; // App::UserID is set
    };
    static void SetFirstWindows(FirstWindows windows);

    // --- Handlers --------------------------------------------------------
    // Start-up, run inside the event loop: local database and schema,
    // service ping, local user, first window, application folder, update
    // check. On a failure it shows its box, asks the application to quit with
    // a non-zero code and returns false.
    static bool Event_Open();
    // Shut-down: releases the local database, then installs the prepared
    // update, if the user chose one.
    static void Event_Close();
    // Reports an error that escaped a handler in a message box; the
    // application keeps running. Returns true (handled).
    static bool Event_UnhandledException(const std::exception &error);

    // Runs a handler body and reports any error it raises through
    // Event_UnhandledException, so no exception leaves a Qt event handler.
    static void Guard(const std::function<void()> &body);

    // --- Sign-in operations ------------------------------------------------
    // Each sets *unreachable (when given) to whether its request got no reply
    // from the service (network failure, time-out, TLS failure), so that a
    // window can tell that apart from the service's own answer.
    //
    // True when the service knows an account for the address.
    static bool ExistUser(const QString &email, bool *unreachable = nullptr);
    // True when the service accepted the pair and returned a positive id;
    // then UserID, WeatherApi and the one local user row hold the profile.
    // A local write failure is reported in the "Local DB error" box; the user
    // is signed in for this run all the same.
    static bool ConnectUser(const QString &email, const QString &password, bool *unreachable = nullptr);
    // True when the service created the account (it mails the password).
    static bool CreateUser(const QString &email, bool *unreachable = nullptr);
    // Empties the local user table and forgets the user (UserID 0, no
    // WeatherApi). False, after the "Local DB error" box, when the table
    // could not be emptied.
    static bool DisconnectUser();

    // --- Local database and service ----------------------------------------
    // Opens the local database and brings its schema up to date; true when
    // both succeeded.
    static bool ConnexionLocalDB();
    // True when the service answers the ping.
    static bool ConnexionRemoteDB();
    // Brings the local schema to the current version in one transaction and
    // writes the version only after the statements succeeded.
    static bool VersionControl();

    // Appends one dated line to "kelvora.log" in the working directory.
    static void Log(const QString &message);

    // Ends the application with the exit code: closes every window first (a
    // window may refuse, which cancels the quit), then leaves the event loop.
    static void Quit(int exitCode);
    // Tests: replace how Quit leaves the event loop once every window has
    // closed (nullptr restores the default).
    static void SetQuitHandler(std::function<void(int)> handler);

    // Event dispatch with the last guard against escaping exceptions.
    bool notify(QObject *receiver, QEvent *event) override;

private:
    // The application's menu bar (the platform's global one where it has one).
    std::unique_ptr<MainMenuBar> mMenuBar;
    // Reads the font list while start-up does other work (see the
    // constructor).
    std::unique_ptr<QThread> mFontListLoader;

    static void ShowFailure(const QString &what);
    static bool StoreSignedInUser(qint64 id, const QString &nom, const QString &prenom, const QString &email);

    static App *sInstance;
};
