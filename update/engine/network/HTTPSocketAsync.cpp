#include "update/engine/network/HTTPSocketAsync.h"

#include "core/Config.h"
#include "update/engine/files/FileUtilities.h"
#include "update/engine/network/ContentDecoder.h"
#include "update/engine/network/DownloadWriter.h"
#include "update/engine/network/FetchAddress.h"
#include "update/engine/network/URLCredentials.h"
#include "update/engine/RuvoLocale.h"
#include "update/engine/UpdateLimits.h"

#include <QAuthenticator>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <limits>

namespace Ruvo {

namespace {

// Bytes of a file body written at once; a smaller rest goes at the end.
constexpr qsizetype WriteBlock = 1024 * 1024;
// Room a block buffer has beyond WriteBlock, so that the usual pieces of a
// body fit into a reused buffer without growing it.
constexpr qsizetype WriteHeadroom = 256 * 1024;

// A transfer ended for its body (beyond its bound, or not decodable), with
// the error number Qt gives such failures.
TransferError contentError(const QString &message)
{
    TransferError error;
    error.message = message;
    error.errorNumber = int(QNetworkReply::UnknownContentError);
    return error;
}

QSslConfiguration tlsConfiguration()
{
    // Loading the system store takes long: it is done once for each bundle.
    static QString cachedBundle;
    static QSslConfiguration cached;
    static bool made = false;
    const QString bundle = Config::CaBundle();
    if (!made || bundle != cachedBundle) {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        if (!bundle.isEmpty()) {
            QList<QSslCertificate> authorities = configuration.caCertificates();
            authorities += QSslCertificate::fromPath(bundle, QSsl::Pem);
            configuration.setCaCertificates(authorities);
        }
        configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
        cached = configuration;
        cachedBundle = bundle;
        made = true;
    }
    return cached;
}

// The error that Qt gives a reply which arrived whole with an HTTP status of
// 400 or more (its own table: 404 ContentNotFoundError, 400 and 418
// ProtocolInvalidOperationError, 500 InternalServerError ...).
QNetworkReply::NetworkError errorOfStatus(int status)
{
    switch (status) {
    case 400:
    case 418:
        return QNetworkReply::ProtocolInvalidOperationError;
    case 401:
        return QNetworkReply::AuthenticationRequiredError;
    case 403:
        return QNetworkReply::ContentAccessDenied;
    case 404:
        return QNetworkReply::ContentNotFoundError;
    case 405:
        return QNetworkReply::ContentOperationNotPermittedError;
    case 407:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    case 409:
        return QNetworkReply::ContentConflictError;
    case 410:
        return QNetworkReply::ContentGoneError;
    case 500:
        return QNetworkReply::InternalServerError;
    case 501:
        return QNetworkReply::OperationNotImplementedError;
    case 503:
        return QNetworkReply::ServiceUnavailableError;
    default:
        return status > 500 ? QNetworkReply::UnknownServerError : QNetworkReply::UnknownContentError;
    }
}

// The server's answer arrived whole: without an error, or with just the one
// that Qt gives its status. Any other error, also one that came after the
// status (a connection closed before the body's end), means the transfer
// failed.
bool arrivedWhole(const QNetworkReply *reply, int status)
{
    const QNetworkReply::NetworkError error = reply->error();
    return error == QNetworkReply::NoError || (status >= 400 && error == errorOfStatus(status));
}

} // namespace

HTTPSocketAsync::HTTPSocketAsync(QObject *parent)
    : QObject(parent), mManager(new QNetworkAccessManager(this)), mIdleTimer(new QTimer(this))
{
    mIdleTimer->setSingleShot(true);
    connect(mIdleTimer, &QTimer::timeout, this, &HTTPSocketAsync::IdleTimerFired);
    connect(mManager, &QNetworkAccessManager::authenticationRequired, this,
            [this](QNetworkReply *reply, QAuthenticator *authenticator) {
                // Asked once per request: credentials the server refused are
                // not offered again in a loop; the reply then ends with 401.
                if (reply != mReply.data() || mAuthenticationAsked)
                    return;
                mAuthenticationAsked = true;
                QString name, password;
                if (AuthenticationRequest(reply->url(), authenticator->realm(), name, password)) {
                    mCredentialsGiven = true;
                    authenticator->setUser(name);
                    authenticator->setPassword(password);
                }
            });
}


HTTPSocketAsync::~HTTPSocketAsync()
{
    Disconnect();
}

void HTTPSocketAsync::SetFreeSpaceForTests(std::function<qint64(const QString &)> freeSpace)
{
    Ruvo::SetFreeSpaceForTests(std::move(freeSpace));
}

qint64 HTTPSocketAsync::FileLimit() const
{
    return mFileLimit >= 0 ? mFileLimit : Config::UpdateMaxDownload();
}

void HTTPSocketAsync::StartIdleTimer(int timeoutSeconds, bool wholeExchange)
{
    // A QTimer takes at most INT_MAX milliseconds.
    mIdleLimitMs = std::min<qint64>(qint64(std::max(timeoutSeconds, 0)) * 1000, std::numeric_limits<int>::max());
    mTimeoutCountsAll = wholeExchange;
    mLastActivity.start();
    mSinceStart.start();
    if (mIdleLimitMs > 0)
        mIdleTimer->start(int(mIdleLimitMs));
}

void HTTPSocketAsync::IdleTimerFired()
{
    QNetworkReply *reply = mReply.data();
    if (!reply || mIdleLimitMs <= 0)
        return;
    const qint64 idle = (mTimeoutCountsAll ? mSinceStart : mLastActivity).elapsed();
    if (idle < mIdleLimitMs) {
        mIdleTimer->start(int(mIdleLimitMs - idle));
        return;
    }
    // Ends the reply as cancelled: Finished reports the time-out.
    reply->abort();
}

void HTTPSocketAsync::Disconnect()
{
    mIdleTimer->stop();
    if (QNetworkReply *reply = mReply.data()) {
        mReply = nullptr;
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
    }
    mWriter.reset(); // before the file it writes
    // A file the transfer made holds a part of the body at most: it goes at
    // once, so that a transfer that did not end in FileReceived leaves no
    // partial file and no disk space taken.
    if (mFile && mFileMade)
        mFile->remove();
    mFile.reset();
    mFileMade = false;
    ++mTransfer;
    mBody = QByteArray();
    mPending = QByteArray();
}

void HTTPSocketAsync::Fail(const TransferError &error)
{
    Disconnect();
    mFileDigest.clear();
    TransferError reported = error;
    reported.message = StripURLCredentials(reported.message);
    mLastError = reported;
    // Reported from the event loop, not from inside the reply's signal.
    ReportLater(reported);
}

TransferError HTTPSocketAsync::TooLarge() const
{
    return contentError(mLimitIsFreeSpace
                            ? RuvoLocale::kErrorNotEnoughDiskSpace()
                            : RuvoLocale::kErrorReplyTooLarge().replace(QStringLiteral("<<Limit>>"), SizeText(mLimit)));
}

void HTTPSocketAsync::ReadHeaders(QNetworkReply *reply)
{
    // Before any of the body: the headers of the reply that carries it.
    if (mReceived > 0 || mEncodedReceived > 0)
        return;
    mDecoder.reset();
    const QByteArray encoding = reply->rawHeader("Content-Encoding");
    switch (ContentDecoder::Classify(encoding)) {
    case ContentDecoder::Encoding::Identity:
        break;
    case ContentDecoder::Encoding::Compressed:
        // The announced length is that of the encoded body.
        mDecoder = std::make_unique<ContentDecoder>();
        return;
    case ContentDecoder::Encoding::Unknown:
        Fail(contentError(QStringLiteral("The reply is encoded as \"%1\", which cannot be decoded.")
                              .arg(QString::fromLatin1(encoding))));
        return;
    }
    bool known = false;
    const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    if (known && length > mLimit)
        Fail(TooLarge());
    else if (known && !mFile && length > mBody.capacity())
        mBody.reserve(qsizetype(length));
}

bool HTTPSocketAsync::Counted(qint64 bytes)
{
    mReceived += bytes;
    if (mReceived <= mLimit)
        return true;
    Fail(TooLarge());
    return false;
}

char *HTTPSocketAsync::Room(qsizetype bytes)
{
    // A block that cannot take the new bytes goes to the writer as it is:
    // growing it would copy it.
    if (mFile && !mPending.isEmpty() && mPending.capacity() < mPending.size() + bytes && !WritePending())
        return nullptr;
    QByteArray &buffer = mFile ? mPending : mBody;
    const qsizetype start = buffer.size();
    if (buffer.capacity() < start + bytes) {
        if (start == 0)
            buffer = QByteArray(); // growing an empty buffer would copy its old memory
        buffer.reserve(mFile ? WriteBlock + std::max<qsizetype>(bytes, WriteHeadroom) : 2 * (start + bytes));
    }
    buffer.resize(start + bytes);
    return buffer.data() + start;
}

bool HTTPSocketAsync::Stored()
{
    return !mFile || mPending.size() < WriteBlock || WritePending();
}

bool HTTPSocketAsync::Receive(QNetworkReply *reply)
{
    const qint64 available = reply->bytesAvailable();
    if (available <= 0)
        return true;
    mLastActivity.restart();
    if (mDecoder) {
        // The encoded bytes are bounded too: data that decodes to little
        // or nothing would otherwise come without end.
        mEncodedReceived += available;
        if (mEncodedReceived > mLimit) {
            Fail(TooLarge());
            return false;
        }
        const QByteArray encoded = reply->read(available);
        const bool decoded = mDecoder->Decode(encoded, [this](const char *data, qsizetype size) {
            if (!Counted(size))
                return false;
            char *room = Room(size);
            if (!room)
                return false;
            std::memcpy(room, data, size_t(size));
            return Stored();
        });
        if (!decoded && mReply) // a refused or unwritable body failed already
            Fail(NotDecoded());
        return decoded;
    }
    if (!Counted(available))
        return false;
    // Read straight behind what the buffer holds (a single copy).
    char *room = Room(available);
    if (!room)
        return false;
    const qint64 read = reply->read(room, available);
    QByteArray &buffer = mFile ? mPending : mBody;
    buffer.resize(buffer.size() - available + std::max<qint64>(read, 0));
    return Stored();
}

TransferError HTTPSocketAsync::NotDecoded() const
{
    const QString why = mDecoder->Error().isEmpty() ? QStringLiteral("the compressed data ends early") : mDecoder->Error();
    return contentError(QStringLiteral("Decompression failed: ") + why);
}

bool HTTPSocketAsync::WritePending()
{
    if (!mPending.isEmpty())
        mWriter->Append(std::exchange(mPending, mWriter->TakeSpare()));
    if (mWriter->Failed()) {
        Fail({QStringLiteral("Cannot write the downloaded file: ") + mWriter->Error()});
        return false;
    }
    return true;
}

void HTTPSocketAsync::ReportLater(const TransferError &error)
{
    // Not reported when a new request or Disconnect came first.
    const quint64 transfer = mTransfer;
    QTimer::singleShot(0, this, [this, error, transfer] {
        if (transfer == mTransfer)
            emit Error(error);
    });
}

void HTTPSocketAsync::SetSecure(const QString &url)
{
    mValidateCertificate = true;
    mRequestedURL = StripURLCredentials(url);
}

bool HTTPSocketAsync::Start(const QByteArray &method, const QString &url, int timeoutSeconds, bool wholeExchange)
{
    Disconnect();
    mStatus = 0;
    mAuthenticationAsked = false;
    mReceived = 0;
    mEncodedReceived = 0;
    mDecoder.reset();
    mLimit = mContentLimit;
    mLimitIsFreeSpace = false;
    mFileDigest.clear();

    // The manager keeps the credentials it was given, to send them unasked
    // to the same server: they belong to the request they came with.
    if (std::exchange(mCredentialsGiven, false))
        mManager->clearAccessCache();
    // The credentials of the address answer its origin's request for them.
    mAddress = FetchAddress::Read(url);
    if (mAddress.Refused()) {
        mLastError = {FetchAddress::Refusal(url)};
        return false;
    }
    QNetworkRequest request(mAddress.url);
    request.setRawHeader("Cache-Control", "private, no-cache, max-age=0");
    request.setRawHeader("Pragma", "no-cache");
    // Asked for here, so that Qt leaves the body as it came: it would
    // deliver a body that does not decode, or stops short, as received.
    request.setRawHeader("Accept-Encoding", "gzip, deflate");
    request.setSslConfiguration(tlsConfiguration());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         mAllowRedirection ? QNetworkRequest::NoLessSafeRedirectPolicy
                                           : QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // The time-out is kept here rather than by the request, which restarts
    // a timer through the event queue for every piece of the body.
    StartIdleTimer(timeoutSeconds, wholeExchange);
    if (method == "GET")
        mReply = mManager->get(request);
    else if (method == "HEAD")
        mReply = mManager->head(request);
    else
        mReply = mManager->sendCustomRequest(request, method);
    QNetworkReply *reply = mReply.data();
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        mLastActivity.restart();
        ReadHeaders(reply);
    });
    connect(reply, &QNetworkReply::uploadProgress, this, [this] { mLastActivity.restart(); });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { Receive(reply); });
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        emit ReceivingProgressed(received, total, {});
    });
    connect(reply, &QNetworkReply::finished, this, [this] { Finished(); });
    return true;
}

std::unique_ptr<QFile> HTTPSocketAsync::OpenFile(const QString &file)
{
    auto output = std::make_unique<QFile>(file);
    if (output->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return output;
    mLastError = {QStringLiteral("Cannot create the download file: ") + output->errorString()};
    Disconnect();
    mStatus = 0;
    return nullptr;
}

void HTTPSocketAsync::AttachFile(std::unique_ptr<QFile> output)
{
    mWriter = std::make_unique<DownloadWriter>(output->handle());
    const QString folder = QFileInfo(output->fileName()).absolutePath();
    mFile = std::move(output);
    mFileMade = true;
    mLimit = FileLimit();
    const qint64 freeSpace = FreeSpaceOf(folder);
    if (freeSpace >= 0 && freeSpace < mLimit) {
        mLimit = freeSpace;
        mLimitIsFreeSpace = true;
    }
}

void HTTPSocketAsync::Send(const QByteArray &method, const QString &url, const QString &file)
{
    // The file first: no request goes out whose body could not be kept.
    std::unique_ptr<QFile> output = OpenFile(file);
    if (!output || !Start(method, url, mTimeoutSeconds, false)) {
        if (output)
            output->remove();
        ReportLater(mLastError);
        return;
    }
    AttachFile(std::move(output));
}

void HTTPSocketAsync::Send(const QByteArray &method, const QString &url)
{
    if (!Start(method, url, mTimeoutSeconds, false))
        ReportLater(mLastError);
}

void HTTPSocketAsync::SendSync(const QByteArray &method, const QString &url, const QString &file, int timeoutSeconds)
{
    mLastError = {};
    std::unique_ptr<QFile> output = OpenFile(file);
    if (!output || !Start(method, url, timeoutSeconds, true)) {
        if (output)
            output->remove();
        return;
    }
    AttachFile(std::move(output));
    WaitForEnd();
}

QByteArray HTTPSocketAsync::SendSync(const QByteArray &method, const QString &url, int timeoutSeconds)
{
    mLastError = {};
    if (!Start(method, url, timeoutSeconds, true))
        return {};
    return WaitForEnd();
}

QByteArray HTTPSocketAsync::WaitForEnd()
{
    QByteArray body;
    QEventLoop loop;
    const auto content = connect(this, &HTTPSocketAsync::ContentReceived, &loop,
                                 [&](const QString &, int, const QByteArray &received) {
                                     body = received;
                                     loop.quit();
                                 });
    const auto file = connect(this, &HTTPSocketAsync::FileReceived, &loop, [&] { loop.quit(); });
    const auto failure = connect(this, &HTTPSocketAsync::Error, &loop, [&](const TransferError &error) {
        mLastError = error;
        mStatus = 0;
        loop.quit();
    });
    loop.exec();
    disconnect(content);
    disconnect(file);
    disconnect(failure);
    return body;
}

void HTTPSocketAsync::Get(const QString &url, bool allowRedirect)
{
    mAllowRedirection = allowRedirect;
    SetSecure(url);
    Send("GET", url);
}

void HTTPSocketAsync::Get(const QString &url, const QString &file, bool allowRedirect)
{
    mAllowRedirection = allowRedirect;
    SetSecure(url);
    Send("GET", url, file);
}

QByteArray HTTPSocketAsync::GetSync(const QString &url, int timeoutSeconds)
{
    mAllowRedirection = true;
    SetSecure(url);
    return SendSync("GET", url, timeoutSeconds);
}

void HTTPSocketAsync::GetSync(const QString &url, const QString &file, int timeoutSeconds)
{
    mAllowRedirection = true;
    SetSecure(url);
    SendSync("GET", url, file, timeoutSeconds);
}

bool HTTPSocketAsync::AuthenticationRequest(const QUrl &asking, const QString &realm, QString &name,
                                            QString &password)
{
    return (AuthenticationRequested && AuthenticationRequested(realm, name, password))
           || mAddress.AnswerFrom(asking, name, password);
}

void HTTPSocketAsync::Finished()
{
    mIdleTimer->stop();
    QNetworkReply *reply = mReply.data();
    if (!reply || !Receive(reply))
        return;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || !arrivedWhole(reply, status.toInt())) {
        TransferError error;
        error.errorNumber = int(reply->error());
        error.message = reply->error() == QNetworkReply::OperationCanceledError
            ? QStringLiteral("The transfer timed out.")
            : reply->errorString();
        Fail(error);
        return;
    }
    if (mDecoder && !mDecoder->Complete()) {
        Fail(NotDecoded());
        return;
    }
    if (mFile) {
        if (!WritePending())
            return;
        if (!mWriter->Finish(&mFileDigest) || !mFile->flush()) {
            const QString why = mWriter->Failed() ? mWriter->Error() : mFile->errorString();
            Fail({QStringLiteral("Cannot write the downloaded file: ") + why});
            return;
        }
        mWriter.reset();
    }
    mReply = nullptr;
    reply->deleteLater();
    std::unique_ptr<QFile> file = std::move(mFile);
    mFileMade = false;
    QByteArray content = std::exchange(mBody, QByteArray());
    mStatus = status.toInt();
    QString url = StripURLCredentials(reply->url().toString());

    if (file) {
        const QString path = file->fileName();
        file.reset();
        emit FileReceived(url, mStatus, path);
        return;
    }

    if (!mAllowRedirection && mStatus >= 300 && mStatus < 400) {
        // Not followed: reported with the address it pointed to.
        const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        if (target.isValid())
            url = StripURLCredentials(reply->url().resolved(target).toString());
        mStatus = 302;
        content.clear();
    }
    emit ContentReceived(url, mStatus, content);
}

} // namespace Ruvo
