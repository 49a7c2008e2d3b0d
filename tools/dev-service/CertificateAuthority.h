#pragma once

#include <QString>
#include <QStringList>

// A local certificate authority for development and test HTTPS servers.
// Ensure() makes, in `folder`, a CA (ca.pem, ca-key.pem) and a server
// certificate signed by it (server.pem, server-key.pem) for the given host
// names and IP addresses, unless valid files are already there. Keys are
// EC P-256; private key files are written with owner-only permissions.
class CertificateAuthority
{
public:
    explicit CertificateAuthority(const QString &folder);

    // Creates the files when missing. Returns false with *error set when the
    // folder or a file cannot be written or OpenSSL fails.
    bool Ensure(const QStringList &dnsNames = {QStringLiteral("localhost")},
                const QStringList &ipAddresses = {QStringLiteral("127.0.0.1"), QStringLiteral("::1")},
                QString *error = nullptr);

    QString CaFile() const;          // ca.pem: what clients trust
    QString CaKeyFile() const;
    QString CertificateFile() const; // server.pem
    QString KeyFile() const;         // server-key.pem

    // Issues another server certificate from the same CA into certFile and
    // keyFile (e.g. a second fake service); Ensure() must have run.
    bool Issue(const QString &certFile, const QString &keyFile, const QStringList &dnsNames,
               const QStringList &ipAddresses, QString *error = nullptr);

    // A self-signed certificate that no CA vouches for (TLS failure tests).
    static bool MakeSelfSigned(const QString &certFile, const QString &keyFile,
                               const QStringList &dnsNames, const QStringList &ipAddresses,
                               QString *error = nullptr);

private:
    QString mFolder;
};
