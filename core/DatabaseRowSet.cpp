/*
 * Finds columns and reads the current row of rows held in memory; a closed set, or a position at
 * or past the row count, has no current row.
 */
#include "core/DatabaseRowSet.h"

int DatabaseRowSet::ColumnIndex(const QString &name) const
{
    // An exact match wins over an earlier column differing only in letter case.
    const int exact = m_columns.indexOf(name);
    if (exact >= 0)
        return exact;
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_columns.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QVariant DatabaseRowSet::Value(int column) const
{
    if (AfterLast() || column < 0 || column >= m_columns.size())
        return {};
    const QVariantList &row = m_rows.at(m_position);
    // A row shorter than the column list reads as null there.
    return column < row.size() ? row.at(column) : QVariant();
}

void DatabaseRowSet::Next()
{
    // Stops at the row count, so extra calls stay after the last row.
    if (m_position < m_rows.size())
        ++m_position;
}

void DatabaseRowSet::Close()
{
    m_rows.clear();
    m_position = 0;
    m_closed = true;
}
