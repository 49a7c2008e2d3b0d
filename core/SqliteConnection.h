#pragma once

#include "core/DatabaseConnection.h"

#include <QString>

struct sqlite3;

// An SQLite file through SQLCipher. Open keys the connection right after
// opening, before any statement, and checks the key with a read of the
// schema, so a wrong key or a file that is not a database fails here. A new
// file is made with owner-only permissions and is encrypted from its first
// page.
class SqliteConnection : public DatabaseConnection
{
public:
    SqliteConnection() = default;
    ~SqliteConnection() override;

    // Opens the file (creating it when missing) with the key; an empty key
    // opens a plain file. Throws DatabaseError.
    void Open(const QString &path, const QString &key);
    void Close();
    bool IsOpen() const { return m_db != nullptr; }

    DatabaseRowSet Select(const QString &sql, const QVariantList &values) override;
    qint64 Execute(const QString &sql, const QVariantList &values) override;
    quint64 LastInsertId() const override;

    void BeginTransaction() override;
    void Commit() override;
    void Rollback() override;

private:
    struct Statement;
    Statement Prepare(const QString &sql, const QVariantList &values);
    [[noreturn]] void Fail(int code) const;

    sqlite3 *m_db = nullptr;
};
