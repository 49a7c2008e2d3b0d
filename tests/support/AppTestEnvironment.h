#pragma once

#include "core/MessageDialog.h"
#include "tests/support/ScopedDataRoot.h"
#include "tests/support/TestDevService.h"

#include <QList>
#include <QString>

// What a test of start-up, sign-in or the first windows needs: the
// development service in process, an empty per-user data root, message
// boxes answered without a person (recorded, answered from a queue, Action
// by default), quits recorded instead of ending the process, and App's
// shared state put back afterwards.
class AppTestEnvironment
{
public:
    AppTestEnvironment();
    ~AppTestEnvironment();
    AppTestEnvironment(const AppTestEnvironment &) = delete;
    AppTestEnvironment &operator=(const AppTestEnvironment &) = delete;

    TestDevService &Service() { return mService; }
    QString DataRoot() const { return mRoot.Path(); }
    // The local database file start-up opens or creates.
    QString DatabaseFile() const;

    // Every box shown, in order, and the main text of each.
    QList<MessageDialog::Box> Boxes;
    QStringList BoxMessages() const;
    // Answers for the next boxes; Action once the queue is empty.
    QList<MessageDialog::Button> Answers;
    // Exit codes asked for by App::Quit.
    QList<int> QuitCodes;
    // Which first window start-up asked for: "signIn" or "projectList".
    QStringList FirstWindows;
    // Update checks started: the preferences file path of each.
    QStringList UpdateChecks;

    // Opens the local database as start-up does (App::LocalDB) and returns
    // whether it opened and migrated.
    bool OpenLocalDatabase();
    // Rows of the local table client (id, nom, prenom, email, password).
    QList<QStringList> ClientRows() const;
    // Releases App::LocalDB, as a restart would.
    void CloseLocalDatabase();

private:
    TestDevService mService;
    ScopedDataRoot mRoot;
};
