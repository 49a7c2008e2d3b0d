#include "core/Config.h"
#include "core/HttpClient.h"
#include "core/RemoteApi.h"
#include "tests/support/TestDevService.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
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

    // serve on a free port; the CA it makes is what the client trusts.
    const QString url = TestDevService::ClosedPortUrl();
    const QString port = url.section(QLatin1Char(':'), -1);
    QProcess server;
    server.start(QStringLiteral(DEV_SERVICE_BINARY), {"serve", "--port", port, "--data", data.path()});
    ASSERT_TRUE(server.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.canReadLine() || server.state() != QProcess::Running; }, 20000));
    ASSERT_EQ(server.state(), QProcess::Running) << server.readAllStandardError().constData();

    const Config::Values saved = Config::Current();
    Config::Values values = saved;
    values.serviceUrl = url;
    values.caBundle = QDir(data.path()).filePath("ca.pem");
    Config::OverrideForTests(values);
    RemoteApi api;
    const bool reachable = api.GetPIng();
    RemoteApi::Fields fields{{"uniquekey", "HALL-7"}, {"project", "0"}};
    const JSONApi screen = api.Get("GetScreen", fields);
    Config::OverrideForTests(saved);
    HttpClient::ResetConnections();

    server.terminate();
    EXPECT_TRUE(server.waitForFinished(10000));
    EXPECT_TRUE(reachable);
    EXPECT_EQ(screen.ValInt("width"), 1280);
    EXPECT_EQ(screen.ValInt("height"), 720);
}

TEST(DevServiceTool, PublishesASignedUpdateFeedOnlyWhenAsked)
{
    TestDevService service;
    const QString data = service.DataFolder();
    int exitCode = -1;
    const QString key = run({"update-key", "--data", data}, &exitCode).trimmed();
    ASSERT_EQ(exitCode, 0);
    EXPECT_EQ(key.size(), 588); // DER of a 2048-bit key with a 3-byte exponent
    EXPECT_EQ(run({"update-key", "--data", data}, &exitCode).trimmed(), key); // made once
    EXPECT_EQ(QFile::permissions(QDir(data).filePath("update-signing-key.pem")) & 0x0077, 0);

    const auto get = [&](const QString &path) {
        HttpRequest request;
        request.url = service.BaseUrl() + path;
        return HttpClient::Perform(request);
    };
    const Config::Values saved = Config::Current();
    Config::Values values = saved;
    values.caBundle = service.CaFile();
    Config::OverrideForTests(values);
    EXPECT_EQ(get("/update/desktop/UpdateInformation.json").status, 404);

    QTemporaryDir work;
    QFile archive(QDir(work.path()).filePath("Kelvora 1.1.zip"));
    ASSERT_TRUE(archive.open(QIODevice::WriteOnly));
    archive.write(QByteArray(512 * 1024, 'z'));
    archive.close();
    const QString published = run({"publish-update", "1.1.0", archive.fileName(), "--data", data, "--base",
                                   service.BaseUrl(), "--notes", "<p>New</p>"},
                                  &exitCode);
    ASSERT_EQ(exitCode, 0) << published.toStdString();
    const HttpResponse feed = get("/update/desktop/UpdateInformation.json");
    EXPECT_EQ(feed.status, 200);
    EXPECT_TRUE(feed.body.startsWith("RUVO "));
    EXPECT_TRUE(feed.body.contains("\"Version\": \"1.1.0\""));
    EXPECT_TRUE(feed.body.contains(service.BaseUrl().toUtf8() + "/update/desktop/Kelvora%201.1.zip"));
    const HttpResponse zip = get("/update/desktop/Kelvora%201.1.zip");
    EXPECT_EQ(zip.status, 200);
    EXPECT_EQ(zip.body.size(), 512 * 1024);
    // Nothing else of the data folder is reachable.
    EXPECT_EQ(get("/update/desktop/..%2Fupdate-signing-key.pem").status, 404);
    EXPECT_EQ(get("/update/desktop/%2E%2E").status, 404);

    run({"unpublish-update", "--data", data}, &exitCode);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(get("/update/desktop/UpdateInformation.json").status, 404);
    Config::OverrideForTests(saved);
    HttpClient::ResetConnections();
}

} // namespace
