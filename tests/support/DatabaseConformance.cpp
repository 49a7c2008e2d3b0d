/*
 * Runs the same insert, select, update and delete sequence through DataApi on any connector and
 * table, with gtest assertions, so each connection kind is held to identical results.
 * CheckRoundTrip needs an empty table. It inserts six awkward texts and reads each back by
 * equality, then walks the rows in id order and tries like and in-list conditions. It then updates
 * and deletes four rows and adds one record, ending with three rows. CheckFailureIsRecorded
 * provokes two failing statements and then a succeeding one on a single DataApi, checking how the
 * error state and counts move.
 */
#include "tests/support/DatabaseConformance.h"

#include "core/ConnectorAPI.h"
#include "core/DataApi.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

const QStringList &Awkward()
{
    // Each value must differ from the others, since the later selects find rows by exact name and
    // expect exactly one.
    static const QStringList values = {
        QStringLiteral("it's \"quoted\" ''twice''"),
        QStringLiteral("back\\slash \\' \\\" \\n end\\"),
        QStringLiteral("Zürich — 東京 — emoji 🌍"),
        QStringLiteral("email"),
        QStringLiteral("x'); DROP TABLE sample_sqlite; DROP TABLE sample_mysql; --"),
        QStringLiteral("%_ wildcards"),
    };
    return values;
}

// A double has a 53-bit mantissa, so this value passed through a double would read back as 2^53
// and fail the check.
constexpr qint64 kBeyondDouble = 9007199254740993LL; // 2^53 + 1

} // namespace

void DatabaseConformance::CheckRoundTrip(const std::shared_ptr<ConnectorAPI> &connector, const QString &table)
{
    ASSERT_TRUE(connector->IsOpen()) << connector->ErrorMessage().toStdString();
    DataApi data(connector);
    // A leap day two seconds before midnight, so a shifted date or a lost second shows as a
    // mismatch.
    const QDateTime created(QDate(2024, 2, 29), QTime(23, 59, 58));

    quint64 previousId = 0;
    for (const QString &value : Awkward()) {
        SCOPED_TRACE(value.toStdString());
        data.InitAction(table);
        data.AddValue(QStringLiteral("name"), value);
        data.AddValue(QStringLiteral("email"), QStringLiteral("email"));
        data.AddValue(QStringLiteral("amount"), kBeyondDouble);
        data.AddValue(QStringLiteral("price"), QStringLiteral("12.5"));
        data.AddValue(QStringLiteral("created"), created);
        data.AddValue(QStringLiteral("flag"), true);
        data.ExecuteInsert();
        ASSERT_TRUE(data.NoError()) << data.ErrorMessage().toStdString();
        EXPECT_EQ(data.Count(), 1);
        // Ids must grow with each insert; the last one is kept for the update's range below.
        EXPECT_GT(data.LastID(), previousId);
        previousId = data.LastID();
    }

    for (const QString &value : Awkward()) {
        SCOPED_TRACE(value.toStdString());
        data.InitSelect(table);
        data.AddConditionEqual(QStringLiteral("name"), value);
        data.ExecuteSelect();
        ASSERT_TRUE(data.NoError()) << data.ErrorMessage().toStdString();
        ASSERT_EQ(data.Count(), 1);
        EXPECT_EQ(data.ValString(QStringLiteral("name")), value);
        // Comparing the UTF-8 bytes as well makes the check byte-exact.
        EXPECT_EQ(data.ValString(QStringLiteral("name")).toUtf8(), value.toUtf8());
        EXPECT_EQ(data.ValString(QStringLiteral("email")), QStringLiteral("email"));
        EXPECT_EQ(data.ValInt(QStringLiteral("amount")), kBeyondDouble);
        EXPECT_DOUBLE_EQ(data.ValDouble(QStringLiteral("price")), 12.5);
        // The test expects currency in ten-thousandths: 12.5 gives 125000.
        EXPECT_EQ(data.ValCurrency(QStringLiteral("price")), 125000);
        EXPECT_EQ(data.ValDateTime(QStringLiteral("created")), std::optional<QDateTime>(created));
        EXPECT_TRUE(data.ValBool(QStringLiteral("flag")));
    }

    // Every row, in id order, visited once.
    data.InitSelect(table);
    data.AddField(QStringLiteral("id"));
    data.AddField(QStringLiteral("name"), QStringLiteral("label"));
    data.AddOrder(QStringLiteral("id"), QStringLiteral("ASC"));
    data.ExecuteSelect();
    ASSERT_TRUE(data.NoError()) << data.ErrorMessage().toStdString();
    EXPECT_EQ(data.Count(), Awkward().size());
    QStringList seen;
    // EofNext moves to the next row and turns true past the last one, and it stays true when
    // called again.
    while (!data.EofNext())
        seen.append(data.ValString(QStringLiteral("label")));
    EXPECT_EQ(seen, Awkward());
    EXPECT_TRUE(data.EofNext());

    // A like pattern and an in-list are bound too.
    data.InitSelect(table);
    data.AddConditionLike(QStringLiteral("name"), QStringLiteral("%\"quoted\"%"));
    data.ExecuteSelect();
    EXPECT_TRUE(data.NoError()) << data.ErrorMessage().toStdString();
    EXPECT_EQ(data.Count(), 1);
    data.InitSelect(table);
    // The in-list is passed as ready SQL text, so its quotes are doubled by hand. It matches the
    // row named email and the first awkward value, while nobody matches none.
    data.AddConditionIn(QStringLiteral("name"), QStringLiteral("('email', 'it''s \"quoted\" ''''twice''''', 'nobody')"));
    data.ExecuteSelect();
    EXPECT_TRUE(data.NoError()) << data.ErrorMessage().toStdString();
    EXPECT_EQ(data.Count(), 2);

    // Counts of changes are the rows changed.
    data.InitAction(table);
    data.AddValue(QStringLiteral("amount"), qint64(7));
    // The test expects this to add one: the flag stored as true (1) reads back as 2.
    data.AddOneValue(QStringLiteral("flag"));
    data.AddConditionEqual(QStringLiteral("email"), QStringLiteral("email"));
    // The expected count assumes consecutive ids: id <= last − 2 leaves out the two newest of the
    // six rows, so four change.
    data.AddCondition(QStringLiteral("id"), QStringLiteral("<="), qint64(previousId - 2));
    data.ExecuteUpdate();
    ASSERT_TRUE(data.NoError()) << data.ErrorMessage().toStdString();
    EXPECT_EQ(data.Count(), Awkward().size() - 2);

    data.InitSelect(table);
    data.AddCondition(QStringLiteral("amount"), QStringLiteral("="), 7);
    data.AddLimit(1);
    data.ExecuteSelect();
    ASSERT_TRUE(data.NoError()) << data.ErrorMessage().toStdString();
    EXPECT_EQ(data.Count(), 1);
    EXPECT_EQ(data.ValInt(QStringLiteral("flag")), 2);

    data.InitAction(table);
    data.AddConditionEqual(QStringLiteral("amount"), 7);
    // Removes the four updated rows.
    data.ExecuteDelete();
    ASSERT_TRUE(data.NoError()) << data.ErrorMessage().toStdString();
    EXPECT_EQ(data.Count(), Awkward().size() - 2);

    data.InitAction(table);
    data.AddConditionEqual(QStringLiteral("amount"), 7);
    // Deleting nothing is not an error and counts zero.
    data.ExecuteDelete();
    EXPECT_TRUE(data.NoError());
    EXPECT_EQ(data.Count(), 0);

    // A row record goes in with its values bound.
    DatabaseRow row;
    row.Column(QStringLiteral("name"), QStringLiteral("record \"row\""));
    row.Column(QStringLiteral("amount"), qint64(-5));
    // The explicit length of 5 keeps the leading zero byte from ending the blob.
    row.Column(QStringLiteral("data"), QByteArray("\x00\x01\xff'\"", 5));
    data.ExecuteInsertRecord(table, row);
    ASSERT_TRUE(data.NoError()) << data.ErrorMessage().toStdString();
    EXPECT_EQ(data.Count(), 1);
    EXPECT_GT(data.LastID(), previousId);
    data.InitSelect(table);
    data.AddConditionEqual(QStringLiteral("id"), data.LastID());
    data.ExecuteSelect();
    ASSERT_EQ(data.Count(), 1);
    EXPECT_EQ(data.ValString(QStringLiteral("name")), QStringLiteral("record \"row\""));
    EXPECT_EQ(data.ValInt(QStringLiteral("amount")), -5);

    // The table survived the injection attempt and now holds three rows.
    data.InitSelect(table);
    data.ExecuteSelect();
    EXPECT_TRUE(data.NoError());
    // Six rows minus the four deleted, plus the record, makes three.
    EXPECT_EQ(data.Count(), 3);
}

void DatabaseConformance::CheckFailureIsRecorded(const std::shared_ptr<ConnectorAPI> &connector,
                                                 const QString &table)
{
    ASSERT_TRUE(connector->IsOpen()) << connector->ErrorMessage().toStdString();
    DataApi data(connector);
    data.InitSelect(QStringLiteral("no_such_table"));
    data.ExecuteSelect();
    EXPECT_FALSE(data.NoError());
    EXPECT_EQ(data.Count(), -1);
    EXPECT_NE(data.ErrorCode(), 0);
    EXPECT_FALSE(data.ErrorMessage().isEmpty());

    // A failed change keeps the count it had.
    data.InitAction(table);
    data.AddValue(QStringLiteral("no_such_column"), 1);
    data.ExecuteInsert();
    EXPECT_FALSE(data.NoError());
    EXPECT_NE(data.ErrorCode(), 0);
    EXPECT_FALSE(data.ErrorMessage().isEmpty());
    EXPECT_EQ(data.Count(), -1);

    // The next success, with no new statement started, clears the error.
    data.CreateAlter("SELECT 1");
    EXPECT_TRUE(data.NoError()) << data.ErrorMessage().toStdString();
    EXPECT_EQ(data.ErrorCode(), 0);
    EXPECT_TRUE(data.ErrorMessage().isEmpty());
}
