#pragma once

#include "tests/support/LoopbackHttpServer.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

// A web server on loopback (HTTP, or HTTPS trusted through the test CA)
// that serves JSON documents and pictures at given paths, optionally behind
// basic authentication, slowly, or never answering.
//
//   LocalUrlServer web;                       // HTTP
//   web.ServeJson("/doc", R"({"a":"x"})");
//   KVApi().GetJsonValue(web.Url("/doc"), "a", "", "");
class LocalUrlServer
{
public:
    explicit LocalUrlServer(bool https = false);

    QString Url(const QString &path) const { return server->BaseUrl() + path; }
    QString BaseUrl() const { return server->BaseUrl(); }

    void Serve(const QString &path, const QByteArray &body, const QByteArray &contentType,
               int status = 200);
    void ServeJson(const QString &path, const QByteArray &json, int status = 200);
    // The picture encoded in format ("JPEG", "PNG").
    void ServePicture(const QString &path, const QImage &picture, const char *format = "JPEG");
    // Answers 401 unless the request carries these basic credentials.
    void RequireBasicAuth(const QString &path, const QString &user, const QString &password);
    // Waits ms before answering.
    void SetDelay(const QString &path, int ms);
    // Never answers (until the server stops).
    void Hang(const QString &path);
    // Answers 302 to location.
    void Redirect(const QString &path, const QString &location);
    // Sends the body again and again with no length announced (chunked),
    // until the client goes away or the server stops; counts what it sent.
    void Flood(const QString &path, const QByteArray &piece);
    qint64 FloodedBytes() const { return flooded.load(); }
    // Sends the body (its length announced) in pieces of pieceBytes with
    // pauseMs between them; with stallAfter >= 0, goes silent for good once
    // that many bytes are sent.
    void Trickle(const QString &path, const QByteArray &body, int pieceBytes, int pauseMs, qint64 stallAfter = -1);
    // What trickled bodies sent so far, and whether a client went away
    // before it had a whole trickled body.
    qint64 TrickledBytes() const { return trickled.load(); }
    bool TrickleAbandoned() const { return trickleAbandoned.load(); }
    // Closes the connection once afterBytes of the served body are sent:
    // with its full length announced, or chunked without the final chunk.
    void Cut(const QString &path, qint64 afterBytes, bool chunked);
    // Adds a header to the reply (for instance a Content-Encoding that the
    // body does not match).
    void SetHeader(const QString &path, const QByteArray &name, const QByteArray &value);

    QList<LoggedRequest> Requests() const { return server->Requests(); }
    void ClearRequests() { server->ClearRequests(); }
    void SetProbe(std::function<QString()> probe) { server->SetProbe(std::move(probe)); }

private:
    struct Route
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType;
        QString user;
        QString password;
        bool auth = false;
        int delayMs = 0;
        bool hang = false;
        QString location;
        bool flood = false;
        int pieceBytes = 0; // trickled when above 0
        int pauseMs = 0;
        qint64 stallAfter = -1;
        qint64 cutAfter = -1;
        bool cutChunked = false;
        QList<QPair<QByteArray, QByteArray>> headers;
    };

    void Answer(const httplib::Request &req, httplib::Response &res);

    mutable std::mutex mutex;
    QHash<QString, Route> routes;
    std::atomic<qint64> flooded{0};
    std::atomic<qint64> trickled{0};
    std::atomic<bool> trickleAbandoned{false};
    std::unique_ptr<LoopbackHttpServer> server;
};
