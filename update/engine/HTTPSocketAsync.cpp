#include "update/engine/HTTPSocketAsync.h"

#include "core/Config.h"
#include "update/engine/URLCredentials.h"

#include <QAuthenticator>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

namespace Ruvo {

namespace {

QSslConfiguration tlsConfiguration()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    const QString bundle = Config::CaBundle();
    if (!bundle.isEmpty()) {
        QList<QSslCertificate> authorities = configuration.caCertificates();
        authorities += QSslCertificate::fromPath(bundle, QSsl::Pem);
        configuration.setCaCertificates(authorities);
    }
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return configuration;
}

// A failure of the connection itself (not an HTTP status that Qt maps to an
// error): the reply may carry a status and part of the body, but the body
// did not arrive whole.
bool transferBroke(QNetworkReply::NetworkError error)
{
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
    connect(mManager, &QNetworkAccessManager::authenticationRequired, this,
            [this](QNetworkReply *reply, QAuthenticator *authenticator) {
                // Asked once per request: credentials the server refused are
                // not offered again in a loop; the reply then ends with 401.
                if (reply != mReply.data() || mAuthenticationAsked)
                    return;
                mAuthenticationAsked = true;
                QString name, password;
                if (AuthenticationRequest(authenticator->realm(), name, password)) {
                    authenticator->setUser(name);
                    authenticator->setPassword(password);
                }
            });
}

HTTPSocketAsync::~HTTPSocketAsync()
{
    Disconnect();
}

void HTTPSocketAsync::Disconnect()
{
    if (QNetworkReply *reply = mReply.data()) {
        mReply = nullptr;
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
    }
    mFile.reset();
}

void HTTPSocketAsync::ReportLater(const TransferError &error)
{
    QTimer::singleShot(0, this, [this, error] { emit Error(error); });
}

void HTTPSocketAsync::SetSecure(const QString &url)
{
    mValidateCertificate = true;
    mRequestedURL = StripURLCredentials(url);
}

bool HTTPSocketAsync::Start(const QByteArray &method, const QString &url, int timeoutSeconds)
{
    Disconnect();
    mStatus = 0;
    mAuthenticationAsked = false;

    const QUrl address(url.trimmed(), QUrl::StrictMode);
    if (!isHttps(address)) {
        mLastError = {QStringLiteral("Only https addresses can be fetched: ") + StripURLCredentials(url)};
        return false;
    }
    QNetworkRequest request(address);
    request.setRawHeader("Cache-Control", "private, no-cache, max-age=0");
    request.setRawHeader("Pragma", "no-cache");
    request.setSslConfiguration(tlsConfiguration());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         mAllowRedirection ? QNetworkRequest::NoLessSafeRedirectPolicy
                                           : QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(timeoutSeconds * 1000);
    if (method == "GET")
        mReply = mManager->get(request);
    else if (method == "HEAD")
        mReply = mManager->head(request);
    else
        mReply = mManager->sendCustomRequest(request, method);
    QNetworkReply *reply = mReply.data();
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64 total) {
        QByteArray chunk;
        if (mFile) {
            chunk = reply->readAll();
            if (mFile->write(chunk) != chunk.size()) {
                const TransferError error{QStringLiteral("Cannot write the downloaded file: ") + mFile->errorString()};
                Disconnect();
                ReportLater(error);
                return;
            }
        }
        emit ReceivingProgressed(received, total, chunk);
    });
    connect(reply, &QNetworkReply::finished, this, [this] { Finished(); });
    return true;
}

std::unique_ptr<QFile> HTTPSocketAsync::OpenFile(const QString &file)
{
    auto output = std::make_unique<QFile>(file);
    if (output->open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return output;
    mLastError = {QStringLiteral("Cannot create the download file: ") + output->errorString()};
    Disconnect();
    mStatus = 0;
    return nullptr;
}

void HTTPSocketAsync::Send(const QByteArray &method, const QString &url, const QString &file)
{
    // The file first: no request goes out whose body could not be kept.
    std::unique_ptr<QFile> output = OpenFile(file);
    if (!output || !Start(method, url, mTimeoutSeconds)) {
        if (output)
            output->remove();
        ReportLater(mLastError);
        return;
    }
    mFile = std::move(output);
}

void HTTPSocketAsync::Send(const QByteArray &method, const QString &url)
{
    if (!Start(method, url, mTimeoutSeconds))
        ReportLater(mLastError);
}

void HTTPSocketAsync::SendSync(const QByteArray &method, const QString &url, const QString &file, int timeoutSeconds)
{
    mLastError = {};
    std::unique_ptr<QFile> output = OpenFile(file);
    if (!output || !Start(method, url, timeoutSeconds)) {
        if (output)
            output->remove();
        return;
    }
    mFile = std::move(output);
    WaitForEnd();
}

QByteArray HTTPSocketAsync::SendSync(const QByteArray &method, const QString &url, int timeoutSeconds)
{
    mLastError = {};
    if (!Start(method, url, timeoutSeconds))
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

bool HTTPSocketAsync::AuthenticationRequest(const QString &realm, QString &name, QString &password)
{
    return AuthenticationRequested && AuthenticationRequested(realm, name, password);
}

void HTTPSocketAsync::Finished()
{
    QNetworkReply *reply = mReply.data();
    if (!reply)
        return;
    mReply = nullptr;
    reply->deleteLater();
    std::unique_ptr<QFile> file = std::move(mFile);

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || transferBroke(reply->error())) {
        TransferError error;
        error.errorNumber = int(reply->error());
        error.message = reply->error() == QNetworkReply::OperationCanceledError
            ? QStringLiteral("The transfer timed out.")
            : reply->errorString();
        // The address may carry credentials: the message names it without.
        error.message.replace(reply->url().toString(), StripURLCredentials(reply->url().toString()));
        mLastError = error;
        emit Error(error);
        return;
    }
    mStatus = status.toInt();
    QString url = StripURLCredentials(reply->url().toString());
    QByteArray content = reply->readAll();

    if (file) {
        if (file->write(content) != content.size() || !file->flush()) {
            emit Error({QStringLiteral("Cannot write the downloaded file: ") + file->errorString()});
            return;
        }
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
