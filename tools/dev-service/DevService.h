#pragma once

#include "tools/dev-service/DevServiceFault.h"
#include "tools/dev-service/DevServiceRequest.h"
#include "tools/dev-service/DevServiceStore.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <condition_variable>
#include <memory>
#include <string>
#include <mutex>
#include <thread>

namespace httplib { class SSLServer; struct Request; struct Response; }

// The development service: an HTTPS server that speaks the application's
// protocol (one POST to "/" whose body is a JSON object with `guid` and
// `action`; replies are JSON objects with the `error` envelope and lists as
// `count` plus "0", "1", ...). Data lives in a DevServiceStore in the data
// folder, next to its own CA (ca.pem) and server certificate.
class DevService
{
public:
    explicit DevService(const QString &dataFolder);
    ~DevService();
    DevService(const DevService &) = delete;
    DevService &operator=(const DevService &) = delete;

    // Serves on host:port in a background thread (port 0: a free port).
    // certificateFolder: where the CA and server certificate live (default:
    // the data folder); they are made when missing.
    bool Start(const QString &host, int port, QString *error = nullptr,
               const QString &certificateFolder = {});
    void Stop();
    // Blocks until Stop() (the command-line tool's serve).
    void Wait();

    int Port() const { return mPort; }
    QString Host() const { return mHost; }
    QString BaseUrl() const;                 // https://host:port
    QString CaFile() const;                  // the CA that signed the server certificate
    DevServiceStore &Store() { return mStore; }

    // The largest request body served: the largest picture the application
    // sends (512 KiB of JPEG as hexadecimal text inside the JSON request)
    // and a margin for the other fields. A larger body is answered 413.
    static constexpr qint64 MaxBodyBytes = 2 * 512 * 1024 + 64 * 1024;

    // Request log (every request, also the faulty ones), kept while on (the
    // default, for tests that read it); off drops what it holds.
    void KeepRequestLog(bool keep);
    QList<DevServiceRequest> Requests() const;
    void ClearRequests();

    // Scripted faults by action name ("*" applies to every action).
    void SetFault(const QString &action, const DevServiceFault &fault);
    void ClearFault(const QString &action);
    void ClearFaults();

    // Answers one parsed request body (what the HTTP handler does after
    // logging and faults).
    QJsonObject Handle(const QJsonObject &request);

private:
    void Serve(const httplib::Request &req, const std::string &body, httplib::Response &res);
    bool TakeFault(const QString &action, DevServiceFault *fault);
    bool PictureReply(const QJsonObject &request, std::string *reply);

    QString mFolder;
    QString mCertificateFolder;
    DevServiceStore mStore;
    std::unique_ptr<httplib::SSLServer> mServer;
    std::thread mThread;
    QString mHost;
    int mPort = 0;

    mutable std::mutex mLogMutex;
    QList<DevServiceRequest> mRequests;
    bool mKeepRequestLog = true;
    QHash<QString, DevServiceFault> mFaults;

    std::mutex mStopMutex;
    std::condition_variable mStopCondition;
    bool mStopping = false;
};
