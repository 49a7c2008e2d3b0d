#pragma once

#include "core/DatabaseRowSet.h"

#include <QString>
#include <QVariantList>
#include <QtGlobal>

// What every connection kind offers the SQL builder. A statement is one SQL
// text with "?" placeholders and the values bound to them, in order (null,
// bool, integers, double, QString as UTF-8 text, QByteArray as a blob).
// Failures throw DatabaseError.
class DatabaseConnection
{
public:
    DatabaseConnection() = default;
    virtual ~DatabaseConnection() = default;

    DatabaseConnection(const DatabaseConnection &) = delete;
    DatabaseConnection &operator=(const DatabaseConnection &) = delete;

    // Runs a query and returns all its rows.
    virtual DatabaseRowSet Select(const QString &sql, const QVariantList &values) = 0;
    // Runs a change and returns the number of rows it changed.
    virtual qint64 Execute(const QString &sql, const QVariantList &values) = 0;
    // Id of the row the last insert on this connection added.
    virtual quint64 LastInsertId() const = 0;

    virtual void BeginTransaction() = 0;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;
};
