/*
 * Tests DataApi, which builds SQL statements from calls such as InitSelect, AddValue, AddCondition
 * and AddOrder. It binds each value as a placeholder, runs the statement through a ConnectorAPI
 * and reads rows back with typed Val readers. The first test checks the assembled text and bound
 * values with no connector. The second checks that malformed names, operators, directions,
 * in-lists and out-of-range values are refused as "Bad SQL Grammar" before SQLite sees them. The
 * rest check row reading, reader defaults, saturating number conversion, and round trips through
 * the shared conformance checks.
 */
#include "core/Config.h"
#include "core/ConnectorAPI.h"
#include "core/DataApi.h"
#include "tests/support/DatabaseConformance.h"
#include "tests/support/ScopedDataRoot.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <functional>
#include <limits>
#include <memory>

namespace {

// Selects which Execute method a case calls, because the statement verb is chosen only at
// execution. InitSelect just sets the table.
enum class Run { Select, Insert, Update, Delete };

// One case: build adds clauses to a DataApi already given the table `client`, and run picks the
// execute. The text and values fields are the exact expected statement and bound list, spacing
// included.
struct StatementCase
{
    const char *name;
    std::function<void(DataApi &)> build;
    Run run;
    QString text;
    QVariantList values;
};

// The switch has no default branch, so each Run value needs a case here or the statement is never
// executed.
void Execute(DataApi &data, Run run)
{
    switch (run) {
    case Run::Select:
        data.ExecuteSelect();
        break;
    case Run::Insert:
        data.ExecuteInsert();
        break;
    case Run::Update:
        data.ExecuteUpdate();
        break;
    case Run::Delete:
        data.ExecuteDelete();
        break;
    }
}

std::shared_ptr<ConnectorAPI> OpenLocal()
{
    return std::make_shared<ConnectorAPI>(ConnectorAPI::ModeSQL::SQLite, QStringLiteral("Kelvora"), 0,
                                          QStringLiteral("sorvan_kelvora"), QString(), Config::DatabaseKey());
}

// A fixed date-time used both as a value and as a condition. The expected lists show that DataApi
// binds it as text in "yyyy-MM-dd hh:mm:ss" form.
const QDateTime kLeapSecond(QDate(2024, 2, 29), QTime(23, 59, 58));

} // namespace

TEST(DataApi, AssemblesStatementsWithPlaceholdersAndBoundValues)
{
    const std::vector<StatementCase> cases = {
        {"start-up read", [](DataApi &) {}, Run::Select, "select * from `client` ", {}},
        {"log-out", [](DataApi &) {}, Run::Delete, "delete from `client` ", {}},
        {"schema update",
         [](DataApi &d) {
             // AddValue goes into the set part and AddConditionEqual into the where part. Both
             // integers are bound as qint64.
             d.AddValue("version", 1);
             d.AddConditionEqual("id", 1);
         },
         Run::Update, "update `client` set `version`= ?  where `id`= ?  ", {qint64(1), qint64(1)}},
        {"sign-in insert",
         [](DataApi &d) {
             // An unsigned id within range is bound as qint64. Double quotes, apostrophes and
             // backslashes in text are passed as bound values and are never escaped into the
             // statement.
             d.AddValue("id", quint64(42));
             d.AddValue("nom", "Doe \"Jr\"");
             d.AddValue("prenom", QString::fromUtf8("Zoë"));
             d.AddValue("email", "email");
             d.AddValue("password", "a'b\\c");
         },
         Run::Insert, "insert into `client`(`id`,`nom`,`prenom`,`email`,`password`) values (?,?,?,?,?)",
         {qint64(42), "Doe \"Jr\"", QString::fromUtf8("Zoë"), "email", "a'b\\c"}},
        {"sign-in update without a where part",
         [](DataApi &d) {
             // Without a condition the update has no where part, so it would change every row.
             d.AddValue("id", 42);
             d.AddValue("nom", "Doe");
         },
         Run::Update, "update `client` set `id`= ?  , `nom`= ?  ", {qint64(42), "Doe"}},
        {"columns, alias, conditions, order and limit 0",
         [](DataApi &d) {
             // A dotted name is quoted part by part and the alias follows "as". The direction is
             // written in lower case, an empty direction leaves the column bare, and a limit of 0
             // is still bound as a value.
             d.AddField("id");
             d.AddField("client.nom", "label");
             d.AddConditionEqual("id", 1);
             d.AddConditionEqual("nom", "x");
             d.AddOrder("id", "DESC");
             d.AddOrder("nom", "");
             d.AddLimit(0);
         },
         Run::Select,
         "select `id`,`client`.`nom` as `label`  from `client` where `id`= ? and `nom`= ?   order by `id` desc,`nom`  "
         "Limit ? ",
         {qint64(1), "x", qint64(0)}},
        {"operators, like and in",
         [](DataApi &d) {
             // Operators are written in lower case with single spaces. The in-list text becomes
             // one placeholder per item: a doubled apostrophe turns into one, a double-quoted item
             // binds as text, and numbers keep integer or real type. A negative limit adds no
             // limit clause.
             d.AddCondition("a", ">=", 5);
             d.AddCondition("b", " NOT  LIKE ", "x%");
             d.AddConditionLike("c", "%\"q\"%");
             d.AddConditionIn("d", " (1, 'two''s', \"3\", -2.5) ");
             d.AddCondition("e", "<", kLeapSecond);
             d.AddLimit(-1);
         },
         Run::Select,
         "select * from `client` where `a` >= ?  and `b` not like ?  and `c` like ?  and `d` in (?,?,?,?)  and `e` < ?   ",
         {qint64(5), "x%", "%\"q\"%", qint64(1), "two's", "3", -2.5, "2024-02-29 23:59:58"}},
        {"date-time, Boolean and increment",
         [](DataApi &d) {
             // false binds as 0, AddOneValue writes `n`+1 with nothing bound, and the date-time
             // binds as text in both the set and where parts.
             d.AddValue("d", kLeapSecond);
             d.AddValue("b", false);
             d.AddOneValue("n");
             d.AddConditionEqual("d", kLeapSecond);
         },
         Run::Update, "update `client` set `d`= ? , `b`=?  , `n`= `n`+1 where `d`= ?  ",
         {"2024-02-29 23:59:58", qint64(0), "2024-02-29 23:59:58"}},
        {"delete with a condition",
         [](DataApi &d) { d.AddCondition("id", "<>", 7); },
         Run::Delete, "delete from `client` where `id` <> ?   ", {qint64(7)}},
    };

    for (const StatementCase &c : cases) {
        SCOPED_TRACE(c.name);
        DataApi data(nullptr);
        // Only the table is set here; the Execute chosen by the case decides the verb.
        data.InitSelect("client");
        c.build(data);
        Execute(data, c.run);
        EXPECT_EQ(data.SQLStatement(), c.text);
        EXPECT_EQ(data.BoundValues(), c.values);
        // Without a connector nothing runs, and that is what is reported.
        EXPECT_FALSE(data.NoError());
        // A message other than the grammar one shows that the statement passed validation and
        // failed only for lack of a connector.
        EXPECT_NE(data.ErrorMessage(), "Bad SQL Grammar");
    }
}

TEST(DataApi, MalformedStatementsAreRefusedBeforeTheDatabase)
{
    ScopedDataRoot root;
    auto db = OpenLocal();
    // Creating the version row first lets every case check afterwards that the row still reads 0.
    ASSERT_EQ(db->VersionControl(), 0);

    // Each case breaks one rule. The cases cover a missing table or assignments, names carrying a
    // quote or extra SQL, an unknown operator or direction, and an in-list that is empty,
    // unterminated or holds more than a list. They also cover an unsigned id above the signed
    // 64-bit maximum, an invalid date-time, and a record with a bad column or none.
    const std::vector<std::pair<const char *, std::function<void(DataApi &)>>> cases = {
        {"select without a table", [](DataApi &d) { d.InitSelect(""); d.ExecuteSelect(); }},
        {"insert without values", [](DataApi &d) { d.InitAction("versioncontrol"); d.AddField("id"); d.ExecuteInsert(); }},
        {"update without assignments",
         [](DataApi &d) { d.InitAction("versioncontrol"); d.AddConditionEqual("id", 1); d.ExecuteUpdate(); }},
        {"delete with an empty table", [](DataApi &d) { d.InitAction(""); d.ExecuteDelete(); }},
        {"table name with a statement",
         [](DataApi &d) { d.InitAction("versioncontrol; DROP TABLE versioncontrol"); d.ExecuteDelete(); }},
        {"field name with a quote",
         [](DataApi &d) { d.InitAction("versioncontrol"); d.AddValue("version`=1 --", 2); d.ExecuteUpdate(); }},
        {"condition field with an expression",
         [](DataApi &d) { d.InitAction("versioncontrol"); d.AddConditionEqual("1=1 or id", 1); d.ExecuteDelete(); }},
        {"unknown operator",
         [](DataApi &d) { d.InitAction("versioncontrol"); d.AddCondition("id", "= 1 or 1 =", 1); d.ExecuteDelete(); }},
        {"unknown direction",
         [](DataApi &d) { d.InitSelect("versioncontrol"); d.AddOrder("id", "desc; DROP TABLE versioncontrol"); d.ExecuteSelect(); }},
        {"in-list with a statement",
         [](DataApi &d) { d.InitAction("versioncontrol"); d.AddConditionIn("id", "(1) or (1=1)"); d.ExecuteDelete(); }},
        {"empty in-list", [](DataApi &d) { d.InitAction("versioncontrol"); d.AddConditionIn("id", "()"); d.ExecuteDelete(); }},
        {"unterminated text in an in-list",
         [](DataApi &d) { d.InitAction("versioncontrol"); d.AddConditionIn("id", "('1)"); d.ExecuteDelete(); }},
        {"id beyond the 64-bit signed range",
         [](DataApi &d) {
             d.InitAction("versioncontrol");
             d.AddConditionEqual("id", std::numeric_limits<quint64>::max());
             d.ExecuteDelete();
         }},
        {"no date-time",
         [](DataApi &d) { d.InitAction("versioncontrol"); d.AddCondition("id", ">", QDateTime()); d.ExecuteDelete(); }},
        {"record with a bad column",
         [](DataApi &d) {
             DatabaseRow row;
             row.Column("id); DROP TABLE versioncontrol; --", 2);
             d.ExecuteInsertRecord("versioncontrol", row);
         }},
        {"empty record", [](DataApi &d) { d.ExecuteInsertRecord("versioncontrol", DatabaseRow()); }},
    };

    for (const auto &[name, run] : cases) {
        SCOPED_TRACE(name);
        DataApi data(db);
        run(data);
        EXPECT_FALSE(data.NoError());
        EXPECT_EQ(data.ErrorMessage(), "Bad SQL Grammar");
        // A refusal sets code -1, and a fresh DataApi still has LastID 0.
        EXPECT_EQ(data.ErrorCode(), -1);
        EXPECT_EQ(data.LastID(), 0u);
        EXPECT_EQ(db->VersionControl(), 0) << "the version table was touched";
    }

    // A malformed statement keeps the last insert's id.
    DataApi data(db);
    DatabaseRow row;
    row.Column("id", 9);
    row.Column("version", 9);
    // ExecuteInsertRecord builds the insert from the row's columns, and LastID becomes the
    // explicit id 9.
    data.ExecuteInsertRecord("versioncontrol", row);
    ASSERT_TRUE(data.NoError()) << data.ErrorMessage().toStdString();
    EXPECT_EQ(data.LastID(), 9u);
    data.InitSelect("");
    data.ExecuteSelect();
    EXPECT_EQ(data.Count(), -1);
    // The refused select resets Count to -1 but leaves LastID as the last successful insert set
    // it.
    EXPECT_EQ(data.LastID(), 9u);
}

TEST(DataApi, ReadsRowsAndGivesDefaults)
{
    ScopedDataRoot root;
    auto db = OpenLocal();
    DataApi data(db);

    // Before any select: no row, defaults.
    EXPECT_TRUE(data.EofNext());
    EXPECT_EQ(data.ValInt("id"), -1);
    EXPECT_EQ(data.ValString("id"), QString());

    data.CreateAlter("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, at DATETIME, picture BLOB)");
    ASSERT_TRUE(data.NoError()) << data.ErrorMessage().toStdString();
    // A schema statement that succeeds reports a Count of 0.
    EXPECT_EQ(data.Count(), 0);

    data.InitSelect("t");
    data.ExecuteSelect();
    ASSERT_TRUE(data.NoError());
    EXPECT_EQ(data.Count(), 0);
    EXPECT_TRUE(data.EofNext());

    // A small PNG is stored as a BLOB so that ValImage can decode it back to its 4×3 size.
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(image.save(&buffer, "PNG"));

    DatabaseRow first;
    first.Column("id", 5);
    first.Column("name", "first");
    first.Column("picture", png);
    data.ExecuteInsertRecord("t", first);
    ASSERT_TRUE(data.NoError()) << data.ErrorMessage().toStdString();
    data.InitAction("t");
    data.AddValue("id", 6);
    data.AddValue("name", "second");
    data.AddValue("at", kLeapSecond);
    data.ExecuteInsert();
    ASSERT_TRUE(data.NoError());
    // LastID gives the explicit id of the most recent insert.
    EXPECT_EQ(data.LastID(), 6u);

    data.InitSelect("t");
    data.AddOrder("id", "asc");
    data.ExecuteSelect();
    ASSERT_EQ(data.Count(), 2);
    // Right after the select the first row is current.
    EXPECT_EQ(data.ValInt("id"), 5);
    // ResetEofNext returns false when rows exist and rewinds, so the next EofNext lands on the
    // first row again.
    EXPECT_FALSE(data.ResetEofNext());
    EXPECT_FALSE(data.EofNext());
    EXPECT_EQ(data.ValString("name"), "first");
    EXPECT_EQ(data.ValImage("picture").size(), QSize(4, 3));
    // A text column that holds no image decodes to a null QImage.
    EXPECT_TRUE(data.ValImage("name").isNull());
    const std::optional<QDateTime> now = data.ValDateTime("at"); // null: the current time
    ASSERT_TRUE(now.has_value());
    EXPECT_LE(qAbs(now->secsTo(QDateTime::currentDateTime())), 5);

    // A column the result does not have gives each reader's default.
    EXPECT_EQ(data.ValInt("missing"), -1);
    EXPECT_TRUE(data.ValBool("missing"));
    EXPECT_EQ(data.ValDouble("missing"), -1.0);
    // The currency default of -10000 is -1 in units of 1/10000, the same scale the saturation test
    // shows (2.5 reads as 25000).
    EXPECT_EQ(data.ValCurrency("missing"), -10000);
    EXPECT_EQ(data.ValString("missing"), QString());
    EXPECT_FALSE(data.ValDateTime("missing").has_value());
    EXPECT_TRUE(data.ValImage("missing").isNull());
    // Column names match without regard to letter case.
    EXPECT_EQ(data.ValInt("ID"), 5);

    EXPECT_FALSE(data.EofNext());
    EXPECT_EQ(data.ValString("name"), "second");
    EXPECT_EQ(data.ValDateTime("at"), std::optional<QDateTime>(kLeapSecond));
    // Past the last row EofNext returns true, and the readers fall back to their defaults.
    EXPECT_TRUE(data.EofNext());
    EXPECT_EQ(data.ValInt("id"), -1);

    // A new statement closes the rows.
    data.InitSelect("t");
    // InitSelect discards the previous result, so Count is -1 and NoError is false until the new
    // statement runs.
    EXPECT_EQ(data.Count(), -1);
    EXPECT_FALSE(data.NoError());
    EXPECT_TRUE(data.EofNext());
}

TEST(DataApi, NumbersPastTheIntegerRangeSaturate)
{
    ScopedDataRoot root;
    auto db = OpenLocal();
    DataApi data(db);
    // Column v has no declared type, so SQLite keeps each value's own storage class: real, text or
    // integer.
    data.CreateAlter("CREATE TABLE n (id INTEGER PRIMARY KEY, v)");
    ASSERT_TRUE(data.NoError()) << data.ErrorMessage().toStdString();

    constexpr qint64 max = std::numeric_limits<qint64>::max();
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    struct Case
    {
        QVariant stored;
        qint64 integer;
        qint64 currency;
    };
    // ValInt drops fractions (2.5 gives 2) and saturates at the qint64 bounds for huge reals and
    // numeric texts. ValCurrency multiplies by 10000 and saturates once the product leaves the
    // range. For example, 922337203685477 × 10000 = 9223372036854770000 fits, but 922337203685478
    // × 10000 passes 9223372036854775807 and gives max.
    const QList<Case> cases = {
        {1e300, max, max},
        {-1e300, min, min},
        {QStringLiteral("1e300"), max, max},
        {QStringLiteral("-1e300"), min, min},
        {max, max, max},
        {min, min, min},
        {qint64(922337203685477), 922337203685477, 9223372036854770000},
        {qint64(922337203685478), 922337203685478, max}, // × 10000 passes the range
        {qint64(-922337203685478), -922337203685478, min},
        {2.5, 2, 25000},
        {-2.00005, -2, -20001},
    };
    for (qsizetype i = 0; i < cases.size(); ++i) {
        DatabaseRow row;
        // Ids start at 1, so ordering by id returns the rows in the same order as the cases.
        row.Column("id", qint64(i + 1));
        row.Column("v", cases.at(i).stored);
        data.ExecuteInsertRecord("n", row);
        ASSERT_TRUE(data.NoError()) << data.ErrorMessage().toStdString();
    }
    data.InitSelect("n");
    data.AddOrder("id", "asc");
    data.ExecuteSelect();
    ASSERT_EQ(data.Count(), cases.size());
    for (const Case &expected : cases) {
        ASSERT_FALSE(data.EofNext());
        EXPECT_EQ(data.ValInt("v"), expected.integer) << expected.stored.toString().toStdString();
        EXPECT_EQ(data.ValCurrency("v"), expected.currency) << expected.stored.toString().toStdString();
    }
}

TEST(DataApi, SqliteRoundTripsValuesAndCountsRows)
{
    ScopedDataRoot root;
    auto db = OpenLocal();
    DataApi data(db);
    // An AUTOINCREMENT id and one column for each value type give the shared checks a column of
    // each kind to write and read back.
    data.CreateAlter("CREATE TABLE sample_sqlite (id INTEGER PRIMARY KEY AUTOINCREMENT, name VARCHAR(200), email VARCHAR(200), "
                     "amount INTEGER, price DOUBLE, created DATETIME, flag INTEGER, data BLOB)");
    ASSERT_TRUE(data.NoError()) << data.ErrorMessage().toStdString();
    // Both shared checks take only the connector and the table name, so the table must already
    // exist with these columns.
    DatabaseConformance::CheckRoundTrip(db, "sample_sqlite");
    DatabaseConformance::CheckFailureIsRecorded(db, "sample_sqlite");
}
