#include "model/KVApi.h"
#include "tests/support/LocalUrlServer.h"

#include <gtest/gtest.h>

namespace {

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
    EXPECT_EQ(png.pixelColor(3, 3), QColor(Qt::blue));
    EXPECT_EQ(web.Requests().at(0).Header(QStringLiteral("Content-type")), "image/jpeg");
}

TEST(PictureFetch, NoPictureForTextErrorsAndMissingCredentials)
{
    LocalUrlServer web;
    web.Serve(QStringLiteral("/page"), "<html>not a picture</html>", "text/html");
    web.ServePicture(QStringLiteral("/gone"), Solid(4, 4, Qt::red));
    web.Serve(QStringLiteral("/gone"), {}, "text/plain", 404);
    web.ServePicture(QStringLiteral("/cam"), Solid(8, 8, Qt::green));
    web.RequireBasicAuth(QStringLiteral("/cam"), QStringLiteral("cam"), QStringLiteral("pw"));

    KVApi api;
    EXPECT_TRUE(api.GetHTTPPicture(web.Url(QStringLiteral("/page")), {}, {}).isNull());
    EXPECT_TRUE(api.GetHTTPPicture(web.Url(QStringLiteral("/gone")), {}, {}).isNull());
    EXPECT_TRUE(api.GetHTTPPicture(web.Url(QStringLiteral("/cam")), {}, QStringLiteral("pw")).isNull());
    EXPECT_TRUE(api.GetHTTPPicture(web.Url(QStringLiteral("/cam")), QStringLiteral("cam"), QStringLiteral("no")).isNull());
    EXPECT_FALSE(api.GetHTTPPicture(web.Url(QStringLiteral("/cam")), QStringLiteral("cam"), QStringLiteral("pw")).isNull());
    EXPECT_TRUE(api.GetHTTPPicture(QStringLiteral("file:///usr/share/pixmaps/debian-logo.png"), {}, {}).isNull());
}

TEST(PictureFetch, SetPictureFillsTheCacheAndSwitchesRefreshOffWithoutAPicture)
{
    LocalUrlServer web;
    web.ServePicture(QStringLiteral("/ok.jpg"), Solid(20, 10, Qt::red));
    const QImage earlier = Solid(5, 5, Qt::blue);

    struct Case
    {
        const char *name;
        QString value;
        QImage image;
        bool expectPicture;
        QSize expectSize;
        bool expectAutorefresh;
    };
    const Case cases[] = {
        {"empty url, no picture", QString(), QImage(), false, {}, false},
        {"empty url keeps its picture", QString(), earlier, true, QSize(5, 5), true},
        {"fetch gives a picture", web.Url(QStringLiteral("/ok.jpg")), QImage(), true, QSize(20, 10), true},
        {"failed fetch drops the earlier picture", web.Url(QStringLiteral("/none")), earlier, false, {}, false},
    };
    for (const Case &c : cases) {
        KVControl control;
        control.value = c.value;
        control.image = c.image;
        control.autorefresh = true;
        KVApi().SetPicture(control);
        EXPECT_TRUE(control.image_check) << c.name;
        EXPECT_EQ(!control.image.isNull(), c.expectPicture) << c.name;
        if (c.expectPicture)
            EXPECT_EQ(control.image.size(), c.expectSize) << c.name;
        EXPECT_EQ(control.autorefresh, c.expectAutorefresh) << c.name;
    }
    EXPECT_EQ(web.Requests().size(), 2); // no request for an empty URL
}
