/*
 * Keeps a table of routes keyed by request path. The setters fill it under the mutex, and Answer,
 * run on the server's thread, copies one route per request and acts on the copy. Each setter
 * touches only its own fields, so several calls on one path combine: Serve, RequireBasicAuth and
 * SetDelay together give a delayed, authenticated reply. Answer applies hang, delay, credentials
 * and extra headers in that order, then the first set of flood, trickle, cut or a plain reply.
 * Streaming providers report to the test through the atomic counters.
 */
#include "tests/support/LocalUrlServer.h"

#include <algorithm>

#include <QBuffer>

#include <httplib.h>

LocalUrlServer::LocalUrlServer(bool https)
{
    server = std::make_unique<LoopbackHttpServer>(
        https, [this](const httplib::Request &req, httplib::Response &res) { Answer(req, res); });
}

void LocalUrlServer::Serve(const QString &path, const QByteArray &body, const QByteArray &contentType,
                           int status)
{
    std::lock_guard lock(mutex);
    // operator[] makes a default route (200, empty body) for a new path, so a setter called before
    // Serve already makes the path answer.
    Route &route = routes[path];
    route.status = status;
    route.body = body;
    route.contentType = contentType;
    // Serve on a flooded path returns it to a finite reply; trickle, cut and hang settings stay as
    // they were.
    route.flood = false;
}

void LocalUrlServer::ServeJson(const QString &path, const QByteArray &json, int status)
{
    Serve(path, json, "application/json", status);
}

void LocalUrlServer::ServePicture(const QString &path, const QImage &picture, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, format);
    // The content type follows the format: "JPEG" gives "image/jpeg".
    Serve(path, bytes, QByteArray("image/") + QByteArray(format).toLower());
}

void LocalUrlServer::RequireBasicAuth(const QString &path, const QString &user, const QString &password)
{
    std::lock_guard lock(mutex);
    Route &route = routes[path];
    route.auth = true;
    route.user = user;
    route.password = password;
}

void LocalUrlServer::SetDelay(const QString &path, int ms)
{
    std::lock_guard lock(mutex);
    routes[path].delayMs = ms;
}

void LocalUrlServer::Hang(const QString &path)
{
    std::lock_guard lock(mutex);
    routes[path].hang = true;
}

void LocalUrlServer::Redirect(const QString &path, const QString &location)
{
    std::lock_guard lock(mutex);
    Route &route = routes[path];
    route.status = 302;
    route.location = location;
}

void LocalUrlServer::Flood(const QString &path, const QByteArray &piece)
{
    // Serve clears flood, so flood is set after it, under a fresh lock because Serve took and
    // released the non-recursive mutex.
    Serve(path, piece, "application/octet-stream");
    std::lock_guard lock(mutex);
    routes[path].flood = true;
}

void LocalUrlServer::Trickle(const QString &path, const QByteArray &body, int pieceBytes, int pauseMs,
                             qint64 stallAfter)
{
    Serve(path, body, "application/octet-stream");
    std::lock_guard lock(mutex);
    Route &route = routes[path];
    route.pieceBytes = pieceBytes;
    route.pauseMs = pauseMs;
    route.stallAfter = stallAfter;
}

void LocalUrlServer::Cut(const QString &path, qint64 afterBytes, bool chunked)
{
    std::lock_guard lock(mutex);
    Route &route = routes[path];
    route.cutAfter = afterBytes;
    route.cutChunked = chunked;
}

void LocalUrlServer::SetHeader(const QString &path, const QByteArray &name, const QByteArray &value)
{
    std::lock_guard lock(mutex);
    // Headers accumulate; the same name set twice is sent twice.
    routes[path].headers.append({name, value});
}

void LocalUrlServer::Answer(const httplib::Request &req, httplib::Response &res)
{
    // The copy lets the handler run without the lock; setters called meanwhile only affect later
    // requests.
    Route route;
    {
        std::lock_guard lock(mutex);
        const auto it = routes.constFind(QString::fromStdString(req.path));
        if (it == routes.constEnd()) {
            res.status = 404;
            res.set_content("not found", "text/plain");
            return;
        }
        route = it.value();
    }
    if (route.hang) {
        // Polls in 50 ms steps so that stopping the server ends the wait.
        while (!server->Stopping())
            server->Pause(50);
        return;
    }
    if (route.delayMs > 0)
        server->Pause(route.delayMs);
    if (route.auth) {
        // For user "u" and password "p", "u:p" encodes to "dTpw", giving "Basic dTpw".
        const QByteArray expected =
            "Basic " + (route.user + QLatin1Char(':') + route.password).toUtf8().toBase64();
        // Byte-exact comparison: another scheme spelling or extra spaces also get 401.
        if (QByteArray::fromStdString(req.get_header_value("Authorization")) != expected) {
            res.status = 401;
            res.set_header("WWW-Authenticate", "Basic realm=\"test\"");
            res.set_content("unauthorised", "text/plain");
            return;
        }
    }
    // Set before the mode is chosen, so the headers go with flood, trickle and cut replies too,
    // but not with 401 or 404.
    for (const auto &[name, value] : route.headers)
        res.set_header(name.toStdString(), value.toStdString());
    if (route.flood) {
        // Shared so the provider, which runs after Answer returns, owns its copy of the body.
        const auto piece = std::make_shared<std::string>(route.body.toStdString());
        res.set_chunked_content_provider(route.contentType.toStdString(),
                                         [this, piece](size_t, httplib::DataSink &sink) {
                                             if (server->Stopping() || !sink.write(piece->data(), piece->size()))
                                                 return false;
                                             // Counted only after a successful write, and never
                                             // reset, so it sums over every flooded request.
                                             flooded += qint64(piece->size());
                                             return true;
                                         });
        return;
    }
    if (route.pieceBytes > 0) {
        const auto body = std::make_shared<std::string>(route.body.toStdString());
        res.set_content_provider(body->size(), route.contentType.toStdString(),
                                 [this, body, route](size_t offset, size_t, httplib::DataSink &sink) {
                                     // Offsets advance by whole pieces, so the stall begins at the
                                     // first piece boundary at or past stallAfter: pieces of 4
                                     // with stallAfter 5 send 8 bytes.
                                     if (route.stallAfter >= 0 && qint64(offset) >= route.stallAfter) {
                                         while (!server->Stopping())
                                             server->Pause(50);
                                         return false;
                                     }
                                     if (offset > 0)
                                         server->Pause(route.pauseMs);
                                     // The last piece is shorter: a 10-byte body in pieces of 4
                                     // goes as 4, 4, 2.
                                     const size_t length = std::min(size_t(route.pieceBytes), body->size() - offset);
                                     if (server->Stopping() || !sink.write(body->data() + offset, length)) {
                                         // Set both when the client fails a write and when the
                                         // server stops mid-body.
                                         trickleAbandoned = true;
                                         return false;
                                     }
                                     trickled += qint64(length);
                                     return true;
                                 });
        return;
    }
    if (route.cutAfter >= 0) {
        res.status = route.status;
        const auto body = std::make_shared<std::string>(route.body.toStdString());
        // cutAfter beyond the body sends it all; 0 sends nothing.
        const size_t end = std::min(size_t(route.cutAfter), body->size());
        // With a 10-byte body and cutAfter 4, the first call writes 4 bytes and the next, at
        // offset 4, returns false.
        const auto provider = [body, end](size_t offset, httplib::DataSink &sink) {
            // Returning false closes the connection, without a final chunk.
            return offset < end && sink.write(body->data() + offset, end - offset);
        };
        if (route.cutChunked)
            res.set_chunked_content_provider(route.contentType.toStdString(), provider);
        else
            res.set_content_provider(body->size(), route.contentType.toStdString(),
                                     [provider](size_t offset, size_t, httplib::DataSink &sink) {
                                         // Adapts to the fixed-length signature while announcing
                                         // the whole body size, so the client sees a short body.
                                         return provider(offset, sink);
                                     });
        return;
    }
    // Redirect sets 302 without touching the body, so a path served and then redirected sends
    // both.
    res.status = route.status;
    if (!route.location.isEmpty())
        res.set_header("Location", route.location.toStdString());
    res.set_content(route.body.toStdString(), route.contentType.toStdString());
}
