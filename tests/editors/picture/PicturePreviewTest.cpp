// The fitted picture preview and the editor preview picture the dispatch
// opens the picture dialogs with.

#include "editors/picture/PicturePreview.h"
#include "tests/editors/picture/PictureFixture.h"

#include <QApplication>
#include <QStyle>

using namespace Pictures;

TEST(PicturePreview, FitsTheWidthOrTheHeightFromTheTopLeftCorner)
{
    struct Row
    {
        QSize picture, canvas, drawn;
    };
    const QSize url(410, 155);
    const QSize file(410, 181);
    const Row rows[] = {
        {{640, 480}, url, {206, 155}},  {{1920, 1080}, url, {275, 155}}, {{1000, 100}, url, {410, 41}},
        {{100, 1000}, url, {15, 155}},  {{41, 15}, url, {410, 150}},     {{820, 310}, url, {410, 155}},
        {{411, 155}, url, {410, 154}},  {{800, 600}, url, {206, 155}},   {{10, 3}, url, {410, 123}},
        {{820, 100}, file, {410, 50}},  {{200, 50}, file, {410, 102}},   {{100, 400}, file, {45, 181}},
        {{4000, 3000}, file, {241, 181}}, {{820, 362}, file, {410, 181}}, {{1, 1}, file, {181, 181}},
        // Nothing to keep the proportions of, or nothing to draw into.
        {{0, 50}, url, {0, 0}},         {{50, 0}, url, {0, 0}},          {{640, 480}, {0, 155}, {0, 0}},
        {{640, 480}, {410, 0}, {0, 0}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(QStringLiteral("%1x%2 into %3x%4")
                         .arg(row.picture.width()).arg(row.picture.height())
                         .arg(row.canvas.width()).arg(row.canvas.height()).toStdString());
        EXPECT_EQ(PicturePreview::FittedSize(row.picture, row.canvas), row.drawn);
        if (row.picture.isEmpty())
            continue;
        const QImage preview = PicturePreview::Fitted(Solid(row.picture.width(), row.picture.height(), Qt::red),
                                                      row.canvas);
        if (row.canvas.isEmpty()) {
            EXPECT_TRUE(preview.isNull()) << "a canvas of no size gets no picture";
            continue;
        }
        EXPECT_EQ(preview.size(), row.canvas);
        EXPECT_EQ(PaintedBlock(preview), row.drawn);
        EXPECT_TRUE(TransparentOutside(preview, row.drawn)) << "the new picture starts fully transparent";
    }

    // A null or empty picture leaves the whole canvas transparent.
    for (const QImage &nothing : {QImage(), QImage(0, 10, QImage::Format_RGB32)}) {
        const QImage preview = PicturePreview::Fitted(nothing, QSize(410, 155));
        EXPECT_EQ(preview.size(), QSize(410, 155));
        EXPECT_TRUE(TransparentOutside(preview, QSize(0, 0)));
    }
}

TEST(PicturePreview, AMissingPictureShowsTheCautionIconFromTheCanvasCentre)
{
    const int icon = QApplication::style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
    for (const QSize canvas : {QSize(410, 155), QSize(410, 181)}) {
        const QImage preview = PicturePreview::Editor(QImage(), canvas);
        ASSERT_EQ(preview.size(), canvas);
        // Its top-left corner at (W / 2, H / 2): nothing above or to the left
        // of that point, something inside the icon's square below it.
        const QRectF square(canvas.width() / 2.0, canvas.height() / 2.0, icon, icon);
        bool inside = false;
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = 0; x < canvas.width(); ++x) {
                if (qAlpha(preview.pixel(x, y)) == 0)
                    continue;
                EXPECT_TRUE(square.adjusted(-1, -1, 1, 1).contains(QPointF(x, y))) << x << "," << y;
                inside = true;
            }
        EXPECT_TRUE(inside) << "the caution icon is drawn";
    }
    // With a picture it is the fitted preview.
    EXPECT_EQ(PaintedBlock(PicturePreview::Editor(Solid(800, 600, Qt::blue), QSize(410, 155))), QSize(206, 155));
}
