#pragma once

#include <QByteArray>
#include <QString>

// The development update feed: a signing key pair the service makes in its
// data folder (update-signing-key.pem, owner-only), and a feed published on
// request into the folder "update" beside it. The service serves that
// folder's files under /update/desktop/; with nothing published the feed's
// address answers 404.
class DevUpdateFeed
{
public:
    explicit DevUpdateFeed(const QString &dataFolder);

    struct Release
    {
        QString version;
        QString archive;        // zip file to offer; copied into the feed folder
        QString executable = QStringLiteral("kelvora");
        QString appName = QStringLiteral("Kelvora");
        QString minimumRequired;
        QString notes;
        QString baseUrl = QStringLiteral("https://localhost:8080");
    };

    static inline const QString FeedFileName = QStringLiteral("UpdateInformation.json");
    static inline const QString UrlPrefix = QStringLiteral("/update/desktop/");

    QString KeyFile() const;
    QString FeedFolder() const;

    // The public key as upper-case hexadecimal DER text (the form a build is
    // configured with); makes the key pair when there is none.
    QString PublicKeyHex(QString *error = nullptr) const;
    // The signed packet of data: "RUVO " + hexadecimal signature, LF, data.
    QByteArray SignedPacket(const QByteArray &data, QString *error = nullptr) const;
    // Publishes one release (replacing what was published).
    bool Publish(const Release &release, QString *error = nullptr) const;
    // Publishes the given feed data, signed, as it is.
    bool PublishData(const QByteArray &data, QString *error = nullptr) const;
    bool Unpublish(QString *error = nullptr) const;

    // The published file of that plain name; false when there is none.
    bool Read(const QString &name, QByteArray *body) const;

private:
    bool EnsureKey(QString *error) const;

    QString mFolder;
};
