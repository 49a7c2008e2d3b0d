/*
 * Tests the update engine's transfer layer: removing user information from addresses in text, the
 * synchronous and asynchronous HTTPS sockets against a local TLS server, the bounds on bodies
 * while they arrive, and the download writer. Socket tests serve paths on the local server, make a
 * request, and check either the returned body or the signals caught by QSignalSpy, waiting with
 * WaitFor, which runs the event loop. The bounds test replaces the socket's free-space query
 * through a static hook shared by all sockets and clears it at the end, so later tests see the
 * real free space.
 */
#include "tests/support/LocalUrlServer.h"
#include "tests/update/engine/EngineTestSupport.h"
#include "update/engine/DownloadWriter.h"
#include "update/engine/HTTPSSocket.h"
#include "update/engine/HTTPSocketAsync.h"
#include "update/engine/RuvoException.h"
#include "update/engine/URLCredentials.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

TEST(StripURLCredentials, RemovesTheUserInformationOfEveryAddressInAText)
{
    // Each case pairs a text with what it should become: passwords holding '@', percent-escaped
    // user information, an address without any, several addresses in one text, and an '@' outside
    // any address, which must stay.
    const struct
    {
        const char *text;
        const char *shown;
    } cases[] = {
        {"https://user:pw1@h/x", "https://h/x"},
        {"user:@h/x", "h/x"},
        {"https://us.er:pw@h/x", "https://h/x"},
        {"https://user:p-w@h/x", "https://h/x"},
        {"https://user:p@ss@h:8443/x?q=a@b#c@d", "https://h:8443/x?q=a@b#c@d"},
        {"https://user%40mail:p%2Fw@h", "https://h"},
        {"https://h/x", "https://h/x"},
        {"Error transferring https://u:s3-cr@t@h/k.zip - server replied: Not Found",
         "Error transferring https://h/k.zip - server replied: Not Found"},
        {"first https://a:b@h1/ then http://c:d@h2/ and https://h3/?next=https://e:f@h4/",
         "first https://h1/ then http://h2/ and https://h3/?next=https://h4/"},
        {"write to someone@example.org", "write to someone@example.org"},
    };
    // The trailing text names the input whose case failed.
    for (const auto &c : cases)
        EXPECT_EQ(Ruvo::StripURLCredentials(QString::fromUtf8(c.text)), QString::fromUtf8(c.shown)) << c.text;
}

class Sockets : public ::testing::Test
{
protected:
    // Declared before web, so the CA bundle points at the test CA before the server is made and is
    // restored only after the server is destroyed.
    ScopedTestCa ca;
    LocalUrlServer web{true};
};

TEST_F(Sockets, TheSynchronousSocketSendsURLCredentialsOverTLSOnly)
{
    web.Serve("/feed", "body", "text/plain");
    web.RequireBasicAuth("/feed", "user", "p@ss");
    Ruvo::HTTPSSocket socket;
    // The password's '@' is escaped as %40 here while the server expects it plain, so a 200 shows
    // the socket unescapes the user information before sending it.
    const QString withCredentials = web.BaseUrl().replace("https://", "https://user:p%40ss@") + "/feed";
    EXPECT_EQ(socket.Get(withCredentials, 5), "body");
    EXPECT_EQ(socket.HTTPStatusCode(), 200);
    EXPECT_TRUE(socket.IsSecure());
    // The address sent carries no user information, though the credentials were used.
    EXPECT_EQ(socket.SentURL(), web.Url("/feed"));
    EXPECT_EQ(socket.Username(), "user");
    const LoggedRequest request = web.Requests().last();
    EXPECT_EQ(request.Header("Cache-Control"), "private, no-cache, max-age=0");
    EXPECT_EQ(request.Header("Pragma"), "no-cache");

    // The next request without credentials sends none.
    socket.Get(web.Url("/feed"), 5);
    // A 401 shows credentials from the previous Get were not kept.
    EXPECT_EQ(socket.HTTPStatusCode(), 401);
    EXPECT_EQ(socket.Username(), "");

    // Plain http is refused unless forced onto TLS.
    const QString plain = web.Url("/feed").replace("https://", "http://user:p%40ss@");
    // Plain http with credentials throws; with ForceSecure the same address goes out as https, as
    // SentURL shows.
    EXPECT_THROW(socket.Get(plain, 5), RuvoException);
    socket.ForceSecure = true;
    EXPECT_EQ(socket.Get(plain, 5), "body");
    EXPECT_EQ(socket.SentURL(), web.Url("/feed"));
}

TEST_F(Sockets, TheSynchronousSocketReportsRedirectsAndFailures)
{
    web.Redirect("/moved", web.Url("/feed"));
    Ruvo::HTTPSSocket socket;
    socket.Get(web.Url("/moved"), 5);
    // The synchronous socket does not follow the redirect; it reports the 302 itself.
    EXPECT_EQ(socket.HTTPStatusCode(), 302);
    // Nothing listens on port 1, so the connection fails and Get throws.
    EXPECT_THROW(socket.Get("https://127.0.0.1:1/feed", 5), RuvoException);
}

TEST_F(Sockets, TheAsynchronousSocketRefusesRedirectsUnlessAllowed)
{
    web.Serve("/feed", "content", "text/plain");
    web.Redirect("/moved", web.Url("/feed"));
    Ruvo::HTTPSocketAsync socket;
    QSignalSpy received(&socket, &Ruvo::HTTPSocketAsync::ContentReceived);
    socket.SetValidateCertificate(false);
    socket.Get(web.Url("/moved"), false);
    // Certificate validation is on again after Get, although it was switched off just before.
    EXPECT_TRUE(socket.ValidateCertificate());
    ASSERT_TRUE(WaitFor([&] { return received.size() == 1; }));
    // With redirects refused the signal carries the redirect target, status 302 and an empty body,
    // and only one request reached the server.
    EXPECT_EQ(received.last().at(0).toString(), web.Url("/feed"));
    EXPECT_EQ(received.last().at(1).toInt(), 302);
    EXPECT_EQ(received.last().at(2).toByteArray(), "");
    EXPECT_EQ(web.Requests().size(), 1);

    socket.Get(web.Url("/moved"), true);
    ASSERT_TRUE(WaitFor([&] { return received.size() == 2; }));
    EXPECT_EQ(received.last().at(1).toInt(), 200);
    EXPECT_EQ(received.last().at(2).toByteArray(), "content");

    // GetSync follows the redirect to the body.
    EXPECT_EQ(socket.GetSync(web.Url("/moved"), 5), "content");
    EXPECT_EQ(socket.HTTPStatusCode(), 200);
}

TEST_F(Sockets, TheAsynchronousSocketReportsFailuresButNotItsOwnAborts)
{
    web.Hang("/slow");
    Ruvo::HTTPSocketAsync socket;
    QSignalSpy failed(&socket, &Ruvo::HTTPSocketAsync::Error);
    QSignalSpy received(&socket, &Ruvo::HTTPSocketAsync::ContentReceived);
    socket.Get(web.Url("/slow"), false);
    ASSERT_TRUE(WaitFor([&] { return web.Requests().size() == 1; }));
    // The second Get ends the first transfer and Disconnect ends the second; after 300 ms neither
    // signal has fired, since aborts the socket makes itself are not reported.
    socket.Get(web.Url("/slow"), false); // ends the first transfer
    socket.Disconnect();
    WaitFor([] { return false; }, 300);
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_TRUE(received.isEmpty());

    // Plain http is refused and reported as an error, without a request.
    socket.Get(web.Url("/feed").replace("https://", "http://"), false);
    ASSERT_TRUE(WaitFor([&] { return failed.size() == 1; }));
    socket.Get("https://127.0.0.1:1/feed", false);
    ASSERT_TRUE(WaitFor([&] { return failed.size() == 2; }));
    EXPECT_FALSE(failed.last().at(0).value<Ruvo::TransferError>().message.isEmpty());
    // A one-second timeout against the hanging path ends in the timeout message, well within the
    // five-second wait.
    socket.SetTimeoutSeconds(1);
    socket.Get(web.Url("/slow"), false);
    ASSERT_TRUE(WaitFor([&] { return failed.size() == 3; }, 5000));
    EXPECT_EQ(failed.last().at(0).value<Ruvo::TransferError>().message, "The transfer timed out.");
}

TEST_F(Sockets, ErrorsNameAddressesWithoutTheirCredentials)
{
    Ruvo::HTTPSocketAsync socket;
    QSignalSpy failed(&socket, &Ruvo::HTTPSocketAsync::Error);
    // The user information is stripped from the address named in the error.
    socket.Get(QStringLiteral("http://user:s3-cr@t@127.0.0.1:1/feed"), false);
    ASSERT_TRUE(WaitFor([&] { return failed.size() == 1; }));
    EXPECT_EQ(failed.last().at(0).value<Ruvo::TransferError>().message,
              "Only https addresses can be fetched: http://127.0.0.1:1/feed");
}

const qint64 MiB = 1024 * 1024;

// One transfer to run and the error message it must end with.
struct Bound
{
    const char *name;
    bool intoFile;
    bool flood;          // an endless body with no length; otherwise `size` bytes, announced
    qint64 size;
    qint64 fileLimit;    // into a file: the configured bound
    qint64 freeSpace;    // into a file: the free space of its folder (negative: the real one)
    const char *message;
};

// Each bound ends its transfer as an error as soon as the body passes it,
// also when no length is announced (the flood would otherwise never end),
// and leaves no partial file.
TEST_F(Sockets, EveryBodyIsBoundedWhileItArrives)
{
    // Without a file the bound is 4 MiB; into a file it is fileLimit, so 2 MiB against 1 MiB fails
    // with "1 MiB". The free-space rows allow 1024 MiB but report 1 MiB free, so the disk check
    // fails first.
    const Bound bounds[] = {
        {"content announced", false, false, 5 * MiB, 0, -1, "The server sent more than the 4 MiB allowed for this transfer."},
        {"content flooded", false, true, 0, 0, -1, "The server sent more than the 4 MiB allowed for this transfer."},
        {"file announced", true, false, 2 * MiB, MiB, -1, "The server sent more than the 1 MiB allowed for this transfer."},
        {"file flooded", true, true, 0, MiB, -1, "The server sent more than the 1 MiB allowed for this transfer."},
        {"free space announced", true, false, 2 * MiB, 1024 * MiB, MiB, "There is not enough free disk space for the download."},
        {"free space flooded", true, true, 0, 1024 * MiB, MiB, "There is not enough free disk space for the download."},
    };
    QTemporaryDir folder;
    for (const Bound &bound : bounds) {
        SCOPED_TRACE(bound.name);
        if (bound.flood)
            web.Flood("/big", QByteArray(64 * 1024, 'f'));
        else
            web.Serve("/big", QByteArray(bound.size, 'b'), "application/octet-stream");
        // A negative freeSpace reports 2^50 bytes, far above any body here, so only the configured
        // bound can trip.
        Ruvo::HTTPSocketAsync::SetFreeSpaceForTests(
            [&bound](const QString &) { return bound.freeSpace >= 0 ? bound.freeSpace : qint64(1) << 50; });
        Ruvo::HTTPSocketAsync socket;
        socket.SetTimeoutSeconds(30);
        socket.SetFileLimit(bound.fileLimit);
        QSignalSpy failed(&socket, &Ruvo::HTTPSocketAsync::Error);
        QSignalSpy content(&socket, &Ruvo::HTTPSocketAsync::ContentReceived);
        QSignalSpy file(&socket, &Ruvo::HTTPSocketAsync::FileReceived);
        const QString path = folder.filePath(QString::fromLatin1(bound.name));
        if (bound.intoFile)
            socket.Get(web.Url("/big"), path, true);
        else
            socket.Get(web.Url("/big"), true);
        ASSERT_TRUE(WaitFor([&] { return !failed.isEmpty(); }, 20000));
        // Waits 50 ms more so a second error signal, if any, is counted below.
        WaitFor([] { return false; }, 50);
        const Ruvo::TransferError error = failed.first().at(0).value<Ruvo::TransferError>();
        EXPECT_EQ(error.message, bound.message);
        // Every bound reports the same error number, 299.
        EXPECT_EQ(error.errorNumber, 299);
        EXPECT_EQ(failed.size(), 1);
        EXPECT_TRUE(content.isEmpty());
        EXPECT_TRUE(file.isEmpty());
        // The partial file is removed when the bound trips.
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_FALSE(socket.IsRunning());
    }
    Ruvo::HTTPSocketAsync::SetFreeSpaceForTests(nullptr);
}

// Up to its bound a body arrives whole; a file's MD5 is computed on the way.
TEST_F(Sockets, BodiesUpToTheirBoundArriveWholeWithTheFilesDigest)
{
    // A 4 MiB body, exactly the content bound from the table above, filled with a varying pattern
    // so a misplaced byte changes it.
    QByteArray body(4 * MiB, Qt::Uninitialized);
    for (qsizetype i = 0; i < body.size(); ++i)
        body[i] = char((i * 7919) >> 3);
    web.Serve("/exact", body, "application/octet-stream");
    Ruvo::HTTPSocketAsync socket;
    EXPECT_EQ(socket.GetSync(web.Url("/exact"), 20), body);

    QTemporaryDir folder;
    const QString path = folder.filePath("exact.zip");
    // The file bound equals the body size: at the bound, not past it.
    socket.SetFileLimit(body.size());
    QSignalSpy file(&socket, &Ruvo::HTTPSocketAsync::FileReceived);
    socket.Get(web.Url("/exact"), path, true);
    ASSERT_TRUE(WaitFor([&] { return file.size() == 1; }, 20000));
    EXPECT_EQ(file.first().at(1).toInt(), 200);
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), body);
    // The MD5 is computed while writing, as hexadecimal text.
    EXPECT_EQ(socket.FileDigest(), QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex());
}

// A full disk: the first failed write is reported, and blocks that keep
// coming (more than the writer queues) neither wait forever nor are kept.
TEST(DownloadWriter, AFullDiskFailsTheDownloadWithoutHoldingItsBlocks)
{
    // Every write to /dev/full fails with ENOSPC.
    const int fd = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    {
        Ruvo::DownloadWriter writer(fd);
        const QByteArray block(1024 * 1024, 'x');
        // Forty 1 MiB blocks: Append must return for each, even though the writes fail and the
        // queue would fill.
        for (int i = 0; i < 40; ++i)
            writer.Append(block);
        QString digest;
        // Finish reports the failure, keeps the first error's text and gives no digest.
        EXPECT_FALSE(writer.Finish(&digest));
        EXPECT_TRUE(writer.Failed());
        EXPECT_EQ(writer.Error(), QString::fromLocal8Bit(std::strerror(ENOSPC)));
        EXPECT_TRUE(digest.isEmpty());
    }
    ::close(fd);

    // The same blocks into a file: written whole, with their digest.
    QTemporaryDir folder;
    QFile file(folder.filePath("blocks"));
    // Unbuffered, so QFile adds no buffer over the handle the writer writes to directly.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    QByteArray all;
    {
        Ruvo::DownloadWriter writer(file.handle());
        for (int i = 0; i < 40; ++i) {
            // Sizes grow by one byte and letters cycle, so a block dropped, repeated or misordered
            // changes the content and the digest.
            const QByteArray block(100 * 1024 + i, char('a' + i % 26));
            all += block;
            writer.Append(block);
        }
        QString digest;
        ASSERT_TRUE(writer.Finish(&digest));
        EXPECT_EQ(digest, QCryptographicHash::hash(all, QCryptographicHash::Md5).toHex());
    }
    // Reopened for reading to check what the writer put on disk.
    file.close();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), all);
}

} // namespace
