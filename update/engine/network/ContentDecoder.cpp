#include "update/engine/network/ContentDecoder.h"

#include <zlib.h>

#include <algorithm>

namespace Ruvo {

namespace {

// Decoded bytes handed on at once.
constexpr qsizetype OutputPiece = 64 * 1024;
// Data that decoded to nothing yet is kept this far, so that it can be read
// again as raw deflate data when it turns out to be no zlib or gzip data.
constexpr qsizetype RawRetryWindow = 64 * 1024;
// The most that zlib takes in one call.
constexpr qsizetype InputSlice = qsizetype(1) << 30;

} // namespace

ContentDecoder::Encoding ContentDecoder::Classify(const QByteArray &contentEncoding)
{
    const QByteArray value = contentEncoding.trimmed().toLower();
    if (value.isEmpty() || value == "identity")
        return Encoding::Identity;
    if (value == "gzip" || value == "x-gzip" || value == "deflate")
        return Encoding::Compressed;
    return Encoding::Unknown;
}

ContentDecoder::ContentDecoder() : mStream(std::make_unique<z_stream>()), mOutput(OutputPiece, Qt::Uninitialized)
{
}

ContentDecoder::~ContentDecoder()
{
    if (mOpen)
        inflateEnd(mStream.get());
}

bool ContentDecoder::Restart(int windowBits)
{
    if (mOpen)
        inflateEnd(mStream.get());
    *mStream = z_stream{};
    mOpen = inflateInit2(mStream.get(), windowBits) == Z_OK;
    mEnded = false;
    if (!mOpen)
        mError = QStringLiteral("the decoder cannot start");
    return mOpen;
}

bool ContentDecoder::Decode(QByteArrayView encoded, const std::function<bool(const char *, qsizetype)> &output)
{
    if (!mError.isEmpty())
        return false;
    if (encoded.isEmpty())
        return true;
    // Windows bits beyond 15 with 32 added: zlib or gzip data, told apart
    // by their header.
    if (!mOpen && !Restart(MAX_WBITS + 32))
        return false;
    mFed += encoded.size();
    if (!mDecodedAny && !mTriedRaw) {
        if (mUndecoded.size() + encoded.size() <= RawRetryWindow)
            mUndecoded += encoded;
        else
            mTriedRaw = true; // too far in for a raw start
    }
    return Inflate(encoded, output);
}

bool ContentDecoder::Inflate(QByteArrayView input, const std::function<bool(const char *, qsizetype)> &output)
{
    z_stream &stream = *mStream;
    while (!input.isEmpty()) {
        const QByteArrayView slice = input.first(std::min(input.size(), InputSlice));
        input = input.sliced(slice.size());
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(slice.data()));
        stream.avail_in = uInt(slice.size());
        for (;;) {
            if (mEnded) {
                if (stream.avail_in == 0)
                    break;
                // Another gzip member follows the one that ended.
                if (inflateReset(&stream) != Z_OK) {
                    mError = QStringLiteral("the decoder cannot go on");
                    return false;
                }
                mEnded = false;
            }
            stream.next_out = reinterpret_cast<Bytef *>(mOutput.data());
            stream.avail_out = uInt(mOutput.size());
            const int result = inflate(&stream, Z_NO_FLUSH);
            if (result == Z_DATA_ERROR && !mDecodedAny && !mTriedRaw) {
                // Some servers send raw deflate data for "deflate": it is
                // read again from the start as such, once.
                mTriedRaw = true;
                const QByteArray again = std::exchange(mUndecoded, QByteArray());
                return Restart(-MAX_WBITS) && Inflate(again, output);
            }
            if (result == Z_NEED_DICT || (result < 0 && result != Z_BUF_ERROR)) {
                mError = stream.msg ? QString::fromUtf8(stream.msg) : QStringLiteral("the data is corrupt");
                return false;
            }
            const qsizetype produced = mOutput.size() - qsizetype(stream.avail_out);
            if (produced > 0) {
                if (!mDecodedAny) {
                    mDecodedAny = true;
                    mUndecoded = QByteArray();
                }
                if (!output(mOutput.constData(), produced))
                    return false;
            }
            if (result == Z_STREAM_END) {
                mEnded = true;
                continue;
            }
            // Everything taken in and nothing more waiting to come out.
            if (result == Z_BUF_ERROR || (stream.avail_in == 0 && stream.avail_out > 0))
                break;
        }
    }
    return true;
}

bool ContentDecoder::Complete() const
{
    return mError.isEmpty() && (mFed == 0 || mEnded);
}

} // namespace Ruvo
