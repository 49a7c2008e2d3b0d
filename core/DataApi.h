#pragma once

#include "core/DatabaseRow.h"

#include <QDateTime>
#include <QImage>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtGlobal>

#include <concepts>
#include <memory>
#include <optional>
#include <utility>

class ConnectorAPI;
class DatabaseRowSet;

// Builds one SQL statement at a time, runs it on a ConnectorAPI and keeps the
// outcome and the rows for reading.
//
// Every value is bound: the statement text holds a "?" where a value goes and
// BoundValues() holds the values in placeholder order, so a text value is
// stored exactly as given. Table, field and sort names must be plain names
// (letters, digits and "_", not starting with a digit, optionally
// "table.field"); they are backquoted in the text. Operators and sort
// directions come from fixed sets. A name, operator or direction outside
// those makes the statement malformed: it is not run and the outcome is
// "Bad SQL Grammar" with code -1.
//
// Nothing throws on a database failure: the outcome is in NoError(),
// Count(), ErrorCode() and ErrorMessage().
class DataApi
{
public:
    // A statement written in the code, for CreateAlter: only a constant
    // expression converts to it.
    struct FixedStatement
    {
        consteval FixedStatement(const char *statement) : text(statement) {}
        const char *text;
    };

    explicit DataApi(std::shared_ptr<ConnectorAPI> source);
    ~DataApi();

    DataApi(const DataApi &) = delete;
    DataApi &operator=(const DataApi &) = delete;

    // Start a statement on a table (clears the pieces and the outcome).
    // InitSelect before ExecuteSelect, InitAction before the changes.
    void InitSelect(const QString &table);
    void InitAction(const QString &table);

    // Select columns.
    void AddField(const QString &field);
    void AddField(const QString &field, const QString &alias);

    // A column and its value, for an insert and an update at once.
    void AddValue(const QString &field, const QString &value);
    void AddValue(const QString &field, const char *value) { AddValue(field, QString::fromUtf8(value)); }
    void AddValue(const QString &field, const QDateTime &value);
    template <std::integral T>
    void AddValue(const QString &field, T value)
    {
        if constexpr (std::same_as<T, bool>)
            AddBooleanValue(field, value);
        else
            AddIntegerValue(field, std::in_range<qint64>(value), static_cast<qint64>(value));
    }
    // An update assignment that raises the column by one.
    void AddOneValue(const QString &field);

    // Conditions, joined with "and".
    void AddConditionEqual(const QString &field, const QString &value);
    void AddConditionEqual(const QString &field, const char *value) { AddConditionEqual(field, QString::fromUtf8(value)); }
    void AddConditionEqual(const QString &field, const QDateTime &value);
    template <std::integral T>
    void AddConditionEqual(const QString &field, T value)
    {
        AddIntegerConditionEqual(field, std::in_range<qint64>(value), static_cast<qint64>(value));
    }
    // operator: one of =, <>, !=, <, <=, >, >=, like, not like (any case).
    void AddCondition(const QString &field, const QString &op, const QString &value);
    void AddCondition(const QString &field, const QString &op, const char *value) { AddCondition(field, op, QString::fromUtf8(value)); }
    void AddCondition(const QString &field, const QString &op, const QDateTime &value);
    template <std::integral T>
    void AddCondition(const QString &field, const QString &op, T value)
    {
        AddIntegerCondition(field, op, std::in_range<qint64>(value), static_cast<qint64>(value));
    }
    void AddConditionLike(const QString &field, const QString &pattern);
    // list: "(v1,v2,...)" of integers, numbers or quoted texts ('..' or
    // ".."); each value is bound.
    void AddConditionIn(const QString &field, const QString &list);

    // direction: "asc", "desc" (any case) or empty.
    void AddOrder(const QString &field, const QString &direction);
    // Row limit of a select; -1: none.
    void AddLimit(qint64 n);

    // Run the built statement.
    void ExecuteSelect();
    void ExecuteInsert();
    void ExecuteUpdate();
    void ExecuteDelete();
    // Run a schema statement written in the code.
    void CreateAlter(FixedStatement statement);
    // Insert one row (column names with values) into a table.
    void ExecuteInsertRecord(const QString &table, const DatabaseRow &row);

    // Moves through the rows of the last select: the first call stays on the
    // first row, each later call moves one on; true when there is no
    // current row.
    bool EofNext();

    // Readers of a column of the current row; the default when the result
    // has no such column or no current row.
    qint64 ValInt(const QString &field) const;                        // default -1
    bool ValBool(const QString &field) const;                         // ValInt != 0
    double ValDouble(const QString &field) const;                     // default -1.0
    qint64 ValCurrency(const QString &field) const;                   // ten-thousandths; default -1 (-10000)
    QString ValString(const QString &field) const;                    // default empty
    std::optional<QDateTime> ValDateTime(const QString &field) const; // none; a null value: now
    QImage ValImage(const QString &field) const;                      // the column's bytes decoded; default null

    // Outcome of the last run.
    bool NoError() const { return m_noError; }
    qint64 Count() const { return m_count; }
    qint64 ErrorCode() const { return m_errorCode; }
    QString ErrorMessage() const { return m_errorMessage; }
    quint64 LastID() const { return m_lastId; }
    bool ResetEofNext() const { return m_resetEofNext; }

    // The statement text last assembled (or given to CreateAlter) and the
    // values bound to its placeholders, in order.
    QString SQLStatement() const { return m_sqlStatement; }
    QVariantList BoundValues() const { return m_boundValues; }

private:
    enum class Kind { Select, Insert, Update, Delete };

    void Reset();
    bool MakeSql(Kind kind);
    void Run(Kind kind);
    bool SourceReady(bool clearCount);
    void RecordSuccess(qint64 count);
    void RecordFailure(qint64 code, const QString &message, bool clearCount);
    std::optional<QVariant> Column(const QString &field) const;

    void AddIntegerValue(const QString &field, bool inRange, qint64 value);
    void AddBooleanValue(const QString &field, bool value);
    void AddBoundValue(const QString &field, const QVariant &value, const QString &assignmentTail);
    void AddIntegerConditionEqual(const QString &field, bool inRange, qint64 value);
    void AddIntegerCondition(const QString &field, const QString &op, bool inRange, qint64 value);
    void AddConditionPiece(const QString &piece, const QVariantList &values);
    QString Operator(const QString &op);
    QVariant DateTimeValue(const QDateTime &value);
    static void Append(QString &accumulator, const QString &separator, const QString &piece);
    QString Identifier(const QString &name);

    std::shared_ptr<ConnectorAPI> m_source;

    QString m_tableNames;
    QString m_fieldNames;
    QString m_valueNames;
    QString m_fieldValueNames;
    QString m_conditionNames;
    QString m_orderNames;
    qint64 m_limitValues = -1;
    QVariantList m_values;          // bound to m_valueNames
    QVariantList m_fieldValues;     // bound to m_fieldValueNames
    QVariantList m_conditionValues; // bound to m_conditionNames
    bool m_malformed = false;       // a piece was refused

    QString m_sqlStatement;
    QVariantList m_boundValues;

    bool m_noError = false;
    qint64 m_count = 0;
    qint64 m_errorCode = 0;
    QString m_errorMessage;
    quint64 m_lastId = 0;
    bool m_resetEofNext = false;

    std::unique_ptr<DatabaseRowSet> m_kvData;
};
