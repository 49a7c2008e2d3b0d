// The update download: a 20 MB archive offered by the real checker, fetched
// by the update window ("Install Update") from a loopback HTTPS server,
// checked and unpacked up to "Ready to install"; beside the curl tool
// ("curl -o") fetching the same archive from the same server.
//
// Counters: bytes_per_second is the transfer throughput (the window: from
// the press of the button to the last byte; curl: its own time_total), and
// ready_ms is the time from the last byte to "Ready to install". An
// unfiltered run ends with medians of runs alternating between the two and
// the throughput ratio against the goal (at least 0.6 of curl's).

#include "bench/BenchSupport.h"
#include "tests/support/ScopedRuntimeFolder.h"
#include "tests/support/TestZip.h"
#include "tests/update/engine/EngineTestSupport.h"
#include "tests/update/window/UpdateFeedServer.h"
#include "update/engine/network/HTTPSocketAsync.h"
#include "update/engine/feed/UpdateChecker.h"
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
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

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

struct Download
{
    double lastByteMs = -1; // from the press of the button
    double readyMs = -1;    // from the last byte to "Ready to install"
    QString failure;
};

// One download through the window the checker opened, up to "Ready to install".
Download DownloadOnce(Fixture &f)
{
    Download result;
    RuvoUpdateWindow *window = Offer(f);
    if (!window) {
        result.failure = QStringLiteral("no offer");
        return result;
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
    if (window->CurrentStage() != Stage::StageReady || lastByte < 0)
        result.failure = QStringLiteral("not ready: ") + window->lblInstallMessage->text();
    else {
        result.lastByteMs = double(lastByte) / 1e6;
        result.readyMs = double(ready - lastByte) / 1e6;
    }
    window->btnCancel->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}

// The curl tool's own total time for the same archive, or a negative
// figure with the reason.
double CurlOnce(Fixture &f, QString *failure)
{
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty()) {
        *failure = QStringLiteral("the curl tool is not installed");
        return -1;
    }
    const QString output = f.work.filePath(QStringLiteral("curl.zip"));
    QFile::remove(output);
    QProcess process;
    process.start(curl, {QStringLiteral("-sS"), QStringLiteral("--cacert"), LoopbackHttpServer::CaFile(),
                         QStringLiteral("-o"), output, QStringLiteral("-w"), QStringLiteral("%{time_total}"),
                         f.ArchiveUrl()});
    process.waitForFinished(60000);
    bool ok = false;
    const double seconds = QString::fromLatin1(process.readAllStandardOutput()).trimmed().toDouble(&ok);
    if (process.exitCode() != 0 || !ok || QFileInfo(output).size() != f.archive.size()) {
        *failure = QString::fromLocal8Bit(process.readAllStandardError());
        return -1;
    }
    return seconds * 1000;
}

void BM_UpdateWindowDownload(benchmark::State &state)
{
    Fixture &f = TheFixture();
    double readyMsTotal = 0;
    for (auto _ : state) {
        const Download download = DownloadOnce(f);
        if (!download.failure.isEmpty()) {
            state.SkipWithError(qPrintable(download.failure));
            return;
        }
        state.SetIterationTime(download.lastByteMs / 1e3);
        readyMsTotal += download.readyMs;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * f.archive.size());
    state.counters["ready_ms"] = benchmark::Counter(readyMsTotal, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_UpdateWindowDownload)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

void BM_CurlTool(benchmark::State &state)
{
    Fixture &f = TheFixture();
    for (auto _ : state) {
        QString failure;
        const double ms = CurlOnce(f, &failure);
        if (ms < 0) {
            state.SkipWithError(qPrintable(failure));
            return;
        }
        state.SetIterationTime(ms / 1e3);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * f.archive.size());
}
BENCHMARK(BM_CurlTool)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

// Medians of runs that alternate between the window and curl, so that a
// busy moment of the machine falls on both alike.
void Summary()
{
    using BenchSupport::Median;
    Fixture &f = TheFixture();
    std::vector<double> window, ready, curl;
    for (int i = 0; i < 15; ++i) {
        const Download download = DownloadOnce(f);
        QString failure;
        const double curlMs = CurlOnce(f, &failure);
        if (!download.failure.isEmpty() || curlMs < 0) {
            std::printf("summary not measured: %s\n", qPrintable(download.failure + failure));
            return;
        }
        window.push_back(download.lastByteMs);
        ready.push_back(download.readyMs);
        curl.push_back(curlMs);
    }
    const double megabytes = double(f.archive.size()) / 1e6;
    const double windowMs = Median(window);
    const double curlMs = Median(curl);
    std::printf("download %.0f MB: window %.1f ms (%.0f MB/s); curl -o %.1f ms (%.0f MB/s); throughput ratio %.2f "
                "(goal >= 0.6)\n",
                megabytes, windowMs, megabytes / windowMs * 1e3, curlMs, megabytes / curlMs * 1e3, curlMs / windowMs);
    std::printf("\"Ready to install\" after the last byte: median %.1f ms (goal <= 300 ms)\n", Median(ready));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    // Without a runtime folder of the user's, one of its own that goes with it.
    const ScopedRuntimeFolder runtime;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool summary = argc == 1; // a filtered run (profiling) prints no summary
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (summary)
        Summary();
    fixture.reset();
    benchmark::Shutdown();
    return 0;
}
