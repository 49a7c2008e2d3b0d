#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QNetworkReply>
#include <QPointer>
#include <QString>

#include "update/engine/network/FetchAddress.h"

#include <functional>
#include <memory>

class QFile;
class QNetworkAccessManager;
class QTimer;

namespace Ruvo {
class ContentDecoder;
class DownloadWriter;
}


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
// system store) and goes only to https addresses, read as the synchronous
// socket reads them (FetchAddress): the user information of an address never
// goes out inside it, only in answer to a request for credentials from the
// address's own origin, for the request made for it: a server a redirect
// leads to gets none, and the socket remembers no credentials from one
// request to the next.
// It accepts bodies sent compressed (gzip, deflate) and decodes them itself,
// strictly. A reply that the server sent whole arrives with its status and
// body, whatever the status (400, 404, 418, 500 ...). A transfer that breaks
// off, also after its status arrived, or whose body does not decode whole,
// ends in Error, never in a partial body. A new request, Disconnect and the
// destructor end a running transfer without reporting it. A transfer into a
// file that ends in any other way than FileReceived removes the file.
//
// A transfer that does not wait gives up after a silence of its time-out
// (60 s unless SetTimeoutSeconds says otherwise); a waiting one (GetSync)
// after its time-out in all, however steadily the bytes come.
//
// Every body is bounded while it arrives: one kept in memory by
// ContentLimit(), one written into a file by FileLimit() and by the free
// space of the file's folder. A reply that passes its bound ends at once as
// an Error. A body written into a file goes out in large blocks, written and
// hashed (MD5, FileDigest()) on a thread of their own while the transfer
// goes on. ReceivingProgressed carries no data: the body goes into the file
// or arrives through ContentReceived.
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
    // timeoutSeconds for the whole exchange, and returns the body;
    // HTTPStatusCode() then holds the status (0 on failure, LastError() says
    // why).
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

    // Test hook: seconds of silence after which a transfer that does not
    // wait gives up (default 60).
    void SetTimeoutSeconds(int seconds) { mTimeoutSeconds = seconds; }

    // Largest body that Get without a file and GetSync keep in memory.
    static constexpr qint64 DefaultContentLimit = 4 * 1024 * 1024;
    qint64 ContentLimit() const { return mContentLimit; }
    void SetContentLimit(qint64 bytes) { mContentLimit = bytes; }
    // Largest body written into a file; by default the configured bound of
    // an update download.
    qint64 FileLimit() const;
    void SetFileLimit(qint64 bytes) { mFileLimit = bytes; }
    // MD5 of the body the last file download wrote, as lower-case
    // hexadecimal text; set when FileReceived is raised, empty otherwise.
    QString FileDigest() const { return mFileDigest; }

    // Test hook: the free bytes of a folder (nullptr: the file system's).
    static void SetFreeSpaceForTests(std::function<qint64(const QString &folder)> freeSpace);

    // Asked when the server wants credentials, with its realm; answers true
    // when it set name and password. Without a handler, or when it answers
    // false, the user information of the address answers when the server
    // asking is the address's origin; else the reply arrives with its status
    // (401).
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
    // Start the request without waiting (a silence of 60 s unless a test
    // set another ends it), or wait for it at most the caller's time-out.
    // They take the address as given: Get and GetSync prepare it first.
    void Send(const QByteArray &method, const QString &url, const QString &file);
    void Send(const QByteArray &method, const QString &url);
    void SendSync(const QByteArray &method, const QString &url, const QString &file, int timeoutSeconds);
    QByteArray SendSync(const QByteArray &method, const QString &url, int timeoutSeconds);

    // With wholeExchange the time-out counts from the start, else from the
    // last bytes either way.
    bool Start(const QByteArray &method, const QString &url, int timeoutSeconds, bool wholeExchange);
    std::unique_ptr<QFile> OpenFile(const QString &file);
    // Makes output the running transfer's file: written in blocks and
    // hashed by the writer, bounded by the setting and the free space.
    void AttachFile(std::unique_ptr<QFile> output);
    // Runs the event loop until the transfer ends; returns its body.
    QByteArray WaitForEnd();
    // asking: where the request that the server challenged went.
    bool AuthenticationRequest(const QUrl &asking, const QString &realm, QString &name, QString &password);
    // Where the bytes of a reply arrive: decoded, bounded, hashed and stored.
    bool Receive(QNetworkReply *reply);
    // Counts bytes of the body; false (and Error) once they pass the bound.
    bool Counted(qint64 bytes);
    // Room for bytes more at the end of the body's buffer; nullptr (and
    // Error) when a full block could not go to the writer.
    char *Room(qsizetype bytes);
    // After bytes went into the room: a full block goes to the writer.
    bool Stored();
    // Hands the waiting file bytes to the writer; false (and Error) once a
    // write failed.
    bool WritePending();
    // Reads the headers before the body: a reply encoded as gzip or deflate
    // is decoded here, one in another encoding is refused, and one whose
    // announced length is beyond the bound too.
    void ReadHeaders(QNetworkReply *reply);
    // Why the body did not decode whole.
    TransferError NotDecoded() const;
    // Ends the running transfer and reports error.
    void Fail(const TransferError &error);
    TransferError TooLarge() const;
    void Finished();
    void ReportLater(const TransferError &error);
    void StartIdleTimer(int timeoutSeconds, bool wholeExchange);
    void IdleTimerFired();

    QNetworkAccessManager *mManager = nullptr;
    QPointer<QNetworkReply> mReply;
    QTimer *mIdleTimer = nullptr;    // ends a transfer silent (or waited for) too long
    QElapsedTimer mLastActivity;     // since the last bytes either way
    QElapsedTimer mSinceStart;       // since the transfer started
    bool mTimeoutCountsAll = false;  // the time-out counts from the start
    qint64 mIdleLimitMs = 0;
    std::unique_ptr<QFile> mFile;
    bool mFileMade = false;          // the running transfer made mFile
    QByteArray mBody;                // a body kept in memory
    QByteArray mPending;             // file bytes waiting for a full block
    std::unique_ptr<DownloadWriter> mWriter; // writes and hashes mFile's blocks
    std::unique_ptr<ContentDecoder> mDecoder; // for a body sent encoded
    qint64 mEncodedReceived = 0;     // bytes of such a body as sent
    QString mFileDigest;
    qint64 mReceived = 0;
    qint64 mLimit = 0;               // bound of the running transfer
    bool mLimitIsFreeSpace = false;  // the free space, not the setting, bounds it
    qint64 mContentLimit = DefaultContentLimit;
    qint64 mFileLimit = -1;          // negative: the configured bound
    quint64 mTransfer = 0;           // counts Disconnects: stale reports are dropped
    bool mAuthenticationAsked = false;
    // Credentials were given to the manager, which keeps them for later
    // requests: the next request starts without them.
    bool mCredentialsGiven = false;
    QString mRequestedURL;
    FetchAddress mAddress;           // the running request's, with its credentials
    bool mAllowRedirection = false;
    bool mValidateCertificate = true;
    int mStatus = 0;
    int mTimeoutSeconds = 60;
    TransferError mLastError;
};

} // namespace Ruvo
