#include "core/App.h"
#include "core/RemoteApi.h"
#include "tests/support/TestDevService.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

struct ProbeRun
{
    int exitCode = -1;
    QStringList lines;
};

ProbeRun runProbe(const QString &serviceUrl, const QString &caFile, const QString &dataRoot,
                  const QStringList &extra = {})
{
    QProcess probe;
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(QStringLiteral(KELVORA_STARTUP_PROBE), QStringList{serviceUrl, caFile, dataRoot} + extra);
    EXPECT_TRUE(probe.waitForFinished(60000)) << "the probe did not end";
    ProbeRun run;
    run.exitCode = probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -1;
    run.lines = QString::fromLocal8Bit(probe.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return run;
}

class StartUpProcess : public ::testing::Test
{
protected:
    StartUpProcess()
    {
        // Make sure the service listens before anything (its stop waits for it).
        service.UseForConfig();
        RemoteApi().GetPIng();
    }

    TestDevService service;
    QTemporaryDir dataRoot;
};

TEST_F(StartUpProcess, FirstStartOpensTheSignInWindowAndQuitsCleanly)
{
    const ProbeRun run = runProbe(service.BaseUrl(), service.CaFile(), dataRoot.path());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.lines, (QStringList{QStringLiteral("window: W_Connexion"), QStringLiteral("quitting")}));
}

TEST_F(StartUpProcess, FailuresShowTheirBoxAndExitNonZero)
{
    // The local database cannot be made: its folder's place is a file.
    QTemporaryDir blocked;
    QFile blocker(QDir(blocked.path()).filePath(QStringLiteral("Kelvora")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    ProbeRun run = runProbe(service.BaseUrl(), service.CaFile(), blocked.path());
    EXPECT_EQ(run.exitCode, App::ExitLocalDbError);
    EXPECT_EQ(run.lines, QStringList{QStringLiteral("box: Kelvora|Local DB error")});

    run = runProbe(TestDevService::ClosedPortUrl(), service.CaFile(), dataRoot.path());
    EXPECT_EQ(run.exitCode, App::ExitServiceError);
    EXPECT_EQ(run.lines, QStringList{QStringLiteral("box: Kelvora|Database connection Error")});
}

TEST_F(StartUpProcess, AnErrorEscapingAHandlerIsReportedAndTheApplicationGoesOn)
{
    const ProbeRun run = runProbe(service.BaseUrl(), service.CaFile(), dataRoot.path(), {QStringLiteral("throw")});
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.lines.size(), 3);
    EXPECT_EQ(run.lines[1], QStringLiteral("box: Kelvora|Unexpected error: handler failed"));
    EXPECT_EQ(run.lines[2], QStringLiteral("quitting"));
}

TEST_F(StartUpProcess, RegistersTheVersionTextOfItsVersionNumbers)
{
    const ProbeRun run = runProbe(service.BaseUrl(), service.CaFile(), dataRoot.path(), {QStringLiteral("version")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.lines, QStringList{QStringLiteral("version: 1.0.2d0")});
}

} // namespace
