#pragma once

#include "tests/support/LoopbackHttpServer.h"
#include "tests/update/engine/FeedKey.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <httplib.h>

#include <atomic>
#include <mutex>

// The update service on loopback HTTPS: a signed feed, archives, pictures
// and notes at given paths. An archive can be served whole, stalled after
// its first bytes until Release() (with or without its length), or cut off
// after its first bytes (with its full length announced, or chunked without
// the final chunk).
class UpdateFeedServer
{
public:
    enum class Delivery { Whole, Chunked, Stall, Cut, CutChunked };

    UpdateFeedServer()
        : mServer(true, [this](const httplib::Request &req, httplib::Response &res) { Answer(req, res); })
    {
    }

    QString Url(const QString &path) const { return mServer.BaseUrl() + path; }
    QList<LoggedRequest> Requests() const { return mServer.Requests(); }
    int RequestsFor(const QString &path) const
    {
        int count = 0;
        for (const LoggedRequest &request : mServer.Requests())
            count += request.path == path ? 1 : 0;
        return count;
    }

    void Serve(const QString &path, const QByteArray &body, const QByteArray &type = "application/octet-stream",
               Delivery delivery = Delivery::Whole, int status = 200)
    {
        std::lock_guard lock(mMutex);
        mRoutes[path] = {body, type, delivery, status};
    }
    // Publishes the records as the signed feed at /feed.
    void PublishFeed(const FeedKey &key, const QJsonArray &records)
    {
        Serve(QStringLiteral("/feed"), key.SignedPacket(QJsonDocument(records).toJson(QJsonDocument::Compact)),
              "text/plain");
    }
    // Lets stalled transfers go on (they end anyway when the server stops).
    void Release() { mReleased = true; }

    // One update record for this platform's 64-bit archive.
    QJsonObject Record(const QString &version, const QString &archivePath, const QByteArray &archive,
                       const QString &executable = QStringLiteral("kelvora")) const
    {
        const QJsonObject binary{
            {QStringLiteral("URL"), Url(archivePath)},
            {QStringLiteral("Hash"), QString::fromLatin1(QCryptographicHash::hash(archive, QCryptographicHash::Md5).toHex())},
            {QStringLiteral("ExecutableName"), executable}};
        return {{QStringLiteral("AppName"), QStringLiteral("Kelvora")},
                {QStringLiteral("Version"), version},
                {QStringLiteral("ReleaseNotes"), QStringLiteral("<p>Notes of %1</p>").arg(version)},
                {QStringLiteral("LinuxBinary64bit"), binary}};
    }

private:
    struct Route
    {
        QByteArray body;
        QByteArray type;
        Delivery delivery = Delivery::Whole;
        int status = 200;
    };

    void Answer(const httplib::Request &req, httplib::Response &res)
    {
        Route route;
        {
            std::lock_guard lock(mMutex);
            const auto found = mRoutes.constFind(QString::fromStdString(req.path));
            if (found == mRoutes.constEnd()) {
                res.status = 404;
                return;
            }
            route = *found;
        }
        res.status = route.status;
        const std::string type = route.type.toStdString();
        if (route.delivery == Delivery::Whole) {
            res.set_content(route.body.toStdString(), type);
            return;
        }
        const auto body = std::make_shared<QByteArray>(route.body);
        if (route.delivery == Delivery::Cut || route.delivery == Delivery::CutChunked) {
            // The first 64 KiB, then the connection closes.
            const auto cut = [body](size_t offset, httplib::DataSink &sink) {
                constexpr size_t first = 64 * 1024;
                if (offset >= first)
                    return false;
                return sink.write(body->constData() + offset, std::min(size_t(body->size()), first) - offset);
            };
            if (route.delivery == Delivery::CutChunked)
                res.set_chunked_content_provider(type, cut);
            else
                res.set_content_provider(size_t(body->size()), type,
                                         [cut](size_t offset, size_t, httplib::DataSink &sink) { return cut(offset, sink); });
            return;
        }
        const auto stallAfter = [this, body](size_t offset, auto &&write) {
            // The first 64 KiB go out, a moment later a few bytes more (a
            // client may hold back what came with the headers until more
            // arrives), then nothing until released.
            constexpr size_t first = 64 * 1024;
            constexpr size_t nudge = 16;
            const size_t size = size_t(body->size());
            size_t end = size;
            if (offset < first) {
                end = std::min(size, first);
            } else if (offset < first + nudge) {
                mServer.Pause(150);
                end = std::min(size, first + nudge);
            } else {
                while (!mReleased && !mServer.Stopping())
                    mServer.Pause(20);
                if (mServer.Stopping())
                    return false;
            }
            return write(body->constData() + offset, end - offset);
        };
        if (route.delivery == Delivery::Chunked) {
            res.set_chunked_content_provider(type, [body, stallAfter](size_t offset, httplib::DataSink &sink) {
                if (offset >= size_t(body->size())) {
                    sink.done();
                    return true;
                }
                return stallAfter(offset, [&](const char *data, size_t size) { return sink.write(data, size); });
            });
            return;
        }
        res.set_content_provider(size_t(body->size()), type,
                                 [stallAfter](size_t offset, size_t, httplib::DataSink &sink) {
                                     return stallAfter(offset, [&](const char *data, size_t size) {
                                         return sink.write(data, size);
                                     });
                                 });
    }

    mutable std::mutex mMutex;
    QHash<QString, Route> mRoutes;
    std::atomic<bool> mReleased{false};
    LoopbackHttpServer mServer;
};
