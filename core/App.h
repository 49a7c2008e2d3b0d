#pragma once

#include <QApplication>
#include <QString>
#include <QtGlobal>

#include <exception>
#include <functional>
#include <memory>

class ConnectorAPI;
namespace Ruvo {
class UpdateInitiater;
}

// The application object. It owns what the whole program shares (the local
// database connector, the signed-in user, the built-in limits, the prepared
// update), runs start-up inside the event loop, carries the sign-in
// operations and releases the database and the prepared update on quit.
//
// The shared state and the sign-in operations are static so that libraries
// and their tests reach them without an App instance (test programs create a
// plain QApplication). Only the event handlers need the instance.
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
    // Prepared update; releasing it on close launches the replacement script.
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

    // --- Handlers --------------------------------------------------------
    // Start-up: local database, schema, service ping, first window, update
    // check. Returns false when start-up failed (its box was shown and the
    // application asked to quit with a non-zero code).
    static bool Event_Open();
    // Shut-down: releases the local database, then the prepared update.
    static void Event_Close();
    // Last guard for an error that escaped a handler: reports it in a message
    // box; the application keeps running.
    static bool Event_UnhandledException(const std::exception &error);

    // --- Sign-in operations ------------------------------------------------
    static bool ConnectUser(const QString &email, const QString &password);
    static bool CreateUser(const QString &email);
    // Empties the local user table and forgets the user. False (after the
    // "Local DB error" box) when the local table could not be emptied.
    static bool DisconnectUser();
    static bool ExistUser(const QString &email);

    // --- Local database and service ----------------------------------------
    static bool ConnexionLocalDB();
    static bool ConnexionRemoteDB();
    // Brings the local schema to the current version; false on failure.
    static bool VersionControl();

    // Appends one dated line to "kelvora.log" in the working directory.
    static void Log(const QString &message);

    // Ends the application with the exit code: closes every window first (so
    // that open documents may ask to save), then leaves the event loop.
    static void Quit(int exitCode);
    // Tests: replace what Quit does (nullptr restores the default).
    static void SetQuitHandler(std::function<void(int)> handler);

    // Exit codes of the start-up failures.
    static constexpr int ExitLocalDbError = 2;
    static constexpr int ExitServiceError = 3;

    // Event dispatch with the last guard against escaping exceptions.
    bool notify(QObject *receiver, QEvent *event) override;

private:
    static App *sInstance;
};
