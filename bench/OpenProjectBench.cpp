// Opening a project with stored pictures, part by part, each beside its
// baseline in the same run:
//
// - the development service's "GetPicture" reply for a stored 512-KiB
//   picture, against a server that sends the same reply from a buffer made
//   in advance (both in this process, read by the same bare libcurl client);
// - receiving ten such pictures through RemoteApi from a real
//   `dev-service serve` process, against bare libcurl sending the same
//   requests on one kept handle into one kept buffer;
// - decoding the ten replies into pictures (JSONApi::ValImage), against
//   libjpeg alone decoding the same JPEG bytes into RGB pixels; the general
//   road (hex text to bytes to QImage::fromData) is shown for comparison;
// - the whole road in the real windows: a double-click on the project in
//   the project list until the designer window's canvas has drawn all
//   pictures, the loading sheet's fixed 1 s skipped;
// - memory: the peak resident size of a process that opens 200 controls
//   with 20 such pictures, against the same process showing only the
//   project list, plus the decoded pixels (each figure from a process of
//   its own).
//
// Run: build/bench/bench_OpenProjectBench (a summary with the ratios and
// goals follows the benchmark table).

#include "bench/BenchSupport.h"
#include "core/App.h"
#include "core/Config.h"
#include "core/HexPicture.h"
#include "core/HttpClient.h"
#include "core/JSONApi.h"
#include "core/RemoteApi.h"
#include "designer/Kelvora.h"
#include "tests/support/ProcessMemory.h"
#include "tests/support/ScopedDataRoot.h"
#include "tests/support/ScopedRuntimeFolder.h"
#include "tests/support/ServeProcess.h"
#include "tests/support/TestDevService.h"
#include "tools/dev-service/CertificateAuthority.h"
#include "tools/dev-service/DevServiceStore.h"
#include "windows/SorvanListBox.h"
#include "windows/W_IDE.h"
#include "windows/W_Load.h"
#include "windows/W_Project.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <httplib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <jpeglib.h>

namespace {

const char *const Types[] = {"label",      "datetime", "jsondata",        "pictureurl",
                             "picturefile", "webcam",   "weatherforecast", "weathercondition"};
const QString Email = QStringLiteral("bench@example.com");

// ------------------------------------------------------------ bare libcurl

size_t keep(char *data, size_t size, size_t count, void *buffer)
{
    static_cast<std::string *>(buffer)->append(data, size * count);
    return size * count;
}

// One kept handle that POSTs bodies to a URL and keeps each reply in one
// kept buffer.
class BareClient
{
public:
    BareClient(const QString &url, const QString &ca) : mUrl(url.toUtf8()), mCa(ca.toUtf8())
    {
        mCurl = curl_easy_init();
        mHeaders = curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
        mHeaders = curl_slist_append(mHeaders, "Expect:");
        curl_easy_setopt(mCurl, CURLOPT_URL, mUrl.constData());
        curl_easy_setopt(mCurl, CURLOPT_CAINFO, mCa.constData());
        curl_easy_setopt(mCurl, CURLOPT_HTTPHEADER, mHeaders);
        curl_easy_setopt(mCurl, CURLOPT_WRITEFUNCTION, keep);
        curl_easy_setopt(mCurl, CURLOPT_WRITEDATA, &mReply);
    }
    ~BareClient()
    {
        curl_slist_free_all(mHeaders);
        curl_easy_cleanup(mCurl);
    }
    bool Post(const QByteArray &body)
    {
        mReply.clear();
        curl_easy_setopt(mCurl, CURLOPT_POSTFIELDS, body.constData());
        curl_easy_setopt(mCurl, CURLOPT_POSTFIELDSIZE, long(body.size()));
        long status = 0;
        return curl_easy_perform(mCurl) == CURLE_OK
               && curl_easy_getinfo(mCurl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
    }
    const std::string &Reply() const { return mReply; }

private:
    QByteArray mUrl;
    QByteArray mCa;
    CURL *mCurl = nullptr;
    curl_slist *mHeaders = nullptr;
    std::string mReply;
};

QByteArray PictureRequest(qint64 id)
{
    return QJsonDocument(QJsonObject{{"action", "GetPicture"},
                                     {"guid", QString::fromLatin1(Config::ApplicationGuid)},
                                     {"id", QString::number(id)}})
        .toJson(QJsonDocument::Compact);
}

// ------------------------------------------------------------ one reply

// A server set up as the development service is (TLS with the same
// certificate, kept connections, no Nagle delay) that answers every POST
// with one reply made in advance.
class PreparedServer
{
public:
    explicit PreparedServer(const std::string &reply)
    {
        const CertificateAuthority authority(TestDevService::CertificateFolder());
        server = std::make_unique<httplib::SSLServer>(authority.CertificateFile().toLocal8Bit().constData(),
                                                      authority.KeyFile().toLocal8Bit().constData());
        server->set_keep_alive_max_count(100000);
        server->set_keep_alive_timeout(2);
        server->set_tcp_nodelay(true);
        server->Post("/", [&reply](const httplib::Request &, httplib::Response &res) {
            res.set_content(reply, "application/json");
        });
        port = server->bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server->listen_after_bind(); });
        while (!server->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~PreparedServer()
    {
        server->stop();
        thread.join();
    }
    QString Url() const { return QStringLiteral("https://127.0.0.1:%1").arg(port); }
    static QString CaFile() { return CertificateAuthority(TestDevService::CertificateFolder()).CaFile(); }

private:
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    int port = 0;
};

// The development service in this process with one stored picture, and a
// server that answers every request with that picture's reply, made in
// advance.
struct ReplyFixture
{
    TestDevService service;
    qint64 picture = 0;
    std::string prepared;
    std::unique_ptr<PreparedServer> preparedServer;

    ReplyFixture()
    {
        service.Service().KeepRequestLog(false);
        picture = service.AddPicture(BenchSupport::JpegHex(512));
        BareClient client(service.BaseUrl(), service.CaFile());
        client.Post(PictureRequest(picture));
        prepared = client.Reply();
        preparedServer = std::make_unique<PreparedServer>(prepared);
    }
};

BenchSupport::Lazy<ReplyFixture> replyFixture;
ReplyFixture &Reply()
{
    return *replyFixture;
}

void PictureReply(benchmark::State &state, const QString &url, const QString &ca)
{
    ReplyFixture &fixture = Reply();
    BareClient client(url, ca);
    const QByteArray request = PictureRequest(fixture.picture);
    for (auto _ : state)
        if (!client.Post(request) || client.Reply().size() != fixture.prepared.size())
            state.SkipWithError("GetPicture failed");
}

void BM_ServiceGetPicture512KiB(benchmark::State &state)
{
    PictureReply(state, Reply().service.BaseUrl(), Reply().service.CaFile());
}
BENCHMARK(BM_ServiceGetPicture512KiB)->Unit(benchmark::kMillisecond)->MinTime(0.5);

void BM_PreparedBufferReply512KiB(benchmark::State &state)
{
    PictureReply(state, Reply().preparedServer->Url(), PreparedServer::CaFile());
}
BENCHMARK(BM_PreparedBufferReply512KiB)->Unit(benchmark::kMillisecond)->MinTime(0.5);

// ------------------------------------------------------------ ten pictures

// A real `dev-service serve` process holding a user whose project has
// `controls` controls, one in ten of them a stored 512-KiB picture.
struct ServedProject
{
    QTemporaryDir data;
    qint64 user = 0;
    qint64 project = 0;
    QList<qint64> pictures;
    QSize pictureSize;
    std::unique_ptr<ServeProcess> serve;

    explicit ServedProject(int controls)
    {
        const QByteArray jpeg = BenchSupport::Jpeg(512);
        pictureSize = QImage::fromData(jpeg).size();
        {
            DevServiceStore store(data.path());
            store.Open();
            user = store.CreateAccount(Email, QStringLiteral("secret"));
            project = store.InsertProject(QJsonObject{{"client", user}, {"name", "Bench"}, {"width", 1920},
                                                      {"height", 1080}, {"backcolor", "&h00203040"}});
            for (int i = 0; i < controls; ++i) {
                const bool picture = i % 10 == 0;
                QString value = QStringLiteral("v");
                if (picture) {
                    pictures.append(store.InsertPictureBytes(jpeg));
                    value = QString::number(pictures.last());
                }
                const QString type = QString::fromLatin1(picture ? "picturefile" : Types[i % 8]);
                // live data from addresses where nothing answers: each
                // fetch fails at once, as on a machine without a network
                if (type == QLatin1String("jsondata") || type == QLatin1String("pictureurl")
                    || type == QLatin1String("webcam"))
                    value = TestDevService::ClosedPortUrl() + QStringLiteral("/live");
                store.SaveControl(project, 0,
                                  QJsonObject{{"name", QStringLiteral("c%1").arg(i)}, {"type", type},
                                              {"value", type == QLatin1String("picturefile") && !picture ? "0" : value},
                                              {"left", (i % 10) * 190}, {"top", (i / 10) * 54}, {"width", 180},
                                              {"height", 50}, {"fontname", "DejaVu Sans"}, {"fontsize", 14},
                                              {"fontcolor", "&h00FFFFFF"}, {"visible", true}, {"enabled", true}});
            }
        }
        serve = std::make_unique<ServeProcess>(QStringLiteral(DEV_SERVICE_BINARY), data.path());
    }
};

std::unique_ptr<ServedProject> served;
ServedProject &Served()
{
    if (!served)
        served = std::make_unique<ServedProject>(100);
    return *served;
}

void BM_ReceiveTenPicturesRemoteApi(benchmark::State &state)
{
    ServedProject &p = Served();
    for (auto _ : state) {
        for (const qint64 id : std::as_const(p.pictures)) {
            RemoteApi api;
            RemoteApi::Fields fields{{"id", QString::number(id)}};
            if (!api.Get(QStringLiteral("GetPicture"), fields).IsSuccess())
                state.SkipWithError("GetPicture failed");
        }
    }
}
BENCHMARK(BM_ReceiveTenPicturesRemoteApi)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_ReceiveTenPicturesBareCurl(benchmark::State &state)
{
    ServedProject &p = Served();
    BareClient client(Config::ServiceUrl(), Config::CaBundle());
    std::vector<QByteArray> requests;
    for (const qint64 id : std::as_const(p.pictures))
        requests.push_back(PictureRequest(id));
    for (auto _ : state)
        for (const QByteArray &request : requests)
            if (!client.Post(request))
                state.SkipWithError("GetPicture failed");
}
BENCHMARK(BM_ReceiveTenPicturesBareCurl)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// ------------------------------------------------------------ decoding

struct DecodeFixture
{
    std::vector<JSONApi> replies;
    std::vector<QByteArray> jpegs;

    DecodeFixture()
    {
        ServedProject &p = Served();
        BareClient client(Config::ServiceUrl(), Config::CaBundle());
        for (const qint64 id : std::as_const(p.pictures)) {
            client.Post(PictureRequest(id));
            JSONApi reply;
            JSONApi::Parse(QByteArray::fromStdString(client.Reply()), &reply);
            replies.push_back(reply);
            jpegs.push_back(QByteArray::fromHex(reply.ValString(QStringLiteral("data")).toLatin1()));
        }
    }
};

BenchSupport::Lazy<DecodeFixture> decodeFixture;
DecodeFixture &Decoding()
{
    return *decodeFixture;
}

void BM_DecodeTenReplies(benchmark::State &state)
{
    DecodeFixture &f = Decoding();
    for (auto _ : state)
        for (const JSONApi &reply : f.replies)
            if (reply.ValImage(QStringLiteral("data")).isNull())
                state.SkipWithError("no picture");
}
BENCHMARK(BM_DecodeTenReplies)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_DecodeTenRepliesGeneralRoad(benchmark::State &state)
{
    DecodeFixture &f = Decoding();
    for (auto _ : state)
        for (const JSONApi &reply : f.replies)
            if (HexPicture::DecodeGeneral(reply.ValString(QStringLiteral("data")).toLatin1()).isNull())
                state.SkipWithError("no picture");
}
BENCHMARK(BM_DecodeTenRepliesGeneralRoad)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// libjpeg alone: the JPEG bytes in memory to RGB pixels in a buffer.
bool LibjpegDecode(const QByteArray &jpeg, std::vector<unsigned char> &pixels)
{
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(jpeg.constData()), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    const size_t stride = size_t(info.output_width) * size_t(info.output_components);
    pixels.resize(stride * info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels.data() + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

void BM_DecodeTenLibjpeg(benchmark::State &state)
{
    DecodeFixture &f = Decoding();
    for (auto _ : state)
        for (const QByteArray &jpeg : f.jpegs) {
            std::vector<unsigned char> pixels; // a fresh picture each time, as the application makes
            LibjpegDecode(jpeg, pixels);
            benchmark::DoNotOptimize(pixels.data());
        }
}
BENCHMARK(BM_DecodeTenLibjpeg)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// ------------------------------------------------------------ the windows

// Watches every paint of the application for the first one of a designer
// canvas whose model is loaded (the load may run inside the double-click,
// behind the loading sheet).
class CanvasWatch : public QObject
{
public:
    W_IDE *painted = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !painted && watched->objectName() == QLatin1String("c_visu"))
            if (auto *window = qobject_cast<W_IDE *>(static_cast<QWidget *>(watched)->window()); window && window->kv)
                painted = window;
        return false;
    }
};

// Double-clicks the first project in the project list and returns when the
// designer window it opens has drawn its canvas (the paint event handled)
// with the project loaded; the window is left open.
W_IDE *OpenByDoubleClick(W_Project *list)
{
    SorvanListBox *box = list->lb_project;
    const QPoint row = box->visualItemRect(box->topLevelItem(0)).center();
    QWidget *viewport = box->viewport();
    CanvasWatch watch;
    qApp->installEventFilter(&watch);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, row);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, row);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, row);
    QElapsedTimer waited;
    waited.start();
    while (!watch.painted && waited.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    qApp->removeEventFilter(&watch);
    return watch.painted;
}

int PicturesLoaded(const W_IDE *window)
{
    int loaded = 0;
    if (window && window->kv)
        for (const KVControlRef &c : std::as_const(window->kv->liste))
            loaded += c->type == QLatin1String("picturefile") && !c->image.isNull();
    return loaded;
}

void CloseDesigner(W_IDE *window)
{
    QPointer<W_IDE> guard(window);
    window->close();
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (guard)
        delete guard.data();
}

W_Project *ShowProjectList(qint64 user)
{
    Config::Values values = Config::Current();
    values.weatherUrl = TestDevService::ClosedPortUrl();
    Config::OverrideForTests(values);
    App::UserID = quint64(user);
    W_Load::SetInitDelayForTests(0); // the loading sheet's fixed 1 s, not counted
    W_Project *list = W_Project::Show();
    QApplication::processEvents();
    return list;
}

void BM_DoubleClickToAllPicturesDrawn(benchmark::State &state)
{
    ServedProject &p = Served();
    W_Project *list = ShowProjectList(p.user);
    for (auto _ : state) {
        W_IDE *window = OpenByDoubleClick(list);
        state.PauseTiming();
        if (!window || PicturesLoaded(window) != p.pictures.size())
            state.SkipWithError("pictures missing");
        if (window)
            CloseDesigner(window);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DoubleClickToAllPicturesDrawn)->Unit(benchmark::kMillisecond)->Iterations(10);

// ------------------------------------------------------------ memory

struct Memory
{
    double peakMiB = 0;
    double residentMiB = 0;
};

Memory ReadMemory()
{
    const auto mib = [](const QByteArray &field) {
        return double(std::max<qint64>(ProcessMemory::StatusBytes(field), 0)) / (1024 * 1024);
    };
    return {mib("VmHWM"), mib("VmRSS")};
}

// The child: shows the project list of the user and, with "open", opens the
// first project; prints its peak and resident sizes in MiB.
int MemoryChild(const QStringList &args)
{
    ScopedDataRoot root;
    Config::Values values = Config::Current();
    values.serviceUrl = args.at(2);
    values.caBundle = args.at(3);
    Config::OverrideForTests(values);
    W_Project *list = ShowProjectList(args.at(4).toLongLong());
    W_IDE *window = nullptr;
    if (args.at(1) == QLatin1String("open"))
        window = OpenByDoubleClick(list);
    QApplication::processEvents();
    const Memory memory = ReadMemory();
    std::printf("%.1f %.1f %d\n", memory.peakMiB, memory.residentMiB, PicturesLoaded(window));
    std::fflush(stdout);
    return 0;
}

Memory MeasureChild(const char *self, const QString &mode, const ServedProject &p, int *pictures)
{
    QProcess child;
    child.start(QString::fromLocal8Bit(self),
                {QStringLiteral("--memory-child"), mode, Config::ServiceUrl(), Config::CaBundle(), QString::number(p.user)});
    child.waitForFinished(120000);
    const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
    Memory memory;
    if (figures.size() == 3) {
        memory.peakMiB = figures[0].toDouble();
        memory.residentMiB = figures[1].toDouble();
        *pictures = figures[2].toInt();
    }
    return memory;
}

using BenchSupport::Median;
using BenchSupport::TimedMs;

void Summary(const char *self)
{
    // one reply
    ReplyFixture &fixture = Reply();
    const auto replyMs = [&](const QString &url, const QString &ca) {
        BareClient client(url, ca);
        const QByteArray request = PictureRequest(fixture.picture);
        client.Post(request);
        return Median(101, [&] { return TimedMs([&] { client.Post(request); }); });
    };
    const double service = replyMs(fixture.service.BaseUrl(), fixture.service.CaFile());
    const double prepared = replyMs(fixture.preparedServer->Url(), PreparedServer::CaFile());
    std::printf("GetPicture reply, 512 KiB picture: service %.2f ms; prepared buffer %.2f ms; ratio %.2f (goal <= 2)\n",
                service, prepared, service / prepared);

    // ten pictures received
    ServedProject &p = Served();
    const double received = Median(21, [&] {
        return TimedMs([&] {
            for (const qint64 id : std::as_const(p.pictures)) {
                RemoteApi api;
                RemoteApi::Fields fields{{"id", QString::number(id)}};
                api.Get(QStringLiteral("GetPicture"), fields);
            }
        });
    });
    BareClient bare(Config::ServiceUrl(), Config::CaBundle());
    const double bareMs = Median(21, [&] {
        return TimedMs([&] {
            for (const qint64 id : std::as_const(p.pictures))
                bare.Post(PictureRequest(id));
        });
    });
    std::printf("receive 10 pictures: RemoteApi %.1f ms; bare libcurl %.1f ms; ratio %.2f (goal <= 1.3)\n", received,
                bareMs, received / bareMs);

    // decoding
    DecodeFixture &d = Decoding();
    const double decoded = Median(11, [&] {
        return TimedMs([&] {
            for (const JSONApi &reply : d.replies)
                benchmark::DoNotOptimize(reply.ValImage(QStringLiteral("data")));
        });
    });
    const double libjpeg = Median(11, [&] {
        return TimedMs([&] {
            for (const QByteArray &jpeg : d.jpegs) {
                std::vector<unsigned char> pixels;
                LibjpegDecode(jpeg, pixels);
            }
        });
    });
    std::printf("decode 10 pictures: ValImage %.1f ms; libjpeg alone %.1f ms; ratio %.2f (goal <= 2)\n", decoded,
                libjpeg, decoded / libjpeg);

    // the windows
    W_Project *list = ShowProjectList(p.user);
    int drawnPictures = 0;
    const double open = Median(11, [&] {
        W_IDE *window = nullptr;
        const double ms = TimedMs([&] { window = OpenByDoubleClick(list); });
        drawnPictures = PicturesLoaded(window);
        if (window)
            CloseDesigner(window);
        return ms;
    });
    std::printf("double-click to 100 controls and %d pictures drawn (loading sheet's 1 s not counted): median %.1f ms "
                "(goal <= 300 ms)\n",
                drawnPictures, open);

    // memory, with 200 controls and 20 pictures
    served.reset();
    served = std::make_unique<ServedProject>(200);
    int listed = 0;
    int loaded = 0;
    const Memory alone = MeasureChild(self, QStringLiteral("list"), *served, &listed);
    const Memory opened = MeasureChild(self, QStringLiteral("open"), *served, &loaded);
    const double pixels = double(served->pictureSize.width()) * served->pictureSize.height() * 4 * loaded / (1024.0 * 1024);
    std::printf("memory, 200 controls and %d pictures: peak %.1f MiB; project list %.1f MiB + decoded pixels %.1f MiB "
                "+ 30 MiB = %.1f MiB (goal: peak <= that); settled %.1f MiB\n",
                loaded, opened.peakMiB, alone.residentMiB, pixels, alone.residentMiB + pixels + 30,
                opened.residentMiB);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    // Without a runtime folder of the user's, one of its own that goes with it.
    const ScopedRuntimeFolder runtime;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc >= 6 && QByteArray(argv[1]) == "--memory-child")
        return MemoryChild(QApplication::arguments().mid(1));

    ScopedDataRoot root;
    const bool summary = argc == 1; // a filtered run (profiling) prints no summary
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (summary)
        Summary(argv[0]);
    if (W_Project *list = W_Project::Existing())
        delete list;
    decodeFixture.Reset();
    served.reset();
    replyFixture.Reset();
    benchmark::Shutdown();
    return 0;
}
