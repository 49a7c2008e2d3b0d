/*
 * Keeps the development service's data in one SQLite database in the data folder, opened through
 * SQLCipher without a key: accounts with salted PBKDF2 password hashes, an outbox of mails that is
 * also appended to a text file, projects with their controls, pictures as JPEG bytes, and screens.
 * The data methods run their SQL on the handle Open creates, so Open comes first; it builds the
 * schema and converts pictures that older data folders stored as hexadecimal text. Each method
 * that touches the database takes mMutex, either itself or through a method it calls. The
 * Statement helper prepares one query, binds its values in order, steps it and finalises it. Each
 * project carries a generation that every update raises, and saving a control stamps the control
 * with that generation, so DeleteStaleControls can drop the controls a save round did not touch.
 */
#include "tools/dev-service/DevServiceStore.h"

#include <sqlcipher/sqlite3.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace {

// PBKDF2 work factor; changing it makes every stored hash stop matching, since the count is not
// stored with the salt.
constexpr int PasswordIterations = 100000;

// Derives a 32-byte PBKDF2-HMAC-SHA256 key from the UTF-8 password and the salt; the same password
// and salt always give the same bytes, which is what CheckPassword relies on.
QByteArray passwordHash(const QString &password, const QByteArray &salt)
{
    const QByteArray secret = password.toUtf8();
    QByteArray hash(32, '\0');
    PKCS5_PBKDF2_HMAC(secret.constData(), int(secret.size()),
                      reinterpret_cast<const unsigned char *>(salt.constData()), int(salt.size()),
                      PasswordIterations, EVP_sha256(), int(hash.size()),
                      reinterpret_cast<unsigned char *>(hash.data()));
    return hash;
}

// Fills count bytes from OpenSSL's random generator; used for the 16-byte per-account salts.
QByteArray randomBytes(int count)
{
    QByteArray bytes(count, '\0');
    RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), count);
    return bytes;
}

} // namespace

// A prepared statement with bound values; finalised on destruction.
class DevServiceStore::Statement
{
public:
    // A failed prepare leaves mStatement null, so Valid, Step and Run report failure instead of
    // stepping a half-made statement.
    Statement(sqlite3 *db, const char *sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &mStatement, nullptr) != SQLITE_OK)
            mStatement = nullptr;
    }
    // sqlite3_finalize accepts a null statement, so an invalid Statement is destroyed without a
    // check.
    ~Statement() { sqlite3_finalize(mStatement); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool Valid() const { return mStatement != nullptr; }
    // SQLite parameters are numbered from 1, so the pre-increment makes the first Bind fill "?"
    // number 1; the Bind calls must follow the order of the placeholders in the SQL.
    // SQLITE_TRANSIENT makes SQLite copy the bytes, because utf8 is gone when this returns.
    Statement &Bind(const QString &value)
    {
        const QByteArray utf8 = value.toUtf8();
        sqlite3_bind_text(mStatement, ++mIndex, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement &BindBlob(const QByteArray &value)
    {
        sqlite3_bind_blob(mStatement, ++mIndex, value.constData(), int(value.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement &Bind(qint64 value)
    {
        sqlite3_bind_int64(mStatement, ++mIndex, value);
        return *this;
    }
    // True only while a row is available, for reading rows in a loop; a statement that finishes
    // with SQLITE_DONE gives false.
    bool Step() { return mStatement && sqlite3_step(mStatement) == SQLITE_ROW; }
    // For statements that change data: success is SQLITE_DONE, or SQLITE_ROW for a statement that
    // also returns rows.
    bool Run()
    {
        if (!mStatement)
            return false;
        const int rc = sqlite3_step(mStatement);
        return rc == SQLITE_DONE || rc == SQLITE_ROW;
    }
    qint64 Int(int column) const { return sqlite3_column_int64(mStatement, column); }
    QString Text(int column) const
    {
        // sqlite3_column_text is called before sqlite3_column_bytes so the byte count matches the
        // UTF-8 form; a NULL column gives a null QString.
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(mStatement, column));
        return text ? QString::fromUtf8(text, sqlite3_column_bytes(mStatement, column)) : QString();
    }
    // A picture's JPEG bytes, also from a row an older service wrote as
    // hexadecimal text.
    QByteArray Blob(int column) const
    {
        // Rows still holding text are decoded from hexadecimal; fromRawData only wraps SQLite's
        // buffer, and fromHex builds a new array, so nothing points into the statement afterwards.
        if (sqlite3_column_type(mStatement, column) == SQLITE_TEXT) {
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(mStatement, column));
            return QByteArray::fromHex(QByteArray::fromRawData(text, sqlite3_column_bytes(mStatement, column)));
        }
        // A NULL or empty blob gives a null pointer and so an empty array.
        const auto *bytes = static_cast<const char *>(sqlite3_column_blob(mStatement, column));
        return bytes ? QByteArray(bytes, sqlite3_column_bytes(mStatement, column)) : QByteArray();
    }

private:
    sqlite3_stmt *mStatement = nullptr;
    int mIndex = 0;
};

DevServiceStore::DevServiceStore(const QString &dataFolder) : mFolder(dataFolder) {}

DevServiceStore::~DevServiceStore()
{
    // mDb stays null until Open succeeds, so a store that was never opened closes nothing.
    if (mDb)
        sqlite3_close(mDb);
}

QString DevServiceStore::DatabaseFile() const { return QDir(mFolder).filePath(QStringLiteral("dev-service.sqlite")); }
QString DevServiceStore::OutboxFile() const { return QDir(mFolder).filePath(QStringLiteral("outbox")); }

bool DevServiceStore::Exec(const char *sql, QString *error)
{
    // On failure SQLite fills message, which is passed on as the error text and then released;
    // sqlite3_free ignores a null pointer.
    char *message = nullptr;
    if (sqlite3_exec(mDb, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    if (error)
        *error = QString::fromUtf8(message ? message : "SQLite error");
    sqlite3_free(message);
    return false;
}

bool DevServiceStore::Open(QString *error)
{
    std::lock_guard lock(mMutex);
    // Opening twice is harmless: the second call keeps the existing handle and succeeds.
    if (mDb)
        return true;
    if (!QDir().mkpath(mFolder)) {
        if (error)
            *error = QStringLiteral("Cannot create %1").arg(mFolder);
        return false;
    }
    // SQLCipher without a key is plain SQLite.
    const QByteArray file = QDir::toNativeSeparators(DatabaseFile()).toUtf8();
    // FULLMUTEX makes SQLite serialise use of this one connection as well as mMutex doing so.
    if (sqlite3_open_v2(file.constData(), &mDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr)
        != SQLITE_OK) {
        if (error)
            *error = QStringLiteral("Cannot open %1: %2").arg(DatabaseFile(), QString::fromUtf8(sqlite3_errmsg(mDb)));
        // sqlite3_open_v2 can hand back a handle even when it fails, so it is closed and cleared
        // so that a later Open tries again from scratch.
        sqlite3_close(mDb);
        mDb = nullptr;
        return false;
    }
    // Waits up to 5 seconds for another connection's lock before a statement fails with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(mDb, 5000);
    // Every statement uses IF NOT EXISTS, so running the schema on an existing file changes
    // nothing; "left" is quoted because LEFT is an SQL keyword.
    const char *schema = R"sql(
        PRAGMA journal_mode = WAL;
        CREATE TABLE IF NOT EXISTS account(
            id INTEGER PRIMARY KEY AUTOINCREMENT,
            email TEXT NOT NULL UNIQUE COLLATE NOCASE,
            salt TEXT NOT NULL, hash TEXT NOT NULL,
            nom TEXT NOT NULL DEFAULT '', prenom TEXT NOT NULL DEFAULT '',
            weatherapi TEXT NOT NULL DEFAULT '');
        CREATE TABLE IF NOT EXISTS outbox(
            id INTEGER PRIMARY KEY AUTOINCREMENT,
            recipient TEXT NOT NULL, subject TEXT NOT NULL, body TEXT NOT NULL, created TEXT NOT NULL);
        CREATE TABLE IF NOT EXISTS project(
            id INTEGER PRIMARY KEY AUTOINCREMENT,
            client INTEGER NOT NULL, name TEXT NOT NULL DEFAULT '',
            top INTEGER NOT NULL DEFAULT 0, "left" INTEGER NOT NULL DEFAULT 0,
            width INTEGER NOT NULL DEFAULT 0, height INTEGER NOT NULL DEFAULT 0,
            backcolor TEXT NOT NULL DEFAULT '', generation INTEGER NOT NULL DEFAULT 0);
        CREATE TABLE IF NOT EXISTS control(
            id INTEGER PRIMARY KEY AUTOINCREMENT,
            project INTEGER NOT NULL, position INTEGER NOT NULL,
            generation INTEGER NOT NULL, data TEXT NOT NULL);
        CREATE INDEX IF NOT EXISTS control_project ON control(project, position);
        CREATE TABLE IF NOT EXISTS picture(id INTEGER PRIMARY KEY AUTOINCREMENT, data BLOB NOT NULL);
        CREATE TABLE IF NOT EXISTS screen(
            id INTEGER PRIMARY KEY AUTOINCREMENT,
            uniquekey TEXT NOT NULL UNIQUE, name TEXT NOT NULL DEFAULT '',
            project INTEGER NOT NULL DEFAULT 0,
            width INTEGER NOT NULL DEFAULT 0, height INTEGER NOT NULL DEFAULT 0);
    )sql";
    return Exec(schema, error) && MigratePictures(error);
}

// Data folders written before version 1 keep each picture as the
// hexadecimal text of its JPEG; from version 1 on the JPEG bytes are kept,
// so that a picture is served without converting text. Old rows are
// converted in place, once.
bool DevServiceStore::MigratePictures(QString *error)
{
    // The picture format is tracked in the database's user_version, which a new file starts at 0.
    qint64 stored = 0;
    {
        Statement version(mDb, "PRAGMA user_version");
        if (!version.Step()) {
            if (error)
                *error = QString::fromUtf8(sqlite3_errmsg(mDb));
            return false;
        }
        stored = version.Int(0);
    }
    // Version 1 or later means the conversion already ran, so a reopened store does no work.
    if (stored >= 1)
        return true;
    // IMMEDIATE takes the write lock before the rows are read, so no other connection can write
    // between the reads and the updates.
    if (!Exec("BEGIN IMMEDIATE", error))
        return false;
    // Ids are gathered first and each row is updated afterwards, so no update runs while the
    // SELECT is still stepping over the table.
    QList<qint64> ids;
    {
        Statement select(mDb, "SELECT id FROM picture WHERE typeof(data) = 'text'");
        while (select.Step())
            ids.append(select.Int(0));
    }
    bool converted = true;
    // Stops at the first row that cannot be read or written; Blob hex-decodes the text, and the
    // update stores the result as a blob, so the row's typeof becomes 'blob'.
    for (qsizetype i = 0; converted && i < ids.size(); ++i) {
        QByteArray jpeg;
        {
            Statement select(mDb, "SELECT data FROM picture WHERE id = ?");
            select.Bind(ids.at(i));
            converted = select.Step();
            jpeg = select.Blob(0);
        }
        Statement update(mDb, "UPDATE picture SET data = ? WHERE id = ?");
        update.BindBlob(jpeg).Bind(ids.at(i));
        converted = converted && update.Run();
    }
    // The version bump is committed in the same transaction as the conversions, so either every
    // row is converted and marked, or nothing changes.
    if (converted && Exec("PRAGMA user_version = 1", error) && Exec("COMMIT", error))
        return true;
    // A message already set by a failed Exec is kept; otherwise SQLite's latest error is reported.
    if (error && error->isEmpty())
        *error = QStringLiteral("Cannot convert the stored pictures: %1").arg(QString::fromUtf8(sqlite3_errmsg(mDb)));
    Exec("ROLLBACK");
    return false;
}

// ----- accounts -------------------------------------------------------------

qint64 DevServiceStore::CreateAccount(const QString &email, const QString &password, const QString &nom,
                                      const QString &prenom, const QString &weatherapi)
{
    std::lock_guard lock(mMutex);
    // A fresh 16-byte salt per account; salt and hash are stored as hexadecimal text.
    const QByteArray salt = randomBytes(16);
    Statement insert(mDb, "INSERT INTO account(email, salt, hash, nom, prenom, weatherapi) VALUES(?,?,?,?,?,?)");
    // The email is trimmed here and in every lookup; the column's NOCASE collation makes "A@x" and
    // "a@x" the same account, so a second account for either fails the UNIQUE constraint and 0 is
    // returned.
    insert.Bind(email.trimmed())
        .Bind(QString::fromLatin1(salt.toHex()))
        .Bind(QString::fromLatin1(passwordHash(password, salt).toHex()))
        .Bind(nom)
        .Bind(prenom)
        .Bind(weatherapi);
    if (!insert.Run())
        return 0;
    return sqlite3_last_insert_rowid(mDb);
}

qint64 DevServiceStore::AccountId(const QString &email) const
{
    std::lock_guard lock(mMutex);
    Statement select(mDb, "SELECT id FROM account WHERE email = ?");
    select.Bind(email.trimmed());
    // 0 means no such account; AUTOINCREMENT ids start at 1, so 0 is never a real id.
    return select.Step() ? select.Int(0) : 0;
}

bool DevServiceStore::CheckPassword(const QString &email, const QString &password) const
{
    std::lock_guard lock(mMutex);
    Statement select(mDb, "SELECT salt, hash FROM account WHERE email = ?");
    select.Bind(email.trimmed());
    // An unknown email simply fails the check.
    if (!select.Step())
        return false;
    const QByteArray salt = QByteArray::fromHex(select.Text(0).toLatin1());
    const QByteArray stored = QByteArray::fromHex(select.Text(1).toLatin1());
    const QByteArray given = passwordHash(password, salt);
    // The length test comes first because CRYPTO_memcmp compares a fixed count of bytes; its run
    // time does not depend on where the hashes differ.
    return stored.size() == given.size() && CRYPTO_memcmp(stored.constData(), given.constData(), size_t(given.size())) == 0;
}

bool DevServiceStore::SetPassword(const QString &email, const QString &password)
{
    std::lock_guard lock(mMutex);
    // Each password change also replaces the salt.
    const QByteArray salt = randomBytes(16);
    Statement update(mDb, "UPDATE account SET salt = ?, hash = ? WHERE email = ?");
    update.Bind(QString::fromLatin1(salt.toHex()))
        .Bind(QString::fromLatin1(passwordHash(password, salt).toHex()))
        .Bind(email.trimmed());
    // An UPDATE that matches no row still runs successfully, so the change count is what reports
    // an unknown email as false.
    return update.Run() && sqlite3_changes(mDb) > 0;
}

bool DevServiceStore::SetProfile(const QString &email, const QString &nom, const QString &prenom,
                                 const QString &weatherapi)
{
    std::lock_guard lock(mMutex);
    Statement update(mDb, "UPDATE account SET nom = ?, prenom = ?, weatherapi = ? WHERE email = ?");
    update.Bind(nom).Bind(prenom).Bind(weatherapi).Bind(email.trimmed());
    return update.Run() && sqlite3_changes(mDb) > 0;
}

QList<QJsonObject> DevServiceStore::Accounts() const
{
    std::lock_guard lock(mMutex);
    QList<QJsonObject> accounts;
    // Salt and hash stay out of the JSON; rows come in creation order.
    Statement select(mDb, "SELECT id, email, nom, prenom, weatherapi FROM account ORDER BY id");
    while (select.Step())
        accounts.append(QJsonObject{{"id", select.Int(0)},
                                    {"email", select.Text(1)},
                                    {"nom", select.Text(2)},
                                    {"prenom", select.Text(3)},
                                    {"weatherapi", select.Text(4)}});
    return accounts;
}

QJsonObject DevServiceStore::Account(qint64 id) const
{
    // Linear scan over all accounts; returns an empty object for an unknown id.
    for (const QJsonObject &account : Accounts())
        if (account.value(QStringLiteral("id")).toInteger() == id)
            return account;
    return {};
}

// ----- outbox ---------------------------------------------------------------

void DevServiceStore::SendMail(const QString &recipient, const QString &subject, const QString &body)
{
    std::lock_guard lock(mMutex);
    // The same UTC ISO timestamp goes into the row and into the file's Date line.
    const QString created = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    Statement insert(mDb, "INSERT INTO outbox(recipient, subject, body, created) VALUES(?,?,?,?)");
    insert.Bind(recipient).Bind(subject).Bind(body).Bind(created);
    insert.Run();

    // Besides the table, each mail is appended as header lines, a blank line, the body and a blank
    // line to the outbox file, so it can be read as text; the file is limited to the owner's read
    // and write permissions.
    QFile file(OutboxFile());
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const QString mail = QStringLiteral("From: Kelvora <no-reply@localhost>\nTo: %1\nDate: %2\nSubject: %3\n\n%4\n\n")
                                 .arg(recipient, created, subject, body);
        file.write(mail.toUtf8());
    }
}

QList<DevServiceStore::Mail> DevServiceStore::Outbox() const
{
    std::lock_guard lock(mMutex);
    QList<Mail> mails;
    Statement select(mDb, "SELECT id, recipient, subject, body, created FROM outbox ORDER BY id");
    while (select.Step())
        mails.append(Mail{select.Int(0), select.Text(1), select.Text(2), select.Text(3), select.Text(4)});
    return mails;
}

QString DevServiceStore::LastMailedPassword(const QString &email) const
{
    // Multiline mode lets ^ and $ match at each line, so a body "Hello\nPassword: ab12\nBye"
    // yields "ab12"; \S+ stops the value at whitespace.
    static const QRegularExpression passwordLine(QStringLiteral("^Password: (\\S+)$"),
                                                 QRegularExpression::MultilineOption);
    const QList<Mail> mails = Outbox();
    // Walks from the newest mail back, so the most recently sent password for this recipient wins;
    // the recipient comparison ignores case and trims the given email.
    for (auto mail = mails.crbegin(); mail != mails.crend(); ++mail) {
        if (mail->recipient.compare(email.trimmed(), Qt::CaseInsensitive) != 0)
            continue;
        const QRegularExpressionMatch match = passwordLine.match(mail->body);
        if (match.hasMatch())
            return match.captured(1);
    }
    return {};
}

// ----- projects -------------------------------------------------------------

namespace {

// Column order fixes the indexes Project reads: 0 id up to 7 backcolor.
const char *const ProjectColumns = "id, client, name, top, \"left\", width, height, backcolor";

} // namespace

qint64 DevServiceStore::InsertProject(const QJsonObject &fields)
{
    std::lock_guard lock(mMutex);
    // New projects start at generation 1; the fields take JSON keys, with "left" as a plain key.
    Statement insert(mDb, "INSERT INTO project(client, name, top, \"left\", width, height, backcolor, generation) "
                          "VALUES(?,?,?,?,?,?,?,1)");
    insert.Bind(fields.value("client").toInteger())
        .Bind(fields.value("name").toString())
        .Bind(fields.value("top").toInteger())
        .Bind(fields.value("left").toInteger())
        .Bind(fields.value("width").toInteger())
        .Bind(fields.value("height").toInteger())
        .Bind(fields.value("backcolor").toString());
    return insert.Run() ? sqlite3_last_insert_rowid(mDb) : 0;
}

bool DevServiceStore::UpdateProject(qint64 id, const QJsonObject &fields)
{
    std::lock_guard lock(mMutex);
    // Starts from the stored row, so fields the caller leaves out keep their values.
    QJsonObject current = Project(id);
    if (current.isEmpty())
        return false;
    // Only keys Project already returns are merged, and id and client are never changed, so
    // {"client":9,"name":"B","x":1} changes only the name.
    for (auto it = fields.begin(); it != fields.end(); ++it)
        if (current.contains(it.key()) && it.key() != QStringLiteral("id") && it.key() != QStringLiteral("client"))
            current.insert(it.key(), it.value());
    // Every update raises the generation by one, which marks all controls saved before it as stale
    // for DeleteStaleControls.
    Statement update(mDb, "UPDATE project SET name = ?, top = ?, \"left\" = ?, width = ?, height = ?, backcolor = ?, "
                          "generation = generation + 1 WHERE id = ?");
    update.Bind(current.value("name").toString())
        .Bind(current.value("top").toInteger())
        .Bind(current.value("left").toInteger())
        .Bind(current.value("width").toInteger())
        .Bind(current.value("height").toInteger())
        .Bind(current.value("backcolor").toString())
        .Bind(id);
    return update.Run();
}

bool DevServiceStore::DeleteProject(qint64 id)
{
    std::lock_guard lock(mMutex);
    if (Project(id).isEmpty())
        return false;
    // The picture deletions, control deletion, screen release and project deletion form one
    // transaction, committed only when the project row is deleted.
    Exec("BEGIN");
    // Pictures of the project's picture-file controls go with it.
    for (const QJsonObject &control : Controls(id)) {
        // A picturefile control holds its picture id as text in "value", for example "12"; text
        // that does not parse, or a value of 0 or less, deletes no picture.
        if (control.value("type").toString().compare(QStringLiteral("picturefile"), Qt::CaseInsensitive) == 0) {
            bool ok = false;
            const qint64 picture = control.value("value").toString().toLongLong(&ok);
            if (ok && picture > 0)
                DeletePicture(picture);
        }
    }
    Statement controls(mDb, "DELETE FROM control WHERE project = ?");
    controls.Bind(id).Run();
    // Screens shown on the project are not deleted but set back to project 0, the value a screen
    // gets when it is first registered.
    Statement screens(mDb, "UPDATE screen SET project = 0 WHERE project = ?");
    screens.Bind(id).Run();
    Statement project(mDb, "DELETE FROM project WHERE id = ?");
    const bool ok = project.Bind(id).Run();
    Exec(ok ? "COMMIT" : "ROLLBACK");
    return ok;
}

QJsonObject DevServiceStore::Project(qint64 id) const
{
    std::lock_guard lock(mMutex);
    // Reads one row by id; an unknown id gives an empty object, which the callers use as "not
    // found".
    const QByteArray sql = QByteArray("SELECT ") + ProjectColumns + " FROM project WHERE id = ?";
    Statement select(mDb, sql.constData());
    select.Bind(id);
    if (!select.Step())
        return {};
    return QJsonObject{{"id", select.Int(0)},      {"client", select.Int(1)}, {"name", select.Text(2)},
                       {"top", select.Int(3)},     {"left", select.Int(4)},   {"width", select.Int(5)},
                       {"height", select.Int(6)},  {"backcolor", select.Text(7)}};
}

QList<QJsonObject> DevServiceStore::Projects(qint64 client) const
{
    std::lock_guard lock(mMutex);
    QList<QJsonObject> projects;
    // A negative client matches every row through "? < 0", so Projects(-1) lists all projects; the
    // client value is bound twice, once for each placeholder.
    Statement select(mDb, "SELECT id FROM project WHERE ? < 0 OR client = ? ORDER BY id");
    select.Bind(client).Bind(client);
    QList<qint64> ids;
    while (select.Step())
        ids.append(select.Int(0));
    // Ids are collected before Project is called for each one, so the outer statement has finished
    // stepping first.
    for (qint64 id : ids)
        projects.append(Project(id));
    return projects;
}

// ----- controls -------------------------------------------------------------

qint64 DevServiceStore::SaveControl(qint64 project, qint64 id, const QJsonObject &fields)
{
    std::lock_guard lock(mMutex);
    // The project's current generation is stamped on the control; an unknown project saves nothing
    // and returns 0.
    Statement generation(mDb, "SELECT generation FROM project WHERE id = ?");
    generation.Bind(project);
    if (!generation.Step())
        return 0;
    const qint64 currentGeneration = generation.Int(0);

    // id and project live in their own columns, so they are removed from the JSON text and added
    // back by Controls.
    QJsonObject data = fields;
    data.remove(QStringLiteral("id"));
    data.remove(QStringLiteral("project"));
    const QString text = QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact));

    if (id > 0) {
        // Saving also moves the control to the end: with positions 1, 2, 3, re-saving the control
        // at 1 gives it 4, so the order controls are saved in becomes the order Controls returns.
        Statement update(mDb, "UPDATE control SET data = ?, generation = ?, "
                              "position = (SELECT COALESCE(MAX(position), 0) + 1 FROM control WHERE project = ?) "
                              "WHERE id = ? AND project = ?");
        update.Bind(text).Bind(currentGeneration).Bind(project).Bind(id).Bind(project);
        if (update.Run() && sqlite3_changes(mDb) > 0)
            return id;
    }
    // Reached for new controls and also when the given id does not belong to this project; the
    // control then gets a new id, which is returned.
    Statement insert(mDb, "INSERT INTO control(project, position, generation, data) "
                          "VALUES(?, (SELECT COALESCE(MAX(position), 0) + 1 FROM control WHERE project = ?), ?, ?)");
    insert.Bind(project).Bind(project).Bind(currentGeneration).Bind(text);
    return insert.Run() ? sqlite3_last_insert_rowid(mDb) : 0;
}

int DevServiceStore::DeleteStaleControls(qint64 project)
{
    std::lock_guard lock(mMutex);
    // Removes the controls whose generation differs from the project's: after UpdateProject raises
    // the generation from 3 to 4 and only control A is saved again, control B (still 3) is deleted
    // and 1 is returned; -1 means the statement failed.
    Statement remove(mDb, "DELETE FROM control WHERE project = ? "
                          "AND generation <> (SELECT generation FROM project WHERE id = ?)");
    remove.Bind(project).Bind(project);
    return remove.Run() ? sqlite3_changes(mDb) : -1;
}

QList<QJsonObject> DevServiceStore::Controls(qint64 project) const
{
    std::lock_guard lock(mMutex);
    QList<QJsonObject> controls;
    Statement select(mDb, "SELECT id, project, data FROM control WHERE project = ? ORDER BY position, id");
    select.Bind(project);
    while (select.Step()) {
        // A data text that is not a JSON object yields an empty object, so such a control still
        // appears, carrying only its id and project.
        QJsonObject control = QJsonDocument::fromJson(select.Text(2).toUtf8()).object();
        control.insert(QStringLiteral("id"), select.Int(0));
        control.insert(QStringLiteral("project"), select.Int(1));
        controls.append(control);
    }
    return controls;
}

// ----- pictures -------------------------------------------------------------

qint64 DevServiceStore::InsertPicture(const QString &hex)
{
    // Decodes hexadecimal text and stores the bytes, so InsertPicture("01ab") stores the two bytes
    // 0x01 0xAB.
    return InsertPictureBytes(QByteArray::fromHex(hex.toLatin1()));
}

qint64 DevServiceStore::InsertPictureBytes(const QByteArray &jpeg)
{
    std::lock_guard lock(mMutex);
    Statement insert(mDb, "INSERT INTO picture(data) VALUES(?)");
    insert.BindBlob(jpeg);
    return insert.Run() ? sqlite3_last_insert_rowid(mDb) : 0;
}

QByteArray DevServiceStore::PictureBytes(qint64 id, bool *found) const
{
    std::lock_guard lock(mMutex);
    Statement select(mDb, "SELECT data FROM picture WHERE id = ?");
    select.Bind(id);
    // found tells a missing picture apart from a stored empty one, since both return an empty
    // array.
    const bool exists = select.Step();
    if (found)
        *found = exists;
    return exists ? select.Blob(0) : QByteArray();
}

QString DevServiceStore::Picture(qint64 id, bool *found) const
{
    // The hexadecimal form of the stored bytes, lower-case: bytes 0x01 0xAB give "01ab".
    return QString::fromLatin1(PictureBytes(id, found).toHex());
}

bool DevServiceStore::DeletePicture(qint64 id)
{
    std::lock_guard lock(mMutex);
    Statement remove(mDb, "DELETE FROM picture WHERE id = ?");
    remove.Bind(id);
    return remove.Run() && sqlite3_changes(mDb) > 0;
}

QList<QJsonObject> DevServiceStore::Pictures() const
{
    std::lock_guard lock(mMutex);
    QList<QJsonObject> pictures;
    Statement select(mDb, "SELECT id, data FROM picture ORDER BY id");
    while (select.Step())
        pictures.append(QJsonObject{{"id", select.Int(0)}, {"data", QString::fromLatin1(select.Blob(1).toHex())}});
    return pictures;
}

// ----- screens --------------------------------------------------------------

qint64 DevServiceStore::AddScreen(const QString &uniquekey, qint64 width, qint64 height, const QString &name)
{
    std::lock_guard lock(mMutex);
    // Registering a known key again updates its size.
    const qint64 known = ScreenByKey(uniquekey).value("id").toInteger();
    if (known) {
        Statement update(mDb, "UPDATE screen SET width = ?, height = ? WHERE id = ?");
        return update.Bind(width).Bind(height).Bind(known).Run() ? known : 0;
    }
    // New screens get project 0 from the column default.
    Statement insert(mDb, "INSERT INTO screen(uniquekey, name, width, height) VALUES(?,?,?,?)");
    insert.Bind(uniquekey).Bind(name).Bind(width).Bind(height);
    if (!insert.Run())
        return 0;
    return sqlite3_last_insert_rowid(mDb);
}

namespace {

const char *const ScreenColumns = "id, uniquekey, name, project, width, height";

} // namespace

QList<QJsonObject> DevServiceStore::Screens(qint64 project) const
{
    std::lock_guard lock(mMutex);
    QList<QJsonObject> screens;
    // As in Projects, a negative project lists every screen, and 0 lists the screens shown on no
    // project.
    const QByteArray sql = QByteArray("SELECT ") + ScreenColumns + " FROM screen WHERE ? < 0 OR project = ? ORDER BY id";
    Statement select(mDb, sql.constData());
    select.Bind(project).Bind(project);
    while (select.Step())
        screens.append(QJsonObject{{"id", select.Int(0)},      {"uniquekey", select.Text(1)},
                                   {"name", select.Text(2)},    {"project", select.Int(3)},
                                   {"width", select.Int(4)},    {"height", select.Int(5)}});
    return screens;
}

QJsonObject DevServiceStore::ScreenByKey(const QString &uniquekey) const
{
    // Linear search over the screens, returning an empty object when no key matches.
    for (const QJsonObject &screen : Screens())
        if (screen.value("uniquekey").toString() == uniquekey)
            return screen;
    return {};
}

QJsonObject DevServiceStore::Screen(qint64 id) const
{
    for (const QJsonObject &screen : Screens())
        if (screen.value("id").toInteger() == id)
            return screen;
    return {};
}

bool DevServiceStore::UpdateScreen(qint64 id, qint64 project, const QString &name)
{
    std::lock_guard lock(mMutex);
    // Sets both project and name together; an unknown id changes no row and gives false.
    Statement update(mDb, "UPDATE screen SET project = ?, name = ? WHERE id = ?");
    update.Bind(project).Bind(name).Bind(id);
    return update.Run() && sqlite3_changes(mDb) > 0;
}
