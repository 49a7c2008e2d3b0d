/*
 * Checks CertificateAuthority in a temporary folder. Ensure writes the CA and server files once
 * and keeps them on later calls. It issues a broken server certificate again from the same CA, and
 * it leaves both key files unreadable to group and others. MakeSelfSigned must also produce a PEM
 * certificate.
 */
#include "tools/dev-service/CertificateAuthority.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

// Gives empty bytes when the file cannot be opened, so a missing file fails the PEM and equality
// checks instead of this helper.
QByteArray contents(const QString &file)
{
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

TEST(CertificateAuthority, MakesItsFilesOnceAndKeepsKeysPrivate)
{
    QTemporaryDir folder;
    CertificateAuthority authority(folder.path());
    QString error;
    ASSERT_TRUE(authority.Ensure({"localhost"}, {"127.0.0.1"}, &error)) << error.toStdString();
    const QByteArray ca = contents(authority.CaFile());
    const QByteArray server = contents(authority.CertificateFile());
    EXPECT_TRUE(ca.startsWith("-----BEGIN CERTIFICATE-----"));
    EXPECT_EQ(QFile(authority.KeyFile()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    EXPECT_EQ(QFile(authority.CaKeyFile()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

    // A second start keeps what is there, so clients keep trusting the CA.
    ASSERT_TRUE(authority.Ensure({"localhost"}, {"127.0.0.1"}, &error));
    EXPECT_EQ(contents(authority.CaFile()), ca);
    EXPECT_EQ(contents(authority.CertificateFile()), server);

    // A broken server certificate is issued again from the same CA.
    QFile broken(authority.CertificateFile());
    // Truncating to zero bytes is the broken case. The CA file is then compared byte for byte to
    // show that only the server certificate was made again.
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.close();
    ASSERT_TRUE(authority.Ensure({"localhost"}, {"127.0.0.1"}, &error));
    EXPECT_EQ(contents(authority.CaFile()), ca);
    EXPECT_TRUE(contents(authority.CertificateFile()).startsWith("-----BEGIN CERTIFICATE-----"));

    const QString selfSigned = folder.filePath("self.pem");
    EXPECT_TRUE(CertificateAuthority::MakeSelfSigned(selfSigned, folder.filePath("self-key.pem"), {"localhost"}, {}));
    EXPECT_TRUE(contents(selfSigned).startsWith("-----BEGIN CERTIFICATE-----"));
}

} // namespace
