#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

// A row to insert: column names with their values, in the order given.
class DatabaseRow
{
public:
    void Column(const QString &name, const QVariant &value) { m_columns.append({name, value}); }
    const QList<QPair<QString, QVariant>> &Columns() const { return m_columns; }
    bool IsEmpty() const { return m_columns.isEmpty(); }

private:
    QList<QPair<QString, QVariant>> m_columns;
};
