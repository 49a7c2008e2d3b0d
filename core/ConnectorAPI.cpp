/*
 * Owns a single back-end connection chosen by mode and reports failures through a stored code and
 * message instead of exceptions. Open clears the last error and dispatches to the mode's opener.
 * It catches DatabaseError or any std::exception and closes on failure, so IsOpen and Connection
 * turn false and null together. Connection hands the open back-end out as a DatabaseConnection,
 * which the transaction steps use; VersionControl works on the SQLite connection directly.
 */
#include "core/ConnectorAPI.h"

#include "core/Config.h"
#include "core/DatabaseError.h"
#include "core/MySqlConnection.h"
#include "core/SqlLibraryConnection.h"
#include "core/SqliteConnection.h"

#include <QDir>
#include <QFileInfo>

#include <exception>

namespace {

// Code recorded when there is no usable connection, or when a failure carries no code of its own.
constexpr qint64 kNoConnection = -1;
// SQLite's "unable to open" code, for folder failures of the SQLite mode.
constexpr qint64 kCannotOpen = 14;

} // namespace

ConnectorAPI::ConnectorAPI(ModeSQL mode, const QString &host, qint64 port, const QString &databasename,
                           const QString &username, const QString &password)
    : m_mode(mode), m_host(host), m_port(port), m_databasename(databasename), m_username(username),
      m_password(password)
{
    // The constructor opens at once and never lets an error escape, so a caller checks IsOpen
    // afterwards.
    Open();
}

ConnectorAPI::~ConnectorAPI()
{
    Close();
}

bool ConnectorAPI::Open()
{
    // Clearing first means that a successful reopen reports code 0 and an empty message.
    RecordError(0, QString());
    m_open = false;
    try {
        switch (m_mode) {
        case ModeSQL::SQLite:
            OpenSqlite();
            break;
        case ModeSQL::SqlLibrary:
            OpenSqlLibrary();
            break;
        case ModeSQL::MySQL:
            OpenMySql();
            break;
        // Reached only for a mode value outside the enum, such as one cast from an arbitrary
        // integer.
        default:
            RecordError(kNoConnection, QStringLiteral("Unknown database mode %1").arg(static_cast<qint64>(m_mode)));
            return false;
        }
        // Set only after the opener returned without throwing.
        m_open = true;
    } catch (const DatabaseError &e) {
        RecordError(e.Code(), e.Message());
    } catch (const std::exception &e) {
        RecordError(kNoConnection, QString::fromLocal8Bit(e.what()));
    }
    if (!m_open)
        Close(); // a failed open leaves no half-made connection behind
    return m_open;
}

// Example: an empty host and databasename "main" give <data root>/SORVAN/main.sql.
QString ConnectorAPI::FilePath() const
{
    const QString folder = m_host.isEmpty() ? QStringLiteral("SORVAN") : m_host;
    return QDir(QDir(Config::DataRoot()).filePath(folder)).filePath(m_databasename + QStringLiteral(".sql"));
}

void ConnectorAPI::OpenSqlite()
{
    m_sqlite = std::make_unique<SqliteConnection>();
    // m_host is rewritten to the default folder so that the folder made below and FilePath use the
    // same name.
    if (m_host.isEmpty())
        m_host = QStringLiteral("SORVAN");

    const QString root = Config::DataRoot();
    // mkpath also succeeds when the root already exists.
    if (!QDir().mkpath(root))
        throw DatabaseError(kCannotOpen, QStringLiteral("Cannot create the folder %1").arg(root));
    const QString folder = QDir(root).filePath(m_host);
    // A new folder is created with owner-only permissions; an existing folder is used with the
    // permissions it already has.
    if (!QFileInfo(folder).isDir()
        && !QDir().mkdir(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        throw DatabaseError(kCannotOpen, QStringLiteral("Cannot create the folder %1").arg(folder));

    m_sqlite->Open(FilePath(), m_password);
}

void ConnectorAPI::OpenMySql()
{
    m_mysql = std::make_unique<MySqlConnection>();
    m_mysql->Open(m_host, m_port, m_databasename, m_username, m_password);
}

void ConnectorAPI::OpenSqlLibrary()
{
    m_mbs = std::make_unique<SqlLibraryConnection>();
    m_mbs->Open(m_host, m_port, m_databasename, m_username, m_password);
}

void ConnectorAPI::Close()
{
    // Only the current mode's pointer is reset; Open fills only that mode's pointer, because
    // m_mode never changes.
    switch (m_mode) {
    case ModeSQL::SqlLibrary:
        m_mbs.reset();
        break;
    case ModeSQL::MySQL:
        m_mysql.reset();
        break;
    case ModeSQL::SQLite:
        m_sqlite.reset();
        break;
    }
    m_open = false;
}

DatabaseConnection *ConnectorAPI::Connection() const
{
    // Gives null while closed even if a pointer remains, and also for a mode outside the enum.
    if (!m_open)
        return nullptr;
    switch (m_mode) {
    case ModeSQL::SQLite:
        return m_sqlite.get();
    case ModeSQL::SqlLibrary:
        return m_mbs.get();
    case ModeSQL::MySQL:
        return m_mysql.get();
    }
    return nullptr;
}

void ConnectorAPI::RecordError(qint64 code, const QString &message)
{
    m_errorCode = code;
    m_errorMessage = message;
}

qint64 ConnectorAPI::VersionControl()
{
    // Only the SQLite pointer is checked, not the mode or the open flag; a failed open has already
    // reset it.
    if (!m_sqlite) {
        RecordError(kNoConnection, QStringLiteral("There is no SQLite connection"));
        return -1;
    }
    static const QString select = QStringLiteral("SELECT version FROM versioncontrol WHERE id = 1;");
    try {
        DatabaseRowSet rows;
        // Any DatabaseError from the first select is taken to mean the table is missing. The table
        // is then created with row 1 at version 0 and read again.
        try {
            rows = m_sqlite->Select(select, {});
        } catch (const DatabaseError &) {
            // No version table yet: a new file.
            m_sqlite->Execute(QStringLiteral("CREATE TABLE versioncontrol (id INTEGER NOT NULL PRIMARY KEY, "
                                             "version INTEGER NOT NULL);"),
                              {});
            m_sqlite->Execute(QStringLiteral("INSERT INTO versioncontrol (id, version) VALUES (1, 0);"), {});
            rows = m_sqlite->Select(select, {});
        }
        // AfterLast right after the select means the result has no rows.
        if (rows.AfterLast()) {
            // The table lost its row: start again from version 0.
            m_sqlite->Execute(QStringLiteral("INSERT INTO versioncontrol (id, version) VALUES (1, 0);"), {});
            RecordError(0, QString());
            return 0;
        }
        bool ok = false;
        // Column 0 holds the version; a value that does not convert, such as text "abc", fails the
        // check below.
        const qint64 version = rows.Value(0).toLongLong(&ok);
        if (!ok) {
            RecordError(kNoConnection, QStringLiteral("The stored schema version is not a number"));
            return -1;
        }
        RecordError(0, QString());
        return version;
    } catch (const DatabaseError &e) {
        RecordError(e.Code(), e.Message());
        return -1;
    }
}

// Shared by the three transaction calls. The step is a member-function pointer called on the
// current connection, and the result is recorded the same way for each call.
bool ConnectorAPI::RunTransactionStep(void (DatabaseConnection::*step)())
{
    DatabaseConnection *connection = Connection();
    if (!connection) {
        RecordError(kNoConnection, QStringLiteral("The database is not open"));
        return false;
    }
    // A DatabaseError from the step becomes the stored error; a success clears it.
    try {
        (connection->*step)();
    } catch (const DatabaseError &e) {
        RecordError(e.Code(), e.Message());
        return false;
    }
    RecordError(0, QString());
    return true;
}

bool ConnectorAPI::BeginTransaction()
{
    return RunTransactionStep(&DatabaseConnection::BeginTransaction);
}

bool ConnectorAPI::Commit()
{
    return RunTransactionStep(&DatabaseConnection::Commit);
}

bool ConnectorAPI::Rollback()
{
    return RunTransactionStep(&DatabaseConnection::Rollback);
}
