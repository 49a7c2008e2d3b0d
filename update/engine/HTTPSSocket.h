#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace Ruvo {

// Synchronous HTTPS GET on the shared libcurl client. Every request sends
// "Cache-Control: private, no-cache, max-age=0" and "Pragma: no-cache",
// follows no redirection (the caller judges the status) and checks the
// server certificate. A "user:password@" part of the URL is taken out of
// the address and sent as basic authentication, only over TLS.
class HTTPSSocket
{
public:
    // Every request goes over TLS, an http address included.
    bool ForceSecure = false;
    // Asked first for the credentials; answers true when it set them.
    std::function<bool(QString &name, QString &password)> AuthenticationRequired;

    // The body of a GET, waiting at most timeoutSeconds; HTTPStatusCode()
    // then holds the status. Raises RuvoException when no reply arrives or the
    // address is not https.
    QByteArray Get(const QString &url, int timeoutSeconds);
    int HTTPStatusCode() const { return mStatus; }

    // What the last request was sent with (tests).
    bool IsSecure() const { return mSecure; }
    int Port() const { return mPort; }
    QString SentURL() const { return mSentURL; }
    QString Username() const { return mUsername; }

private:
    void SetSecure(QString &url);

    QString mUsername;
    QString mPassword;
    QString mSentURL;
    bool mSecure = false;
    int mPort = 0;
    int mStatus = 0;
};

} // namespace Ruvo
