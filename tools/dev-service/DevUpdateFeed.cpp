/*
 * Keeps an RSA signing key in the data folder and publishes a signed update feed into its "update"
 * folder. PublicKeyHex and SignedPacket each call EnsureKey first, and PublishData and Publish go
 * through SignedPacket, so whichever runs first creates the key pair. Publish copies the archive
 * in, builds a one-record JSON array and hands it to PublishData, which signs it and replaces the
 * feed file. Unpublish removes only that file, and Read returns files from the feed folder by bare
 * name.
 */
#include "tools/dev-service/DevUpdateFeed.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QUrl>

#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

namespace {

// Records the text only when the caller asked for it and returns false, so each failing path is a
// single return statement.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// Returns null both when the file is absent and when it holds no readable PEM private key; the
// caller owns the key and must free it with EVP_PKEY_free.
EVP_PKEY *readKey(const QString &file)
{
    FILE *in = std::fopen(QFile::encodeName(file).constData(), "rb");
    if (!in)
        return nullptr;
    EVP_PKEY *key = PEM_read_PrivateKey(in, nullptr, nullptr, nullptr);
    std::fclose(in);
    return key;
}

// Accepts only a single path component: empty, ".", "..", any slash or backslash, and NUL are
// refused, so the joined path stays inside the feed folder.
bool isPlainName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

} // namespace

DevUpdateFeed::DevUpdateFeed(const QString &dataFolder) : mFolder(dataFolder) {}

QString DevUpdateFeed::KeyFile() const
{
    return QDir(mFolder).filePath(QStringLiteral("update-signing-key.pem"));
}

QString DevUpdateFeed::FeedFolder() const
{
    return QDir(mFolder).filePath(QStringLiteral("update"));
}

bool DevUpdateFeed::EnsureKey(QString *error) const
{
    // A readable key means there is nothing to do; it is freed at once because every caller reads
    // the file again.
    if (EVP_PKEY *existing = readKey(KeyFile())) {
        EVP_PKEY_free(existing);
        return true;
    }
    if (!QDir().mkpath(mFolder))
        return fail(error, QStringLiteral("Cannot create %1").arg(mFolder));
    EVP_PKEY *key = EVP_RSA_gen(2048);
    if (!key)
        return fail(error, QStringLiteral("Cannot make the signing key"));
    // An unreadable file at this path is deleted so that the NewOnly open below, which fails on an
    // existing file, can create it with owner-only read and write permissions from the start.
    QFile::remove(KeyFile());
    QFile file(KeyFile());
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (ok) {
        // The descriptor is duplicated so that fclose closes the copy, while QFile keeps and later
        // closes its own.
        FILE *out = fdopen(dup(file.handle()), "wb");
        ok = out && PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
        if (out)
            std::fclose(out);
    }
    EVP_PKEY_free(key);
    return ok ? true : fail(error, QStringLiteral("Cannot write %1").arg(KeyFile()));
}

QString DevUpdateFeed::PublicKeyHex(QString *error) const
{
    if (!EnsureKey(error))
        return {};
    EVP_PKEY *key = readKey(KeyFile());
    unsigned char *der = nullptr;
    // i2d_PUBKEY allocates der itself when given a null pointer and returns its length, or a
    // negative value on failure; a null key is mapped to -1 so both cases reach the error below.
    const int length = key ? i2d_PUBKEY(key, &der) : -1;
    EVP_PKEY_free(key);
    if (length <= 0) {
        fail(error, QStringLiteral("Cannot read %1").arg(KeyFile()));
        return {};
    }
    // Each byte becomes two upper-case hex digits; for example, bytes 0x30 0x82 give "3082".
    const QString hex = QString::fromLatin1(QByteArray(reinterpret_cast<char *>(der), length).toHex().toUpper());
    OPENSSL_free(der);
    return hex;
}

QByteArray DevUpdateFeed::SignedPacket(const QByteArray &data, QString *error) const
{
    if (!EnsureKey(error))
        return {};
    EVP_PKEY *key = readKey(KeyFile());
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    QByteArray signature;
    size_t length = 0;
    const auto *bytes = reinterpret_cast<const unsigned char *>(data.constData());
    // The first EVP_DigestSign call, with a null buffer, only reports the largest possible
    // signature size in length.
    if (key && context && EVP_DigestSignInit(context, nullptr, EVP_sha1(), nullptr, key) == 1
        && EVP_DigestSign(context, nullptr, &length, bytes, size_t(data.size())) == 1) {
        signature.resize(qsizetype(length));
        if (EVP_DigestSign(context, reinterpret_cast<unsigned char *>(signature.data()), &length, bytes,
                           size_t(data.size()))
            != 1)
            signature.clear();
        // The second call sets length to the bytes actually written, so the array is trimmed to
        // them; a failed second call leaves it empty, which the check below reports as failure.
        signature.resize(qsizetype(length));
    }
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(key);
    if (signature.isEmpty()) {
        fail(error, QStringLiteral("Cannot sign the feed"));
        return {};
    }
    // Example: data "[]" with signature bytes 0xAB 0x01 gives "RUVO AB01", then a LF, then "[]".
    return QByteArrayLiteral("RUVO ") + signature.toHex().toUpper() + '\n' + data;
}

bool DevUpdateFeed::PublishData(const QByteArray &data, QString *error) const
{
    const QByteArray packet = SignedPacket(data, error);
    if (packet.isEmpty())
        return false;
    if (!QDir().mkpath(FeedFolder()))
        return fail(error, QStringLiteral("Cannot create %1").arg(FeedFolder()));
    // QSaveFile writes to a temporary file and commit() renames it over the feed, so a reader sees
    // either the old feed or the complete new one.
    QSaveFile file(QDir(FeedFolder()).filePath(FeedFileName));
    if (!file.open(QIODevice::WriteOnly) || file.write(packet) != packet.size() || !file.commit())
        return fail(error, QStringLiteral("Cannot write the feed"));
    return true;
}

bool DevUpdateFeed::Publish(const Release &release, QString *error) const
{
    QFile archive(release.archive);
    if (!archive.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("Cannot read %1").arg(release.archive));
    const QByteArray bytes = archive.readAll();
    const QString name = QFileInfo(release.archive).fileName();
    if (!QDir().mkpath(FeedFolder()))
        return fail(error, QStringLiteral("Cannot create %1").arg(FeedFolder()));
    // The archive is copied under its own file name before the feed is written, so a newly
    // published URL points at a file that is already there; any older file of that name is removed
    // first.
    const QString copy = QDir(FeedFolder()).filePath(name);
    QFile::remove(copy);
    QFile out(copy);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        return fail(error, QStringLiteral("Cannot write %1").arg(copy));
    out.close();

    QJsonObject binary{
        {QStringLiteral("URL"), release.baseUrl + UrlPrefix + QString::fromLatin1(QUrl::toPercentEncoding(name))},
        {QStringLiteral("Hash"), QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex())},
        {QStringLiteral("ExecutableName"), release.executable},
    };
    QJsonObject record{{QStringLiteral("AppName"), release.appName},
                       {QStringLiteral("Version"), release.version},
                       {QStringLiteral("LinuxBinary64bit"), binary}};
    if (!release.minimumRequired.isEmpty())
        record.insert(QStringLiteral("MinimumRequiredVersion"), release.minimumRequired);
    if (!release.notes.isEmpty())
        record.insert(QStringLiteral("ReleaseNotes"), release.notes);
    // The feed is always an array holding this single record, which is why each Publish replaces
    // the previous release.
    return PublishData(QJsonDocument(QJsonArray{record}).toJson(QJsonDocument::Indented), error);
}

bool DevUpdateFeed::Unpublish(QString *error) const
{
    const QString feed = QDir(FeedFolder()).filePath(FeedFileName);
    // A missing feed counts as success; archive copies in the folder are left in place.
    if (QFile::exists(feed) && !QFile::remove(feed))
        return fail(error, QStringLiteral("Cannot remove %1").arg(feed));
    return true;
}

bool DevUpdateFeed::Read(const QString &name, QByteArray *body) const
{
    if (!isPlainName(name))
        return false;
    QFile file(QDir(FeedFolder()).filePath(name));
    // The isFile test makes directories and missing names answer false before any read; on false,
    // body is left untouched.
    if (!QFileInfo(file.fileName()).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    *body = file.readAll();
    return true;
}
