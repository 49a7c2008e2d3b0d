/*
 * Sets up, for one test, the in-process development service as the configured server, recorders in
 * place of message boxes, quitting, the first window and update checks, and clears App's user and
 * weather state. The destructor closes every top-level window, destroys what they queued for
 * deletion and only then releases the local database and removes the hooks. The database helpers
 * reach App::LocalDB directly, so ClientRows returns rows only after OpenLocalDatabase has
 * succeeded.
 */
#include "tests/support/AppTestEnvironment.h"

#include "core/App.h"
#include "core/ConnectorAPI.h"
#include "core/DataApi.h"
#include "core/RemoteApi.h"
#include "core/UpdateCheck.h"

#include <QApplication>
#include <QDir>
#include <QWidget>

AppTestEnvironment::AppTestEnvironment()
{
    mService.UseForConfig();
    // Make sure the service listens before anything (its stop waits for it).
    RemoteApi().GetPIng();
    // Drops the ping's own request so tests see only the requests their code made.
    mService.ClearRequests();

    MessageDialog::SetResponder([this](const MessageDialog::Box &box) {
        Boxes.append(box);
        // Answers are taken in the order queued, and each box is recorded before it is answered.
        return Answers.isEmpty() ? MessageDialog::Button::Action : Answers.takeFirst();
    });
    App::SetQuitHandler([this](int code) { QuitCodes.append(code); });
    App::SetFirstWindows({[this] { FirstWindows.append(QStringLiteral("signIn")); },
                          [this] { FirstWindows.append(QStringLiteral("projectList")); }});
    UpdateCheck::SetStarter([this](const QString &folder, const QString &fileName) {
        UpdateChecks.append(QDir(folder).filePath(fileName));
    });
    App::UserID = 0;
    App::WeatherApi.clear();
}

AppTestEnvironment::~AppTestEnvironment()
{
    for (QWidget *window : QApplication::topLevelWidgets())
        window->close();
    // Windows that delete themselves on close only queue that deletion; running it here destroys
    // them before the database is released below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    App::LocalDB.reset();
    App::UserID = 0;
    App::WeatherApi.clear();
    App::SetFirstWindows({});
    App::SetQuitHandler(nullptr);
    UpdateCheck::SetStarter(nullptr);
    MessageDialog::SetResponder(nullptr);
}

QString AppTestEnvironment::DatabaseFile() const
{
    return mRoot.FilePath(QStringLiteral("Kelvora/sorvan_kelvora.sql"));
}

QStringList AppTestEnvironment::BoxMessages() const
{
    QStringList messages;
    for (const MessageDialog::Box &box : Boxes)
        messages.append(box.message);
    return messages;
}

bool AppTestEnvironment::OpenLocalDatabase()
{
    return App::ConnexionLocalDB();
}

QList<QStringList> AppTestEnvironment::ClientRows() const
{
    QList<QStringList> rows;
    // With no open database the result is an empty list rather than an error.
    if (!App::LocalDB)
        return rows;
    DataApi reader(App::LocalDB);
    reader.InitSelect(QStringLiteral("client"));
    reader.AddOrder(QStringLiteral("id"), QStringLiteral("asc"));
    reader.ExecuteSelect();
    while (reader.NoError() && !reader.EofNext()) {
        QStringList row;
        for (const char *column : {"id", "nom", "prenom", "email", "password"})
            row.append(reader.ValString(QString::fromLatin1(column)));
        rows.append(row);
    }
    return rows;
}

void AppTestEnvironment::CloseLocalDatabase()
{
    App::LocalDB.reset();
}
