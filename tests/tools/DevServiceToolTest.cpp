#include "core/App.h"
#include "core/Config.h"
#include "core/HttpClient.h"
#include "core/RemoteApi.h"
#include "tests/support/TestDevService.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString run(const QStringList &arguments, int *exitCode)
{
    QProcess process;
    process.start(QStringLiteral(DEV_SERVICE_BINARY), arguments);
    process.waitForFinished(20000);
    *exitCode = process.exitCode();
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

// `dev-service serve` on a free port with the given data folder, the
// application's Config pointed at it (restored when the object goes).
class ServeProcess
{
public:
    // measured: the test reads the service's memory use. Under
    // AddressSanitizer freed memory waits in a quarantine that would count
    // as resident, so the service then runs without one.
    explicit ServeProcess(const QString &data, bool measured = false)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (measured && environment.contains(QStringLiteral("ASAN_OPTIONS")))
            environment.insert(QStringLiteral("ASAN_OPTIONS"),
                               environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":quarantine_size_mb=0"));
        process.setProcessEnvironment(environment);
        // the CA the service makes is what the client trusts
        const QString url = TestDevService::ClosedPortUrl();
        process.start(QStringLiteral(DEV_SERVICE_BINARY),
                      {"serve", "--port", url.section(QLatin1Char(':'), -1), "--data", data});
        if (process.waitForStarted())
            (void)QTest::qWaitFor([&] { return process.canReadLine() || process.state() != QProcess::Running; }, 20000);
        Config::Values values = saved;
        values.serviceUrl = url;
        values.caBundle = QDir(data).filePath("ca.pem");
        Config::OverrideForTests(values);
    }
    ~ServeProcess()
    {
        Stop();
        Config::OverrideForTests(saved);
    }

    bool Running() const { return process.state() == QProcess::Running; }
    QString Output() { return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError()); }
    qint64 Pid() const { return process.processId(); }
    // Ends the service as Ctrl+C would; true when it ended by itself.
    bool Stop()
    {
        HttpClient::ResetConnections();
        if (!Running())
            return true;
        process.terminate();
        return process.waitForFinished(10000);
    }

private:
    const Config::Values saved = Config::Current();
    QProcess process;
};

TEST(DevServiceTool, RegistersScreensAndServesThemOverHttps)
{
    QTemporaryDir data;
    int exitCode = -1;
    run({"add-screen", "HALL-7", "1280", "720", "--data", data.path()}, &exitCode);
    ASSERT_EQ(exitCode, 0);
    run({"add-screen", "HALL-8", "wide", "720", "--data", data.path()}, &exitCode);
    EXPECT_NE(exitCode, 0);
    run({"add-screen", "HALL-8", "--data", data.path()}, &exitCode);
    EXPECT_NE(exitCode, 0);

    ServeProcess server(data.path());
    ASSERT_TRUE(server.Running()) << server.Output().toStdString();
    RemoteApi api;
    const bool reachable = api.GetPIng();
    RemoteApi::Fields fields{{"uniquekey", "HALL-7"}, {"project", "0"}};
    const JSONApi screen = api.Get("GetScreen", fields);
    EXPECT_TRUE(server.Stop());
    EXPECT_TRUE(reachable);
    EXPECT_EQ(screen.ValInt("width"), 1280);
    EXPECT_EQ(screen.ValInt("height"), 720);
}

// Resident memory of a process in KiB (Linux), 0 when unknown.
qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

// The largest picture the application stores: App::picture_max KiB of JPEG.
QString largestPictureHex()
{
    QByteArray jpeg(App::picture_max * 1024, Qt::Uninitialized);
    QRandomGenerator generator(7);
    generator.fillRange(reinterpret_cast<quint32 *>(jpeg.data()), jpeg.size() / 4);
    jpeg.replace(0, 4, QByteArray::fromHex("FFD8FFE0"));
    return QString::fromLatin1(jpeg.toHex());
}

TEST(DevServiceTool, TakesTheLargestPictureAndLongTextsAndRefusesLargerBodiesClearly)
{
    QTemporaryDir data;
    ServeProcess server(data.path());
    ASSERT_TRUE(server.Running()) << server.Output().toStdString();
    RemoteApi api;

    const QString hex = largestPictureHex();
    RemoteApi::Fields picture{{"data", hex}};
    const JSONApi stored = api.Get("SetPicture", picture);
    ASSERT_TRUE(stored.IsSuccess()) << stored.ValString("error").toStdString();
    RemoteApi::Fields read{{"id", stored.ValInt("id")}};
    EXPECT_EQ(api.Get("GetPicture", read).ValString("data"), hex);

    // A project name far over the 8 KiB of a form-encoded body.
    RemoteApi::Fields account{{"email", "ann@example.org"}, {"mode", "create"}};
    ASSERT_TRUE(api.Get("SetProfil", account).IsSuccess());
    const qint64 client = api.Get("ExistProfil", account).ValInt("id");
    const QString name = QStringLiteral("Hall ").repeated(4000);
    RemoteApi::Fields project{{"client", client}, {"name", name}};
    const JSONApi created = api.Get("SetProject", project);
    ASSERT_TRUE(created.IsSuccess()) << created.ValString("error").toStdString();
    RemoteApi::Fields which{{"id", created.ValInt("id")}};
    EXPECT_EQ(api.Get("GetProject", which).ValString("name"), name);

    // Past the limit: 413 with a JSON text saying why, and the service goes on.
    ASSERT_GT(DevService::MaxBodyBytes, 2 * App::picture_max * 1024 + 1024);
    HttpRequest tooLarge;
    tooLarge.method = "POST";
    tooLarge.url = Config::ServiceUrl();
    tooLarge.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/x-www-form-urlencoded")));
    tooLarge.body = QByteArray(DevService::MaxBodyBytes + 1, 'a');
    const HttpResponse refused = HttpClient::Perform(tooLarge);
    ASSERT_TRUE(refused.completed) << refused.errorMessage.toStdString();
    EXPECT_EQ(refused.status, 413);
    const QJsonObject why = QJsonDocument::fromJson(refused.body).object();
    EXPECT_TRUE(why.value("error").toString().contains("larger than")) << refused.body.constData();

    RemoteApi::Fields larger{{"data", hex + hex.left(200000)}};
    EXPECT_EQ(api.Get("SetPicture", larger).ValString("error"), "413");
    EXPECT_TRUE(api.GetPIng());
    EXPECT_TRUE(server.Stop());
}

TEST(DevServiceTool, ServingKeepsNoRequestsInMemory)
{
    QTemporaryDir data;
    ServeProcess server(data.path(), true);
    ASSERT_TRUE(server.Running()) << server.Output().toStdString();
    RemoteApi api;
    RemoteApi::Fields picture{{"data", largestPictureHex()}};
    ASSERT_TRUE(api.Get("SetPicture", picture).IsSuccess());
    const qint64 before = residentKiB(server.Pid());
    ASSERT_GT(before, 0);
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(api.Get("SetPicture", picture).IsSuccess()) << i;
    // 40 requests of 1 MiB each: kept, they would hold well over 40 MiB.
    EXPECT_LT(residentKiB(server.Pid()) - before, 20 * 1024);
    EXPECT_TRUE(server.Stop());
}

} // namespace
