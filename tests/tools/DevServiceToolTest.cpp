/*
 * Runs the built dev-service program as its own process. One-shot commands go through run, a
 * serving instance through ServeProcess, and requests through the application's RemoteApi and
 * HttpClient. The tests cover screen registration served over HTTPS, the signed update feed and
 * the paths it allows, and body-size limits and memory use while serving. They also cover the
 * one-time conversion of a picture table written directly with SQLite, and the refusal of a port
 * another listener holds. The update-feed test puts back the configuration it overrides.
 */
#include "core/App.h"
#include "core/Config.h"
#include "core/HttpClient.h"
#include "core/RemoteApi.h"
#include "tests/support/ServeProcess.h"
#include "tests/support/TestDevService.h"

#include <sqlcipher/sqlite3.h>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Waits at most 20 s. The exit code is whatever QProcess reports then, and the text is standard
// output followed by standard error.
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
    // A size that is no number, and a missing size, must both make add-screen fail.
    run({"add-screen", "HALL-8", "wide", "720", "--data", data.path()}, &exitCode);
    EXPECT_NE(exitCode, 0);
    run({"add-screen", "HALL-8", "--data", data.path()}, &exitCode);
    EXPECT_NE(exitCode, 0);

    ServeProcess server(QStringLiteral(DEV_SERVICE_BINARY), data.path());
    ASSERT_TRUE(server.Running()) << server.Output().toStdString();
    RemoteApi api;
    // The requests run while the server is up. Their results are checked only after Stop, whose
    // result is checked too.
    const bool reachable = api.GetPIng();
    RemoteApi::Fields fields{{"uniquekey", "HALL-7"}, {"project", "0"}};
    const JSONApi screen = api.Get("GetScreen", fields);
    EXPECT_TRUE(server.Stop());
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
    // 0x0077 covers the group and other bits of QFile::Permissions, so no one but the owner may
    // read the signing key.
    EXPECT_EQ(QFile::permissions(QDir(data).filePath("update-signing-key.pem")) & 0x0077, 0);

    const auto get = [&](const QString &path) {
        HttpRequest request;
        request.url = service.BaseUrl() + path;
        return HttpClient::Perform(request);
    };
    // Only the CA bundle changes, and the saved values are put back at the end of the test.
    const Config::Values saved = Config::Current();
    Config::Values values = saved;
    values.caBundle = service.CaFile();
    Config::OverrideForTests(values);
    // Before publish-update the feed is absent: nothing is published until asked.
    EXPECT_EQ(get("/update/desktop/UpdateInformation.json").status, 404);

    QTemporaryDir work;
    // The space in the file name must appear percent-encoded as %20 in the feed's download
    // address.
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
    // Encoded dots must not reach outside the update folder, whether the slash is encoded or
    // missing.
    EXPECT_EQ(get("/update/desktop/%2E%2E").status, 404);

    run({"unpublish-update", "--data", data}, &exitCode);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(get("/update/desktop/UpdateInformation.json").status, 404);
    Config::OverrideForTests(saved);
    HttpClient::ResetConnections();
}

// Resident memory of a process in KiB (Linux), 0 when unknown.
qint64 residentKiB(qint64 pid)
{
    // A line reads like "VmRSS:    12345 kB". The text after the six-character label is trimmed
    // and its first word parsed, and a failed parse also gives 0.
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
    // Filled from a generator with a fixed seed, so the bytes hardly compress and are the same on
    // every run. The first four bytes are then set to a fixed header.
    QByteArray jpeg(App::picture_max * 1024, Qt::Uninitialized);
    QRandomGenerator generator(7);
    // fillRange writes size / 4 whole 32-bit words. The size is a multiple of 1024, so every byte
    // gets written.
    generator.fillRange(reinterpret_cast<quint32 *>(jpeg.data()), jpeg.size() / 4);
    jpeg.replace(0, 4, QByteArray::fromHex("FFD8FFE0"));
    return QString::fromLatin1(jpeg.toHex());
}

TEST(DevServiceTool, TakesTheLargestPictureAndLongTextsAndRefusesLargerBodiesClearly)
{
    QTemporaryDir data;
    ServeProcess server(QStringLiteral(DEV_SERVICE_BINARY), data.path());
    ASSERT_TRUE(server.Running()) << server.Output().toStdString();
    RemoteApi api;

    // Hex text is twice the byte count, so this one field is 2 * App::picture_max KiB.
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
    // Five characters repeated 4000 times: 20,000 characters.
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
    // One byte over the limit, sent as a raw POST so that both the status and the body of the
    // refusal can be read.
    tooLarge.body = QByteArray(DevService::MaxBodyBytes + 1, 'a');
    const HttpResponse refused = HttpClient::Perform(tooLarge);
    ASSERT_TRUE(refused.completed) << refused.errorMessage.toStdString();
    EXPECT_EQ(refused.status, 413);
    const QJsonObject why = QJsonDocument::fromJson(refused.body).object();
    EXPECT_TRUE(why.value("error").toString().contains("larger than")) << refused.body.constData();

    // 200,000 more digits on top of the largest picture. An error of "413" shows the status
    // reached the caller, and the ping after it shows the service still answers.
    RemoteApi::Fields larger{{"data", hex + hex.left(200000)}};
    EXPECT_EQ(api.Get("SetPicture", larger).ValString("error"), "413");
    EXPECT_TRUE(api.GetPIng());
    EXPECT_TRUE(server.Stop());
}

TEST(DevServiceTool, ServingKeepsNoRequestsInMemory)
{
    QTemporaryDir data;
    ServeProcess server(QStringLiteral(DEV_SERVICE_BINARY), data.path(), true);
    ASSERT_TRUE(server.Running()) << server.Output().toStdString();
    RemoteApi api;
    RemoteApi::Fields picture{{"data", largestPictureHex()}};
    ASSERT_TRUE(api.Get("SetPicture", picture).IsSuccess());
    // Measured after one picture is already stored, so what the first request sets up is not
    // counted.
    const qint64 before = residentKiB(server.Pid());
    ASSERT_GT(before, 0);
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(api.Get("SetPicture", picture).IsSuccess()) << i;
    // 40 requests of 1 MiB each: kept, they would hold well over 40 MiB.
    EXPECT_LT(residentKiB(server.Pid()) - before, 20 * 1024);
    EXPECT_TRUE(server.Stop());
}

// A data folder from before pictures were kept as bytes holds each one as
// the hexadecimal text it was sent as: the service converts them in place
// when it starts, once, and serves them as before.
TEST(DevServiceTool, ServesThePicturesOfAnOlderDataFolder)
{
    // a noisy photograph: about 512 KiB of JPEG
    QImage photo(850, 850, QImage::Format_RGB32);
    // A random colour in every pixel keeps the JPEG large. At quality 80 it must land between 400
    // KiB and App::picture_max KiB.
    QRandomGenerator random(3);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, 0xFF000000u | (random.generate() & 0xFFFFFFu));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(photo.save(&buffer, "JPG", 80));
    ASSERT_GT(jpeg.size(), 400 * 1024);
    ASSERT_LE(jpeg.size(), App::picture_max * 1024);

    QTemporaryDir data;
    // The test writes the database itself, before any service starts, with data in a TEXT column.
    const QByteArray file = QDir(data.path()).filePath("dev-service.sqlite").toUtf8();
    // Opens the file for each statement and binds the texts as parameters 1, 2 and on. Returns the
    // first row's columns joined by spaces, or empty text when there is no row.
    const auto sql = [&](const QByteArray &statement, const QList<QByteArray> &texts = {}) {
        sqlite3 *db = nullptr;
        EXPECT_EQ(sqlite3_open(file.constData(), &db), SQLITE_OK);
        sqlite3_stmt *step = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, statement.constData(), -1, &step, nullptr), SQLITE_OK) << statement.constData();
        for (int i = 0; i < texts.size(); ++i)
            sqlite3_bind_text(step, i + 1, texts[i].constData(), int(texts[i].size()), SQLITE_TRANSIENT);
        QStringList row;
        if (sqlite3_step(step) == SQLITE_ROW)
            for (int i = 0; i < sqlite3_column_count(step); ++i)
                row << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(step, i)));
        sqlite3_finalize(step);
        sqlite3_close(db);
        return row.join(' ');
    };
    sql("CREATE TABLE picture(id INTEGER PRIMARY KEY AUTOINCREMENT, data TEXT NOT NULL)");
    // toHex writes lower-case digits, while the next row is upper case, so the conversion must
    // take both.
    sql("INSERT INTO picture(data) VALUES(?)", {jpeg.toHex()});
    sql("INSERT INTO picture(data) VALUES(?)", {"FFD8FFE0A1B2"}); // as another client sent it

    // Two starts on the same folder: the first converts, and the second must find nothing left to
    // do and serve the same data.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "first start: converted" : "second start: as it was left");
        ServeProcess server(QStringLiteral(DEV_SERVICE_BINARY), data.path());
        ASSERT_TRUE(server.Running()) << server.Output().toStdString();
        RemoteApi api;
        RemoteApi::Fields first{{"id", "1"}};
        const JSONApi reply = api.Get("GetPicture", first);
        ASSERT_TRUE(reply.IsSuccess()) << reply.ErrorText().toStdString();
        EXPECT_EQ(reply.ValString("data").toLatin1(), jpeg.toHex());
        EXPECT_EQ(reply.ValImage("data"), QImage::fromData(jpeg));
        RemoteApi::Fields second{{"id", "2"}};
        EXPECT_EQ(api.Get("GetPicture", second).ValString("data"), "ffd8ffe0a1b2");
        // a picture stored now sits beside the converted ones
        RemoteApi::Fields stored{{"data", "ffd9"}};
        const qint64 id = api.Get("SetPicture", stored).ValInt("id");
        RemoteApi::Fields added{{"id", id}};
        EXPECT_EQ(api.Get("GetPicture", added).ValString("data"), "ffd9");
        EXPECT_TRUE(server.Stop());
        // Checked after Stop: no data value may be left that is not a BLOB, and user_version must
        // read 1.
        EXPECT_EQ(sql("SELECT count(*) FROM picture WHERE typeof(data) <> 'blob'"), "0");
        EXPECT_EQ(sql("PRAGMA user_version"), "1");
    }
}

// `serve` on a port something else listens on: its exit code and output.
// A service that keeps running instead is ended after 20 s.
int serveOnTakenPort(quint16 port, const QString &data, QString *output)
{
    QProcess process;
    process.start(QStringLiteral(DEV_SERVICE_BINARY),
                  {"serve", "--port", QString::number(port), "--data", data});
    // A service that cannot bind ends quickly. On timeout it is killed and -1 is returned.
    const bool ended = process.waitForFinished(20000);
    if (!ended) {
        process.kill();
        process.waitForFinished();
    }
    *output = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    // The exit code counts only for a normal exit, so a crash also gives -1.
    return ended && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// A second service started on the port of a running one stops with its
// message, and every connection (each a new one) still reaches the first
// service's data.
TEST(DevServiceTool, ASecondServiceOnATakenPortStopsAndTheFirstKeepsItsData)
{
    QTemporaryDir first, second;
    int exitCode = -1;
    run({"add-screen", "HALL-1", "1280", "720", "--data", first.path()}, &exitCode);
    ASSERT_EQ(exitCode, 0);
    run({"add-screen", "HALL-1", "640", "480", "--data", second.path()}, &exitCode);
    ASSERT_EQ(exitCode, 0);

    ServeProcess server(QStringLiteral(DEV_SERVICE_BINARY), first.path());
    ASSERT_TRUE(server.Running()) << server.Output().toStdString();
    // The port is taken from the service address in the current configuration.
    const quint16 port = quint16(QUrl(Config::Current().serviceUrl).port());

    QString output;
    EXPECT_EQ(serveOnTakenPort(port, second.path(), &output), 1) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("Cannot listen on 127.0.0.1:%1").arg(port))) << output.toStdString();

    QList<qint64> widths;
    // Connections are reset before each request, so each of the 20 is a new one. Every answer must
    // be 1280, the first folder's screen, and never 640 from the second.
    for (int i = 0; i < 20; ++i) {
        HttpClient::ResetConnections();
        RemoteApi::Fields fields{{"uniquekey", "HALL-1"}, {"project", "0"}};
        widths.append(RemoteApi().Get("GetScreen", fields).ValInt("width"));
    }
    EXPECT_EQ(widths, QList<qint64>(20, 1280));
    EXPECT_TRUE(server.Running());
    EXPECT_TRUE(server.Stop());
}

// A plain listener that allows its port to be shared (SO_REUSEPORT, as
// `nc -l` sets it) is not shared with the service either.
TEST(DevServiceTool, ServeRefusesAPortThatAnotherListenerOffersToShare)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // Both options are set before bind. A second socket that also sets SO_REUSEPORT could bind the
    // same port, and the service must still refuse it.
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0 lets the kernel pick a free port, which getsockname reads back below.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
    const quint16 port = ntohs(address.sin_port);

    QTemporaryDir data;
    QString output;
    // The listener is closed as soon as serve has ended and before any check, so it is closed
    // whatever the outcome.
    const int exitCode = serveOnTakenPort(port, data.path(), &output);
    ::close(listener);
    EXPECT_EQ(exitCode, 1) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("Cannot listen on 127.0.0.1:%1").arg(port))) << output.toStdString();
}

} // namespace
