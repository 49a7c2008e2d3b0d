#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <memory>

typedef struct z_stream_s z_stream;

namespace Ruvo {

// Decodes a reply body sent with the Content-Encoding "gzip" or "deflate"
// (gzip or zlib data, raw deflate data too, and gzip members one after
// another), strictly: the body counts as decoded only when its data came to
// its proper end. Data that cannot be decoded, and data that stops short of
// its end, are errors, never a partial body.
class ContentDecoder
{
public:
    // What a Content-Encoding header asks for.
    enum class Encoding { Identity, Compressed, Unknown };
    static Encoding Classify(const QByteArray &contentEncoding);

    ContentDecoder();
    ~ContentDecoder();
    ContentDecoder(const ContentDecoder &) = delete;
    ContentDecoder &operator=(const ContentDecoder &) = delete;

    // Decodes the next piece of the body, handing the decoded bytes to
    // output in pieces; output answers false to stop. Returns false on a
    // data error (Error() says why) or when output stopped.
    bool Decode(QByteArrayView encoded, const std::function<bool(const char *data, qsizetype size)> &output);
    // True when the data so far ends where its encoding says it ends (a
    // body without any data counts as whole).
    bool Complete() const;
    QString Error() const { return mError; }

private:
    bool Restart(int windowBits);
    bool Inflate(QByteArrayView input, const std::function<bool(const char *data, qsizetype size)> &output);

    std::unique_ptr<z_stream> mStream;
    bool mOpen = false;
    bool mEnded = false;         // the last stream came to its end
    bool mDecodedAny = false;    // some output came from the data
    bool mTriedRaw = false;      // fell back to raw deflate
    qint64 mFed = 0;
    QByteArray mUndecoded;       // data that decoded to nothing yet
    QByteArray mOutput;
    QString mError;
};

} // namespace Ruvo
