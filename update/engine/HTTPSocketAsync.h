#pragma once

#include <QByteArray>
#include <QObject>
#include <QNetworkReply>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QFile;
class QNetworkAccessManager;


namespace Ruvo {

// Why an asynchronous transfer failed.
struct TransferError
{
    QString message;
    QString typeName = QStringLiteral("Ruvo.TransferError");
    int errorNumber = 0;
};

// Asynchronous HTTPS GET on the event loop (Qt Network). Every request sends
// "Cache-Control: private, no-cache, max-age=0" and "Pragma: no-cache", checks
// the server certificate (the configured CA bundle is trusted besides the
// system store) and goes only to https addresses. A transfer that breaks off
// (also after its status arrived) ends in Error, never in a partial body. A
// new request, Disconnect and the destructor end a running transfer without
// reporting it.
class HTTPSocketAsync : public QObject
{
    Q_OBJECT

public:
    explicit HTTPSocketAsync(QObject *parent = nullptr);
    ~HTTPSocketAsync() override;

    // Starts a GET; the body arrives through ContentReceived. Without
    // allowRedirect a redirection is not followed: it arrives as status 302
    // with empty content and the address it pointed to.
    void Get(const QString &url, bool allowRedirect);
    // Starts a GET whose body goes into file, which must not exist yet (it is
    // made exclusively); the end arrives through FileReceived.
    void Get(const QString &url, const QString &file, bool allowRedirect);
    // Waits for a GET that follows redirections (to https only), at most
    // timeoutSeconds, and returns the body; HTTPStatusCode() then holds the
    // status (0 on failure, LastError() says why).
    QByteArray GetSync(const QString &url, int timeoutSeconds);
    // The same, with the body going into file (made exclusively, as for Get).
    void GetSync(const QString &url, const QString &file, int timeoutSeconds);

    // Ends the running transfer, if any; nothing is reported for it.
    void Disconnect();
    bool IsRunning() const { return mReply != nullptr; }
    int HTTPStatusCode() const { return mStatus; }
    // The failure of the last GetSync.
    TransferError LastError() const { return mLastError; }

    // Server certificate validation; every request switches it on again.
    void SetValidateCertificate(bool on) { mValidateCertificate = on; }
    bool ValidateCertificate() const { return mValidateCertificate; }

    // Test hook: seconds after which a transfer gives up (default 60).
    void SetTimeoutSeconds(int seconds) { mTimeoutSeconds = seconds; }

    // Asked when the server wants credentials, with its realm; answers true
    // when it set name and password. Without a handler the answer is false
    // and the reply arrives with its status (401).
    std::function<bool(const QString &realm, QString &name, QString &password)> AuthenticationRequested;

signals:
    void ContentReceived(const QString &url, int httpStatus, const QByteArray &content);
    void FileReceived(const QString &url, int httpStatus, const QString &file);
    void ReceivingProgressed(qint64 bytesReceived, qint64 totalBytes, const QByteArray &newData);
    void Error(const Ruvo::TransferError &error);

private:
    // Prepares a Get: certificate checks on, the address kept (without its
    // credentials) for the redirect test.
    void SetSecure(const QString &url);
    // Start the request without waiting (time-out 60 s unless a test set
    // another), or wait for it with the caller's time-out.
    // They take the address as given: Get and GetSync prepare it first.
    void Send(const QByteArray &method, const QString &url, const QString &file);
    void Send(const QByteArray &method, const QString &url);
    void SendSync(const QByteArray &method, const QString &url, const QString &file, int timeoutSeconds);
    QByteArray SendSync(const QByteArray &method, const QString &url, int timeoutSeconds);

    bool Start(const QByteArray &method, const QString &url, int timeoutSeconds);
    std::unique_ptr<QFile> OpenFile(const QString &file);
    // Runs the event loop until the transfer ends; returns its body.
    QByteArray WaitForEnd();
    bool AuthenticationRequest(const QString &realm, QString &name, QString &password);
    void Finished();
    void ReportLater(const TransferError &error);

    QNetworkAccessManager *mManager = nullptr;
    QPointer<QNetworkReply> mReply;
    std::unique_ptr<QFile> mFile;
    QString mRequestedURL;
    bool mAllowRedirection = false;
    bool mValidateCertificate = true;
    bool mAuthenticationAsked = false;
    int mStatus = 0;
    int mTimeoutSeconds = 60;
    TransferError mLastError;
};

} // namespace Ruvo
