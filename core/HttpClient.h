#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

class QIODevice;

// Header fields in the order sent or received.
using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// One synchronous HTTP exchange over libcurl. Every outgoing request of the
// application goes through here, so TLS trust (the configured CA bundle),
// certificate checks (always on), time-outs, size caps and connection reuse
// are decided in one place.
struct HttpRequest
{
    QByteArray method = "GET";      // "GET", "POST", "HEAD" (no body) or any other verb
    QString url;
    QByteArray body;                // POST body, sent as is
    HttpHeaders headers;            // extra request headers
    QString userName;               // HTTP basic authentication, only when not empty
    QString password;
    int connectTimeoutMs = 0;       // 0: libcurl's default
    int totalTimeoutMs = 0;         // 0: no limit
    qint64 maxBodyBytes = 0;        // 0: no limit; a larger body fails the exchange
    QIODevice *bodyDevice = nullptr; // when set, the body is written here, not kept in HttpResponse::body
    bool followRedirects = false;   // credentials never follow to another host
    bool webOnly = false;           // only http and https, also for redirects
    // The request changes data, so it goes out at most once. When a kept
    // connection turns out dead after the request went out on it, libcurl
    // sends the request again on a new connection; that second sending is
    // refused and the exchange fails instead. So that a server closing its
    // idle connections seldom causes such a failure, a kept connection is
    // reused for it only when it was active within the last second. A
    // redirect is a second sending too: not for followRedirects requests.
    bool sendOnce = false;
};

struct HttpResponse
{
    bool completed = false; // an HTTP response arrived (any status)
    int status = 0;         // HTTP status when completed
    QByteArray body;
    HttpHeaders headers;    // of the final response, names as the server wrote them
    QString errorMessage;   // why the exchange failed when not completed
    bool timedOut = false;
    // The request went out, or began to, on an open connection. Without a
    // response the server may then have acted on it all the same; when it
    // is false (no connection, no name, a TLS failure) it never arrived.
    bool requestSent = false;
};

class HttpClient
{
public:
    // Performs the request on the calling thread and returns when it is done.
    // Connections and TLS sessions are kept for later requests to the same
    // host when reuse is on (the default).
    static HttpResponse Perform(const HttpRequest &request);

    // Benchmarks and tests: switch connection reuse off or on for the process.
    static void SetConnectionReuse(bool on);

    // Closes the calling thread's kept connections (tests stopping a server).
    static void ResetConnections();
};
