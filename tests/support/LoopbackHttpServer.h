#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

// One request as a loopback test server saw it.
struct LoggedRequest
{
    QString method;
    QString path;                   // without the query
    QString target;                 // path and query as sent (still encoded)
    QMap<QString, QString> query;   // decoded query values
    QMap<QString, QString> headers; // names in lower case
    QByteArray body;
    QString probe;                  // what the server's probe said when the request came

    QString Header(const QString &name) const { return headers.value(name.toLower()); }
};

// An HTTP or HTTPS server on 127.0.0.1 and a free port, serving on its own
// thread (the application's fetches block the test's thread). HTTPS uses
// the test CA's server certificate, so clients trust it through CaFile().
// Every request is logged before it is answered.
class LoopbackHttpServer
{
public:
    using Handler = std::function<void(const httplib::Request &, httplib::Response &)>;

    // Starts serving every GET and POST with handler; throws std::runtime_error when
    // the server cannot start.
    LoopbackHttpServer(bool https, Handler handler);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer &) = delete;
    LoopbackHttpServer &operator=(const LoopbackHttpServer &) = delete;

    QString BaseUrl() const; // http(s)://127.0.0.1:<port>
    int Port() const { return port; }
    bool IsHttps() const { return https; }
    // The CA that signed the HTTPS certificate.
    static QString CaFile();

    QList<LoggedRequest> Requests() const;
    void ClearRequests();

    // Runs `probe` on the server's thread as each request comes and logs
    // what it says with the request: a look at the application while it
    // waits for the reply (it set that state before it sent the request).
    void SetProbe(std::function<QString()> probe);

    // True once the server is stopping: handlers that wait must give up.
    bool Stopping() const { return stopping.load(); }
    // Waits up to ms, returning early when the server stops.
    void Pause(int ms) const;

private:
    bool https = false;
    int port = 0;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    std::atomic<bool> stopping{false};
    mutable std::mutex mutex;
    QList<LoggedRequest> requests;
    std::function<QString()> probe;
};
