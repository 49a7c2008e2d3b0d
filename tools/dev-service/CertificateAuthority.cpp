/*
 * Keeps a small certificate authority for development HTTPS servers on disk and issues server
 * certificates from it with OpenSSL. Ensure loads the CA pair and the server pair from the folder.
 * It keeps each pair only when it parses, is unexpired and its key matches, and remakes whatever
 * fails; a remade CA always forces a new server certificate. Issue reuses the stored CA for other
 * files, and MakeSelfSigned makes a leaf with no CA. Every path ends in issue, which makes a P-256
 * key, builds and signs a certificate in makeCertificate, and writes both as PEM through writePem.
 */
#include "tools/dev-service/CertificateAuthority.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

// Takes only the oldest entry from OpenSSL's per-thread error queue. With none queued, the message
// is just `what`. ERR_error_string_n cuts the text to fit the 256-byte buffer.
QString opensslError(const QString &what)
{
    const unsigned long code = ERR_get_error();
    char text[256] = {};
    if (code)
        ERR_error_string_n(code, text, sizeof text);
    return code ? QStringLiteral("%1: %2").arg(what, QString::fromLatin1(text)) : what;
}

KeyPtr newKey()
{
    // EVP_EC_gen returns null on failure; KeyPtr then holds null, and every caller checks it.
    return KeyPtr(EVP_EC_gen("P-256"), &EVP_PKEY_free);
}

// X509V3_set_ctx gives OpenSSL's extension code both the issuer and the subject, so values such as
// "hash" and "keyid:always" can be computed from their keys. X509_add_ext stores a copy, so the
// local extension is freed in both outcomes.
bool addExtension(X509 *cert, X509 *issuer, int nid, const QByteArray &value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.constData());
    if (!extension)
        return false;
    const bool ok = X509_add_ext(cert, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return ok;
}

// A certificate for `key`, signed by issuerKey (issuer null: self-signed).
CertPtr makeCertificate(EVP_PKEY *key, const QString &commonName, X509 *issuer, EVP_PKEY *issuerKey,
                        bool isCa, const QStringList &dnsNames, const QStringList &ipAddresses)
{
    CertPtr cert(X509_new(), &X509_free);
    if (!cert)
        return cert;
    // The value 2 means X.509 version 3, the version that carries extensions.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit keeps the 128-bit serial positive when encoded as a DER INTEGER; for
    // example, a first byte of 0xC3 becomes 0x43.
    serial[0] &= 0x7f;
    BIGNUM *number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get()));
    BN_free(number);
    // notBefore is set one hour in the past, so a peer whose clock runs up to an hour behind still
    // sees the certificate as valid. The lifetimes are 3650 days for the CA and 825 days for a
    // leaf; 825 × 86400 gives 71,280,000 seconds.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), long(isCa ? 3650 : 825) * 24 * 3600);
    X509_set_pubkey(cert.get(), key);

    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char *>("Kelvora development"), -1, -1, 0);
    const QByteArray cn = commonName.toUtf8();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char *>(cn.constData()), -1, -1, 0);
    // When self-signed, the certificate is its own issuer: the issuer name is its own subject, and
    // it serves as the extension context's issuer.
    X509 *signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));

    bool ok = true;
    if (isCa) {
        // pathlen:0 lets this CA sign leaf certificates but no intermediate CA.
        ok = ok && addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
        ok = ok && addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        QStringList names;
        for (const QString &dns : dnsNames)
            names << QStringLiteral("DNS:") + dns;
        for (const QString &ip : ipAddresses)
            names << QStringLiteral("IP:") + ip;
        ok = ok && addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        ok = ok && addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        ok = ok && addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        // With no names, no SAN extension is added.
        if (!names.isEmpty())
            ok = ok && addExtension(cert.get(), signer, NID_subject_alt_name, names.join(QLatin1Char(',')).toLatin1());
    }
    ok = ok && addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    // The authority key identifier is added only when a separate issuer exists; it is taken from
    // that issuer's subject key identifier.
    if (issuer)
        ok = ok && addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    // Any failed extension or signature yields a null pointer, which callers turn into an error
    // through opensslError. A self-signed certificate is signed with its own key; otherwise the
    // issuer's key signs.
    if (!ok || X509_sign(cert.get(), issuer ? issuerKey : key, EVP_sha256()) <= 0)
        return CertPtr(nullptr, &X509_free);
    return cert;
}

// Writes either the key or the certificate, chosen by privateKey. It encodes into a memory BIO
// first, so the file is never opened when encoding fails. The private key is written unencrypted,
// since no cipher is passed.
bool writePem(const QString &file, bool privateKey, X509 *cert, EVP_PKEY *key, QString *error)
{
    BIO *bio = BIO_new(BIO_s_mem());
    const bool encoded = privateKey ? PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1
                                    : PEM_write_bio_X509(bio, cert) == 1;
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    const QByteArray pem(data, size);
    BIO_free(bio);
    if (!encoded) {
        if (error)
            *error = opensslError(QStringLiteral("Cannot encode %1").arg(file));
        return false;
    }
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error)
            *error = QStringLiteral("Cannot write %1: %2").arg(file, out.errorString());
        return false;
    }
    // Access is narrowed to the owner before any key bytes are written.
    if (privateKey)
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const bool written = out.write(pem) == pem.size();
    out.close();
    if (!written && error)
        *error = QStringLiteral("Cannot write %1").arg(file);
    return written;
}

// Returns null when the file cannot be opened or does not parse as the reader's PEM type. The
// reader is called with no passphrase callback, so only unencrypted keys load.
template <typename T, typename Reader>
T *readPem(const QString &file, Reader reader)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray pem = in.readAll();
    BIO *bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    T *object = reader(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return object;
}

CertPtr readCertificate(const QString &file)
{
    return CertPtr(readPem<X509>(file, PEM_read_bio_X509), &X509_free);
}

KeyPtr readKey(const QString &file)
{
    return KeyPtr(readPem<EVP_PKEY>(file, PEM_read_bio_PrivateKey), &EVP_PKEY_free);
}

bool stillValid(X509 *cert)
{
    // X509_cmp_current_time is positive only when notAfter is later than now; it returns 0 on an
    // error, which counts here as expired.
    return cert && X509_cmp_current_time(X509_get0_notAfter(cert)) > 0;
}

// A new key and a server certificate signed by the CA (none: self-signed).
bool issue(X509 *caCert, EVP_PKEY *caKey, const QString &certFile, const QString &keyFile,
           const QStringList &dnsNames, const QStringList &ipAddresses, QString *error)
{
    KeyPtr key = newKey();
    if (!key) {
        if (error)
            *error = opensslError(QStringLiteral("Cannot make a key"));
        return false;
    }
    // The common name is the first DNS name, else the first IP address, else an empty text, since
    // value(0) on an empty list gives a default QString.
    const QString commonName = dnsNames.isEmpty() ? ipAddresses.value(0) : dnsNames.first();
    CertPtr cert = makeCertificate(key.get(), commonName, caCert, caKey, false, dnsNames, ipAddresses);
    if (!cert) {
        if (error)
            *error = opensslError(QStringLiteral("Cannot make a certificate"));
        return false;
    }
    // The key is written before the certificate; when the key write fails, the certificate file is
    // not touched.
    return writePem(keyFile, true, nullptr, key.get(), error)
           && writePem(certFile, false, cert.get(), nullptr, error);
}

} // namespace

CertificateAuthority::CertificateAuthority(const QString &folder) : mFolder(folder) {}

QString CertificateAuthority::CaFile() const { return QDir(mFolder).filePath(QStringLiteral("ca.pem")); }
QString CertificateAuthority::CaKeyFile() const { return QDir(mFolder).filePath(QStringLiteral("ca-key.pem")); }
QString CertificateAuthority::CertificateFile() const { return QDir(mFolder).filePath(QStringLiteral("server.pem")); }
QString CertificateAuthority::KeyFile() const { return QDir(mFolder).filePath(QStringLiteral("server-key.pem")); }

bool CertificateAuthority::Ensure(const QStringList &dnsNames, const QStringList &ipAddresses, QString *error)
{
    // mkpath also returns true when the folder already exists.
    if (!QDir().mkpath(mFolder)) {
        if (error)
            *error = QStringLiteral("Cannot create %1").arg(mFolder);
        return false;
    }
    CertPtr caCert = readCertificate(CaFile());
    KeyPtr caKey = readKey(CaKeyFile());
    // The stored CA is reused only when both files load, it has not expired and the key matches
    // its public key.
    const bool haveCa = caCert && caKey && stillValid(caCert.get())
                        && X509_check_private_key(caCert.get(), caKey.get()) == 1;
    // Making a new CA rewrites both CA files, and because haveServer requires haveCa, the server
    // certificate is reissued as well.
    if (!haveCa) {
        caKey = newKey();
        if (!caKey) {
            if (error)
                *error = opensslError(QStringLiteral("Cannot make a key"));
            return false;
        }
        caCert = makeCertificate(caKey.get(), QStringLiteral("Kelvora development CA"), nullptr, nullptr,
                                 true, {}, {});
        if (!caCert) {
            if (error)
                *error = opensslError(QStringLiteral("Cannot make the CA certificate"));
            return false;
        }
        if (!writePem(CaKeyFile(), true, nullptr, caKey.get(), error)
            || !writePem(CaFile(), false, caCert.get(), nullptr, error))
            return false;
    }

    CertPtr serverCert = readCertificate(CertificateFile());
    KeyPtr serverKey = readKey(KeyFile());
    // X509_check_issued also confirms that the server certificate names this CA as its issuer and
    // that the key identifiers agree, so a leaf from an older CA is replaced.
    const bool haveServer = haveCa && serverCert && serverKey && stillValid(serverCert.get())
                            && X509_check_private_key(serverCert.get(), serverKey.get()) == 1
                            && X509_check_issued(caCert.get(), serverCert.get()) == X509_V_OK;
    if (haveServer)
        return true;
    // The names only reach a newly issued certificate; an existing valid server certificate is
    // kept even when dnsNames or ipAddresses differ from the ones it was made for.
    return issue(caCert.get(), caKey.get(), CertificateFile(), KeyFile(), dnsNames, ipAddresses, error);
}

bool CertificateAuthority::Issue(const QString &certFile, const QString &keyFile, const QStringList &dnsNames,
                                 const QStringList &ipAddresses, QString *error)
{
    // Unlike Ensure, the CA pair is used as loaded, without checking its expiry or whether the key
    // matches.
    CertPtr caCert = readCertificate(CaFile());
    KeyPtr caKey = readKey(CaKeyFile());
    if (!caCert || !caKey) {
        if (error)
            *error = QStringLiteral("No certificate authority in %1").arg(mFolder);
        return false;
    }
    return issue(caCert.get(), caKey.get(), certFile, keyFile, dnsNames, ipAddresses, error);
}

bool CertificateAuthority::MakeSelfSigned(const QString &certFile, const QString &keyFile,
                                          const QStringList &dnsNames, const QStringList &ipAddresses,
                                          QString *error)
{
    // No issuer: the leaf signs itself and no CA vouches for it.
    return issue(nullptr, nullptr, certFile, keyFile, dnsNames, ipAddresses, error);
}
