#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>

class DatabaseConnection;
class MySqlConnection;
class SqlLibraryConnection;
class SqliteConnection;

// One database connection and whether it is open. The application keeps one
// in mode SQLite for the whole run: an encrypted file in its own folder of
// the per-user application-data root. The two server modes reach a MySQL or
// MariaDB server, either through MariaDB Connector/C (MySQL) or through Qt
// SQL's MySQL driver (SqlLibrary).
//
// Opening never throws: every failure leaves IsOpen() false with the reason
// in ErrorCode() and ErrorMessage().
class ConnectorAPI
{
public:
    enum class ModeSQL : qint64 {
        MySQL = 0,      // MariaDB Connector/C server connection
        SqlLibrary = 1, // Qt SQL connection through the QMYSQL driver
        SQLite = 2,     // SQLCipher file opened or created with a key
    };

    // Mode SQLite: host is the folder in the data root (empty: "SORVAN"),
    // databasename the file name before ".sql", password the encryption key
    // (empty: a plain file). Server modes: host, port, database, user and
    // password of the server. The constructor opens the connection.
    ConnectorAPI(ModeSQL mode, const QString &host, qint64 port, const QString &databasename,
                 const QString &username, const QString &password);
    ~ConnectorAPI();

    ConnectorAPI(const ConnectorAPI &) = delete;
    ConnectorAPI &operator=(const ConnectorAPI &) = delete;

    // Opens (again) the connection of Mode(), replacing any earlier one.
    // Returns IsOpen().
    bool Open();
    // Closes the connection of Mode() and clears the open flag.
    void Close();

    // The schema version stored in table versioncontrol of the SQLite file,
    // creating the table (with version 0) on first use. -1 when it cannot be
    // read or created, or when there is no SQLite connection; the reason is
    // then in ErrorCode() and ErrorMessage().
    qint64 VersionControl();

    // A transaction on the open connection, for writes that must happen
    // together. False on failure, with the reason in ErrorCode() and
    // ErrorMessage().
    bool BeginTransaction();
    bool Commit();
    bool Rollback();

    bool IsOpen() const { return m_open; }
    ModeSQL Mode() const { return m_mode; }
    // Number and message of the last failure of Open, VersionControl or a
    // transaction step; 0 and empty after a success.
    qint64 ErrorCode() const { return m_errorCode; }
    QString ErrorMessage() const { return m_errorMessage; }

    // The connection of each mode; null when that mode's connection is not open.
    SqliteConnection *db_sqlite() const { return m_sqlite.get(); }
    MySqlConnection *db_mysql() const { return m_mysql.get(); }
    SqlLibraryConnection *db_mbs() const { return m_mbs.get(); }
    // The connection of Mode(), null when it is not open.
    DatabaseConnection *Connection() const;

    // Mode SQLite: the path of the database file.
    QString FilePath() const;

private:
    void OpenSqlite();
    void OpenMySql();
    void OpenSqlLibrary();
    void RecordError(qint64 code, const QString &message);
    bool RunTransactionStep(void (DatabaseConnection::*step)());

    ModeSQL m_mode;
    QString m_host;
    qint64 m_port = 0;
    QString m_databasename;
    QString m_username;
    QString m_password;

    bool m_open = false;
    qint64 m_errorCode = 0;
    QString m_errorMessage;

    std::unique_ptr<SqliteConnection> m_sqlite;
    std::unique_ptr<MySqlConnection> m_mysql;
    std::unique_ptr<SqlLibraryConnection> m_mbs;
};
