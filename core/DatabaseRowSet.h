#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QtGlobal>

// The rows a select returned, read into memory. The first row is current
// after the select; Next moves on, AfterLast tells when the rows are used up.
// Values are null, qint64, double, QString, QByteArray or QDateTime.
class DatabaseRowSet
{
public:
    DatabaseRowSet() = default;
    explicit DatabaseRowSet(QStringList columns) : m_columns(std::move(columns)) {}

    void AppendRow(QVariantList row) { m_rows.append(std::move(row)); }

    qint64 RowCount() const { return m_rows.size(); }
    const QStringList &Columns() const { return m_columns; }
    // Index of the column of that name (letter case ignored), -1 when none.
    int ColumnIndex(const QString &name) const;
    // The value of a column of the current row; null when there is no current row.
    QVariant Value(int column) const;

    void Next();
    bool AfterLast() const { return m_closed || m_position >= m_rows.size(); }
    // Drops the rows; a closed row set has no current row.
    void Close();

private:
    QStringList m_columns;
    QList<QVariantList> m_rows;
    qsizetype m_position = 0;
    bool m_closed = false;
};
