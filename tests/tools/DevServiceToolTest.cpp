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

} // namespace
