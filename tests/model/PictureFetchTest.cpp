/*
 * Checks that KVApi's picture download, run against a local HTTP server, returns a decoded image
 * only for real picture replies. Text pages, error statuses, wrong or missing credentials, file:
 * URLs and pictures whose header claims too many pixels must all give a null QImage. SetPicture is
 * checked through a KVControl: value holds the URL, and image, image_check and refresh_stopped
 * record the outcome. Each test registers its paths on a fresh server, calls the API, then
 * inspects both the result and the requests the server logged.
 */
#include "model/KVApi.h"
#include "tests/support/LocalUrlServer.h"

#include <QBuffer>

#include <gtest/gtest.h>

namespace {

// Every pixel gets the same colour, so any sampled pixel of a lossless decode can be compared
// exactly.
QImage Solid(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

} // namespace

TEST(PictureFetch, DecodesJpegAndPngAndSendsTheJpegHeader)
{
    LocalUrlServer web;
    web.ServePicture(QStringLiteral("/a.jpg"), Solid(40, 30, Qt::red), "JPEG");
    web.ServePicture(QStringLiteral("/b.png"), Solid(12, 7, Qt::blue), "PNG");

    const QImage jpeg = KVApi().GetHTTPPicture(web.Url(QStringLiteral("/a.jpg")), {}, {});
    ASSERT_FALSE(jpeg.isNull());
    EXPECT_EQ(jpeg.size(), QSize(40, 30));
    const QImage png = KVApi().GetHTTPPicture(web.Url(QStringLiteral("/b.png")), {}, {});
    ASSERT_FALSE(png.isNull());
    // PNG is lossless, so the exact blue survives; the JPEG is checked only by its size.
    EXPECT_EQ(png.pixelColor(3, 3), QColor(Qt::blue));
    // The first logged request is the JPEG fetch, and the client itself sends this Content-type
    // header when asking for a picture.
    EXPECT_EQ(web.Requests().at(0).Header(QStringLiteral("Content-type")), "image/jpeg");
}

TEST(PictureFetch, NoPictureForTextErrorsAndMissingCredentials)
{
    LocalUrlServer web;
    web.Serve(QStringLiteral("/page"), "<html>not a picture</html>", "text/html");
    web.ServePicture(QStringLiteral("/gone"), Solid(4, 4, Qt::red));
    // /gone is given a 404 reply with an empty body after its picture, and the fetch must give no
    // picture.
    web.Serve(QStringLiteral("/gone"), {}, "text/plain", 404);
    web.ServePicture(QStringLiteral("/cam"), Solid(8, 8, Qt::green));
    web.RequireBasicAuth(QStringLiteral("/cam"), QStringLiteral("cam"), QStringLiteral("pw"));

    KVApi api;
    EXPECT_TRUE(api.GetHTTPPicture(web.Url(QStringLiteral("/page")), {}, {}).isNull());
    EXPECT_TRUE(api.GetHTTPPicture(web.Url(QStringLiteral("/gone")), {}, {}).isNull());
    // First no user name, then a wrong password, then both right; only the last call may decode
    // the picture.
    EXPECT_TRUE(api.GetHTTPPicture(web.Url(QStringLiteral("/cam")), {}, QStringLiteral("pw")).isNull());
    EXPECT_TRUE(api.GetHTTPPicture(web.Url(QStringLiteral("/cam")), QStringLiteral("cam"), QStringLiteral("no")).isNull());
    EXPECT_FALSE(api.GetHTTPPicture(web.Url(QStringLiteral("/cam")), QStringLiteral("cam"), QStringLiteral("pw")).isNull());
    EXPECT_TRUE(api.GetHTTPPicture(QStringLiteral("file:///usr/share/pixmaps/debian-logo.png"), {}, {}).isNull());
}

TEST(PictureFetch, SetPictureFillsTheCacheAndStopsRefreshWithoutAPictureKeepingTheStoredChoice)
{
    LocalUrlServer web;
    web.ServePicture(QStringLiteral("/ok.jpg"), Solid(20, 10, Qt::red));
    const QImage earlier = Solid(5, 5, Qt::blue);

    // Each case puts value and image on a new KVControl with autorefresh on, then checks what
    // SetPicture left. Example: a failing URL with an earlier 5 × 5 picture ends with a null image
    // and refresh_stopped set.
    struct Case
    {
        const char *name;
        QString value;
        QImage image;
        bool expectPicture;
        QSize expectSize;
        bool expectStopped;
    };
    const Case cases[] = {
        {"empty url, no picture", QString(), QImage(), false, {}, true},
        {"empty url keeps its picture", QString(), earlier, true, QSize(5, 5), false},
        {"fetch gives a picture", web.Url(QStringLiteral("/ok.jpg")), QImage(), true, QSize(20, 10), false},
        {"failed fetch drops the earlier picture", web.Url(QStringLiteral("/none")), earlier, false, {}, true},
    };
    for (const Case &c : cases) {
        KVControl control;
        control.value = c.value;
        control.image = c.image;
        control.autorefresh = true;
        KVApi().SetPicture(control);
        // image_check ends up set in all four cases, whether or not a picture results.
        EXPECT_TRUE(control.image_check) << c.name;
        EXPECT_EQ(!control.image.isNull(), c.expectPicture) << c.name;
        if (c.expectPicture) {
            EXPECT_EQ(control.image.size(), c.expectSize) << c.name;
        }
        // the stored choice is the user's; only the runtime flag records the failure
        EXPECT_TRUE(control.autorefresh) << c.name;
        EXPECT_EQ(control.refresh_stopped, c.expectStopped) << c.name;
    }
    // Only the two non-empty URLs reach the server.
    EXPECT_EQ(web.Requests().size(), 2); // no request for an empty URL
}

namespace {

// Computes CRC-32 bit by bit. 0u - (crc & 1u) is all ones when the low bit is set and zero
// otherwise, so the constant is XORed in only on a set bit.
quint32 Crc32(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char ch : data) {
        crc ^= quint8(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A small PNG whose header claims width × height pixels.
QByteArray PngClaiming(quint32 width, quint32 height)
{
    // Starting from a real 1 × 1 PNG keeps every chunk valid except the patched header.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    Solid(1, 1, Qt::red).save(&buffer, "PNG");
    // IHDR: length at 8, type at 12, width at 16, height at 20, CRC at 29
    const auto put = [&png](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            png[at + i] = char((v >> (24 - 8 * i)) & 0xFF);
    };
    put(16, width);
    put(20, height);
    // The CRC covers the 4 type bytes plus the 13 header bytes, so 12 + 17 = 29. A decoder
    // therefore does not reject the patched header as corrupt.
    put(29, Crc32(png.mid(12, 17)));
    return png;
}

} // namespace

TEST(PictureFetch, RefusesPicturesTooLargeToDecode)
{
    LocalUrlServer web;
    // 20000 × 20000 claims 400 million pixels from a tiny file. The same bytes claiming 1 × 1 must
    // still decode, so only the claimed size decides.
    web.Serve(QStringLiteral("/bomb.png"), PngClaiming(20000, 20000), "image/png");
    web.Serve(QStringLiteral("/small.png"), PngClaiming(1, 1), "image/png");
    EXPECT_TRUE(KVApi().GetHTTPPicture(web.Url(QStringLiteral("/bomb.png")), {}, {}).isNull());
    EXPECT_FALSE(KVApi().GetHTTPPicture(web.Url(QStringLiteral("/small.png")), {}, {}).isNull());
}

TEST(PictureFetch, CredentialsDoNotFollowARedirectToAnotherHost)
{
    LocalUrlServer web;
    web.ServePicture(QStringLiteral("/target.png"), Solid(3, 3, Qt::red), "PNG");
    // 127.0.0.1 sends the client on to localhost: another host name
    web.Redirect(QStringLiteral("/moved"),
                 web.BaseUrl().replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"))
                     + QStringLiteral("/target.png"));
    const QImage picture =
        KVApi().GetHTTPPicture(web.Url(QStringLiteral("/moved")), QStringLiteral("ann"), QStringLiteral("pw"));
    const auto requests = web.Requests();
    // The two requests are the redirect and the target. The first carries Authorization; the
    // second, sent to another host name, must not. The picture still arrives because the target
    // asks for no credentials.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_FALSE(requests.at(0).Header(QStringLiteral("Authorization")).isEmpty());
    EXPECT_TRUE(requests.at(1).Header(QStringLiteral("Authorization")).isEmpty());
    EXPECT_FALSE(picture.isNull());
}
