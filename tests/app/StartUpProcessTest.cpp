#include "core/App.h"
#include "core/RemoteApi.h"
#include "tests/support/TestDevService.h"
#include "tests/update/engine/TestZip.h"
#include "tools/dev-service/DevUpdateFeed.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

struct ProbeRun
{
    int exitCode = -1;
    QStringList lines;
};

ProbeRun runProbe(const QString &serviceUrl, const QString &caFile, const QString &dataRoot,
                  const QStringList &extra = {}, const QString &temporaryFolder = {})
{
    QProcess probe;
    if (!temporaryFolder.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), temporaryFolder);
        probe.setProcessEnvironment(environment);
    }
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

TEST_F(StartUpProcess, TheSignInWindowIsDrawnWithoutWorkItDoesNotNeed)
{
    // Image-format plugins (and the JPEG library behind one) load when the
    // first image file is read; nothing in the first window shows one.
    const ProbeRun run = runProbe(service.BaseUrl(), service.CaFile(), dataRoot.path(), {QStringLiteral("libraries")});
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_TRUE(run.lines.contains(QStringLiteral("window: W_Connexion")));
    const QStringList loaded = run.lines.filter(QRegularExpression(QStringLiteral("^loaded: ")));
    EXPECT_FALSE(loaded.filter(QStringLiteral("libQt6Widgets")).isEmpty()) << "the probe lists no libraries";
    EXPECT_EQ(loaded.filter(QStringLiteral("/imageformats/")), QStringList());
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

TEST_F(StartUpProcess, TheUpdateCheckAgainstTheDevelopmentService)
{
    const DevUpdateFeed feed(service.DataFolder());
    const QString key = feed.PublicKeyHex();
    const QString feedUrl = service.BaseUrl() + DevUpdateFeed::UrlPrefix + DevUpdateFeed::FeedFileName;
    const QStringList update{QStringLiteral("update"), feedUrl, key};

    // Nothing published: the feed is missing, and nobody is told.
    ProbeRun run = runProbe(service.BaseUrl(), service.CaFile(), dataRoot.path(), update);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.lines, (QStringList{QStringLiteral("window: W_Connexion"), QStringLiteral("quitting")}));
    // The checker went and left its preferences file.
    EXPECT_TRUE(QFile::exists(QDir(dataRoot.path()).filePath(QStringLiteral("Kelvora/Ruvo_Preferences"))));

    // A published release (a realistic 512 KiB archive) is offered.
    QTemporaryDir work;
    const QString archive = QDir(work.path()).filePath(QStringLiteral("Kelvora-1.1.0.zip"));
    QFile file(archive);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(512 * 1024, 'k'));
    file.close();
    DevUpdateFeed::Release release;
    release.version = QStringLiteral("1.1.0");
    release.archive = archive;
    release.baseUrl = service.BaseUrl();
    ASSERT_TRUE(feed.Publish(release));
    run = runProbe(service.BaseUrl(), service.CaFile(), dataRoot.path(), update);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.lines, (QStringList{QStringLiteral("window: W_Connexion"), QStringLiteral("update offered: 1.1.0"),
                                      QStringLiteral("quitting")}));

    // A build that trusts another key says so and offers nothing.
    const QStringList otherKey{QStringLiteral("update"), feedUrl, DevUpdateFeed(work.path()).PublicKeyHex()};
    run = runProbe(service.BaseUrl(), service.CaFile(), dataRoot.path(), otherKey);
    EXPECT_EQ(run.lines,
              (QStringList{QStringLiteral("window: W_Connexion"),
                           QStringLiteral("box: An error has occurred. Would you like to try again now or later?"),
                           QStringLiteral("quitting")}));

    ASSERT_TRUE(feed.Unpublish());
    run = runProbe(service.BaseUrl(), service.CaFile(), dataRoot.path(), update);
    EXPECT_EQ(run.lines, (QStringList{QStringLiteral("window: W_Connexion"), QStringLiteral("quitting")}));
}

TEST_F(StartUpProcess, AtFirstStartTheOfferTakesInputOverTheSignInWindow)
{
    // A published release: a zip of the new application with a realistic
    // 512 KiB payload, offered while nobody is signed in.
    const DevUpdateFeed feed(service.DataFolder());
    QTemporaryDir work;
    const QString archive = QDir(work.path()).filePath(QStringLiteral("Kelvora-1.1.0.zip"));
    TestZip zip;
    zip.AddFolder(QStringLiteral("Kelvora"));
    zip.AddFile(QStringLiteral("Kelvora/kelvora"), "#!/bin/sh\nexit 0\n", true);
    zip.AddFile(QStringLiteral("Kelvora/resources.bin"), QByteArray(512 * 1024, 'k'));
    ASSERT_TRUE(zip.Write(archive));
    DevUpdateFeed::Release release;
    release.version = QStringLiteral("1.1.0");
    release.archive = archive;
    release.baseUrl = service.BaseUrl();
    ASSERT_TRUE(feed.Publish(release));

    // Clicks go through the window system, where a blocked window gets none:
    // "Install Update" downloads and unpacks, the cancel button closes the
    // offer, and then the sign-in window answers "Connect".
    const QString feedUrl = service.BaseUrl() + DevUpdateFeed::UrlPrefix + DevUpdateFeed::FeedFileName;
    QTemporaryDir temporary;
    const ProbeRun run = runProbe(service.BaseUrl(), service.CaFile(), dataRoot.path(),
                                  {QStringLiteral("offer"), feedUrl, feed.PublicKeyHex()}, temporary.path());
    ASSERT_TRUE(feed.Unpublish());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.lines.join(QLatin1Char('\n')).toStdString(),
              "window: W_Connexion\n"
              "offer: You have version 1.0.2d0. Would you like to install version 1.1.0?\n"
              "install: Ready to install\n"
              "offer: closed\n"
              "sign-in: Email can't be empty\n"
              "quitting");
    // The working files were still being removed as the application quit;
    // it ended once they were gone (Qt's own runtime folder may stay).
    EXPECT_EQ(QDir(temporary.path()).entryList({QStringLiteral("*ruvo*")}, QDir::AllEntries | QDir::Hidden), QStringList());
}

} // namespace
