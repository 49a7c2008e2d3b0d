/*
 * Runs a DevService inside the test process on a loopback port the system picks, with data in a
 * temporary folder the object owns and certificates from a folder made once per process.
 * Construction records the Config and RemoteApi time-out then in force. The destructor drops
 * client connections, stops the server and puts both back. The other methods forward to the
 * service or its store: reading the request log, scripting faults per action, and seeding or
 * listing accounts, screens, projects, controls and pictures.
 */
#include "tests/support/TestDevService.h"

#include "core/HttpClient.h"
#include "core/RemoteApi.h"
#include "tools/dev-service/CertificateAuthority.h"

#include <QDir>
#include <QTcpServer>

#include <mutex>
#include <stdexcept>

// mData is declared before mService, so the temporary folder already exists when its path is
// handed to the service.
TestDevService::TestDevService()
    : mService(std::make_unique<DevService>(mData.path())),
      mSavedConfig(Config::Current()),
      mSavedTimeout(RemoteApi::TimeoutMs())
{
    QString error;
    // A throw here skips the destructor, but nothing has changed Config or the time-out yet, so
    // nothing is left to restore.
    if (!mData.isValid())
        throw std::runtime_error("TestDevService: no temporary folder");
    // Port 0 lets the system choose a free port; Port() and BaseUrl() report the one actually
    // bound.
    if (!mService->Start(QStringLiteral("127.0.0.1"), 0, &error, CertificateFolder()))
        throw std::runtime_error("TestDevService: " + error.toStdString());
}

TestDevService::~TestDevService()
{
    // Close the kept connections first, so the server need not wait for
    // them to time out.
    HttpClient::ResetConnections();
    mService->Stop();
    Config::OverrideForTests(mSavedConfig);
    // A saved time-out equal to RemoteApi's default is passed back as 0; any other saved value is
    // passed back as it was.
    RemoteApi::SetTimeoutForTests(mSavedTimeout == RemoteApi::DefaultTimeoutMs ? 0 : mSavedTimeout);
}

QString TestDevService::BaseUrl() const { return mService->BaseUrl(); }
QString TestDevService::CaFile() const { return mService->CaFile(); }
int TestDevService::Port() const { return mService->Port(); }
QString TestDevService::DataFolder() const { return mData.path(); }

void TestDevService::UseForConfig()
{
    // Starts from the current Config rather than the saved copy, so overrides a test made after
    // construction are kept.
    Config::Values values = Config::Current();
    values.serviceUrl = BaseUrl();
    values.caBundle = CaFile();
    Config::OverrideForTests(values);
}

void TestDevService::SetClientTimeout(int milliseconds)
{
    RemoteApi::SetTimeoutForTests(milliseconds);
}

QList<DevServiceRequest> TestDevService::Requests() const { return mService->Requests(); }

DevServiceRequest TestDevService::LastRequest() const
{
    const QList<DevServiceRequest> requests = Requests();
    return requests.isEmpty() ? DevServiceRequest() : requests.last();
}

QStringList TestDevService::Actions() const
{
    QStringList actions;
    // Same order as Requests(), so index i of both describes the same request.
    for (const DevServiceRequest &request : Requests())
        actions << request.action;
    return actions;
}

void TestDevService::ClearRequests() { mService->ClearRequests(); }

void TestDevService::SetFault(const QString &action, const DevServiceFault &fault) { mService->SetFault(action, fault); }

void TestDevService::SetErrorFault(const QString &action, const QJsonValue &error)
{
    // Each of these helpers sets one field of an otherwise default-constructed fault.
    DevServiceFault fault;
    fault.errorValue = error;
    SetFault(action, fault);
}

void TestDevService::SetStatusFault(const QString &action, int httpStatus)
{
    DevServiceFault fault;
    fault.httpStatus = httpStatus;
    SetFault(action, fault);
}

void TestDevService::SetDelayFault(const QString &action, int delayMs)
{
    DevServiceFault fault;
    fault.delayMs = delayMs;
    SetFault(action, fault);
}

void TestDevService::ClearFaults() { mService->ClearFaults(); }

qint64 TestDevService::CreateAccount(const QString &email, const QString &password, const QString &nom,
                                     const QString &prenom, const QString &weatherapi)
{
    // Seeding calls the store directly instead of going through the service's HTTP interface.
    return Store().CreateAccount(email, password, nom, prenom, weatherapi);
}

QString TestDevService::LastMailedPassword(const QString &email) const
{
    return mService->Store().LastMailedPassword(email);
}

QList<DevServiceStore::Mail> TestDevService::Outbox() const { return mService->Store().Outbox(); }

qint64 TestDevService::RegisterScreen(const QString &uniquekey, qint64 width, qint64 height, const QString &name)
{
    return Store().AddScreen(uniquekey, width, height, name);
}

qint64 TestDevService::AddProject(qint64 client, const QString &name, qint64 width, qint64 height,
                                  const QString &backcolor)
{
    // The project is always placed with its top and left at 0.
    return Store().InsertProject(QJsonObject{{"client", client},  {"name", name},   {"top", 0}, {"left", 0},
                                             {"width", width},    {"height", height}, {"backcolor", backcolor}});
}

qint64 TestDevService::AddControl(qint64 project, const QJsonObject &fields)
{
    return Store().SaveControl(project, 0, fields);
}

qint64 TestDevService::AddPicture(const QString &hex) { return Store().InsertPicture(hex); }

QList<QJsonObject> TestDevService::Projects() const { return mService->Store().Projects(); }
QList<QJsonObject> TestDevService::Controls(qint64 project) const { return mService->Store().Controls(project); }
QList<QJsonObject> TestDevService::Screens() const { return mService->Store().Screens(); }
QList<QJsonObject> TestDevService::Pictures() const { return mService->Store().Pictures(); }

QString TestDevService::ClosedPortUrl()
{
    // Take a free port from the system and let it go again: nothing
    // listens there afterwards.
    QTcpServer probe;
    // If listening fails, serverPort() returns 0 and the URL names port 0.
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("https://127.0.0.1:%1").arg(port);
}

QString TestDevService::CertificateFolder()
{
    // Both statics live until the process exits, so every instance shares the same folder.
    static QTemporaryDir folder;
    static std::once_flag once;
    // If the lambda throws, std::call_once leaves the flag unset, and the next call tries again.
    std::call_once(once, [] {
        QString error;
        // The server certificate is made for the loopback host name and both loopback addresses,
        // IPv4 and IPv6.
        if (!folder.isValid() || !CertificateAuthority(folder.path()).Ensure({QStringLiteral("localhost")},
                                                                             {QStringLiteral("127.0.0.1"), QStringLiteral("::1")}, &error))
            throw std::runtime_error("TestDevService: " + error.toStdString());
    });
    return folder.path();
}
