/*
 * Exercises ConnectorAPI's local SQLite mode under a temporary data root. A new file is created
 * with private permissions and, given a key, is encrypted, so an open with no key or the wrong key
 * fails with SQLITE_NOTADB and leaves the bytes unchanged. Open failures are stored as a code and
 * message instead of being thrown, and DataApi statements on a closed connector report them.
 * VersionControl creates or recreates the row with id 1, and BeginTransaction, Rollback and Commit
 * group DataApi changes. Each test sets up its own ScopedDataRoot before opening any connector.
 */
#include "core/Config.h"
#include "core/ConnectorAPI.h"
#include "core/DataApi.h"
#include "tests/support/ScopedDataRoot.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <memory>

#include <sys/stat.h>

namespace {

constexpr qint64 kNotADatabase = 26; // SQLite's SQLITE_NOTADB
constexpr qint64 kCannotOpen = 14;   // SQLite's SQLITE_CANTOPEN

// Opens the fixed database name in SQLite mode. The host becomes the folder under the data root,
// the port and user are unused here, and the key decides whether the file is encrypted.
std::shared_ptr<ConnectorAPI> OpenLocal(const QString &key, const QString &host = QStringLiteral("Kelvora"))
{
    return std::make_shared<ConnectorAPI>(ConnectorAPI::ModeSQL::SQLite, host, 0, QStringLiteral("sorvan_kelvora"),
                                          QString(), key);
}

// Returns the first 16 bytes, or an empty array if the file cannot be opened, so a comparison with
// kPlainHeader then fails instead of crashing.
QByteArray Head(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(16);
}

// A SHA-256 of the whole file lets a test show that a refused open wrote nothing.
QByteArray Digest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Masks st_mode down to the permission and special bits, so a private folder compares equal to
// 0700. A return of -1 marks a failed stat.
int PermissionBits(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return static_cast<int>(info.st_mode & 07777);
}

// The explicit length keeps the trailing NUL byte, which the C-string constructor would stop
// before. This gives the full 16-byte header that an unencrypted SQLite file starts with.
const QByteArray kPlainHeader("SQLite format 3\0", 16);

// Sets the version on row id 1 and demands that exactly one row changed, so calling it after that
// row is gone fails the test.
void StoreVersion(const std::shared_ptr<ConnectorAPI> &db, qint64 version)
{
    DataApi data(db);
    data.InitAction(QStringLiteral("versioncontrol"));
    data.AddValue(QStringLiteral("version"), version);
    data.AddConditionEqual(QStringLiteral("id"), 1);
    data.ExecuteUpdate();
    ASSERT_TRUE(data.NoError()) << data.ErrorMessage().toStdString();
    EXPECT_EQ(data.Count(), 1);
}

} // namespace

TEST(ConnectorAPI, NewFileIsPrivateEncryptedAndReopensWithItsKey)
{
    ScopedDataRoot root;
    const QString folder = root.FilePath(QStringLiteral("Kelvora"));
    const QString file = folder + QStringLiteral("/sorvan_kelvora.sql");
    {
        // The inner scope destroys the connector before the file is read, so the file is complete
        // on disk and no connection holds it.
        auto db = OpenLocal(Config::DatabaseKey());
        ASSERT_TRUE(db->IsOpen()) << db->ErrorMessage().toStdString();
        EXPECT_EQ(db->ErrorCode(), 0);
        EXPECT_EQ(db->FilePath(), file);
        EXPECT_EQ(PermissionBits(folder), 0700);
        EXPECT_EQ(PermissionBits(file), 0600);

        // The first call creates the table and its row. The second call shows that repeating it
        // returns the same value without adding a row, which the select below confirms with a
        // count of 1.
        EXPECT_EQ(db->VersionControl(), 0);
        EXPECT_EQ(db->VersionControl(), 0);
        DataApi data(db);
        data.InitSelect(QStringLiteral("versioncontrol"));
        data.ExecuteSelect();
        ASSERT_EQ(data.Count(), 1);
        EXPECT_EQ(data.ValInt(QStringLiteral("id")), 1);
        EXPECT_EQ(data.ValInt(QStringLiteral("version")), 0);
        StoreVersion(db, 1);
    }

    const QByteArray head = Head(file);
    ASSERT_EQ(head.size(), 16);
    // Encryption shows as a first block that differs from the plain SQLite header.
    EXPECT_NE(head, kPlainHeader);

    // Without the key (what plain SQLite sees) the file is not a database.
    auto plain = OpenLocal(QString());
    EXPECT_FALSE(plain->IsOpen());
    EXPECT_EQ(plain->ErrorCode(), kNotADatabase);
    plain.reset();

    auto again = OpenLocal(Config::DatabaseKey());
    ASSERT_TRUE(again->IsOpen()) << again->ErrorMessage().toStdString();
    EXPECT_EQ(again->VersionControl(), 1);
}

TEST(ConnectorAPI, WrongKeyOrForeignFileIsRefusedAndLeftUntouched)
{
    ScopedDataRoot root;
    const QString file = root.FilePath(QStringLiteral("Kelvora/sorvan_kelvora.sql"));
    {
        auto db = OpenLocal(Config::DatabaseKey());
        ASSERT_EQ(db->VersionControl(), 0);
    }
    const QByteArray before = Digest(file);

    // A wrong key fails the same way as no key. Connection stays null, and VersionControl reports
    // -1 without touching the file.
    auto wrong = OpenLocal(QStringLiteral("WRONGKEY1"));
    EXPECT_FALSE(wrong->IsOpen());
    EXPECT_EQ(wrong->ErrorCode(), kNotADatabase);
    EXPECT_FALSE(wrong->ErrorMessage().isEmpty());
    EXPECT_EQ(wrong->Connection(), nullptr);
    EXPECT_EQ(wrong->VersionControl(), -1);
    wrong.reset();
    // A digest equal to the one taken before shows that the refused open neither rewrote nor
    // re-keyed the file.
    EXPECT_EQ(Digest(file), before);

    auto right = OpenLocal(Config::DatabaseKey());
    ASSERT_TRUE(right->IsOpen());
    EXPECT_EQ(right->VersionControl(), 0);
    right.reset();

    // A file that is no database at all.
    const QByteArray text("These are not the pages of a database file, just some plain text.\n");
    {
        QFile foreign(file);
        // Truncate replaces the database with plain text at the same path, so the next open meets
        // a foreign file.
        ASSERT_TRUE(foreign.open(QIODevice::WriteOnly | QIODevice::Truncate));
        foreign.write(text);
    }
    auto notDb = OpenLocal(Config::DatabaseKey());
    EXPECT_FALSE(notDb->IsOpen());
    EXPECT_EQ(notDb->ErrorCode(), kNotADatabase);
    EXPECT_FALSE(notDb->ErrorMessage().isEmpty());
    notDb.reset();
    QFile foreign(file);
    ASSERT_TRUE(foreign.open(QIODevice::ReadOnly));
    // The text reads back exactly, so the refused open did not initialise or overwrite the foreign
    // file.
    EXPECT_EQ(foreign.readAll(), text);
}

TEST(ConnectorAPI, EmptyHostUsesSorvanFolderAndEmptyKeyMakesAPlainFile)
{
    ScopedDataRoot root;
    auto db = OpenLocal(QString(), QString());
    ASSERT_TRUE(db->IsOpen()) << db->ErrorMessage().toStdString();
    EXPECT_EQ(db->VersionControl(), 0);
    // With an empty host the file goes into a different default folder instead of one named after
    // the host.
    const QString file = root.FilePath(QStringLiteral("SORVAN/sorvan_kelvora.sql"));
    EXPECT_EQ(db->FilePath(), file);
    // An empty key writes an unencrypted file whose header is the plain SQLite one.
    EXPECT_EQ(Head(file), kPlainHeader);
}

TEST(ConnectorAPI, OpenFailuresAreRecordedNotThrown)
{
    ScopedDataRoot root;
    // The folder cannot be made: a file stands where it should be.
    QFile blocker(root.FilePath(QStringLiteral("Kelvora")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The constructor attempts the open itself, so the failure is visible at once through IsOpen
    // and ErrorCode.
    auto db = OpenLocal(Config::DatabaseKey());
    EXPECT_FALSE(db->IsOpen());
    EXPECT_EQ(db->ErrorCode(), kCannotOpen);
    // The message names the folder that could not be created.
    EXPECT_TRUE(db->ErrorMessage().contains(QStringLiteral("Kelvora"))) << db->ErrorMessage().toStdString();
    EXPECT_EQ(db->db_sqlite(), nullptr);

    // A statement on a connector that is not open reports the open failure
    // and sends nothing.
    DataApi data(db);
    data.InitSelect(QStringLiteral("client"));
    data.ExecuteSelect();
    EXPECT_FALSE(data.NoError());
    // A Count of -1 marks that no statement ran, unlike 0 for a statement that matched no rows.
    EXPECT_EQ(data.Count(), -1);
    EXPECT_EQ(data.ErrorCode(), kCannotOpen);
    // The DataApi carries the connector's own open error rather than one of its own.
    EXPECT_EQ(data.ErrorMessage(), db->ErrorMessage());
    data.InitAction(QStringLiteral("client"));
    data.ExecuteDelete();
    EXPECT_FALSE(data.NoError());
    EXPECT_EQ(data.ErrorCode(), kCannotOpen);
    // CreateAlter takes raw SQL and is refused the same way.
    data.CreateAlter("CREATE TABLE t (id INTEGER)");
    EXPECT_FALSE(data.NoError());

    // After Close the connector says so in its own words.
    ASSERT_TRUE(QFile::remove(blocker.fileName()));
    // Removing the blocker lets Open succeed on the same connector, so Close is then tested on a
    // connection that really was open.
    ASSERT_TRUE(db->Open());
    db->Close();
    EXPECT_FALSE(db->IsOpen());
    data.InitSelect(QStringLiteral("versioncontrol"));
    data.ExecuteSelect();
    EXPECT_FALSE(data.NoError());
    EXPECT_FALSE(data.ErrorMessage().isEmpty());

    // A server mode with nothing listening fails the same way.
    auto server = std::make_shared<ConnectorAPI>(ConnectorAPI::ModeSQL::MySQL, QStringLiteral("127.0.0.1"), 1,
                                                 QStringLiteral("db"), QStringLiteral("user"), QStringLiteral("pw"));
    EXPECT_FALSE(server->IsOpen());
    EXPECT_NE(server->ErrorCode(), 0);
    EXPECT_FALSE(server->ErrorMessage().isEmpty());
    // The MySQL handle stays null, and VersionControl returns -1 just as it does for a refused
    // local file.
    EXPECT_EQ(server->db_mysql(), nullptr);
    EXPECT_EQ(server->VersionControl(), -1);
}

TEST(ConnectorAPI, VersionControlRecreatesAMissingRow)
{
    ScopedDataRoot root;
    auto db = OpenLocal(Config::DatabaseKey());
    // Asserting 0 first ensures the table and row exist before StoreVersion updates them.
    ASSERT_EQ(db->VersionControl(), 0);
    StoreVersion(db, 3);
    EXPECT_EQ(db->VersionControl(), 3);

    DataApi data(db);
    data.InitAction(QStringLiteral("versioncontrol"));
    data.ExecuteDelete();
    ASSERT_TRUE(data.NoError());
    // With every row deleted, VersionControl inserts id 1 with version 0 again. That is why the
    // next StoreVersion finds exactly one row to update.
    EXPECT_EQ(db->VersionControl(), 0);
    StoreVersion(db, 1);
    EXPECT_EQ(db->VersionControl(), 1);
}

TEST(ConnectorAPI, TransactionCommitsOrRollsBackTogether)
{
    ScopedDataRoot root;
    auto db = OpenLocal(Config::DatabaseKey());
    ASSERT_EQ(db->VersionControl(), 0);
    // Counts rows through a new DataApi on the same connector, so the reads see the uncommitted
    // state inside the transaction.
    const auto rows = [&db] {
        DataApi data(db);
        data.InitSelect(QStringLiteral("versioncontrol"));
        data.ExecuteSelect();
        return data.Count();
    };

    DataApi data(db);
    ASSERT_TRUE(db->BeginTransaction()) << db->ErrorMessage().toStdString();
    data.InitAction(QStringLiteral("versioncontrol"));
    data.ExecuteDelete();
    // Inside the transaction the delete reports one affected row and the table reads empty.
    // Rollback then brings the row back.
    EXPECT_EQ(data.Count(), 1);
    EXPECT_EQ(rows(), 0);
    ASSERT_TRUE(db->Rollback());
    EXPECT_EQ(rows(), 1);

    ASSERT_TRUE(db->BeginTransaction());
    data.InitAction(QStringLiteral("versioncontrol"));
    data.ExecuteDelete();
    data.InitAction(QStringLiteral("versioncontrol"));
    data.AddValue(QStringLiteral("id"), 1);
    data.AddValue(QStringLiteral("version"), 5);
    data.ExecuteInsert();
    ASSERT_TRUE(data.NoError());
    ASSERT_TRUE(db->Commit());
    // The delete and the insert are committed together, so VersionControl reads the inserted 5.
    EXPECT_EQ(db->VersionControl(), 5);

    // Committing with no transaction open is a recorded failure.
    EXPECT_FALSE(db->Commit());
    EXPECT_NE(db->ErrorCode(), 0);
    EXPECT_FALSE(db->ErrorMessage().isEmpty());
}
