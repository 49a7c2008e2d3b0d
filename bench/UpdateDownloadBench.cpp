// The update download: a 20 MB archive offered by the real checker, fetched
// by the update window ("Install Update") from a loopback HTTPS server,
// checked and unpacked up to "Ready to install"; beside the curl tool
// ("curl -o") fetching the same archive from the same server.
//
// Counters: bytes_per_second is the transfer throughput (the window: from
// the press of the button to the last byte; curl: its own time_total), and
// ready_ms is the time from the last byte to "Ready to install".

#include "tests/update/engine/EngineTestSupport.h"
#include "tests/update/engine/TestZip.h"
#include "tests/update/window/UpdateFeedServer.h"
#include "update/engine/HTTPSocketAsync.h"
#include "update/engine/UpdateChecker.h"
#include "update/window/RuvoUpdateWindow.h"

#include <QApplication>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

constexpr qsizetype ArchiveBytes = 20 * 1000 * 1000;

struct Fixture
{
    Fixture()
    {
        QByteArray payload(ArchiveBytes - 4096, Qt::Uninitialized);
        QRandomGenerator random(21);
        random.fillRange(reinterpret_cast<quint32 *>(payload.data()), payload.size() / 4);
        TestZip zip;
        zip.AddFolder(QStringLiteral("Kelvora"));
        zip.AddFile(QStringLiteral("Kelvora/kelvora"), "#!/bin/sh\nexit 0\n", true);
        zip.AddFile(QStringLiteral("Kelvora/resources.bin"), payload);
        const QString path = work.filePath(QStringLiteral("Kelvora.zip"));
        zip.Write(path);
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        archive = file.readAll();
        body = std::make_shared<const std::string>(archive.toStdString());
        QJsonObject record = server.Record(QStringLiteral("1.1"), QStringLiteral("/Kelvora.zip"), archive);
        QJsonObject binary = record[QStringLiteral("LinuxBinary64bit")].toObject();
        binary[QStringLiteral("URL")] = ArchiveUrl();
        record[QStringLiteral("LinuxBinary64bit")] = binary;
        server.PublishFeed(key, {record});
        RuvoUpdateWindow::Register();
    }

    QString ArchiveUrl() const { return archiveServer.BaseUrl() + QStringLiteral("/Kelvora.zip"); }

    ScopedTestCa ca;
    QTemporaryDir work;
    QTemporaryDir preferences;
    FeedKey key;
    UpdateFeedServer server; // the signed feed
    QByteArray archive;
    // The archive, sent from memory prepared in advance to both clients.
    std::shared_ptr<const std::string> body;
    LoopbackHttpServer archiveServer{true, [this](const httplib::Request &, httplib::Response &res) {
        const std::shared_ptr<const std::string> sent = body;
        res.set_content_provider(sent->size(), "application/zip",
                                 [sent](size_t offset, size_t length, httplib::DataSink &sink) {
                                     return sink.write(sent->data() + offset, std::min<size_t>(length, 1 << 20));
                                 });
    }};
};

std::unique_ptr<Fixture> fixture;

Fixture &TheFixture()
{
    if (!fixture)
        fixture = std::make_unique<Fixture>();
    return *fixture;
}

// What the checker opens at start-up when the feed offers the archive.
RuvoUpdateWindow *Offer(Fixture &f)
{
    auto checker = std::make_shared<Ruvo::UpdateChecker>(f.preferences.path(), QStringLiteral("Ruvo_Preferences"));
    checker->ServerPublicRSAKey = f.key.PublicKeyHex();
    checker->UpdateURL = f.server.Url(QStringLiteral("/feed"));
    checker->ExecuteAsync();
    checker.reset();
    WaitFor([] { return RuvoUpdateWindow::Existing() != nullptr; });
    RuvoUpdateWindow *window = RuvoUpdateWindow::Existing();
    // Let the notes and the first paint settle before the press.
    WaitFor([] { return false; }, 50);
    return window;
}

void BM_UpdateWindowDownload(benchmark::State &state)
{
    Fixture &f = TheFixture();
    double readyMsTotal = 0;
    for (auto _ : state) {
        RuvoUpdateWindow *window = Offer(f);
        if (!window) {
            state.SkipWithError("no offer");
            return;
        }
        QElapsedTimer clock;
        qint64 lastByte = -1;
        QObject::connect(window->hsSocket, &Ruvo::HTTPSocketAsync::ReceivingProgressed, window,
                         [&](qint64 received, qint64) {
                             if (received == f.archive.size())
                                 lastByte = clock.nsecsElapsed();
                         });
        clock.start();
        window->btnOK->click();
        using Stage = RuvoUpdateWindow::Stage;
        while (window->CurrentStage() == Stage::StageDownloading)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        const qint64 ready = clock.nsecsElapsed();
        if (window->CurrentStage() != Stage::StageReady || lastByte < 0) {
            state.SkipWithError(qPrintable(QStringLiteral("not ready: ") + window->lblInstallMessage->text()));
            return;
        }
        state.SetIterationTime(double(lastByte) / 1e9);
        readyMsTotal += double(ready - lastByte) / 1e6;
        window->btnCancel->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * f.archive.size());
    state.counters["ready_ms"] = benchmark::Counter(readyMsTotal, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_UpdateWindowDownload)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

void BM_CurlTool(benchmark::State &state)
{
    Fixture &f = TheFixture();
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty()) {
        state.SkipWithError("the curl tool is not installed");
        return;
    }
    const QString output = f.work.filePath(QStringLiteral("curl.zip"));
    for (auto _ : state) {
        QFile::remove(output);
        QProcess process;
        process.start(curl, {QStringLiteral("-sS"), QStringLiteral("--cacert"), LoopbackHttpServer::CaFile(),
                             QStringLiteral("-o"), output, QStringLiteral("-w"), QStringLiteral("%{time_total}"),
                             f.ArchiveUrl()});
        process.waitForFinished(60000);
        bool ok = false;
        const double seconds = QString::fromLatin1(process.readAllStandardOutput()).trimmed().toDouble(&ok);
        if (process.exitCode() != 0 || !ok || QFileInfo(output).size() != f.archive.size()) {
            state.SkipWithError(qPrintable(QString::fromLocal8Bit(process.readAllStandardError())));
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * f.archive.size());
}
BENCHMARK(BM_CurlTool)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    fixture.reset();
    benchmark::Shutdown();
    return 0;
}
