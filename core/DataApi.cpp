/*
 * Builds SQL statements one call at a time, runs them on the connection a shared ConnectorAPI
 * supplies and reads back the selected rows. Callers reset through InitSelect or InitAction, add
 * fields, values, conditions, order and limit, and then call an Execute method. MakeSql assembles
 * the text for that kind and collects the bound values in the order of their placeholders. Names
 * pass through QuotedName and operators through a fixed list. Anything else sets m_malformed, so
 * the run fails with "Bad SQL Grammar" before it reaches the database. A select keeps its row set
 * for EofNext and the Val readers.
 */
#include "core/DataApi.h"

#include "core/BoundValue.h"
#include "core/ConnectorAPI.h"
#include "core/DatabaseConnection.h"
#include "core/DatabaseError.h"
#include "core/DatabaseRowSet.h"
#include "core/Saturating.h"

#include <QRegularExpression>

#include <cmath>

namespace {

const QString kBadGrammar = QStringLiteral("Bad SQL Grammar");
// The grammar failure and the missing-connection failure share code -1 and differ only in their
// message.
constexpr qint64 kBadGrammarCode = -1;
constexpr qint64 kNoConnection = -1;


// A plain name ("name" or "table.name") in backquotes; none for anything else.
std::optional<QString> QuotedName(const QString &name)
{
    // Allows letters, digits and underscores, with no leading digit and at most one dot. Example:
    // "orders.id" becomes `orders`.`id`, while "a b" and "x.y.z" give nothing.
    static const QRegularExpression pattern(
        QStringLiteral("\\A[A-Za-z_][A-Za-z0-9_]*(\\.[A-Za-z_][A-Za-z0-9_]*)?\\z"));
    if (!pattern.match(name).hasMatch())
        return std::nullopt;
    return QLatin1Char('`') + name.split(QLatin1Char('.')).join(QStringLiteral("`.`")) + QLatin1Char('`');
}

// The values of an in-list "(v1, v2, ...)": integers, numbers and texts in
// single or double quotes (a doubled quote inside stands for one). Empty
// when the list is malformed or holds no value.
QVariantList ParseInList(const QString &list)
{
    // Example: "( 1, 'a''b', 2.5 )" gives 1, a'b and 2.5. Both "()" and "(1,,2)" give nothing,
    // because the empty token matches neither number pattern.
    const QString text = list.trimmed();
    if (text.size() < 2 || !text.startsWith(QLatin1Char('(')) || !text.endsWith(QLatin1Char(')')))
        return {};
    static const QRegularExpression integer(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    static const QRegularExpression number(
        QStringLiteral("\\A[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?\\z"));

    QVariantList values;
    const QString inner = text.mid(1, text.size() - 2);
    qsizetype i = 0;
    const qsizetype n = inner.size();
    for (;;) {
        while (i < n && inner.at(i).isSpace())
            ++i;
        // A quoted value; a quote that is never closed rejects the whole list.
        if (i < n && (inner.at(i) == QLatin1Char('\'') || inner.at(i) == QLatin1Char('"'))) {
            const QChar quote = inner.at(i++);
            QString value;
            bool closed = false;
            while (i < n) {
                if (inner.at(i) == quote) {
                    if (i + 1 < n && inner.at(i + 1) == quote) {
                        value.append(quote);
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                value.append(inner.at(i++));
            }
            if (!closed)
                return {};
            values.append(value);
            // After a quoted value only blanks may come before the comma; any other text there
            // fails the comma check below.
            while (i < n && inner.at(i).isSpace())
                ++i;
        } else {
            // An unquoted token runs up to the next comma and is trimmed before it is matched.
            const qsizetype start = i;
            while (i < n && inner.at(i) != QLatin1Char(','))
                ++i;
            const QString token = inner.mid(start, i - start).trimmed();
            bool ok = false;
            if (integer.match(token).hasMatch()) {
                // Digits beyond the qint64 range make toLongLong fail, and the list is then
                // rejected instead of being read as a double.
                const qint64 v = token.toLongLong(&ok);
                if (!ok)
                    return {};
                values.append(v);
            } else if (number.match(token).hasMatch()) {
                const double v = token.toDouble(&ok);
                if (!ok)
                    return {};
                values.append(v);
            } else {
                return {};
            }
        }
        // The end of the text stops the loop; a trailing comma, as in "(1,)", leads to an empty
        // token, which fails.
        if (i >= n)
            break;
        if (inner.at(i) != QLatin1Char(','))
            return {};
        ++i;
    }
    return values;
}

// Example: 3 gives "?,?,?" and 0 gives an empty string.
QString Placeholders(qsizetype count)
{
    QStringList marks;
    for (qsizetype i = 0; i < count; ++i)
        marks.append(QStringLiteral("?"));
    return marks.join(QLatin1Char(','));
}

} // namespace

// The connector may be null; every run then fails with a no-connection error.
DataApi::DataApi(std::shared_ptr<ConnectorAPI> source) : m_source(std::move(source)) {}

DataApi::~DataApi() = default;

// ---------------------------------------------------------------- building

void DataApi::Reset()
{
    // Clears every piece built so far and the last result; a limit of -1 means no limit.
    m_tableNames.clear();
    m_fieldNames.clear();
    m_valueNames.clear();
    m_fieldValueNames.clear();
    m_conditionNames.clear();
    m_orderNames.clear();
    m_limitValues = -1;
    m_values.clear();
    m_fieldValues.clear();
    m_conditionValues.clear();
    m_malformed = false;

    // The result starts as failed, with count -1, until a run succeeds.
    m_noError = false;
    m_count = -1;
    m_errorCode = 0;
    m_errorMessage.clear();
    m_resetEofNext = false;
    // The previous row set is closed but its pointer is kept until a new select replaces it.
    if (m_kvData)
        m_kvData->Close();
}

void DataApi::InitSelect(const QString &table)
{
    Reset();
    // An empty table name leaves m_tableNames empty, and MakeSql then rejects the statement for
    // every kind.
    if (!table.isEmpty())
        m_tableNames = Identifier(table);
}

void DataApi::InitAction(const QString &table)
{
    // Actions start exactly as selects do.
    InitSelect(table);
}

void DataApi::Append(QString &accumulator, const QString &separator, const QString &piece)
{
    if (!accumulator.isEmpty())
        accumulator += separator;
    accumulator += piece;
}

QString DataApi::Identifier(const QString &name)
{
    const std::optional<QString> quoted = QuotedName(name);
    if (!quoted) {
        m_malformed = true; // kept in the text, which is then never run
        return name;
    }
    return *quoted;
}

QString DataApi::Operator(const QString &op)
{
    static const QStringList allowed = {QStringLiteral("="),  QStringLiteral("<>"), QStringLiteral("!="),
                                        QStringLiteral("<"),  QStringLiteral("<="), QStringLiteral(">"),
                                        QStringLiteral(">="), QStringLiteral("like"), QStringLiteral("not like")};
    // simplified collapses inner blanks, so "NOT   Like" matches "not like".
    const QString normal = op.simplified().toLower();
    if (!allowed.contains(normal)) {
        m_malformed = true;
        return op;
    }
    return normal;
}

QVariant DataApi::DateTimeValue(const QDateTime &value)
{
    // An invalid date-time marks the statement malformed, so the text-typed placeholder value is
    // never sent.
    if (!value.isValid()) {
        m_malformed = true;
        return QVariant(QMetaType::fromType<QString>());
    }
    return BoundValue::DateTimeText(value);
}

void DataApi::AddField(const QString &field)
{
    Append(m_fieldNames, QStringLiteral(","), Identifier(field));
}

void DataApi::AddField(const QString &field, const QString &alias)
{
    // Produces "`f` as `a` " with a trailing blank; the alias is quoted the same way as the field.
    Append(m_fieldNames, QStringLiteral(","), Identifier(field) + QStringLiteral(" as ") + Identifier(alias) + QLatin1Char(' '));
}

void DataApi::AddBoundValue(const QString &field, const QVariant &value, const QString &assignmentTail)
{
    // Feeds both statement forms at once. The insert lists of names and ? marks take m_values, and
    // the update's "name= ?" list takes m_fieldValues, so each Add*Value call serves either
    // statement.
    const QString name = Identifier(field);
    Append(m_fieldNames, QStringLiteral(","), name);
    Append(m_valueNames, QStringLiteral(","), QStringLiteral("?"));
    Append(m_fieldValueNames, QStringLiteral(", "), name + assignmentTail);
    m_values.append(value);
    m_fieldValues.append(value);
}

void DataApi::AddValue(const QString &field, const QString &value)
{
    AddBoundValue(field, value, QStringLiteral("= ?  "));
}

void DataApi::AddValue(const QString &field, const QDateTime &value)
{
    AddBoundValue(field, DateTimeValue(value), QStringLiteral("= ? "));
}

void DataApi::AddIntegerValue(const QString &field, bool inRange, qint64 value)
{
    // inRange comes from the caller's own range check; false still adds the value but marks the
    // statement malformed.
    if (!inRange)
        m_malformed = true;
    AddBoundValue(field, value, QStringLiteral("= ?  "));
}

void DataApi::AddBooleanValue(const QString &field, bool value)
{
    // Booleans are bound as 1 or 0.
    AddBoundValue(field, qint64(value ? 1 : 0), QStringLiteral("=?  "));
}

void DataApi::AddOneValue(const QString &field)
{
    // Adds "`n`= `n`+1" to the update list only, with no bound value, so it plays no part in an
    // insert.
    const QString name = Identifier(field);
    Append(m_fieldValueNames, QStringLiteral(", "), name + QStringLiteral("= ") + name + QStringLiteral("+1 "));
}

void DataApi::AddConditionPiece(const QString &piece, const QVariantList &values)
{
    // Conditions are joined only with "and "; each piece ends in blanks so that the joined text
    // stays separated.
    Append(m_conditionNames, QStringLiteral("and "), piece);
    // Values go in the same order as their ? marks.
    m_conditionValues.append(values);
}

void DataApi::AddConditionEqual(const QString &field, const QString &value)
{
    AddConditionPiece(Identifier(field) + QStringLiteral("= ?  "), {value});
}

void DataApi::AddConditionEqual(const QString &field, const QDateTime &value)
{
    AddConditionPiece(Identifier(field) + QStringLiteral("= ? "), {DateTimeValue(value)});
}

void DataApi::AddIntegerConditionEqual(const QString &field, bool inRange, qint64 value)
{
    if (!inRange)
        m_malformed = true;
    AddConditionPiece(Identifier(field) + QStringLiteral("= ? "), {value});
}

void DataApi::AddCondition(const QString &field, const QString &op, const QString &value)
{
    AddConditionPiece(Identifier(field) + QLatin1Char(' ') + Operator(op) + QStringLiteral(" ?  "), {value});
}

void DataApi::AddCondition(const QString &field, const QString &op, const QDateTime &value)
{
    AddConditionPiece(Identifier(field) + QLatin1Char(' ') + Operator(op) + QStringLiteral(" ?  "), {DateTimeValue(value)});
}

void DataApi::AddIntegerCondition(const QString &field, const QString &op, bool inRange, qint64 value)
{
    if (!inRange)
        m_malformed = true;
    AddConditionPiece(Identifier(field) + QLatin1Char(' ') + Operator(op) + QStringLiteral(" ?  "), {value});
}

void DataApi::AddConditionLike(const QString &field, const QString &pattern)
{
    AddConditionPiece(Identifier(field) + QStringLiteral(" like ?  "), {pattern});
}

void DataApi::AddConditionIn(const QString &field, const QString &list)
{
    // A malformed or empty list still adds "in ()" with no values, but the malformed flag keeps
    // the statement from running.
    const QVariantList values = ParseInList(list);
    if (values.isEmpty())
        m_malformed = true;
    AddConditionPiece(Identifier(field) + QStringLiteral(" in (") + Placeholders(values.size()) + QStringLiteral(")  "),
                      values);
}

void DataApi::AddOrder(const QString &field, const QString &direction)
{
    // Example: ("name", " DESC ") adds "`name` desc", and ("name", "") adds "`name` " for the
    // default order; any other word marks the statement malformed.
    const QString normal = direction.trimmed().toLower();
    // The field, a blank, then the direction (which may be empty).
    QString piece = Identifier(field) + QLatin1Char(' ');
    if (normal == QLatin1String("asc") || normal == QLatin1String("desc"))
        piece += normal;
    else if (!normal.isEmpty())
        m_malformed = true;
    Append(m_orderNames, QStringLiteral(","), piece);
}

void DataApi::AddLimit(qint64 n)
{
    // Any value other than -1 adds a bound "Limit ?"; the value itself is not checked here.
    m_limitValues = n;
}

bool DataApi::MakeSql(Kind kind)
{
    // result starts from the malformed flag and drops to false when the kind lacks a part it
    // needs; the text is built either way.
    bool result = !m_malformed;
    QVariantList bound;
    switch (kind) {
    case Kind::Select:
        // Example: table t, field a, condition b = 5 and limit 10 give "select `a` from `t` where
        // `b`= ? ... Limit ?", binding 5 and then 10 in the order of the marks.
        m_sqlStatement = QStringLiteral("select ");
        m_sqlStatement += m_fieldNames.isEmpty() ? QStringLiteral("* ") : m_fieldNames + QLatin1Char(' ');
        if (!m_tableNames.isEmpty())
            m_sqlStatement += QStringLiteral("from ") + m_tableNames + QLatin1Char(' ');
        else
            result = false;
        if (!m_conditionNames.isEmpty()) {
            m_sqlStatement += QStringLiteral("where ") + m_conditionNames + QLatin1Char(' ');
            bound += m_conditionValues;
        }
        if (!m_orderNames.isEmpty())
            m_sqlStatement += QStringLiteral("order by ") + m_orderNames + QLatin1Char(' ');
        if (m_limitValues != -1) {
            m_sqlStatement += QStringLiteral("Limit ? ");
            bound.append(m_limitValues);
        }
        break;
    case Kind::Insert:
        // An insert needs a table and at least one value; it ignores conditions, order and limit.
        if (!m_tableNames.isEmpty())
            m_sqlStatement = QStringLiteral("insert into ") + m_tableNames;
        else
            result = false;
        if (!m_fieldNames.isEmpty() && !m_valueNames.isEmpty()) {
            m_sqlStatement += QStringLiteral("(") + m_fieldNames + QStringLiteral(") values (") + m_valueNames + QStringLiteral(")");
            bound += m_values;
        } else {
            result = false;
        }
        break;
    case Kind::Update:
        if (!m_tableNames.isEmpty())
            m_sqlStatement = QStringLiteral("update ") + m_tableNames + QStringLiteral(" set ");
        else
            result = false;
        // An update binds its set values before its condition values, which is the order their
        // marks appear in the text.
        if (!m_fieldValueNames.isEmpty()) {
            m_sqlStatement += m_fieldValueNames;
            bound += m_fieldValues;
        } else {
            result = false;
        }
        // An update or a delete with no condition affects every row.
        if (!m_conditionNames.isEmpty()) {
            m_sqlStatement += QStringLiteral("where ") + m_conditionNames + QLatin1Char(' ');
            bound += m_conditionValues;
        }
        break;
    case Kind::Delete:
        if (!m_tableNames.isEmpty())
            m_sqlStatement = QStringLiteral("delete from ") + m_tableNames + QLatin1Char(' ');
        else
            result = false;
        if (!m_conditionNames.isEmpty()) {
            m_sqlStatement += QStringLiteral("where ") + m_conditionNames + QLatin1Char(' ');
            bound += m_conditionValues;
        }
        break;
    }
    // The text and values are stored even when the statement is rejected.
    m_boundValues = bound;
    return result;
}

// --------------------------------------------------------------- execution

void DataApi::RecordSuccess(qint64 count)
{
    m_noError = true;
    m_count = count;
    m_errorCode = 0;
    m_errorMessage.clear();
}

void DataApi::RecordFailure(qint64 code, const QString &message, bool clearCount)
{
    // A failed select passes clearCount so that it reports -1 rows; other failures keep the
    // previous count.
    m_noError = false;
    m_errorCode = code;
    m_errorMessage = message;
    if (clearCount)
        m_count = -1;
}

bool DataApi::SourceReady(bool clearCount)
{
    if (!m_source) {
        RecordFailure(kNoConnection, QStringLiteral("There is no database connector"), clearCount);
        return false;
    }
    // The connector's own error is preferred, so a failed open surfaces its code and message here.
    if (!m_source->IsOpen() || !m_source->Connection()) {
        if (m_source->ErrorMessage().isEmpty())
            RecordFailure(kNoConnection, QStringLiteral("The database is not open"), clearCount);
        else
            RecordFailure(m_source->ErrorCode(), m_source->ErrorMessage(), clearCount);
        return false;
    }
    return true;
}

void DataApi::Run(Kind kind)
{
    const bool select = kind == Kind::Select;
    // MakeSql runs before the connector check, so a malformed statement reports Bad SQL Grammar
    // even without a connection.
    if (!MakeSql(kind)) {
        RecordFailure(kBadGrammarCode, kBadGrammar, true);
        return;
    }
    if (!SourceReady(select))
        return;
    DatabaseConnection *connection = m_source->Connection();
    try {
        if (select) {
            // The row set is built and counted before it replaces m_kvData, so a select that
            // throws leaves the previous pointer in place.
            auto rows = std::make_unique<DatabaseRowSet>(connection->Select(m_sqlStatement, m_boundValues));
            const qint64 count = rows->RowCount();
            m_kvData = std::move(rows);
            RecordSuccess(count);
        } else {
            const qint64 changed = connection->Execute(m_sqlStatement, m_boundValues);
            // Only inserts update m_lastId; updates and deletes keep the previous value.
            if (kind == Kind::Insert)
                m_lastId = connection->LastInsertId();
            RecordSuccess(changed);
        }
    } catch (const DatabaseError &e) {
        RecordFailure(e.Code(), e.Message(), select);
    }
}

void DataApi::ExecuteSelect()
{
    Run(Kind::Select);
}

void DataApi::ExecuteInsert()
{
    Run(Kind::Insert);
}

void DataApi::ExecuteUpdate()
{
    Run(Kind::Update);
}

void DataApi::ExecuteDelete()
{
    Run(Kind::Delete);
}

void DataApi::CreateAlter(FixedStatement statement)
{
    // The fixed text runs as it is, with no bound values; the builder's malformed flag is not
    // consulted.
    m_sqlStatement = QString::fromUtf8(statement.text);
    m_boundValues.clear();
    if (!SourceReady(false))
        return;
    try {
        RecordSuccess(m_source->Connection()->Execute(m_sqlStatement, {}));
    } catch (const DatabaseError &e) {
        RecordFailure(e.Code(), e.Message(), false);
    }
}

void DataApi::ExecuteInsertRecord(const QString &table, const DatabaseRow &row)
{
    // Builds its own insert from a row, apart from the builder's pieces, and still quotes every
    // name; a bad name or an empty row gives Bad SQL Grammar.
    const std::optional<QString> tableName = QuotedName(table);
    bool wellFormed = tableName.has_value() && !row.IsEmpty();
    QStringList names;
    QVariantList values;
    for (const auto &[name, value] : row.Columns()) {
        const std::optional<QString> quoted = QuotedName(name);
        wellFormed = wellFormed && quoted.has_value();
        // A name that cannot be quoted stays as given in the text, which is then never run.
        names.append(quoted.value_or(name));
        values.append(value);
    }

    m_sqlStatement = QStringLiteral("insert into ") + tableName.value_or(table) + QStringLiteral("(")
                     + names.join(QLatin1Char(',')) + QStringLiteral(") values (") + Placeholders(values.size())
                     + QStringLiteral(")");
    m_boundValues = values;
    if (!wellFormed) {
        RecordFailure(kBadGrammarCode, kBadGrammar, false);
        return;
    }
    if (!SourceReady(false))
        return;
    DatabaseConnection *connection = m_source->Connection();
    try {
        const qint64 changed = connection->Execute(m_sqlStatement, m_boundValues);
        m_lastId = connection->LastInsertId();
        RecordSuccess(changed);
    } catch (const DatabaseError &e) {
        RecordFailure(e.Code(), e.Message(), false);
    }
}

// ----------------------------------------------------------------- reading

bool DataApi::EofNext()
{
    if (!m_kvData)
        return true;
    // The first call after a select looks at the current row without moving; each later call
    // advances one row. Example: with the row set on its first of two rows, calls give false,
    // false and then true.
    if (!m_resetEofNext)
        m_resetEofNext = true;
    else
        m_kvData->Next();
    return m_kvData->AfterLast();
}

std::optional<QVariant> DataApi::Column(const QString &field) const
{
    // No row set, a position past the end or an unknown column all give no value, which each Val
    // reader turns into its own default.
    if (!m_kvData || m_kvData->AfterLast())
        return std::nullopt;
    const int index = m_kvData->ColumnIndex(field);
    if (index < 0)
        return std::nullopt;
    return m_kvData->Value(index);
}

qint64 DataApi::ValInt(const QString &field) const
{
    const std::optional<QVariant> value = Column(field);
    if (!value)
        return -1;
    // A missing column gave -1 above. Below, doubles are clamped by Saturating::ToInteger, and
    // text is tried as an integer first and then as a number. Non-numeric text, infinities and NaN
    // give 0.
    switch (value->typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Bool:
        return value->toLongLong();
    case QMetaType::Double: {
        const double d = value->toDouble();
        return std::isfinite(d) ? Saturating::ToInteger(d) : 0;
    }
    default: {
        const QString text = value->toString().trimmed();
        bool ok = false;
        const qint64 n = text.toLongLong(&ok);
        if (ok)
            return n;
        const double d = text.toDouble(&ok);
        return ok && std::isfinite(d) ? Saturating::ToInteger(d) : 0;
    }
    }
}

bool DataApi::ValBool(const QString &field) const
{
    return ValInt(field) != 0;
}

double DataApi::ValDouble(const QString &field) const
{
    // -1.0 for a missing column. When the variant does not convert, its trimmed text is parsed,
    // and that parse yields 0 on failure.
    const std::optional<QVariant> value = Column(field);
    if (!value)
        return -1.0;
    bool ok = false;
    const double d = value->toDouble(&ok);
    return ok ? d : value->toString().trimmed().toDouble();
}

qint64 DataApi::ValCurrency(const QString &field) const
{
    // A missing column gives -10000, which is -1 scaled. Amounts are scaled by 10000, so integer 5
    // gives 50000 and 1.23456 gives round(12345.6) = 12346.
    const std::optional<QVariant> value = Column(field);
    if (!value)
        return -10000;
    if (value->typeId() == QMetaType::LongLong || value->typeId() == QMetaType::Int)
        return Saturating::Multiply(value->toLongLong(), 10000);
    const double d = ValDouble(field);
    return std::isfinite(d) ? Saturating::ToInteger(std::round(d * 10000.0)) : 0;
}

QString DataApi::ValString(const QString &field) const
{
    const std::optional<QVariant> value = Column(field);
    if (!value || value->isNull())
        return {};
    // Byte arrays are read as UTF-8 and date-times use the stored format, matching how BoundValue
    // writes them.
    switch (value->typeId()) {
    case QMetaType::QByteArray:
        return QString::fromUtf8(value->toByteArray());
    case QMetaType::QDateTime:
        return BoundValue::DateTimeText(value->toDateTime());
    default:
        return value->toString();
    }
}

std::optional<QDateTime> DataApi::ValDateTime(const QString &field) const
{
    const std::optional<QVariant> value = Column(field);
    if (!value)
        return std::nullopt;
    // A null value reads as the current date-time, unlike a missing column, which gives nothing.
    if (value->isNull())
        return QDateTime::currentDateTime();
    if (value->typeId() == QMetaType::QDateTime)
        return value->toDateTime();
    if (value->typeId() == QMetaType::QDate)
        return value->toDate().startOfDay();
    // Text is tried in the stored format, then as an ISO date-time, then as an ISO date taken at
    // the start of the day.
    const QString text = ValString(field).trimmed();
    QDateTime parsed = QDateTime::fromString(text, QString::fromLatin1(BoundValue::DateTimeFormat));
    if (!parsed.isValid())
        parsed = QDateTime::fromString(text, Qt::ISODate);
    if (!parsed.isValid()) {
        const QDate date = QDate::fromString(text, Qt::ISODate);
        if (date.isValid())
            parsed = date.startOfDay();
    }
    if (!parsed.isValid())
        return std::nullopt;
    return parsed;
}

QImage DataApi::ValImage(const QString &field) const
{
    const std::optional<QVariant> value = Column(field);
    if (!value || value->isNull())
        return {};
    // Values that are not blobs are taken as the UTF-8 bytes of their text; QImage::fromData works
    // out the image format from the data and gives a null image when it cannot read it.
    const QByteArray bytes = value->typeId() == QMetaType::QByteArray ? value->toByteArray() : value->toString().toUtf8();
    return QImage::fromData(bytes);
}
