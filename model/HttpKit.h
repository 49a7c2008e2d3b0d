#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// The small HTTP client of the live-data routines: one object per GET,
// with one request header, optional basic authentication, a connect
// time-out, and the body as text or bytes. Built on the shared HttpClient:
// only http and https, certificate checks on, a total time-out and a body
// cap on every request, credentials never sent to another host on a
// redirect and only when a user name is set.
class HttpKit
{
public:
    void SetRequestHeader(const QString &name, const QString &value);

    // The body as UTF-8 text; empty when the request gives no body (a
    // failure or a status other than 2xx).
    QString QuickGetStr(const QString &url);
    // The body as bytes; LastMethodSuccess() tells whether the GET succeeded
    // (a response with a 2xx status).
    QByteArray QuickGet(const QString &url);
    bool LastMethodSuccess() const { return lastSuccess; }

    bool BasicAuth = false;
    QString Login;
    QString Password;
    int ConnectTimeout = 0;    // seconds; 0: the client's default
    // Largest body accepted (a larger one fails the GET).
    qint64 MaxBody = MaxBodyBytes;

    // The default largest body (pictures).
    static constexpr qint64 MaxBodyBytes = 32 * 1024 * 1024;

private:
    QByteArray Get(const QString &url);

    QList<QPair<QByteArray, QByteArray>> headers;
    bool lastSuccess = false;
};
