/*
 * Connects to a MySQL or MariaDB server through Qt SQL, registering it under a connection name
 * unique to each object. Open registers and opens the named connection, and Close closes and
 * unregisters it. Run prepares a statement, binds the converted values and executes it, and Select
 * and Execute build on Run. Values pass through BindValue on the way in and RowValue on the way
 * out. Every failure goes through Fail, which throws DatabaseError with the driver's native
 * number, or -1 when it has none.
 */
#include "core/SqlLibraryConnection.h"

#include "core/BoundValue.h"
#include "core/DatabaseError.h"

#include <QAtomicInteger>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <limits>

namespace {

const QString kDriver = QStringLiteral("QMYSQL");
constexpr qint64 kNoNativeCode = -1;

QVariant BindValue(const QVariant &value)
{
    switch (BoundValue::KindOf(value)) {
    case BoundValue::Kind::Null:
        // A null is bound as a null of QString type, so the driver gets a typed null rather than
        // an invalid variant.
        return QVariant(QMetaType::fromType<QString>());
    case BoundValue::Kind::Integer:
        return QVariant(value.toLongLong());
    case BoundValue::Kind::Real:
    case BoundValue::Kind::Blob:
        return value;
    case BoundValue::Kind::Text:
        // Text is rebuilt from the bytes BoundValue::Utf8 gives.
        return QString::fromUtf8(BoundValue::Utf8(value));
    }
    // A kind not listed in the switch is passed on as it is.
    return value;
}

// The row-set form of a value the driver returned.
QVariant RowValue(const QVariant &value)
{
    if (value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        // Every signed or small integer type, bool included, becomes qint64, so true reads back as
        // 1.
        return static_cast<qint64>(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong n = value.toULongLong();
        // Unsigned values above the qint64 maximum become double and may lose their low digits:
        // 18446744073709551615 reads back as about 1.8446744073709552e19.
        return n > static_cast<qulonglong>(std::numeric_limits<qint64>::max()) ? QVariant(static_cast<double>(n))
                                                                              : QVariant(static_cast<qint64>(n));
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QByteArray:
        return value.toByteArray();
    case QMetaType::QDateTime:
        return value.toDateTime();
    case QMetaType::QDate:
        // A date becomes the date-time at the start of that day, in local time.
        return value.toDate().startOfDay();
    default:
        // Strings, times and every other type come back as text.
        return value.toString();
    }
}

} // namespace

SqlLibraryConnection::SqlLibraryConnection()
{
    // The counter is shared by every instance and atomic, so each object gets its own name:
    // "kelvora-mysql-0", "kelvora-mysql-1", and so on.
    static QAtomicInteger<quint64> next = 0;
    m_connectionName = QStringLiteral("kelvora-mysql-%1").arg(next.fetchAndAddRelaxed(1));
}

SqlLibraryConnection::~SqlLibraryConnection()
{
    Close();
}

void SqlLibraryConnection::Fail(const QSqlError &error)
{
    bool ok = false;
    const qint64 code = error.nativeErrorCode().toLongLong(&ok);
    // Empty or non-numeric native codes give -1, and the server's own text is preferred over the
    // driver's summary.
    const QString message = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    throw DatabaseError(ok ? code : kNoNativeCode, message);
}

void SqlLibraryConnection::Open(const QString &host, qint64 port, const QString &database, const QString &username,
                                const QString &password)
{
    // Reopening first releases the earlier registration under the same name.
    Close();
    if (!QSqlDatabase::isDriverAvailable(kDriver))
        throw DatabaseError(kNoNativeCode, QStringLiteral("The Qt SQL driver %1 is not available").arg(kDriver));
    QSqlError error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(kDriver, m_connectionName);
        db.setHostName(host);
        db.setPort(static_cast<int>(port));
        db.setDatabaseName(database);
        db.setUserName(username);
        db.setPassword(password);
        // Gives up on connecting after 10 seconds.
        db.setConnectOptions(QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=10"));
        if (db.open())
            return;
        error = db.lastError();
    }
    // A failed open leaves no registration behind, so IsOpen is false afterwards.
    Close();
    Fail(error);
}

void SqlLibraryConnection::Close()
{
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    {
        // Passing false looks the connection up without opening it again.
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

bool SqlLibraryConnection::IsOpen() const
{
    return QSqlDatabase::contains(m_connectionName) && QSqlDatabase::database(m_connectionName, false).isOpen();
}

QSqlQuery SqlLibraryConnection::Run(const QString &sql, const QVariantList &values) const
{
    if (!IsOpen())
        throw DatabaseError(kNoNativeCode, QStringLiteral("The database is not open"));
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    // The rows can only be read once, in order.
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        Fail(query.lastError());
    // Placeholders are bound by position, in list order.
    for (const QVariant &value : values)
        query.addBindValue(BindValue(value));
    if (!query.exec())
        Fail(query.lastError());
    return query;
}

DatabaseRowSet SqlLibraryConnection::Select(const QString &sql, const QVariantList &values)
{
    QSqlQuery query = Run(sql, values);
    const QSqlRecord record = query.record();
    QStringList names;
    for (int i = 0; i < record.count(); ++i)
        names.append(record.fieldName(i));
    DatabaseRowSet rows(names);
    while (query.next()) {
        QVariantList row;
        row.reserve(record.count());
        for (int i = 0; i < record.count(); ++i)
            row.append(RowValue(query.value(i)));
        rows.AppendRow(std::move(row));
    }
    // An error raised while the rows are fetched throws rather than returning a partial row set.
    if (query.lastError().isValid())
        Fail(query.lastError());
    return rows;
}

qint64 SqlLibraryConnection::Execute(const QString &sql, const QVariantList &values)
{
    QSqlQuery query = Run(sql, values);
    // The id is only replaced when the driver reports one, so statements that insert nothing keep
    // the earlier value.
    const QVariant id = query.lastInsertId();
    if (id.isValid())
        m_lastInsertId = id.toULongLong();
    // numRowsAffected gives -1 when the count is unknown, and that comes back as 0.
    return std::max(0, query.numRowsAffected());
}

void SqlLibraryConnection::BeginTransaction()
{
    // Uses the named connection without opening it; a refusal from the driver throws through Fail.
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (!db.transaction())
        Fail(db.lastError());
}

void SqlLibraryConnection::Commit()
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (!db.commit())
        Fail(db.lastError());
}

void SqlLibraryConnection::Rollback()
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (!db.rollback())
        Fail(db.lastError());
}
