#pragma once

#include "core/HttpClient.h"
#include "update/engine/network/FetchAddress.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

class QFile;

namespace Ruvo {

// HTTPS requests on the shared libcurl client. Every request sends
// "Cache-Control: private, no-cache, max-age=0" and "Pragma: no-cache",
// follows no redirection (the caller judges the status), checks the server
// certificate and goes over TLS only. The address is read as the
// asynchronous socket reads it (FetchAddress): its user information
// ("name:password@") is taken out of it and never sent with the first
// request; it answers that server's request for basic credentials, unless
// AuthenticationRequired answers first, and is forgotten with the request.
//
// The forms with a time-out wait for the reply at most that long, the whole
// exchange counted; HTTPStatusCode() and ResponseHeaders() then describe
// it. The forms without one return at once and report through the signals;
// the exchange itself runs on the next turn of the event loop and holds the
// thread while it runs, as every libcurl request of the application does. A
// body beyond ContentLimit() fails the exchange. A file is made exclusively
// (an existing one is an error) and removed again when the exchange fails.
class HTTPSSocket : public QObject
{
    Q_OBJECT

public:
    explicit HTTPSSocket(QObject *parent = nullptr);

    // Every request goes over TLS, an http address included.
    bool ForceSecure = false;
    // Asked when the server wants basic credentials, with its realm and the
    // reply's headers; answers true when it set name and password.
    std::function<bool(const QString &realm, const HttpHeaders &headers, QString &name, QString &password)>
        AuthenticationRequired;

    void Get(const QString &url);
    void Get(const QString &url, const QString &file);
    // True when the body was stored in the file within the time-out.
    bool Get(const QString &url, const QString &file, int timeoutSeconds);
    // The body; raises RuvoException when no reply arrives or the address
    // cannot go over TLS.
    QByteArray Get(const QString &url, int timeoutSeconds);
    void GetHeaders(const QString &url);
    HttpHeaders GetHeaders(const QString &url, int timeoutSeconds);
    void SendRequest(const QByteArray &method, const QString &url);
    void SendRequest(const QByteArray &method, const QString &url, const QString &file);
    bool SendRequest(const QByteArray &method, const QString &url, const QString &file, int timeoutSeconds);
    QByteArray SendRequest(const QByteArray &method, const QString &url, int timeoutSeconds);

    // Largest body an exchange takes, in memory or into a file.
    static constexpr qint64 DefaultContentLimit = 64 * 1024 * 1024;
    qint64 ContentLimit() const { return mContentLimit; }
    void SetContentLimit(qint64 bytes) { mContentLimit = bytes; }

    int HTTPStatusCode() const { return mStatus; }
    HttpHeaders ResponseHeaders() const { return mHeaders; }

    // What the last request was sent with (tests).
    bool IsSecure() const { return mSecure; }
    int Port() const { return mPort; }
    QString SentURL() const { return mSentURL; }
    QString Username() const { return mAddress.name; }

signals:
    void PageReceived(const QString &url, int httpStatus, const QByteArray &content);
    void DownloadComplete(const QString &url, int httpStatus, const QString &file);
    void HeadersReceived(const QString &url, int httpStatus, const HttpHeaders &headers);
    void Error(const QString &message);

private:
    // Secure switch and port from the URL; the address it fetches, whose
    // credentials it keeps for the server's request.
    FetchAddress SetSecure(const QString &url);
    // asking: where the request that the server challenged went.
    bool AuthenticationRequest(const QUrl &asking, const QString &realm, const HttpHeaders &headers, QString &name,
                               QString &password);
    // The one waiting exchange behind every form; raises RuvoException.
    HttpResponse Exchange(const QByteArray &method, const QString &url, int timeoutSeconds, QFile *file);
    bool ExchangeIntoFile(const QByteArray &method, const QString &url, const QString &file, int timeoutSeconds);
    // Runs work on the next turn of the event loop; a failure becomes Error.
    void Later(std::function<void()> work);

    FetchAddress mAddress; // the last request's, with its user information
    QString mSentURL;
    HttpHeaders mHeaders;
    bool mSecure = false;
    int mPort = 0;
    int mStatus = 0;
    qint64 mContentLimit = DefaultContentLimit;
};

} // namespace Ruvo
