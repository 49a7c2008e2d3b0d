#pragma once

#include <QByteArray>
#include <QString>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <stdexcept>

// An RSA key pair made for one test run (2048 bits and exponent 65537
// unless given): signs update feeds as the feed's signer does and gives the
// public key in the form a build is configured with.
class FeedKey
{
public:
    explicit FeedKey(int bits = 2048, unsigned long exponent = 65537)
    {
        EVP_PKEY_CTX *context = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
        BIGNUM *e = BN_new();
        BN_set_word(e, exponent);
        if (EVP_PKEY_keygen_init(context) != 1 || EVP_PKEY_CTX_set_rsa_keygen_bits(context, bits) != 1
            || EVP_PKEY_CTX_set1_rsa_keygen_pubexp(context, e) != 1 || EVP_PKEY_keygen(context, &mKey) != 1)
            mKey = nullptr;
        BN_free(e);
        EVP_PKEY_CTX_free(context);
        if (!mKey)
            throw std::runtime_error("no RSA key");
    }
    ~FeedKey() { EVP_PKEY_free(mKey); }
    FeedKey(const FeedKey &) = delete;
    FeedKey &operator=(const FeedKey &) = delete;

    // Upper-case hexadecimal text of the DER public-key structure.
    QString PublicKeyHex() const
    {
        unsigned char *der = nullptr;
        const int size = i2d_PUBKEY(mKey, &der);
        const QByteArray bytes(reinterpret_cast<const char *>(der), size);
        OPENSSL_free(der);
        return QString::fromLatin1(bytes.toHex().toUpper());
    }

    // "RUVO " + the hexadecimal signature, a line break, the data.
    QByteArray SignedPacket(const QByteArray &data) const
    {
        EVP_MD_CTX *context = EVP_MD_CTX_new();
        size_t size = 0;
        QByteArray signature;
        if (EVP_DigestSignInit(context, nullptr, EVP_sha1(), nullptr, mKey) == 1
            && EVP_DigestSign(context, nullptr, &size, reinterpret_cast<const unsigned char *>(data.constData()),
                              size_t(data.size())) == 1) {
            signature.resize(qsizetype(size));
            EVP_DigestSign(context, reinterpret_cast<unsigned char *>(signature.data()), &size,
                           reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()));
            signature.resize(qsizetype(size));
        }
        EVP_MD_CTX_free(context);
        return "RUVO " + signature.toHex().toUpper() + "\n" + data;
    }

    // The key pair itself, for tests that compute with its numbers.
    const EVP_PKEY *Key() const { return mKey; }

private:
    EVP_PKEY *mKey = nullptr;
};
