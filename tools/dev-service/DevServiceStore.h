#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <mutex>

struct sqlite3;

// The development service's data: a plain SQLite file (SQLCipher library,
// no key) plus the mail outbox, a text file next to it. All methods are
// thread-safe; values are always bound, never spliced into SQL.
class DevServiceStore
{
public:
    struct Mail
    {
        qint64 id = 0;
        QString recipient;
        QString subject;
        QString body;
        QString created; // ISO date-time, UTC
    };

    explicit DevServiceStore(const QString &dataFolder);
    ~DevServiceStore();
    DevServiceStore(const DevServiceStore &) = delete;
    DevServiceStore &operator=(const DevServiceStore &) = delete;

    bool Open(QString *error = nullptr);
    QString DatabaseFile() const;
    QString OutboxFile() const;

    // Accounts. Passwords are kept as salted PBKDF2-SHA256 hashes only.
    qint64 CreateAccount(const QString &email, const QString &password, const QString &nom = {},
                         const QString &prenom = {}, const QString &weatherapi = {});
    qint64 AccountId(const QString &email) const;           // 0 when unknown
    bool CheckPassword(const QString &email, const QString &password) const;
    bool SetPassword(const QString &email, const QString &password);
    bool SetProfile(const QString &email, const QString &nom, const QString &prenom,
                    const QString &weatherapi);
    QJsonObject Account(qint64 id) const;                  // id, email, nom, prenom, weatherapi
    QList<QJsonObject> Accounts() const;

    // Mail outbox.
    void SendMail(const QString &recipient, const QString &subject, const QString &body);
    QList<Mail> Outbox() const;
    // The password of the last mail sent to `email` (empty when none).
    QString LastMailedPassword(const QString &email) const;

    // Projects: id, client, name, top, left, width, height, backcolor.
    qint64 InsertProject(const QJsonObject &fields);       // needs client
    bool UpdateProject(qint64 id, const QJsonObject &fields);
    bool DeleteProject(qint64 id);
    QJsonObject Project(qint64 id) const;                  // empty when unknown
    QList<QJsonObject> Projects(qint64 client = -1) const; // -1: all

    // Controls: the stored control fields (see DevService) plus id, project.
    // SaveControl inserts when id is 0 or unknown in that project, else
    // updates; either way the control belongs to the project's current save.
    qint64 SaveControl(qint64 project, qint64 id, const QJsonObject &fields);
    // Deletes the project's controls not written since its last SetProject.
    int DeleteStaleControls(qint64 project);
    QList<QJsonObject> Controls(qint64 project) const;     // in list order

    // Pictures: kept as their JPEG bytes, given and read as hexadecimal
    // text (the protocol's form) or as the bytes themselves.
    qint64 InsertPicture(const QString &hex);
    qint64 InsertPictureBytes(const QByteArray &jpeg);
    QString Picture(qint64 id, bool *found = nullptr) const;
    QByteArray PictureBytes(qint64 id, bool *found = nullptr) const;
    bool DeletePicture(qint64 id);
    QList<QJsonObject> Pictures() const;                   // id, data

    // Screens: id, uniquekey, name, project, width, height.
    qint64 AddScreen(const QString &uniquekey, qint64 width, qint64 height, const QString &name = {});
    QJsonObject ScreenByKey(const QString &uniquekey) const;
    QJsonObject Screen(qint64 id) const;
    bool UpdateScreen(qint64 id, qint64 project, const QString &name);
    QList<QJsonObject> Screens(qint64 project = -1) const; // -1: all

private:
    class Statement;
    bool Exec(const char *sql, QString *error = nullptr);
    bool MigratePictures(QString *error);

    QString mFolder;
    sqlite3 *mDb = nullptr;
    mutable std::recursive_mutex mMutex;
};
