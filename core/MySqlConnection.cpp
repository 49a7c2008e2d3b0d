/*
 * Talks to a MySQL or MariaDB server through the C client library, running queries as prepared
 * statements. Prepare checks the placeholder count and binds each value from storage that
 * Statement keeps alive; Select and Execute run the statement, Select turning each fetched row
 * into QVariants by column type. Statement closes its handle when it leaves scope, so each call
 * prepares afresh. Transactions and the character set go through RunPlain, whose results are
 * discarded, and library failures are thrown as DatabaseError with the library's number and
 * message.
 */
#include "core/MySqlConnection.h"

#include "core/BoundValue.h"
#include "core/DatabaseError.h"

#include <errmsg.h>
#include <mysql.h>

#include <QByteArray>
#include <QDateTime>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Passed by address to mysql_options, which reads it as an unsigned int.
constexpr unsigned int kConnectTimeoutSeconds = 10;
// Smallest text buffer in bytes, used even when a column's longest value is shorter.
constexpr unsigned long kMinimumTextBuffer = 64;
// MySQL's number of the binary character set: such text columns are bytes.
constexpr unsigned int kBinaryCharset = 63;

// Reads the error the library keeps per statement, apart from the connection's own error.
[[noreturn]] void FailStatement(MYSQL_STMT *stmt)
{
    throw DatabaseError(mysql_stmt_errno(stmt), QString::fromUtf8(mysql_stmt_error(stmt)));
}

// All of these are fetched into a 64-bit integer buffer.
bool IsIntegerType(enum_field_types type)
{
    switch (type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_YEAR:
        return true;
    default:
        return false;
    }
}

bool IsFloatType(enum_field_types type)
{
    return type == MYSQL_TYPE_FLOAT || type == MYSQL_TYPE_DOUBLE;
}

bool IsBlobType(enum_field_types type)
{
    switch (type) {
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_VARCHAR:
        return true;
    default:
        return false;
    }
}

// Storage for the values bound to a statement's placeholders; the binds
// point into it, so it lives until the statement has run.
struct Parameters
{
    // The vectors are sized once and never resized, so the pointers stored in binds stay valid;
    // value-initialised binds leave every field not set below at zero.
    explicit Parameters(const QVariantList &values)
        : binds(values.size()), integers(values.size()), doubles(values.size()), bytes(values.size())
    {
        for (qsizetype i = 0; i < values.size(); ++i) {
            const QVariant &value = values.at(i);
            MYSQL_BIND &bind = binds[i];
            switch (BoundValue::KindOf(value)) {
            case BoundValue::Kind::Null:
                bind.buffer_type = MYSQL_TYPE_NULL;
                break;
            case BoundValue::Kind::Integer:
                integers[i] = value.toLongLong();
                bind.buffer_type = MYSQL_TYPE_LONGLONG;
                bind.buffer = &integers[i];
                break;
            case BoundValue::Kind::Real:
                doubles[i] = value.toDouble();
                bind.buffer_type = MYSQL_TYPE_DOUBLE;
                bind.buffer = &doubles[i];
                break;
            case BoundValue::Kind::Blob:
            case BoundValue::Kind::Text: {
                const bool blob = BoundValue::KindOf(value) == BoundValue::Kind::Blob;
                // Text is sent as UTF-8 bytes, matching the utf8mb4 character set chosen in Open.
                bytes[i] = blob ? value.toByteArray() : BoundValue::Utf8(value);
                bind.buffer_type = blob ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING;
                // Points into the QByteArray kept in bytes, which must stay unchanged while the
                // statement runs.
                bind.buffer = bytes[i].data();
                bind.buffer_length = static_cast<unsigned long>(bytes[i].size());
                break;
            }
            }
        }
    }

    std::vector<MYSQL_BIND> binds;
    std::vector<long long> integers;
    std::vector<double> doubles;
    std::vector<QByteArray> bytes;
};

} // namespace

struct MySqlConnection::Statement
{
    // The deleter closes the statement whenever Statement is destroyed, including when an error is
    // thrown midway.
    std::unique_ptr<MYSQL_STMT, my_bool (*)(MYSQL_STMT *)> handle{nullptr, &mysql_stmt_close};
    // Lives beside the handle so the bound buffers last as long as the statement; null when there
    // are no placeholders.
    std::unique_ptr<Parameters> parameters;
    MYSQL_STMT *get() const { return handle.get(); }
};

MySqlConnection::~MySqlConnection()
{
    Close();
}

void MySqlConnection::Open(const QString &host, qint64 port, const QString &database, const QString &username,
                           const QString &password)
{
    // Reopening drops any earlier connection first.
    Close();
    m_db = mysql_init(nullptr);
    if (!m_db)
        throw DatabaseError(CR_OUT_OF_MEMORY, QStringLiteral("Cannot create a MySQL connection"));
    // Both options are set before mysql_real_connect so they apply to this connection.
    mysql_options(m_db, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    mysql_options(m_db, MYSQL_OPT_CONNECT_TIMEOUT, &kConnectTimeoutSeconds);

    const QByteArray hostBytes = host.toUtf8();
    const QByteArray userBytes = username.toUtf8();
    const QByteArray passwordBytes = password.toUtf8();
    const QByteArray databaseBytes = database.toUtf8();
    // An empty database name passes null, connecting without a default database.
    if (!mysql_real_connect(m_db, hostBytes.constData(), userBytes.constData(), passwordBytes.constData(),
                            databaseBytes.isEmpty() ? nullptr : databaseBytes.constData(),
                            static_cast<unsigned int>(port), nullptr, 0)) {
        // The error is read before Close frees the handle that holds it.
        const DatabaseError error(mysql_errno(m_db), QString::fromUtf8(mysql_error(m_db)));
        Close();
        throw error;
    }
    try {
        // A failure here also closes the connection, so the object is not left half open.
        RunPlain("SET NAMES 'utf8mb4'");
    } catch (...) {
        Close();
        throw;
    }
}

void MySqlConnection::Close()
{
    if (m_db) {
        mysql_close(m_db);
        m_db = nullptr;
    }
}

void MySqlConnection::Fail() const
{
    throw DatabaseError(mysql_errno(m_db), QString::fromUtf8(mysql_error(m_db)));
}

void MySqlConnection::RunPlain(const char *sql)
{
    if (!m_db)
        throw DatabaseError(CR_SERVER_LOST, QStringLiteral("The database is not open"));
    if (mysql_real_query(m_db, sql, static_cast<unsigned long>(std::strlen(sql))) != 0)
        Fail();
    // Any result must be read or freed before the next query; statements without one give null
    // here.
    if (MYSQL_RES *result = mysql_store_result(m_db))
        mysql_free_result(result);
}

DatabaseRowSet MySqlConnection::Select(const QString &sql, const QVariantList &values)
{
    Statement statement = Prepare(sql, values);
    MYSQL_STMT *stmt = statement.get();

    // Taken before execution; null means the statement yields no result set, such as an UPDATE.
    std::unique_ptr<MYSQL_RES, void (*)(MYSQL_RES *)> meta(mysql_stmt_result_metadata(stmt), &mysql_free_result);
    // Makes storing the result fill each field's max_length, which sizes the text buffers below.
    const my_bool updateMaxLength = 1;
    mysql_stmt_attr_set(stmt, STMT_ATTR_UPDATE_MAX_LENGTH, &updateMaxLength);
    if (mysql_stmt_execute(stmt) != 0)
        FailStatement(stmt);
    if (!meta)
        return DatabaseRowSet();
    // Storing the whole result client-side is what fills max_length.
    if (mysql_stmt_store_result(stmt) != 0)
        FailStatement(stmt);

    const unsigned int columns = mysql_num_fields(meta.get());
    const MYSQL_FIELD *fields = mysql_fetch_fields(meta.get());
    QStringList names;
    std::vector<MYSQL_BIND> binds(columns);
    std::vector<long long> integers(columns);
    std::vector<double> doubles(columns);
    std::vector<QByteArray> texts(columns);
    std::vector<unsigned long> lengths(columns);
    std::vector<my_bool> nulls(columns);
    std::vector<my_bool> errors(columns);
    for (unsigned int i = 0; i < columns; ++i) {
        names.append(QString::fromUtf8(fields[i].name, fields[i].name_length));
        MYSQL_BIND &bind = binds[i];
        bind.length = &lengths[i];
        bind.is_null = &nulls[i];
        bind.error = &errors[i];
        if (IsIntegerType(fields[i].type)) {
            bind.buffer_type = MYSQL_TYPE_LONGLONG;
            bind.buffer = &integers[i];
            // Unsigned values above the signed range appear negative in integers; the row loop
            // handles them.
            bind.is_unsigned = (fields[i].flags & UNSIGNED_FLAG) ? 1 : 0;
        } else if (IsFloatType(fields[i].type)) {
            bind.buffer_type = MYSQL_TYPE_DOUBLE;
            bind.buffer = &doubles[i];
        } else {
            // The larger of the longest value and 64, plus one: max_length 10 gives 65 bytes,
            // max_length 200 gives 201.
            texts[i].resize(static_cast<qsizetype>(std::max(fields[i].max_length, kMinimumTextBuffer)) + 1);
            bind.buffer_type = MYSQL_TYPE_STRING;
            bind.buffer = texts[i].data();
            bind.buffer_length = static_cast<unsigned long>(texts[i].size());
        }
    }
    if (mysql_stmt_bind_result(stmt, binds.data()) != 0)
        FailStatement(stmt);

    DatabaseRowSet rows(names);
    for (;;) {
        const int rc = mysql_stmt_fetch(stmt);
        if (rc == MYSQL_NO_DATA)
            break;
        // MYSQL_DATA_TRUNCATED is accepted because a column longer than its buffer is refetched
        // whole below.
        if (rc != 0 && rc != MYSQL_DATA_TRUNCATED)
            FailStatement(stmt);
        QVariantList row;
        row.reserve(columns);
        for (unsigned int i = 0; i < columns; ++i) {
            if (nulls[i]) {
                row.append(QVariant());
            } else if (binds[i].buffer_type == MYSQL_TYPE_LONGLONG) {
                // An unsigned value above the signed maximum wraps negative; it is returned as a
                // double, so 2^64-1, read as -1, becomes about 1.8e19.
                if (binds[i].is_unsigned && integers[i] < 0)
                    row.append(static_cast<double>(static_cast<unsigned long long>(integers[i])));
                else
                    row.append(static_cast<qint64>(integers[i]));
            } else if (binds[i].buffer_type == MYSQL_TYPE_DOUBLE) {
                row.append(doubles[i]);
            } else {
                QByteArray value;
                // lengths holds the column's full length even when truncated, so a length above
                // the buffer size means only part was copied.
                if (lengths[i] <= binds[i].buffer_length) {
                    value = QByteArray(texts[i].constData(), static_cast<qsizetype>(lengths[i]));
                } else {
                    // Longer than the buffer: fetch the whole column.
                    value.resize(static_cast<qsizetype>(lengths[i]));
                    MYSQL_BIND whole{};
                    whole.buffer_type = MYSQL_TYPE_STRING;
                    whole.buffer = value.data();
                    whole.buffer_length = lengths[i];
                    // Offset 0 rereads the column from its start into a buffer of exactly its
                    // length.
                    if (mysql_stmt_fetch_column(stmt, &whole, i, 0) != 0)
                        FailStatement(stmt);
                }
                // Only string or blob columns with the binary character set become QByteArray;
                // every other column, dates and decimals included, is decoded as UTF-8 text.
                if (IsBlobType(fields[i].type) && fields[i].charsetnr == kBinaryCharset)
                    row.append(value);
                else
                    row.append(QString::fromUtf8(value));
            }
        }
        rows.AppendRow(std::move(row));
    }
    return rows;
}

qint64 MySqlConnection::Execute(const QString &sql, const QVariantList &values)
{
    Statement statement = Prepare(sql, values);
    MYSQL_STMT *stmt = statement.get();
    if (mysql_stmt_execute(stmt) != 0)
        FailStatement(stmt);
    // The library reports -1 here on error, which is returned as 0.
    const my_ulonglong affected = mysql_stmt_affected_rows(stmt);
    // Overwritten by every Execute, including statements that insert nothing.
    m_lastInsertId = mysql_stmt_insert_id(stmt);
    mysql_stmt_free_result(stmt);
    return affected == static_cast<my_ulonglong>(-1) ? 0 : static_cast<qint64>(affected);
}

MySqlConnection::Statement MySqlConnection::Prepare(const QString &sql, const QVariantList &values)
{
    if (!m_db)
        throw DatabaseError(CR_SERVER_LOST, QStringLiteral("The database is not open"));
    Statement statement;
    statement.handle.reset(mysql_stmt_init(m_db));
    if (!statement.get())
        Fail();
    const QByteArray text = sql.toUtf8();
    if (mysql_stmt_prepare(statement.get(), text.constData(), static_cast<unsigned long>(text.size())) != 0)
        FailStatement(statement.get());
    // Example: two placeholders with three values throws CR_PARAMS_NOT_BOUND before anything is
    // bound.
    const unsigned long expected = mysql_stmt_param_count(statement.get());
    if (expected != static_cast<unsigned long>(values.size()))
        throw DatabaseError(CR_PARAMS_NOT_BOUND, QStringLiteral("The statement has %1 placeholders but %2 values")
                                                     .arg(expected)
                                                     .arg(values.size()));
    if (expected > 0) {
        statement.parameters = std::make_unique<Parameters>(values);
        if (mysql_stmt_bind_param(statement.get(), statement.parameters->binds.data()) != 0)
            FailStatement(statement.get());
    }
    // Moved out together with the storage its binds point into.
    return statement;
}

void MySqlConnection::BeginTransaction()
{
    RunPlain("START TRANSACTION");
}

void MySqlConnection::Commit()
{
    RunPlain("COMMIT");
}

void MySqlConnection::Rollback()
{
    RunPlain("ROLLBACK");
}
