/*
 * Google Test cases for the application's start-up, local schema migration, sign-in and sign-out,
 * account lookup and creation, error guard, log file and close. Each test gets its own
 * AppTestEnvironment and checks effects through it: the first windows opened, the message boxes,
 * the quit codes, the update checks and the requests sent to the test service. The database
 * helpers below work through App::LocalDB, so a test opens it with env.OpenLocalDatabase() first
 * and closes it before App::Event_Open() opens it again. The table-driven tests build a fresh
 * environment for each case, so faults and files from one case never reach the next.
 */
#include "core/App.h"
#include "core/ConnectorAPI.h"
#include "core/DataApi.h"
#include "core/KelvoraException.h"
#include "tests/support/AppTestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QtEndian>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>

namespace {

// Expected texts compared with BoxMessages(). The part before the newline is the title and the
// rest is the message, one constant for local database failures and one for service failures.
const QString LocalDbBox = QStringLiteral("Kelvora\nLocal DB error");
const QString ServiceBox = QStringLiteral("Kelvora\nDatabase connection Error");

// Runs one statement through a DataApi on App::LocalDB, then fails the test with DataApi's own
// error text if it reports an error. App::LocalDB must be open beforehand. Because the function
// returns void, a failed ASSERT only leaves this helper and the calling test goes on.
void runOnLocalDb(const std::function<void(DataApi &)> &statement)
{
    DataApi data(App::LocalDB);
    statement(data);
    ASSERT_TRUE(data.NoError()) << data.ErrorMessage().toStdString();
}

// Stores a signed-in user row the way start-up expects to find it. The names are fixed and the
// password is empty; only the id and email vary.
void insertClient(qint64 id, const QString &email)
{
    runOnLocalDb([&](DataApi &data) {
        data.InitAction(QStringLiteral("client"));
        data.AddValue(QStringLiteral("id"), id);
        data.AddValue(QStringLiteral("nom"), QStringLiteral("Old"));
        data.AddValue(QStringLiteral("prenom"), QStringLiteral("User"));
        data.AddValue(QStringLiteral("email"), email);
        data.AddValue(QStringLiteral("password"), QStringLiteral(""));
        data.ExecuteInsert();
    });
}

// Removes the user table, so any later read or write of `client` by App fails.
void dropClientTable()
{
    runOnLocalDb([](DataApi &data) { data.CreateAlter("DROP TABLE client;"); });
}

// The environment is a member, so every TEST_F starts with a new one and tears it down afterwards.
class AppTest : public ::testing::Test
{
protected:
    AppTestEnvironment env;
};

TEST_F(AppTest, FirstStartCreatesTheEncryptedDatabaseAndOpensSignIn)
{
    ASSERT_TRUE(App::Event_Open());

    EXPECT_EQ(env.FirstWindows, QStringList{QStringLiteral("signIn")});
    EXPECT_TRUE(env.Boxes.isEmpty());
    EXPECT_TRUE(env.QuitCodes.isEmpty());
    // The ping is the only request on a first start; no user is stored, so nothing else is sent.
    EXPECT_EQ(env.Service().Actions(), QStringList{QStringLiteral("GetPing")});

    QFile file(env.DatabaseFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // An unencrypted SQLite file starts with this header text. Its absence in the first 16 bytes
    // shows the configured key was applied.
    EXPECT_FALSE(file.read(16).startsWith("SQLite format 3")) << "the file is not encrypted";
    EXPECT_EQ(App::LocalDB->VersionControl(), 1);
    EXPECT_TRUE(env.ClientRows().isEmpty());
    EXPECT_TRUE(QFileInfo(QDir(env.DataRoot()).filePath(QStringLiteral("Kelvora"))).isDir());
    // Start-up asked for exactly one update check, with the preferences path under the data root's
    // application folder.
    EXPECT_EQ(env.UpdateChecks, QStringList{QDir(env.DataRoot()).filePath(QStringLiteral("Kelvora/Ruvo_Preferences"))});

    // A second start keeps the migrated schema.
    env.CloseLocalDatabase();
    // Cleared so that only the second start's window is compared.
    env.FirstWindows.clear();
    ASSERT_TRUE(App::Event_Open());
    EXPECT_EQ(App::LocalDB->VersionControl(), 1);
    EXPECT_EQ(env.FirstWindows, QStringList{QStringLiteral("signIn")});
}

TEST_F(AppTest, EachStartMigratesTheLocalSchemaInOneCommit)
{
    // Each commit waits for the disk, which start-up waits for. The header of
    // an unencrypted file counts the commits made to it.
    Config::Values values = Config::Current();
    // With no database key the file stays plain SQLite, so its header can be read below.
    values.databaseKey.clear();
    Config::OverrideForTests(values);
    const auto commits = [&env = env]() -> quint32 {
        QFile file(env.DatabaseFile());
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray header = file.read(100);
        EXPECT_TRUE(header.startsWith("SQLite format 3"));
        // Bytes 24 to 27 of the 100-byte SQLite header hold the big-endian file change counter,
        // which each commit increases by one. A missing or short file yields 0.
        return header.size() == 100 ? qFromBigEndian<quint32>(header.constData() + 24) : 0;
    };

    ASSERT_TRUE(App::ConnexionLocalDB()); // a new file: both tables and the version
    env.CloseLocalDatabase();
    // The new file is set up in a single commit: both tables plus the version row.
    EXPECT_EQ(commits(), 1u);
    ASSERT_TRUE(App::ConnexionLocalDB()); // the version is written back at every start
    env.CloseLocalDatabase();
    // A second open adds exactly one more commit, for the version written back.
    EXPECT_EQ(commits(), 2u);
}

TEST_F(AppTest, StartWithAStoredUserOpensTheProjectList)
{
    ASSERT_TRUE(env.OpenLocalDatabase());
    insertClient(42, QStringLiteral("ann@example.com"));
    env.CloseLocalDatabase();

    ASSERT_TRUE(App::Event_Open());
    // The stored row's id becomes the current user, and the project list opens instead of sign-in.
    EXPECT_EQ(App::UserID, 42u);
    EXPECT_EQ(env.FirstWindows, QStringList{QStringLiteral("projectList")});
}

TEST(AppStartUp, LocalDatabaseThatCannotOpenStopsStartUpBeforeThePing)
{
    const struct
    {
        const char *name;
        std::function<void(AppTestEnvironment &)> arrange;
    } cases[] = {
        {"application folder is a file",
         [](AppTestEnvironment &e) {
             // A plain file sits where the application folder must be created, so the database
             // cannot be placed there.
             QFile blocker(QDir(e.DataRoot()).filePath(QStringLiteral("Kelvora")));
             ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
         }},
        {"file encrypted with another key",
         [](AppTestEnvironment &) {
             // Creates the database file through a connector with a different key. VersionControl
             // 0 shows the file exists but was never migrated.
             ConnectorAPI other(ConnectorAPI::ModeSQL::SQLite, QStringLiteral("Kelvora"), 0,
                                QStringLiteral("sorvan_kelvora"), QString(), QStringLiteral("ANOTHERKEY"));
             ASSERT_TRUE(other.IsOpen());
             ASSERT_EQ(other.VersionControl(), 0);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop, so each case's environment is destroyed before the next case
        // arranges its own.
        AppTestEnvironment local;
        c.arrange(local);
        EXPECT_FALSE(App::Event_Open());
        EXPECT_EQ(local.BoxMessages(), QStringList{LocalDbBox});
        EXPECT_EQ(local.QuitCodes, QList<int>{App::ExitLocalDbError});
        EXPECT_TRUE(local.FirstWindows.isEmpty());
        // No request reached the service at all, which shows the local failure stops start-up
        // before the ping.
        EXPECT_TRUE(local.Service().Requests().isEmpty());
    }
}

TEST(AppStartUp, ServiceThatDoesNotAnswerThePingStopsStartUp)
{
    DevServiceFault nonJson;
    // The service answers GetPing with a body that cannot be parsed as JSON.
    nonJson.nonJsonBody = true;
    const struct
    {
        const char *name;
        std::function<void(AppTestEnvironment &)> arrange;
    } cases[] = {
        {"service down",
         [](AppTestEnvironment &) {
             Config::Values values = Config::Current();
             // Points the service URL at a port with nothing listening.
             values.serviceUrl = TestDevService::ClosedPortUrl();
             Config::OverrideForTests(values);
         }},
        {"status 500", [](AppTestEnvironment &e) { e.Service().SetStatusFault(QStringLiteral("GetPing"), 500); }},
        {"GetPing not OK",
         [](AppTestEnvironment &e) { e.Service().SetErrorFault(QStringLiteral("GetPing"), 1); }},
        {"reply is not JSON",
         [nonJson](AppTestEnvironment &e) { e.Service().SetFault(QStringLiteral("GetPing"), nonJson); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AppTestEnvironment local;
        c.arrange(local);
        EXPECT_FALSE(App::Event_Open());
        EXPECT_EQ(local.BoxMessages(), QStringList{ServiceBox});
        EXPECT_EQ(local.QuitCodes, QList<int>{App::ExitServiceError});
        EXPECT_TRUE(local.FirstWindows.isEmpty());
        // No update check starts when the ping fails.
        EXPECT_TRUE(local.UpdateChecks.isEmpty());
    }
}

TEST_F(AppTest, UnreadableUserTableStopsStartUp)
{
    ASSERT_TRUE(env.OpenLocalDatabase());
    // The file and schema exist but `client` is gone, so reading the stored user fails during
    // start-up.
    dropClientTable();
    env.CloseLocalDatabase();

    EXPECT_FALSE(App::Event_Open());
    EXPECT_EQ(env.BoxMessages(), QStringList{LocalDbBox});
    EXPECT_EQ(env.QuitCodes, QList<int>{App::ExitLocalDbError});
    EXPECT_TRUE(env.FirstWindows.isEmpty());
}

TEST_F(AppTest, LostVersionRowWithTheUserTableThereMigratesAndStartsEveryTime)
{
    // The version row is gone but `client` (with the signed-in user) stayed:
    // the version reads as 0 and creating `client` fails.
    ASSERT_TRUE(env.OpenLocalDatabase());
    insertClient(42, QStringLiteral("ann@example.com"));
    runOnLocalDb([](DataApi &data) {
        data.InitAction(QStringLiteral("versioncontrol"));
        // Deleting version row 1 makes the version read as 0, so start-up migrates again while
        // `client` already exists.
        data.AddConditionEqual(QStringLiteral("id"), 1);
        data.ExecuteDelete();
    });
    env.CloseLocalDatabase();

    // Two starts in a row: the failed CREATE of `client` is tolerated because the table can be
    // read. The version is rewritten as 1 each time, and the stored user 42 still opens the
    // project list.
    for (int start = 1; start <= 2; ++start) {
        ASSERT_TRUE(App::Event_Open()) << start;
        EXPECT_TRUE(env.Boxes.isEmpty()) << start;
        EXPECT_TRUE(env.QuitCodes.isEmpty()) << start;
        EXPECT_EQ(App::UserID, 42u) << start;
        EXPECT_EQ(env.FirstWindows, QStringList{QStringLiteral("projectList")}) << start;
        EXPECT_EQ(App::LocalDB->VersionControl(), 1) << start;
        env.CloseLocalDatabase();
        env.FirstWindows.clear();
    }
}

TEST_F(AppTest, FailedCreationWithoutAUserTableLeavesTheVersionAndStopsStartUp)
{
    // Version 0, and an index already holds the name `client`: creating the
    // table fails and there is no table to read, so version 1 is not written
    // (it would leave a schema without `client` for good).
    ASSERT_TRUE(env.OpenLocalDatabase());
    dropClientTable();
    runOnLocalDb([](DataApi &data) {
        data.CreateAlter("CREATE TABLE other (id INTEGER);");
        // SQLite tables and indexes share one namespace, so an index named `client` makes CREATE
        // TABLE client fail.
        data.CreateAlter("CREATE INDEX client ON other (id);");
        data.InitAction(QStringLiteral("versioncontrol"));
        data.AddValue(QStringLiteral("version"), 0);
        data.AddConditionEqual(QStringLiteral("id"), 1);
        // Version back to 0 so that start-up attempts the migration.
        data.ExecuteUpdate();
    });
    env.CloseLocalDatabase();

    EXPECT_FALSE(App::Event_Open());
    EXPECT_EQ(env.BoxMessages(), QStringList{LocalDbBox});
    EXPECT_EQ(env.QuitCodes, QList<int>{App::ExitLocalDbError});
    ASSERT_TRUE(App::LocalDB);
    // The version is left at 0, so a later start will still try to create `client`.
    EXPECT_EQ(App::LocalDB->VersionControl(), 0);
    EXPECT_TRUE(env.Service().Requests().isEmpty());
}

TEST_F(AppTest, SignInStoresExactlyOneRowWithoutThePassword)
{
    ASSERT_TRUE(env.OpenLocalDatabase());
    // Two earlier rows are present; after sign-in only the new user's row may remain.
    insertClient(5, QStringLiteral("old@example.com"));
    insertClient(6, QStringLiteral("older@example.com"));
    const qint64 id = env.Service().CreateAccount(QStringLiteral("ann@example.com"), QStringLiteral("s3cret"),
                                                  QStringLiteral("Doe"), QStringLiteral("Ann"), QStringLiteral("wkey"));

    ASSERT_TRUE(App::ConnectUser(QStringLiteral("ann@example.com"), QStringLiteral("s3cret")));

    EXPECT_EQ(App::UserID, static_cast<quint64>(id));
    EXPECT_EQ(App::WeatherApi, QStringLiteral("wkey"));
    const QList<QStringList> expected{
        {QString::number(id), QStringLiteral("Doe"), QStringLiteral("Ann"), QStringLiteral("ann@example.com"), QString()}};
    EXPECT_EQ(env.ClientRows(), expected);
    const QJsonObject sent = env.Service().LastRequest().json;
    EXPECT_EQ(sent.value(QStringLiteral("action")).toString(), QStringLiteral("GetProfil"));
    EXPECT_EQ(sent.value(QStringLiteral("email")).toString(), QStringLiteral("ann@example.com"));
    EXPECT_EQ(sent.value(QStringLiteral("password")).toString(), QStringLiteral("s3cret"));
    EXPECT_TRUE(env.Boxes.isEmpty());
}

TEST_F(AppTest, RefusedSignInChangesNothing)
{
    ASSERT_TRUE(env.OpenLocalDatabase());
    insertClient(7, QStringLiteral("old@example.com"));
    env.Service().CreateAccount(QStringLiteral("ann@example.com"), QStringLiteral("s3cret"));
    // Snapshot taken before any case, so every case compares against the same rows.
    const QList<QStringList> before = env.ClientRows();

    const struct
    {
        const char *name;
        QString password;
        std::function<void()> arrange;
    } cases[] = {
        {"wrong password", QStringLiteral("wrong"), [] {}},
        {"reply without an id", QStringLiteral("s3cret"),
         [&] { env.Service().SetErrorFault(QStringLiteral("GetProfil"), 0); }},
        {"service down", QStringLiteral("s3cret"),
         [] {
             Config::Values values = Config::Current();
             values.serviceUrl = TestDevService::ClosedPortUrl();
             Config::OverrideForTests(values);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Sentinel values set before each case; a refused sign-in must leave them as they were.
        App::UserID = 7;
        App::WeatherApi = QStringLiteral("old");
        c.arrange();
        EXPECT_FALSE(App::ConnectUser(QStringLiteral("ann@example.com"), c.password));
        EXPECT_EQ(App::UserID, 7u);
        EXPECT_EQ(App::WeatherApi, QStringLiteral("old"));
        EXPECT_EQ(env.ClientRows(), before);
        // Removes this case's service fault so it does not affect the next case.
        env.Service().ClearFaults();
    }
}

TEST_F(AppTest, LocalWriteFailuresOfSignInAndSignOutAreReported)
{
    const qint64 id = env.Service().CreateAccount(QStringLiteral("ann@example.com"), QStringLiteral("s3cret"));
    ASSERT_TRUE(env.OpenLocalDatabase());
    dropClientTable();

    // The service accepted the sign-in, so it returns true and sets the user even though the local
    // write failed and was reported in a box.
    EXPECT_TRUE(App::ConnectUser(QStringLiteral("ann@example.com"), QStringLiteral("s3cret")));
    EXPECT_EQ(App::UserID, static_cast<quint64>(id));
    EXPECT_EQ(env.BoxMessages(), QStringList{LocalDbBox});

    // Sign-out returns false when the table cannot be emptied, yet the user id is still reset to
    // 0. A second box is added.
    EXPECT_FALSE(App::DisconnectUser());
    EXPECT_EQ(App::UserID, 0u);
    EXPECT_EQ(env.BoxMessages(), (QStringList{LocalDbBox, LocalDbBox}));
}

TEST_F(AppTest, SignOutEmptiesTheUserTableAndForgetsTheUser)
{
    env.Service().CreateAccount(QStringLiteral("ann@example.com"), QStringLiteral("s3cret"), {}, {},
                                QStringLiteral("wkey"));
    ASSERT_TRUE(env.OpenLocalDatabase());
    ASSERT_TRUE(App::ConnectUser(QStringLiteral("ann@example.com"), QStringLiteral("s3cret")));

    EXPECT_TRUE(App::DisconnectUser());
    EXPECT_TRUE(env.ClientRows().isEmpty());
    EXPECT_EQ(App::UserID, 0u);
    EXPECT_TRUE(App::WeatherApi.isEmpty());
    EXPECT_TRUE(env.Boxes.isEmpty());
}

TEST_F(AppTest, AccountLookupAndCreation)
{
    env.Service().CreateAccount(QStringLiteral("ann@example.com"), QStringLiteral("s3cret"));
    EXPECT_TRUE(App::ExistUser(QStringLiteral("ann@example.com")));
    EXPECT_FALSE(App::ExistUser(QStringLiteral("bob@example.com")));

    ASSERT_TRUE(App::CreateUser(QStringLiteral("bob@example.com")));
    const QJsonObject sent = env.Service().LastRequest().json;
    EXPECT_EQ(sent.value(QStringLiteral("action")).toString(), QStringLiteral("SetProfil"));
    EXPECT_EQ(sent.value(QStringLiteral("email")).toString(), QStringLiteral("bob@example.com"));
    EXPECT_EQ(sent.value(QStringLiteral("mode")).toString(), QStringLiteral("create"));
    // The creation request carries no password; the service generates one and mails it.
    EXPECT_FALSE(sent.contains(QStringLiteral("password")));
    EXPECT_FALSE(env.Service().LastMailedPassword(QStringLiteral("bob@example.com")).isEmpty());
    EXPECT_TRUE(App::ExistUser(QStringLiteral("bob@example.com")));

    env.Service().SetErrorFault(QStringLiteral("SetProfil"), 1);
    EXPECT_FALSE(App::CreateUser(QStringLiteral("carl@example.com")));
    env.Service().SetErrorFault(QStringLiteral("ExistProfil"), 0);
    // An error code of 0 with no id counts as "does not exist".
    EXPECT_FALSE(App::ExistUser(QStringLiteral("ann@example.com"))) << "a success without an id";
    env.Service().SetStatusFault(QStringLiteral("ExistProfil"), 500);
    EXPECT_FALSE(App::ExistUser(QStringLiteral("ann@example.com")));
}

TEST_F(AppTest, GuardReportsAnEscapingErrorAndGoesOn)
{
    // Guard catches the escaping exception and shows its text in a box instead of letting it end
    // the test.
    App::Guard([] { throw KelvoraException(QStringLiteral("reply list is short"), 3); });
    ASSERT_EQ(env.Boxes.size(), 1);
    EXPECT_TRUE(env.Boxes.first().message.contains(QStringLiteral("reply list is short")));
}

TEST(AppLog, AppendsOneLineWithTheMediumDateAndTime)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString previousDir = QDir::currentPath();
    const QLocale previousLocale;
    // Restores the working directory and default locale however the test ends, since App::Log
    // writes to the current directory.
    const auto restore = qScopeGuard([&] {
        QDir::setCurrent(previousDir);
        QLocale::setDefault(previousLocale);
    });
    ASSERT_TRUE(QDir::setCurrent(dir.path()));

    // Switching the default locale between the two calls shows the date format is taken from the
    // locale in force at each call.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    App::Log(QStringLiteral("first"));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    App::Log(QStringLiteral("zweite Zeile"));

    QFile file(dir.filePath(QStringLiteral("kelvora.log")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    // "Dec 13, 2026 9:05:00 AM first": no weekday, abbreviated month, seconds, no zone.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Z][a-z]{2} \\d{1,2}, \\d{4} \\d{1,2}:\\d{2}:\\d{2}\\s[AP]M first$"))
                    .match(lines[0])
                    .hasMatch())
        << lines[0].toStdString();
    // The German medium format: day with a period, month name, four-digit year and a 24-hour time.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{1,2}\\. \\S+ \\d{4} \\d{2}:\\d{2}:\\d{2} zweite Zeile$"))
                    .match(lines[1])
                    .hasMatch())
        << lines[1].toStdString();
}

TEST_F(AppTest, CloseReleasesTheLocalDatabase)
{
    ASSERT_TRUE(env.OpenLocalDatabase());
    // The weak_ptr expires only once every shared owner of the connector has released it,
    // including App::LocalDB after Event_Close.
    std::weak_ptr<ConnectorAPI> connector = App::LocalDB;
    App::Event_Close();
    EXPECT_TRUE(connector.expired());
}

} // namespace
