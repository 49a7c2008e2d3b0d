/*
 * Runs three database scenarios against a MariaDB server started by a ctest fixture, once for each
 * ConnectorAPI mode: ConnectorCMode keeps the default MySQL mode, QtSqlMode switches to SqlLibrary
 * before the shared SetUp. The scenarios are member functions of ServerModes, and each TEST_F only
 * calls one, so both modes run the same code. Each mode uses its own table names, so the two can
 * run side by side. The server's address and credentials come from a key=value file whose path is
 * compiled in.
 */
#include "core/ConnectorAPI.h"
#include "core/DataApi.h"
#include "tests/support/DatabaseConformance.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QHash>

#include <memory>

namespace {

constexpr qint64 kAccessDenied = 1045; // MySQL's ER_ACCESS_DENIED_ERROR

// Filled from the fixture's file; a key that is missing reads as an empty string, and a missing or
// non-numeric port reads as 0.
struct Server
{
    QString host;
    qint64 port = 0;
    QString database;
    QString user;
    QString password;
};

// What the fixture wrote about the server it started.
std::optional<Server> ReadServer()
{
    QFile file(QStringLiteral(KELVORA_MARIADB_SERVER_FILE));
    // With no file there is no server, and SetUp turns the empty result into a fatal failure.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    QHash<QString, QString> values;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // Lines are split at the first '=', so "password=a=b" gives the value "a=b"; lines with no
        // '=' or a leading '=' are skipped, and only the value is trimmed.
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            values.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)).trimmed());
    }
    Server server;
    server.host = values.value(QStringLiteral("host"));
    server.port = values.value(QStringLiteral("port")).toLongLong();
    server.database = values.value(QStringLiteral("database"));
    server.user = values.value(QStringLiteral("user"));
    server.password = values.value(QStringLiteral("password"));
    return server;
}

// The scenarios below run once per server mode (value-parameterised tests
// are not used: CTest's test discovery misreads their names).
class ServerModes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::optional<Server> found = ReadServer();
        // A fatal assertion here skips the test body, so the scenarios never run without a server.
        ASSERT_TRUE(found.has_value()) << "no test server: run through ctest (fixture mariadb)";
        server = *found;
    }

    void RunsTheSameStatementsAsTheLocalFile();
    void WrongPasswordIsReportedThroughTheErrorFields();
    void TransactionsAndCloseBehaveAsInTheLocalFile();


    // Each call opens a new connection in the fixture's current mode; the wrong-password scenario
    // passes its own password.
    std::shared_ptr<ConnectorAPI> Connect(const QString &password) const
    {
        return std::make_shared<ConnectorAPI>(mode, server.host, server.port, server.database, server.user,
                                              password);
    }
    std::shared_ptr<ConnectorAPI> Connect() const { return Connect(server.password); }

    bool MySqlMode() const { return mode == ConnectorAPI::ModeSQL::MySQL; }
    QString Table() const { return MySqlMode() ? QStringLiteral("sample_mysql") : QStringLiteral("sample_qtsql"); }

    // A fresh table of this mode's own, so that the modes can run side by side.
    void MakeTable(const std::shared_ptr<ConnectorAPI> &db) const
    {
        DataApi data(db);
        // Dropping first means every run starts from an empty table, whatever an earlier run left.
        data.CreateAlter(MySqlMode() ? DataApi::FixedStatement("DROP TABLE IF EXISTS sample_mysql")
                                     : DataApi::FixedStatement("DROP TABLE IF EXISTS sample_qtsql"));
        // A fatal assertion only leaves this helper, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(data.NoError()) << data.ErrorMessage().toStdString();
        data.CreateAlter(MySqlMode()
                             ? DataApi::FixedStatement(
                                   "CREATE TABLE sample_mysql (id BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY, "
                                   "name VARCHAR(200), email VARCHAR(200), amount BIGINT, price DOUBLE, "
                                   "created DATETIME, flag INTEGER, data BLOB) CHARACTER SET utf8mb4")
                             : DataApi::FixedStatement(
                                   "CREATE TABLE sample_qtsql (id BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY, "
                                   "name VARCHAR(200), email VARCHAR(200), amount BIGINT, price DOUBLE, "
                                   "created DATETIME, flag INTEGER, data BLOB) CHARACTER SET utf8mb4"));
        ASSERT_TRUE(data.NoError()) << data.ErrorMessage().toStdString();
    }

    Server server;
    ConnectorAPI::ModeSQL mode = ConnectorAPI::ModeSQL::MySQL;
};

class ConnectorCMode : public ServerModes
{
};

class QtSqlMode : public ServerModes
{
protected:
    void SetUp() override
    {
        mode = ConnectorAPI::ModeSQL::SqlLibrary;
        ServerModes::SetUp();
    }
};

} // namespace

void ServerModes::RunsTheSameStatementsAsTheLocalFile()
{
    auto db = Connect();
    ASSERT_TRUE(db->IsOpen()) << db->ErrorMessage().toStdString();
    EXPECT_EQ(db->ErrorCode(), 0);
    EXPECT_NE(db->Connection(), nullptr);
    // MySQL mode exposes the db_mysql handle and no db_mbs handle; SqlLibrary mode is the other
    // way round.
    EXPECT_EQ(MySqlMode(), db->db_mysql() != nullptr);
    EXPECT_EQ(MySqlMode(), db->db_mbs() == nullptr);
    ASSERT_NO_FATAL_FAILURE(MakeTable(db));

    DatabaseConformance::CheckRoundTrip(db, Table());
    DatabaseConformance::CheckFailureIsRecorded(db, Table());
}

void ServerModes::WrongPasswordIsReportedThroughTheErrorFields()
{
    // Appending a suffix to the real password makes the login fail with the server's access-denied
    // code.
    auto db = Connect(server.password + QStringLiteral("-wrong"));
    EXPECT_FALSE(db->IsOpen());
    EXPECT_EQ(db->ErrorCode(), kAccessDenied);
    EXPECT_TRUE(db->ErrorMessage().contains(QStringLiteral("Access denied"))) << db->ErrorMessage().toStdString();
    // After a failed open neither mode keeps a native handle.
    EXPECT_EQ(db->db_mysql(), nullptr);
    EXPECT_EQ(db->db_mbs(), nullptr);

    // A DataApi on an unopened connection reports the connection's error code and message, and its
    // Count is -1.
    DataApi data(db);
    data.InitSelect(Table());
    data.ExecuteSelect();
    EXPECT_FALSE(data.NoError());
    EXPECT_EQ(data.Count(), -1);
    EXPECT_EQ(data.ErrorCode(), kAccessDenied);
    EXPECT_EQ(data.ErrorMessage(), db->ErrorMessage());
}

void ServerModes::TransactionsAndCloseBehaveAsInTheLocalFile()
{
    auto db = Connect();
    ASSERT_TRUE(db->IsOpen()) << db->ErrorMessage().toStdString();
    // There is no local file behind a server connection.
    EXPECT_EQ(db->VersionControl(), -1);
    EXPECT_FALSE(db->ErrorMessage().isEmpty());

    DataApi data(db);
    data.CreateAlter(MySqlMode() ? DataApi::FixedStatement("DROP TABLE IF EXISTS tx_mysql")
                                 : DataApi::FixedStatement("DROP TABLE IF EXISTS tx_qtsql"));
    data.CreateAlter(MySqlMode() ? DataApi::FixedStatement("CREATE TABLE tx_mysql (id BIGINT PRIMARY KEY) ENGINE=InnoDB")
                                 : DataApi::FixedStatement("CREATE TABLE tx_qtsql (id BIGINT PRIMARY KEY) ENGINE=InnoDB"));
    ASSERT_TRUE(data.NoError()) << data.ErrorMessage().toStdString();
    const QString table = MySqlMode() ? QStringLiteral("tx_mysql") : QStringLiteral("tx_qtsql");
    // The count comes from a separate DataApi, so reading it does not disturb the pending insert
    // held in data.
    const auto rows = [&] {
        DataApi probe(db);
        probe.InitSelect(table);
        probe.ExecuteSelect();
        return probe.Count();
    };

    // The row inserted inside the transaction must be gone after the rollback.
    ASSERT_TRUE(db->BeginTransaction()) << db->ErrorMessage().toStdString();
    data.InitAction(table);
    data.AddValue("id", 1);
    data.ExecuteInsert();
    ASSERT_TRUE(data.NoError()) << data.ErrorMessage().toStdString();
    ASSERT_TRUE(db->Rollback()) << db->ErrorMessage().toStdString();
    EXPECT_EQ(rows(), 0);

    ASSERT_TRUE(db->BeginTransaction());
    // The same prepared insert (id 1) runs again, this time committed, so one row remains.
    data.ExecuteInsert();
    ASSERT_TRUE(db->Commit()) << db->ErrorMessage().toStdString();
    EXPECT_EQ(rows(), 1);

    // A duplicate key is a recorded failure with the server's number.
    data.ExecuteInsert();
    EXPECT_FALSE(data.NoError());
    EXPECT_EQ(data.ErrorCode(), 1062); // ER_DUP_ENTRY

    // After Close the connection is gone and any statement on it records an error.
    db->Close();
    EXPECT_FALSE(db->IsOpen());
    EXPECT_EQ(db->Connection(), nullptr);
    data.InitSelect(table);
    data.ExecuteSelect();
    EXPECT_FALSE(data.NoError());
    EXPECT_FALSE(data.ErrorMessage().isEmpty());

    // Opening again gives a working connection.
    ASSERT_TRUE(db->Open()) << db->ErrorMessage().toStdString();
    EXPECT_EQ(rows(), 1);
}

// Each scenario is registered once per fixture class; the body only calls the shared member
// function.
TEST_F(ConnectorCMode, RunsTheSameStatementsAsTheLocalFile)
{
    RunsTheSameStatementsAsTheLocalFile();
}

TEST_F(QtSqlMode, RunsTheSameStatementsAsTheLocalFile)
{
    RunsTheSameStatementsAsTheLocalFile();
}

TEST_F(ConnectorCMode, WrongPasswordIsReportedThroughTheErrorFields)
{
    WrongPasswordIsReportedThroughTheErrorFields();
}

TEST_F(QtSqlMode, WrongPasswordIsReportedThroughTheErrorFields)
{
    WrongPasswordIsReportedThroughTheErrorFields();
}

TEST_F(ConnectorCMode, TransactionsAndCloseBehaveAsInTheLocalFile)
{
    TransactionsAndCloseBehaveAsInTheLocalFile();
}

TEST_F(QtSqlMode, TransactionsAndCloseBehaveAsInTheLocalFile)
{
    TransactionsAndCloseBehaveAsInTheLocalFile();
}
