#pragma once

#include "core/DatabaseConnection.h"

#include <QString>

typedef struct st_mysql MYSQL;

// A MySQL or MariaDB server through MariaDB Connector/C, with prepared
// statements and UTF-8 (utf8mb4) text.
class MySqlConnection : public DatabaseConnection
{
public:
    MySqlConnection() = default;
    ~MySqlConnection() override;

    // Connects and sets the connection's character set. Throws DatabaseError.
    void Open(const QString &host, qint64 port, const QString &database, const QString &username,
              const QString &password);
    void Close();
    bool IsOpen() const { return m_db != nullptr; }

    DatabaseRowSet Select(const QString &sql, const QVariantList &values) override;
    qint64 Execute(const QString &sql, const QVariantList &values) override;
    quint64 LastInsertId() const override { return m_lastInsertId; }

    void BeginTransaction() override;
    void Commit() override;
    void Rollback() override;

private:
    struct Statement;
    Statement Prepare(const QString &sql, const QVariantList &values);
    void RunPlain(const char *sql);
    [[noreturn]] void Fail() const;

    MYSQL *m_db = nullptr;
    quint64 m_lastInsertId = 0;
};
