/*
 * Runs HTTPS GET requests on Qt Network without blocking. Start resets the per-transfer state,
 * builds the request and wires the reply's signals to CheckAnnouncedLength, Receive and Finished.
 * A body collects in mBody in memory, or for the file variant of Get in mPending, which a
 * DownloadWriter then writes to a file made exclusively. In both cases the body is bounded by
 * mLimit. Failures pass through Fail, which removes a partial file and reports through
 * ReportLater, and every Disconnect bumps mTransfer so that queued reports of an ended transfer
 * are dropped. GetSync runs a local event loop on the same signals until a body or an error
 * arrives.
 */
#include "update/engine/HTTPSocketAsync.h"

#include "core/Config.h"
#include "update/engine/DownloadWriter.h"
#include "update/engine/RuvoLocale.h"
#include "update/engine/URLCredentials.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStorageInfo>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace Ruvo {

namespace {

// Bytes of a file body written at once; a smaller rest goes at the end.
constexpr qsizetype WriteBlock = 1024 * 1024;

// The error number of a transfer ended for passing its bound.
constexpr int TooLargeErrorNumber = int(QNetworkReply::UnknownContentError);

// The configuration is rebuilt only when the configured bundle path changes; otherwise the cached
// copy is returned. The bundle's PEM certificates are added to the default authorities rather than
// replacing them, and peer verification is forced on.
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

// "4 MiB", "256 KiB", "1.5 GiB": whole units without decimals.
QString sizeText(qint64 bytes)
{
    // Finds the largest power of 1024 not above bytes (capped at 2^60); an exact multiple of it is
    // shown without decimals. Example: 1610612736 bytes stops at unit 1073741824 with a remainder,
    // so one decimal gives "1.5 GiB", while 4194304 leaves no remainder and gives "4 MiB".
    qint64 unit = 1;
    while (unit < (qint64(1) << 60) && bytes >= unit * 1024)
        unit *= 1024;
    return QLocale::system().formattedDataSize(bytes, bytes % unit == 0 ? 0 : 1);
}

// One hook shared by all instances; once SetFreeSpaceForTests sets it, it replaces the
// QStorageInfo query.
std::function<qint64(const QString &)> &freeSpaceHook()
{
    static std::function<qint64(const QString &)> hook;
    return hook;
}

qint64 freeSpaceOf(const QString &folder)
{
    if (freeSpaceHook())
        return freeSpaceHook()(folder);
    const QStorageInfo storage(folder);
    // -1 means the free space is unknown, which the file variant of Get treats as no bound from
    // the disk.
    return storage.isValid() ? storage.bytesAvailable() : -1;
}

// A failure of the connection itself (not an HTTP status that Qt maps to an
// error): the reply may carry a status and part of the body, but the body
// did not arrive whole.
bool transferBroke(QNetworkReply::NetworkError error)
{
    // Relies on the numeric order of QNetworkReply::NetworkError: codes below ContentAccessDenied
    // are connection, TLS and proxy failures, and the protocol range covers malformed replies.
    // Content and server errors such as 404 fall outside both and reach the caller with their
    // status.
    return (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)
           || (error >= QNetworkReply::ProtocolUnknownError && error <= QNetworkReply::ProtocolFailure);
}

bool isHttps(const QUrl &url)
{
    return url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
           && !url.host().isEmpty();
}

} // namespace

HTTPSocketAsync::HTTPSocketAsync(QObject *parent)
    : QObject(parent), mManager(new QNetworkAccessManager(this))
{
}

HTTPSocketAsync::~HTTPSocketAsync()
{
    Disconnect();
}

void HTTPSocketAsync::SetFreeSpaceForTests(std::function<qint64(const QString &)> freeSpace)
{
    freeSpaceHook() = std::move(freeSpace);
}

qint64 HTTPSocketAsync::FileLimit() const
{
    // A negative mFileLimit means none was set for this socket, and the configured update maximum
    // applies.
    return mFileLimit >= 0 ? mFileLimit : Config::UpdateMaxDownload();
}

void HTTPSocketAsync::Disconnect()
{
    // mReply is cleared and the reply's connections to this object are cut before abort, so
    // whatever signals the abort emits reach no handler here and nothing is reported.
    if (QNetworkReply *reply = mReply.data()) {
        mReply = nullptr;
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
    }
    mWriter.reset(); // before the file it writes
    mFile.reset();
    mFileMade = false;
    // Bumping the counter invalidates every report that ReportLater queued for the transfer being
    // ended.
    ++mTransfer;
    mBody = QByteArray();
    mPending = QByteArray();
}

void HTTPSocketAsync::Fail(const TransferError &error)
{
    // A file the transfer made holds a part of the body: it goes at once,
    // so that a refused download leaves no disk space taken.
    const QString partial = mFile && mFileMade ? mFile->fileName() : QString();
    Disconnect();
    // Removed by name only after Disconnect has closed the file.
    if (!partial.isEmpty())
        QFile::remove(partial);
    TransferError reported = error;
    // Messages may quote the address, so credentials are stripped before the error is stored or
    // emitted.
    reported.message = StripURLCredentials(reported.message);
    mLastError = reported;
    // Reported from the event loop, not from inside the reply's signal.
    ReportLater(reported);
}

TransferError HTTPSocketAsync::TooLarge() const
{
    TransferError error;
    error.errorNumber = TooLargeErrorNumber;
    // A limit lowered to the free disk space reports lack of space; otherwise the message names
    // the limit, e.g. an mLimit of 4194304 shows "4 MiB".
    error.message = mLimitIsFreeSpace
        ? RuvoLocale::kErrorNotEnoughDiskSpace()
        : RuvoLocale::kErrorReplyTooLarge().replace(QStringLiteral("<<Limit>>"), sizeText(mLimit));
    return error;
}

void HTTPSocketAsync::CheckAnnouncedLength(QNetworkReply *reply)
{
    bool known = false;
    const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    // A Content-Length above the limit fails the transfer before any body is read. A known length
    // for an in-memory body reserves the buffer once. An absent or unparsable header leaves both
    // jobs to Receive.
    if (known && length > mLimit)
        Fail(TooLarge());
    else if (known && !mFile && length > mBody.capacity())
        mBody.reserve(qsizetype(length));
}

bool HTTPSocketAsync::Receive(QNetworkReply *reply)
{
    // Called for each readyRead and once more from Finished; having nothing to read is not an
    // error.
    const qint64 available = reply->bytesAvailable();
    if (available <= 0)
        return true;
    // The running total is checked before reading, so a server that sends no Content-Length, or a
    // false one, is still stopped at mLimit.
    mReceived += available;
    if (mReceived > mLimit) {
        Fail(TooLarge());
        return false;
    }
    // Read straight behind what the buffer holds (a single copy).
    QByteArray &buffer = mFile ? mPending : mBody;
    const qsizetype start = buffer.size();
    // A file buffer gets room for one WriteBlock beyond this read, because it is flushed at that
    // size. A memory body grows to at least twice its new size, so the total copying stays linear.
    if (buffer.capacity() < start + available)
        buffer.reserve(std::max<qsizetype>(start + available, mFile ? WriteBlock + available : 2 * (start + available)));
    buffer.resize(start + available);
    const qint64 read = reply->read(buffer.data() + start, available);
    // A failed read (-1) shrinks the buffer back to what it held before.
    buffer.resize(start + std::max<qint64>(read, 0));
    // A memory body, or a file buffer below one WriteBlock, keeps collecting; a full file buffer
    // goes to the writer, and a write failure ends the transfer.
    return !mFile || mPending.size() < WriteBlock || WritePending();
}

bool HTTPSocketAsync::WritePending()
{
    // The filled buffer is moved to the writer whole and replaced by the buffer TakeSpare returns,
    // so its bytes are not copied here.
    if (!mPending.isEmpty())
        mWriter->Append(std::exchange(mPending, mWriter->TakeSpare()));
    // Checked even when nothing was appended, so a failure left by an earlier block is still
    // caught.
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
    // The zero-delay timer fires from the event loop after the current handler returns; it does
    // not fire if this object is destroyed first.
    QTimer::singleShot(0, this, [this, error, transfer] {
        if (transfer == mTransfer)
            emit Error(error);
    });
}

bool HTTPSocketAsync::Start(const QString &url, bool allowRedirect, int timeoutSeconds)
{
    mAllowRedirection = allowRedirect;
    // Ends any earlier transfer first, so its reply, file and queued reports cannot reach this
    // one.
    Disconnect();
    mValidateCertificate = true;
    mStatus = 0;
    mRequestedURL = StripURLCredentials(url);
    mReceived = 0;
    // The in-memory bound; the file variant of Get replaces it after Start returns.
    mLimit = mContentLimit;
    mLimitIsFreeSpace = false;
    mFileDigest.clear();

    // StrictMode makes a malformed address invalid, so isHttps refuses it instead of Qt repairing
    // it.
    const QUrl address(url.trimmed(), QUrl::StrictMode);
    if (!isHttps(address)) {
        mLastError = {QStringLiteral("Only https addresses can be fetched: ") + mRequestedURL};
        return false;
    }
    QNetworkRequest request(address);
    request.setRawHeader("Cache-Control", "private, no-cache, max-age=0");
    request.setRawHeader("Pragma", "no-cache");
    request.setSslConfiguration(tlsConfiguration());
    // Followed redirections may not go from https to http; under the manual policy the 3xx reply
    // itself reaches Finished.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         allowRedirect ? QNetworkRequest::NoLessSafeRedirectPolicy
                                       : QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // The time-out is in milliseconds and counts time without data; when it fires, the reply ends
    // with OperationCanceledError.
    request.setTransferTimeout(timeoutSeconds * 1000);
    mReply = mManager->get(request);
    QNetworkReply *reply = mReply.data();
    // The raw pointer is captured because mReply may be cleared by the time the signal arrives;
    // each connection ends with the reply or with this object.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] { CheckAnnouncedLength(reply); });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { Receive(reply); });
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        emit ReceivingProgressed(received, total, {});
    });
    connect(reply, &QNetworkReply::finished, this, [this] { Finished(); });
    return true;
}

void HTTPSocketAsync::Get(const QString &url, bool allowRedirect)
{
    // A refused address is still reported asynchronously, like every other failure.
    if (!Start(url, allowRedirect, mTimeoutSeconds))
        ReportLater(mLastError);
}

void HTTPSocketAsync::Get(const QString &url, const QString &file, bool allowRedirect)
{
    if (!Start(url, allowRedirect, mTimeoutSeconds)) {
        ReportLater(mLastError);
        return;
    }
    auto output = std::make_unique<QFile>(file);
    // NewOnly refuses an existing file, so Fail can never remove a file this transfer did not
    // make; Unbuffered leaves all buffering to the writer.
    if (!output->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        const TransferError error{QStringLiteral("Cannot create the download file: ") + output->errorString()};
        // Ends the reply that Start has already sent.
        Disconnect();
        ReportLater(error);
        return;
    }
    mWriter = std::make_unique<DownloadWriter>(output->handle());
    mFile = std::move(output);
    mFileMade = true;
    // The file bound replaces the content bound, then shrinks to the target folder's free space
    // when that is smaller. Example: a 500 MiB limit with 200 MiB free gives mLimit 200 MiB and
    // the not-enough-space message.
    mLimit = FileLimit();
    const qint64 freeSpace = freeSpaceOf(QFileInfo(file).absolutePath());
    if (freeSpace >= 0 && freeSpace < mLimit) {
        mLimit = freeSpace;
        mLimitIsFreeSpace = true;
    }
}

void HTTPSocketAsync::Finished()
{
    QNetworkReply *reply = mReply.data();
    // Drains the last bytes first; a Receive that failed has already reported through Fail.
    if (!reply || !Receive(reply))
        return;
    // The rest of the buffer is written and the writer finished, which fills mFileDigest, before
    // any state is cleared.
    if (mFile) {
        if (!WritePending())
            return;
        if (!mWriter->Finish(&mFileDigest)) {
            Fail({QStringLiteral("Cannot write the downloaded file: ") + mWriter->Error()});
            return;
        }
        mWriter.reset();
    }
    // Reply, file and body are moved out of the members before any signal is emitted, so a handler
    // may start a new request on this object.
    mReply = nullptr;
    reply->deleteLater();
    std::unique_ptr<QFile> file = std::move(mFile);
    mFileMade = false;
    QByteArray content = std::exchange(mBody, QByteArray());

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means no HTTP reply came, and a broken transfer is an error even with a status, so
    // a partial body is never delivered.
    if (!status.isValid() || transferBroke(reply->error())) {
        TransferError error;
        error.errorNumber = int(reply->error());
        // The transfer time-out aborts the reply, which Qt reports as cancelled.
        error.message = reply->error() == QNetworkReply::OperationCanceledError
            ? QStringLiteral("The transfer timed out.")
            : reply->errorString();
        // The address may carry credentials: the message names it without.
        error.message = StripURLCredentials(error.message);
        mLastError = error;
        emit Error(error);
        return;
    }
    mStatus = status.toInt();
    QString url = StripURLCredentials(reply->url().toString());

    if (file) {
        if (!file->flush()) {
            emit Error({QStringLiteral("Cannot write the downloaded file: ") + file->errorString()});
            return;
        }
        const QString path = file->fileName();
        // Closed before FileReceived, so the receiver can open, move or remove the file.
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

QByteArray HTTPSocketAsync::GetSync(const QString &url, int timeoutSeconds)
{
    // Cleared so that afterwards LastError names only this call's failure.
    mLastError = {};
    if (!Start(url, true, timeoutSeconds))
        return {};
    QByteArray body;
    QEventLoop loop;
    bool done = false;
    // Both handlers belong to the local loop and are cut before returning, so later signals cannot
    // touch the locals.
    const auto content = connect(this, &HTTPSocketAsync::ContentReceived, &loop,
                                 [&](const QString &, int, const QByteArray &received) {
                                     body = received;
                                     done = true;
                                     loop.quit();
                                 });
    // On an error the body stays empty and mStatus keeps the 0 that Start set; LastError tells
    // why.
    const auto failure = connect(this, &HTTPSocketAsync::Error, &loop, [&](const TransferError &) {
        done = true;
        loop.quit();
    });
    if (!done)
        loop.exec();
    disconnect(content);
    disconnect(failure);
    return body;
}

} // namespace Ruvo
