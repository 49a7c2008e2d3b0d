/*
 * Runs SQL on an SQLite file through SQLCipher's C API. Open creates a missing file, opens it,
 * applies the key, sets a busy time-out and checks the file with a schema read, closing the handle
 * whenever a step fails. Prepare compiles exactly one statement and binds its values; Select steps
 * through it collecting rows, and Execute steps it to the end and counts the changes. Transactions
 * are plain statements run through Execute. Every failure throws DatabaseError with the SQLite
 * result code through Fail.
 */
#include "core/SqliteConnection.h"

#include "core/BoundValue.h"
#include "core/DatabaseError.h"

#include <sqlcipher/sqlite3.h>

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <memory>

struct SqliteConnection::Statement
{
    // The deleter finalizes the statement on every way out of a caller, including a throw.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> handle{nullptr, &sqlite3_finalize};
    sqlite3_stmt *get() const { return handle.get(); }
};

namespace {

QVariant ColumnValue(sqlite3_stmt *stmt, int column)
{
    // Converts by the column's storage type; a NULL gives an invalid QVariant.
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
        return QVariant(static_cast<qint64>(sqlite3_column_int64(stmt, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt, column));
    case SQLITE_TEXT: {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
        // The byte length is passed, so text containing NUL characters stays whole.
        return QVariant(QString::fromUtf8(text, sqlite3_column_bytes(stmt, column)));
    }
    case SQLITE_BLOB: {
        const auto *data = static_cast<const char *>(sqlite3_column_blob(stmt, column));
        // A zero-length blob gives a null pointer and zero bytes, which makes an empty QByteArray.
        return QVariant(QByteArray(data, sqlite3_column_bytes(stmt, column)));
    }
    default:
        return {};
    }
}

} // namespace

SqliteConnection::~SqliteConnection()
{
    Close();
}

void SqliteConnection::Open(const QString &path, const QString &key)
{
    Close();
    if (!QFileInfo::exists(path)) {
        // Made here, owner-only, so that SQLite's journal files inherit the
        // same permissions; an empty file is an empty database.
        QFile file(path);
        // NewOnly fails when the file appeared in the meantime rather than truncating it.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            throw DatabaseError(SQLITE_CANTOPEN, QStringLiteral("Cannot create %1: %2").arg(path, file.errorString()));
    }

    // A failed open still hands back a handle, which is closed with the
    // message taken first.
    const auto failOpen = [this](int rc) {
        // Fail always throws, and it reads the message from m_db before Close releases the handle;
        // the exception is then rethrown.
        try {
            Fail(rc);
        } catch (...) {
            Close();
            throw;
        }
    };

    // Without SQLITE_OPEN_CREATE the file must already exist, which the creation step above
    // ensures.
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK)
        failOpen(rc);

    // An empty key skips sqlite3_key, so the file is read as plain SQLite.
    if (!key.isEmpty()) {
        const QByteArray keyBytes = key.toUtf8();
        const int keyRc = sqlite3_key(m_db, keyBytes.constData(), static_cast<int>(keyBytes.size()));
        if (keyRc != SQLITE_OK)
            failOpen(keyRc);
    }
    // A locked database is retried for up to 2000 ms before SQLITE_BUSY is returned.
    sqlite3_busy_timeout(m_db, 2000);

    // The first read of the schema decrypts page one: a wrong key or a file
    // that is not a database fails here rather than at some later statement.
    const int checkRc = sqlite3_exec(m_db, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr);
    if (checkRc != SQLITE_OK)
        failOpen(checkRc);
}

void SqliteConnection::Close()
{
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

void SqliteConnection::Fail(int code) const
{
    // The connection's own message is preferred; with no handle or an empty message, the generic
    // text for the code is used.
    QString message = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString();
    if (message.isEmpty())
        message = QString::fromUtf8(sqlite3_errstr(code));
    throw DatabaseError(code, message);
}

SqliteConnection::Statement SqliteConnection::Prepare(const QString &sql, const QVariantList &values)
{
    if (!m_db)
        throw DatabaseError(SQLITE_MISUSE, QStringLiteral("The database is not open"));

    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *raw = nullptr;
    const char *tail = nullptr;
    const int rc = sqlite3_prepare_v2(m_db, text.constData(), static_cast<int>(text.size()), &raw, &tail);
    Statement statement;
    // The handle is taken before rc is checked, so a statement compiled despite an error is still
    // finalized.
    statement.handle.reset(raw);
    if (rc != SQLITE_OK)
        Fail(rc);
    // SQLite returns OK with no statement for text that is empty or holds only spaces or comments.
    if (!raw)
        throw DatabaseError(SQLITE_MISUSE, QStringLiteral("Empty statement"));
    // Anything after the first statement is refused: "SELECT 1;" passes, but "SELECT 1; ;" or a
    // trailing comment throws.
    if (!QByteArray(tail).trimmed().isEmpty())
        throw DatabaseError(SQLITE_MISUSE, QStringLiteral("Only one statement can run at a time"));

    // The parameter count is the largest placeholder index, so "?3" alone needs three values.
    if (sqlite3_bind_parameter_count(raw) != values.size())
        throw DatabaseError(SQLITE_RANGE, QStringLiteral("The statement has %1 placeholders but %2 values")
                                              .arg(sqlite3_bind_parameter_count(raw))
                                              .arg(values.size()));

    for (int i = 0; i < values.size(); ++i) {
        const QVariant &value = values.at(i);
        // SQLite numbers its parameters from 1.
        const int index = i + 1;
        int bindRc = SQLITE_OK;
        switch (BoundValue::KindOf(value)) {
        case BoundValue::Kind::Null:
            bindRc = sqlite3_bind_null(raw, index);
            break;
        case BoundValue::Kind::Integer:
            bindRc = sqlite3_bind_int64(raw, index, value.toLongLong());
            break;
        case BoundValue::Kind::Real:
            bindRc = sqlite3_bind_double(raw, index, value.toDouble());
            break;
        case BoundValue::Kind::Blob: {
            const QByteArray bytes = value.toByteArray();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, because the local array ends with this
            // case.
            bindRc = sqlite3_bind_blob(raw, index, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
            break;
        }
        case BoundValue::Kind::Text: {
            const QByteArray bytes = BoundValue::Utf8(value);
            bindRc = sqlite3_bind_text(raw, index, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
            break;
        }
        }
        if (bindRc != SQLITE_OK)
            Fail(bindRc);
    }
    return statement;
}

DatabaseRowSet SqliteConnection::Select(const QString &sql, const QVariantList &values)
{
    Statement statement = Prepare(sql, values);
    sqlite3_stmt *stmt = statement.get();
    // Column names are taken from the compiled statement before any step, so a query that returns
    // no rows still has them.
    const int columns = sqlite3_column_count(stmt);
    QStringList names;
    for (int i = 0; i < columns; ++i)
        names.append(QString::fromUtf8(sqlite3_column_name(stmt, i)));

    DatabaseRowSet rows(names);
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            break;
        // Any other code, such as BUSY after the time-out, throws, and the rows gathered so far
        // are dropped.
        if (rc != SQLITE_ROW)
            Fail(rc);
        QVariantList row;
        row.reserve(columns);
        for (int i = 0; i < columns; ++i)
            row.append(ColumnValue(stmt, i));
        rows.AppendRow(std::move(row));
    }
    return rows;
}

qint64 SqliteConnection::Execute(const QString &sql, const QVariantList &values)
{
    Statement statement = Prepare(sql, values);
    // Total changes before and after, for example 10 and then 13, give this statement's 3.
    const int before = sqlite3_total_changes(m_db);
    int rc;
    // Rows produced by the statement are stepped past and discarded.
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        Fail(rc);
    // sqlite3_changes keeps the count of the last insert, update or delete
    // across other statements; the difference is this statement's own.
    return sqlite3_total_changes(m_db) - before;
}

quint64 SqliteConnection::LastInsertId() const
{
    // A closed connection gives 0.
    return m_db ? static_cast<quint64>(sqlite3_last_insert_rowid(m_db)) : 0;
}

void SqliteConnection::BeginTransaction()
{
    // IMMEDIATE takes the write lock at the start, so a busy database fails here rather than at
    // the first write.
    Execute(QStringLiteral("BEGIN IMMEDIATE"), {});
}

void SqliteConnection::Commit()
{
    Execute(QStringLiteral("COMMIT"), {});
}

void SqliteConnection::Rollback()
{
    // Commit and rollback failures throw through Execute, the same way as any other statement.
    Execute(QStringLiteral("ROLLBACK"), {});
}
