#pragma once

#include "core/Config.h"
#include "tools/dev-service/DevService.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// The development service running inside a test process on a free loopback
// port, with its own temporary data folder. Its CA and server certificate
// are made once per process and shared by every instance.
//
//   TestDevService service;      // started; throws std::runtime_error if not
//   service.UseForConfig();      // Config now points at it (restored later)
//   RemoteApi api; api.Get("GetPing");
//   service.LastRequest().body   // byte for byte
//
// The destructor stops the server and restores the Config values and the
// RemoteApi time-out that were in force when the object was created.
class TestDevService
{
public:
    TestDevService();
    ~TestDevService();
    TestDevService(const TestDevService &) = delete;
    TestDevService &operator=(const TestDevService &) = delete;

    QString BaseUrl() const;        // https://127.0.0.1:<port>
    QString CaFile() const;         // the CA that signed the server certificate
    int Port() const;
    QString DataFolder() const;

    // Points Config's service address and CA bundle at this server.
    void UseForConfig();
    // Shortens RemoteApi's time-out for this test (restored on destruction).
    void SetClientTimeout(int milliseconds);

    DevService &Service() { return *mService; }
    DevServiceStore &Store() { return mService->Store(); }

    // Request log.
    QList<DevServiceRequest> Requests() const;
    DevServiceRequest LastRequest() const;       // empty request when none
    QStringList Actions() const;                 // action of each request, in order
    void ClearRequests();

    // Scripted faults (see DevServiceFault); "*" for every action.
    void SetFault(const QString &action, const DevServiceFault &fault);
    void SetErrorFault(const QString &action, const QJsonValue &error);
    void SetStatusFault(const QString &action, int httpStatus);
    void SetDelayFault(const QString &action, int delayMs);
    void ClearFaults();

    // Seeding and inspection.
    qint64 CreateAccount(const QString &email, const QString &password, const QString &nom = {},
                         const QString &prenom = {}, const QString &weatherapi = {});
    QString LastMailedPassword(const QString &email) const;
    QList<DevServiceStore::Mail> Outbox() const;
    qint64 RegisterScreen(const QString &uniquekey, qint64 width, qint64 height,
                          const QString &name = {});
    qint64 AddProject(qint64 client, const QString &name, qint64 width = 1024, qint64 height = 768,
                      const QString &backcolor = QStringLiteral("&h00FFFFFF"));
    qint64 AddControl(qint64 project, const QJsonObject &fields);
    qint64 AddPicture(const QString &hex);
    QList<QJsonObject> Projects() const;
    QList<QJsonObject> Controls(qint64 project) const;
    QList<QJsonObject> Screens() const;
    QList<QJsonObject> Pictures() const;

    // A loopback https URL on which nothing listens (connection refused).
    static QString ClosedPortUrl();
    // The process-wide certificate folder (CA, server certificate).
    static QString CertificateFolder();

private:
    QTemporaryDir mData;
    std::unique_ptr<DevService> mService;
    Config::Values mSavedConfig;
    int mSavedTimeout = 0;
};
