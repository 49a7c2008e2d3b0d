#pragma once

#include "core/DatabaseConnection.h"

#include <QString>

class QSqlError;
class QSqlQuery;

// A MySQL or MariaDB server through Qt SQL and its QMYSQL driver, with
// prepared statements. Each connection has its own Qt connection name.
class SqlLibraryConnection : public DatabaseConnection
{
public:
    SqlLibraryConnection();
    ~SqlLibraryConnection() override;

    // Connects. Throws DatabaseError (the driver's native error number, or
    // -1 when it gives none).
    void Open(const QString &host, qint64 port, const QString &database, const QString &username,
              const QString &password);
    void Close();
    bool IsOpen() const;

    DatabaseRowSet Select(const QString &sql, const QVariantList &values) override;
    qint64 Execute(const QString &sql, const QVariantList &values) override;
    quint64 LastInsertId() const override { return m_lastInsertId; }

    void BeginTransaction() override;
    void Commit() override;
    void Rollback() override;

private:
    // Prepares, binds and runs a statement; throws DatabaseError.
    QSqlQuery Run(const QString &sql, const QVariantList &values) const;
    [[noreturn]] static void Fail(const QSqlError &error);

    QString m_connectionName;
    quint64 m_lastInsertId = 0;
};
