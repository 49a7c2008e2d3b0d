/*
 * Renders KelvoraPaint into images and measures the pixels to check its drawing: background,
 * frames and handles, pictures, text size and placement, live values, and the client mode's
 * visibility and refresh rules. Canvas subclasses the renderer with a clock the test sets and a
 * black designer setup. Its Render paints into a fresh dark-grey image and keeps the painter's
 * last font and pen. Ink finds the bounding box of pixels that differ from a background, and most
 * assertions compare that box with the screen box derived from the design box and zoom. Cases that
 * fetch data run against LocalUrlServer, FakeWeatherService or TestDevService.
 */
#include "model/KVApi.h"
#include "model/KelvoraPaint.h"
#include "tests/support/FakeWeatherService.h"
#include "tests/support/LocalUrlServer.h"
#include "tests/support/TestDevService.h"

#include <QFontMetricsF>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

// These are opaque, like what QImage::pixel returns on the RGB32 images used here, so they compare
// equal to drawn pixels.
const QRgb Black = qRgb(0, 0, 0);
const QRgb White = qRgb(255, 255, 255);
const QRgb Red = qRgb(255, 0, 0);

// A renderer drawn into pictures, with a clock the test sets.
class Canvas : public KelvoraPaint
{
public:
    Canvas()
    {
        // Designer mode with a black background, so Ink's default background matches what the
        // paint fills. Client tests set mode_client themselves.
        mode_client = false;
        backcolor = QStringLiteral("&h00000000");
    }

    // Now is overridden, so every rule that reads the date or time sees this fixed clock instead
    // of the system one.
    QDateTime now = QDateTime(QDate(2024, 1, 8), QTime(12, 0, 30)); // a Monday
    QDateTime Now() const override { return now; }
    // random_15 is the minute of the hour at which the client reloads its project. Tests pass -1,
    // which no clock minute matches, to keep reloads out of their renders.
    void SetReloadMinute(qint64 minute) { random_15 = minute; }

    KVControl &Add(const char *type, qint64 l, qint64 t, qint64 w, qint64 h)
    {
        // The control is shared with the list, so the returned reference stays valid and edits
        // made through it reach the renderer. Each control gets a white 20-point DejaVu Sans font.
        auto c = std::make_shared<KVControl>();
        c->type = QString::fromLatin1(type);
        c->left = l;
        c->top = t;
        c->width = w;
        c->height = h;
        c->fontname = QStringLiteral("DejaVu Sans");
        c->fontsize = 20;
        c->fontcolor = QStringLiteral("&h00FFFFFF");
        liste.append(c);
        return *c;
    }

    // A JSON value control (key "a") refreshed every `delay` minutes in
    // client mode.
    KVControl &AddRefreshingJson(const QString &url, qint64 delay)
    {
        KVControl &json = Add("jsondata", 0, 0, 100, 30);
        json.value = url;
        json.param = QStringLiteral("a");
        json.autorefresh = true;
        json.delay = delay;
        return json;
    }

    // A positive dotsPerMeter gives the image another device resolution, so text size can be
    // checked against it. Font and pen are read after Paint, so they show what the paint left set
    // on the painter.
    QImage Render(QSize size = QSize(400, 300), int dotsPerMeter = 0)
    {
        QImage image(size, QImage::Format_RGB32);
        if (dotsPerMeter > 0) {
            image.setDotsPerMeterX(dotsPerMeter);
            image.setDotsPerMeterY(dotsPerMeter);
        }
        image.fill(Qt::darkGray);
        QPainter g(&image);
        Paint(g);
        lastFont = g.font();
        lastPen = g.pen();
        return image;
    }

    QFont lastFont;
    QPen lastPen;
};

// Bounding box of the pixels that differ from the background colour.
QRect Ink(const QImage &image, QRgb background = Black, QRect area = QRect())
{
    // Scans the whole image when no area is given. l and t start above any coordinate and r and b
    // below, so r < 0 after the scan means no pixel differed, and an empty rectangle comes back.
    if (area.isNull())
        area = image.rect();
    int l = INT_MAX, t = INT_MAX, r = -1, b = -1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixel(x, y) != background) {
                l = std::min(l, x);
                r = std::max(r, x);
                t = std::min(t, y);
                b = std::max(b, y);
            }
    return r < 0 ? QRect() : QRect(QPoint(l, t), QPoint(r, b));
}

QImage Solid(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// A forecast control for Lyon with the fake weather service's key.
KVControl &AddForecast(Canvas &canvas, qint64 l, qint64 t, qint64 w, qint64 h)
{
    // Uses the fake service's own key, so requests reach that service once its UseForConfig has
    // run.
    KVControl &c = canvas.Add("weatherforecast", l, t, w, h);
    c.value = QString::fromLatin1(FakeWeatherService::Key);
    c.param = QStringLiteral("Lyon");
    return c;
}

QFontMetricsF Metrics(qreal pixels)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(100); // replaced below, keeping the fraction
    // Converts pixels to points at 96 dpi: 40 pixels become 30 points.
    font.setPointSizeF(pixels * 72.0 / 96.0);
    QImage device(1, 1, QImage::Format_RGB32);
    return QFontMetricsF(font, &device);
}

} // namespace

TEST(Paint, BackgroundOnlyForAnEmptyListAndNothingWithoutAColour)
{
    Canvas canvas;
    canvas.backcolor = QStringLiteral("&h00102030");
    // &h00102030 fills every pixel with qRgb(0x10, 0x20, 0x30). An empty or unparseable colour
    // paints nothing, leaving Render's dark-grey fill.
    const QImage filled = canvas.Render();
    EXPECT_EQ(Ink(filled, qRgb(0x10, 0x20, 0x30)), QRect());
    canvas.backcolor.clear();
    EXPECT_EQ(Ink(canvas.Render(), QColor(Qt::darkGray).rgb()), QRect());
    canvas.backcolor = QStringLiteral("not a colour");
    EXPECT_EQ(Ink(canvas.Render(), QColor(Qt::darkGray).rgb()), QRect());
}

TEST(Paint, LeavesTheColourItSetLastForTheGrid)
{
    // The designer's grid draws with the colour and pen size the paint left:
    // the background's, a text's, or white after a frame or handle.
    const QColor background(0x10, 0x20, 0x30);
    const QColor green(0, 255, 0);
    struct Case
    {
        const char *name;
        std::function<void(Canvas &)> build;
        QColor colour;
    };
    // In each case the last step that sets a colour decides the expected pen. A picture after a
    // text leaves the text's colour, and an active control's frame leaves white. In every case the
    // pen width is 1.
    const Case cases[] = {
        {"background only", [](Canvas &) {}, background},
        {"a picture sets no colour",
         [](Canvas &c) { c.Add("picturefile", 0, 0, 50, 50).image = Solid(5, 5, Qt::red); }, background},
        {"text colour",
         [](Canvas &c) {
             KVControl &label = c.Add("label", 0, 0, 100, 40);
             label.value = QStringLiteral("T");
             label.fontcolor = QStringLiteral("&h0000FF00");
             c.Add("picturefile", 0, 50, 50, 50).image = Solid(5, 5, Qt::red);
         },
         green},
        {"frame of the active control",
         [](Canvas &c) {
             KVControl &label = c.Add("label", 0, 0, 100, 40);
             label.value = QStringLiteral("T");
             label.fontcolor = QStringLiteral("&h0000FF00");
             label.active = true;
             c.Add("picturefile", 0, 50, 50, 50).image = Solid(5, 5, Qt::red);
         },
         QColor(Qt::white)},
    };
    for (const Case &c : cases) {
        Canvas canvas;
        canvas.backcolor = QStringLiteral("&h00102030");
        c.build(canvas);
        canvas.Render();
        EXPECT_EQ(canvas.lastPen.color(), c.colour) << c.name;
        EXPECT_EQ(canvas.lastPen.widthF(), 1.0) << c.name;
    }
}

TEST(Paint, ScreenBoxTruncatesTowardZero)
{
    Canvas canvas;
    KVControl c;
    c.left = 20;
    c.top = 20;
    c.width = 100;
    c.height = 50;
    canvas.zoom = 50;
    // The screen box is the design box times zoom / 100, truncated toward zero. Left 5 at zoom 33
    // gives 1.65, so 1, and width 100 gives 33. Left -3 at zoom 50 gives -1.5, so -1 rather than
    // -2. Left 25 at zoom 50 gives 12.5, so 12.
    EXPECT_EQ(canvas.ScreenBox(c), QRect(10, 10, 50, 25));
    c.left = 5;
    canvas.zoom = 33;
    EXPECT_EQ(canvas.ScreenBox(c).x(), 1);
    EXPECT_EQ(canvas.ScreenBox(c).width(), 33);
    c.left = -3;
    canvas.zoom = 50;
    EXPECT_EQ(canvas.ScreenBox(c).x(), -1);
    c.left = 25;
    EXPECT_EQ(canvas.ScreenBox(c).x(), 12);
}

TEST(Paint, DesignValuesPastTheIntegerRangeSaturate)
{
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    const qint64 hundredth = 92233720368547760; // max / 100 in double precision
    const struct
    {
        qint64 value, zoom, expected;
    } cases[] = {
        {max, 100, hundredth}, {max, 250, hundredth}, {min, 100, -hundredth},
        {max / 2, 300, hundredth}, {min, -100, hundredth}, {250, 50, 125}, {-3, 50, -1},
    };
    // When the product would overflow, ScaleToZoom gives the double-rounded max / 100 with the
    // product's sign, at any zoom. So min × -100 saturates to the positive bound, while 250 × 50 /
    // 100 computes normally to 125.
    for (const auto &c : cases)
        EXPECT_EQ(KelvoraPaint::ScaleToZoom(c.value, c.zoom), c.expected) << c.value << " x " << c.zoom;

    // On the canvas each side stays where the rectangle's arithmetic holds.
    Canvas canvas;
    KVControl far;
    far.left = max;
    far.top = min;
    far.width = max;
    far.height = 10;
    // Left and width clamp to 2^28 and top clamps to -2^28, while the small height passes through
    // unchanged.
    EXPECT_EQ(canvas.ScreenBox(far), QRect(1 << 28, -(1 << 28), 1 << 28, 10));

    // A text control of the largest size paints without harm; the font size
    // saturates instead of wrapping round to a negative size.
    KVControl &label = canvas.Add("label", 0, 0, 100, 50);
    label.value = QStringLiteral("H");
    label.fontsize = max;
    canvas.Render();
    // A point size above a million shows that the size stayed large and positive.
    EXPECT_GT(canvas.lastFont.pointSizeF(), 1e6);
}

TEST(Paint, DashedFrameOfTheControlUnderThePointer)
{
    // A selected control that is not active gets a dashed white frame of three-pixel dashes and
    // gaps. Runs are counted from the box's left edge, so the first run is skipped. The bottom
    // edge is about half lit, and the interior stays black.
    for (qint64 zoom : {50, 100, 150}) {
        Canvas canvas;
        canvas.zoom = zoom;
        canvas.Add("nothing", 20, 20, 100, 50).selected = true;
        const QImage image = canvas.Render();
        // The expected box, truncated the same way ScreenBox does: at zoom 150 it is (30, 30, 150,
        // 75).
        const int X = int(20 * zoom / 100), Y = X, W = int(100 * zoom / 100), H = int(50 * zoom / 100);
        SCOPED_TRACE(zoom);
        // runs of three lit and three dark pixels along the top edge
        QList<int> runs;
        bool lit = image.pixel(X, Y) == White;
        int length = 0;
        for (int x = X; x < X + W; ++x) {
            if ((image.pixel(x, Y) == White) != lit) {
                runs << length;
                lit = !lit;
                length = 0;
            }
            ++length;
        }
        ASSERT_GT(runs.size(), 4);
        for (int i = 1; i < runs.size(); ++i)
            EXPECT_EQ(runs.at(i), 3) << i;
        EXPECT_EQ(Ink(image), QRect(X, Y, W, H));
        int bottom = 0;
        for (int x = X; x < X + W; ++x)
            bottom += image.pixel(x, Y + H - 1) == White;
        EXPECT_GT(bottom, W * 4 / 10);
        EXPECT_LT(bottom, W * 6 / 10);
        EXPECT_EQ(Ink(image, Black, QRect(X + 1, Y + 1, W - 2, H - 2)), QRect());
    }
}

TEST(Paint, SolidFrameAndHandlesOfTheActiveControl)
{
    for (qint64 zoom : {50, 100, 150}) {
        for (bool alsoSelected : {false, true}) {
            Canvas canvas;
            canvas.zoom = zoom;
            KVControl &c = canvas.Add("label", 20, 20, 100, 50);
            // The label's value is a space, so the text adds no ink and only the frame and handles
            // are seen. The same result is expected whether the control is selected or not.
            c.value = QStringLiteral(" ");
            c.active = true;
            c.selected = alsoSelected;
            const QImage image = canvas.Render();
            const int X = int(20 * zoom / 100), Y = X, W = int(100 * zoom / 100), H = int(50 * zoom / 100);
            SCOPED_TRACE(::testing::Message() << "zoom " << zoom << " selected " << alsoSelected);
            EXPECT_EQ(Ink(image), QRect(X, Y, W, H));
            for (int x = X; x < X + W; ++x) {
                ASSERT_EQ(image.pixel(x, Y), White) << x;
                ASSERT_EQ(image.pixel(x, Y + H - 1), White) << x;
            }
            for (int y = Y; y < Y + H; ++y) {
                ASSERT_EQ(image.pixel(X, y), White) << y;
                ASSERT_EQ(image.pixel(X + W - 1, y), White) << y;
            }
            // move handle: a 13 × 13 square with its cross at 6 pixels
            for (int i = 1; i < 12; ++i) {
                EXPECT_EQ(image.pixel(X + i, Y + 12), White) << i;
                EXPECT_EQ(image.pixel(X + 12, Y + i), White) << i;
                EXPECT_EQ(image.pixel(X + i, Y + 6), White) << i;
                EXPECT_EQ(image.pixel(X + 6, Y + i), White) << i;
            }
            // The handle is an outline and not a filled square: the pixel between the cross arms
            // stays black, as do the pixels just past its outer edge.
            EXPECT_EQ(image.pixel(X + 3, Y + 3), Black);
            EXPECT_EQ(image.pixel(X + 13, Y + 13), Black);
            EXPECT_EQ(image.pixel(X + 13, Y + 12), Black);
            // resize handle: a 12 × 12 square in the bottom-right corner
            for (int i = 0; i < 12; ++i) {
                EXPECT_EQ(image.pixel(X + W - 12 + i, Y + H - 12), White) << i;
                EXPECT_EQ(image.pixel(X + W - 12, Y + H - 12 + i), White) << i;
            }
            // The pixel left of the resize handle, the one above it and its centre stay black, so
            // this handle is an outline too.
            EXPECT_EQ(image.pixel(X + W - 13, Y + H - 12), Black);
            EXPECT_EQ(image.pixel(X + W - 6, Y + H - 6), Black);
            EXPECT_EQ(image.pixel(X + W - 12, Y + H - 13), Black);
        }
    }
}

TEST(Paint, PicturePlacementStretchedAndFitted)
{
    struct Case
    {
        const char *name;
        QSize picture;
        qint64 zoom;
        QSize design;
        bool resize;
        QSize drawn;
    };
    // With resize, the picture keeps its aspect inside the zoomed box and fits the tighter side.
    // For example, 400 × 300 into 200 × 100 scales by 100 / 300 and comes out 133 × 100. Without
    // resize it fills the zoomed box, such as 300 × 150 at zoom 150.
    const Case cases[] = {
        {"fitted to the height", {400, 300}, 100, {200, 100}, true, {133, 100}},
        {"fitted to the width", {400, 100}, 100, {200, 100}, true, {200, 50}},
        {"exact fit", {300, 200}, 100, {150, 100}, true, {150, 100}},
        {"stretched", {400, 300}, 100, {200, 100}, false, {200, 100}},
        {"fitted at zoom 50", {400, 300}, 50, {400, 200}, true, {133, 100}},
        {"fitted at zoom 150", {400, 300}, 150, {200, 100}, true, {200, 150}},
        {"stretched at zoom 150", {400, 100}, 150, {200, 100}, false, {300, 150}},
    };
    for (const Case &c : cases) {
        Canvas canvas;
        canvas.zoom = c.zoom;
        KVControl &control = canvas.Add("picturefile", 20, 20, c.design.width(), c.design.height());
        control.image = Solid(c.picture.width(), c.picture.height(), Qt::red);
        control.resize = c.resize;
        const QImage image = canvas.Render(QSize(500, 400));
        const int X = int(20 * c.zoom / 100);
        EXPECT_EQ(Ink(image), QRect(QPoint(X, X), c.drawn)) << c.name;
        // The red bottom-right pixel shows the drawn picture reaches exactly that corner.
        EXPECT_EQ(image.pixel(X + c.drawn.width() - 1, X + c.drawn.height() - 1), Red) << c.name;
    }
}

TEST(Paint, CautionIconWhereAPictureIsMissing)
{
    // pictureurl and webcam put the icon's corner 20 pixels above and left
    // of the box centre, picturefile on the centre itself
    QRect icons[3];
    const char *types[] = {"pictureurl", "webcam", "picturefile"};
    // None of the three controls has a picture or a URL, so each draws the caution icon. For the
    // URL types, the failed fetch also sets image_check and refresh_stopped while autorefresh
    // keeps its stored value.
    for (int i = 0; i < 3; ++i) {
        Canvas canvas;
        KVControl &c = canvas.Add(types[i], 10, 20, 101, 50);
        c.autorefresh = true;
        icons[i] = Ink(canvas.Render());
        ASSERT_FALSE(icons[i].isNull()) << types[i];
        if (i < 2) {
            EXPECT_TRUE(c.image_check);
            EXPECT_TRUE(c.autorefresh);
            EXPECT_TRUE(c.refresh_stopped);
        }
    }
    EXPECT_EQ(icons[0], icons[1]);
    EXPECT_EQ(icons[2].topLeft() - icons[0].topLeft(), QPoint(20, 20));
    // The box centre is (10 + 50, 20 + 25) = (60, 45), and the picturefile icon starts there.
    EXPECT_GE(icons[2].left(), 60);
    EXPECT_GE(icons[2].top(), 45);
    EXPECT_LT(icons[2].left(), 60 + 48);
}

TEST(Paint, UrlPicturesAreFetchedOnceInTheDesigner)
{
    LocalUrlServer web;
    web.ServePicture(QStringLiteral("/p.jpg"), Solid(10, 10, Qt::red), "PNG");
    Canvas canvas;
    for (const char *type : {"pictureurl", "webcam"}) {
        KVControl &c = canvas.Add(type, 0, 0, 50, 50);
        c.value = web.Url(QStringLiteral("/p.jpg"));
    }
    canvas.liste.at(1)->left = 100;
    // Three renders make only two requests, one for each control, because a fetched picture is
    // kept.
    for (int i = 0; i < 3; ++i) {
        const QImage image = canvas.Render();
        EXPECT_EQ(image.pixel(10, 10), Red);
        EXPECT_EQ(image.pixel(110, 10), Red);
    }
    EXPECT_EQ(web.Requests().size(), 2);
    // a dialog's save clears the cache: the next paint fetches again
    canvas.liste.at(0)->image = QImage();
    canvas.liste.at(0)->image_check = false;
    canvas.Render();
    EXPECT_EQ(web.Requests().size(), 3);
}

TEST(Paint, TextSizeIsOneDesignPointPerPixelScaledByZoom)
{
    // A capital H's height in pixels is its cap height (0.729 em in DejaVu Sans)
    for (qint64 zoom : {50, 100, 150}) {
        Canvas canvas;
        canvas.zoom = zoom;
        KVControl &c = canvas.Add("label", 0, 0, 400, 200);
        c.value = QStringLiteral("H");
        c.fontsize = 100;
        const QRect ink = Ink(canvas.Render(QSize(600, 400)));
        EXPECT_NEAR(ink.height(), 72.9 * zoom / 100, 1.5) << zoom;
        // the same on a device of another resolution (144 dpi)
        EXPECT_NEAR(Ink(canvas.Render(QSize(600, 400), 5669)).height(), 72.9 * zoom / 100, 1.5) << zoom;
    }
    Canvas canvas;
    canvas.zoom = 50;
    canvas.Add("label", 0, 0, 400, 200).fontsize = 15;
    canvas.liste.at(0)->value = QStringLiteral("x");
    canvas.Render();
    // Font size 15 at zoom 50 is 7.5 pixels. The painter holds points, and × 96 / 72 turns them
    // back into pixels.
    EXPECT_NEAR(canvas.lastFont.pointSizeF() * 96.0 / 72.0, 7.5, 0.01);
}

TEST(Paint, TextBaselineSitsTheTextHeightBelowTheTop)
{
    const QFontMetricsF metrics = Metrics(40);
    // The first baseline sits ascent + descent below the box top, so the single line's ink ends
    // about that far below top 10.
    const int oneLine = int(metrics.ascent() + metrics.descent());
    Canvas canvas;
    KVControl &c = canvas.Add("label", 10, 10, 300, 200);
    c.value = QStringLiteral("HH");
    c.fontsize = 40;
    const QRect single = Ink(canvas.Render());
    EXPECT_NEAR(single.bottom() + 1, 10 + oneLine, 1.0);

    // wrapped onto two lines: the first baseline is one line lower
    c.width = int(metrics.horizontalAdvance(QStringLiteral("HH")) + 5);
    c.value = QStringLiteral("HH HH");
    const QRect wrapped = Ink(canvas.Render());
    EXPECT_NEAR(wrapped.top() - single.top(), metrics.height(), 1.5);
    EXPECT_GT(wrapped.height(), single.height() * 2);
}

TEST(Paint, Alignment)
{
    const QFontMetricsF metrics = Metrics(20);
    // Alignment 0 is left, 1 centre, 2 right. The ink left edge of the left-aligned text minus the
    // box left gives the glyph's bearing, which is subtracted from the other results to recover
    // where the text starts. Centre starts at trunc(50 + 50.5 - tw / 2) and right at 151 - tw.
    // Value 3 starts at x 0, whatever the box.
    const int tw = int(metrics.horizontalAdvance(QStringLiteral("Hi there")));
    int lefts[4];
    for (int align = 0; align < 4; ++align) {
        Canvas canvas;
        KVControl &c = canvas.Add("label", 50, 10, 101, 60);
        c.value = QStringLiteral("Hi there");
        c.fontalign = align;
        lefts[align] = Ink(canvas.Render()).left();
    }
    const int bearing = lefts[0] - 50;
    EXPECT_EQ(lefts[1] - bearing, int(std::trunc(50 + 101 / 2.0 - tw / 2.0)));
    EXPECT_EQ(lefts[2] - bearing, 50 + 101 - tw);
    EXPECT_EQ(lefts[3] - bearing, 0);
}

TEST(Paint, TextOfEachTextType)
{
    const auto render = [](const char *type, const QString &value, const QString &name,
                           const QString &prefix = {}, const QString &sufix = {}) {
        Canvas canvas;
        KVControl &c = canvas.Add(type, 10, 10, 300, 60);
        c.value = value;
        c.name = name;
        c.prefix = prefix;
        c.sufix = sufix;
        c.param = QStringLiteral("a");
        return canvas.Render();
    };
    // Nothing listens on port 1, so fetches from this URL fail.
    const QString closed = QStringLiteral("http://127.0.0.1:1/doc.json");
    // Each line renders two canvases and expects identical images. A label with an empty value
    // shows its name. A jsondata control whose fetch fails draws like a label reading "jsondata".
    // The upper-case type with the prefix "T: " draws only the prefix. A weathercondition without
    // a key, and an unknown type, draw no ink. A datetime in the short-short format draws
    // something.
    EXPECT_EQ(render("label", QString(), QStringLiteral("Name")), render("label", QStringLiteral("Name"), QStringLiteral("x")));
    EXPECT_EQ(render("jsondata", closed, QString()), render("label", QStringLiteral("jsondata"), QString()));
    EXPECT_EQ(render("JSONDATA", closed, QString(), QStringLiteral("T: ")), render("label", QStringLiteral("T: "), QString()));
    EXPECT_EQ(Ink(render("weathercondition", QString(), QString())), QRect());
    EXPECT_EQ(Ink(render("something", QStringLiteral("text"), QStringLiteral("text"))), QRect());
    EXPECT_FALSE(Ink(render("datetime", QStringLiteral("short-short"), QString())).isNull());
}

TEST(Paint, LiveTextsAreFetchedOnceAndCached)
{
    LocalUrlServer web;
    web.ServeJson(QStringLiteral("/doc"), R"({"data":{"price":12.5}})");
    web.ServeJson(QStringLiteral("/bad"), "oops");
    FakeWeatherService weather;
    weather.UseForConfig();

    Canvas canvas;
    KVControl &json = canvas.Add("jsondata", 0, 0, 300, 40);
    json.value = web.Url(QStringLiteral("/doc"));
    json.param = QStringLiteral("data->price");
    json.prefix = QStringLiteral("€ ");
    KVControl &failed = canvas.Add("jsondata", 0, 50, 300, 40);
    failed.value = web.Url(QStringLiteral("/bad"));
    KVControl &temp = canvas.Add("weathercondition", 0, 100, 300, 40);
    temp.value = QString::fromLatin1(FakeWeatherService::Key);
    temp.param = QStringLiteral("Lyon^^0");
    temp.sufix = QStringLiteral("°");
    KVControl &noIndex = canvas.Add("weathercondition", 0, 150, 300, 40);
    noIndex.value = temp.value;
    noIndex.param = QStringLiteral("Lyon");

    // The first render fetches each live value, keeps it in jsonvalue and sets json_check. The
    // three later renders reuse it: two web requests in all, the bad URL included, and one weather
    // request. The control whose param is plain "Lyon" gets empty text and makes no weather
    // request of its own.
    const QImage first = canvas.Render();
    EXPECT_EQ(json.jsonvalue, "12.5");
    EXPECT_TRUE(json.json_check);
    EXPECT_EQ(failed.jsonvalue, "");
    EXPECT_TRUE(failed.json_check);
    EXPECT_EQ(temp.jsonvalue, "21.5");
    EXPECT_EQ(noIndex.jsonvalue, "");
    EXPECT_TRUE(noIndex.json_check);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(canvas.Render(), first);
    EXPECT_EQ(web.Requests().size(), 2);
    EXPECT_EQ(weather.Requests().size(), 1);

    // The same texts drawn as plain labels: prefix and value, the failed control's type name, and
    // value and suffix. The fourth control adds no ink.
    Canvas expected;
    expected.Add("label", 0, 0, 300, 40).value = QStringLiteral("€ 12.5");
    expected.Add("label", 0, 50, 300, 40).value = QStringLiteral("jsondata");
    expected.Add("label", 0, 100, 300, 40).value = QStringLiteral("21.5°");
    EXPECT_EQ(first, expected.Render());
}

TEST(Paint, ForecastPictureIsMadeOnceAtTheZoomAndRemadeAt18)
{
    FakeWeatherService weather;
    weather.UseForConfig();
    Canvas canvas;
    canvas.zoom = 50;
    // The forecast picture is built once at the design size, with four weather requests, and drawn
    // at the zoom it was built for. Changing the zoom reuses it, and so does any time before
    // 18:00. At 18:00:00 it is rebuilt with four new requests, this time at zoom 100.
    KVControl &c = AddForecast(canvas, 20, 20, 360, 160);
    QImage image = canvas.Render();
    EXPECT_EQ(c.image.size(), QSize(360, 160)); // the design size, not the zoomed one
    EXPECT_EQ(image.pixel(10 + 1, 10 + 16), Red); // first icon at (0, 15), 32 wide
    EXPECT_EQ(image.pixel(10 + 33, 10 + 16), QColor(Qt::black).rgb());
    // At zoom 50 the box spans x 10 to 189, and no ink goes past it.
    EXPECT_LE(Ink(image).right(), 10 + 179);
    EXPECT_EQ(weather.Requests().size(), 4);

    canvas.zoom = 100; // kept at its old scale
    image = canvas.Render();
    EXPECT_EQ(image.pixel(20 + 1, 20 + 16), Red);
    EXPECT_EQ(image.pixel(20 + 40, 20 + 40), Black);
    EXPECT_EQ(weather.Requests().size(), 4);

    canvas.now = QDateTime(QDate(2024, 1, 8), QTime(17, 59, 59));
    canvas.Render();
    EXPECT_EQ(weather.Requests().size(), 4);
    canvas.now = QDateTime(QDate(2024, 1, 8), QTime(18, 0, 0));
    image = canvas.Render();
    EXPECT_EQ(weather.Requests().size(), 8);
    EXPECT_EQ(image.pixel(20 + 40, 20 + 40), Red); // now at scale 100
}

TEST(Paint, ForecastWithoutASizeShowsTheCaution)
{
    FakeWeatherService weather;
    weather.UseForConfig();
    // A height of 0 or less gives no forecast picture and no weather request. The caution icon is
    // drawn instead.
    for (qint64 height : {0, -5}) {
        Canvas canvas;
        KVControl &c = AddForecast(canvas, 100, 100, 100, height);
        EXPECT_FALSE(Ink(canvas.Render()).isNull());
        EXPECT_TRUE(c.image.isNull());
    }
    EXPECT_TRUE(weather.Requests().isEmpty());
}

namespace {

// One label whose visibility the client mode decides.
struct ClientCase
{
    const char *name;
    QDateTime now;
    bool visible;
    bool enabled;
    bool condition;
    const char *days;
    qint64 start;
    qint64 stop;
    bool shown;
};

bool ShownInClientMode(const ClientCase &c)
{
    // Renders one label reading X in client mode with the row's settings and reports whether any
    // ink appeared. A reload minute of -1 keeps the project reload out of the render.
    Canvas canvas;
    canvas.mode_client = true;
    canvas.SetReloadMinute(-1);
    canvas.now = c.now;
    KVControl &label = canvas.Add("label", 0, 0, 100, 40);
    label.value = QStringLiteral("X");
    label.visible = c.visible;
    label.enabled = c.enabled;
    label.datetime_visible = c.condition;
    label.datetime_day = QString::fromLatin1(c.days);
    label.datetime_timestart = c.start;
    label.datetime_timestop = c.stop;
    return !Ink(canvas.Render()).isNull();
}

} // namespace

TEST(ClientMode, VisibilityRuleAndDayTimeCondition)
{
    const QDate monday(2024, 1, 8);
    const auto at = [](QDate d, int h, int m) { return QDateTime(d, QTime(h, m, 30)); };
    // The label shows when it is visible or enabled. With the condition on, the seven-character
    // day mask starts at Sunday, and the minute of the day must lie strictly between start and
    // stop. With 480 to 600, 08:00 and 10:00 fall outside while 08:01 and 09:59 are inside. A
    // start after the stop matches no time, and a six-character mask hides the control.
    const ClientCase cases[] = {
        {"no condition", at(monday, 12, 0), true, true, false, "", 0, 0, true},
        {"invisible but enabled", at(monday, 12, 0), false, true, false, "", 0, 0, true},
        {"neither", at(monday, 12, 0), false, false, false, "", 0, 0, false},
        {"08:00 is outside", at(monday, 8, 0), true, true, true, "1111111", 480, 600, false},
        {"08:01 is inside", at(monday, 8, 1), true, true, true, "1111111", 480, 600, true},
        {"09:59 is inside", at(monday, 9, 59), true, true, true, "1111111", 480, 600, true},
        {"10:00 is outside", at(monday, 10, 0), true, true, true, "1111111", 480, 600, false},
        {"a window over midnight never shows", at(monday, 23, 0), true, true, true, "1111111", 1320, 120, false},
        {"Monday only, on Monday", at(monday, 12, 0), true, true, true, "0100000", 0, 1439, true},
        {"Monday only, on Tuesday", at(monday.addDays(1), 12, 0), true, true, true, "0100000", 0, 1439, false},
        {"Sunday first", at(monday.addDays(-1), 12, 0), true, true, true, "1000000", 0, 1439, true},
        {"six-day mask", at(monday, 12, 0), true, true, true, "111111", 0, 1439, false},
        {"condition off ignores the mask", at(monday, 12, 0), true, true, false, "000000", 0, 0, true},
    };
    for (const ClientCase &c : cases)
        EXPECT_EQ(ShownInClientMode(c), c.shown) << c.name;

    // the designer draws every control
    Canvas designer;
    KVControl &hidden = designer.Add("label", 0, 0, 100, 40);
    hidden.value = QStringLiteral("X");
    hidden.visible = hidden.enabled = false;
    hidden.datetime_visible = true;
    EXPECT_FALSE(Ink(designer.Render()).isNull());
}

TEST(ClientMode, RefreshCountAndRefetches)
{
    LocalUrlServer web;
    web.ServeJson(QStringLiteral("/doc"), R"({"a":"1"})");
    web.ServePicture(QStringLiteral("/cam.png"), Solid(5, 5, Qt::red), "PNG");
    FakeWeatherService weather;
    weather.UseForConfig();

    Canvas canvas;
    canvas.mode_client = true;
    canvas.SetReloadMinute(-1);
    // A delay of one minute is sixty paints. The value is fetched on the first render and again on
    // the 61st, which also resets delay_refresh to 0. The webcam has no autorefresh, yet a
    // snapshot is requested on every render.
    KVControl &json = canvas.AddRefreshingJson(web.Url(QStringLiteral("/doc")), 1);
    KVControl &cam = canvas.Add("webcam", 0, 40, 50, 50);
    cam.value = web.Url(QStringLiteral("/cam.png"));
    KVControl &temp = canvas.Add("weathercondition", 0, 100, 100, 30);
    temp.value = QString::fromLatin1(FakeWeatherService::Key);
    temp.param = QStringLiteral("Lyon^^0");

    const auto jsonRequests = [&] {
        int n = 0;
        for (const LoggedRequest &r : web.Requests())
            n += r.path == QLatin1String("/doc");
        return n;
    };
    for (int paint = 1; paint <= 61; ++paint) {
        // The seconds 1 + paint % 59 run from 1 to 59 and never reach 0. So the weather value is
        // fetched only on the first render, until the render at 12:05:00.
        canvas.now = QDateTime(QDate(2024, 1, 8), QTime(12, 0, 1 + paint % 59));
        canvas.Render();
        if (paint == 60) {
            EXPECT_EQ(jsonRequests(), 1);
        }
    }
    EXPECT_EQ(jsonRequests(), 2); // raised on the 61st paint
    EXPECT_EQ(json.delay_refresh, 0);
    EXPECT_EQ(web.Requests().size() - jsonRequests(), 61); // the snapshot at every paint
    EXPECT_EQ(weather.Requests().size(), 1);
    canvas.now = QDateTime(QDate(2024, 1, 8), QTime(12, 5, 0));
    canvas.Render();
    EXPECT_EQ(weather.Requests().size(), 2); // again at second 0
}

TEST(ClientMode, APictureThatCannotBeFetchedStopsRefreshingButKeepsItsStoredChoice)
{
    LocalUrlServer web; // "/none" answers 404
    Canvas canvas;
    canvas.mode_client = true;
    canvas.SetReloadMinute(-1);
    KVControl &c = canvas.Add("pictureurl", 0, 0, 50, 50);
    c.value = web.Url(QStringLiteral("/none"));
    c.autorefresh = true; // delay 0: due at every paint
    // The 404 stops refreshing after one request: five renders make a single fetch,
    // refresh_stopped is set, and autorefresh keeps its stored value.
    for (int paint = 1; paint <= 5; ++paint)
        canvas.Render();
    EXPECT_EQ(web.Requests().size(), 1);
    EXPECT_TRUE(c.refresh_stopped);
    EXPECT_TRUE(c.autorefresh);
}

TEST(ClientMode, ARefreshDelayPastTheRangeNeverComesRound)
{
    LocalUrlServer web;
    web.ServeJson(QStringLiteral("/doc"), R"({"a":"1"})");
    Canvas canvas;
    canvas.mode_client = true;
    canvas.SetReloadMinute(-1);
    // minutes: × 60 would wrap round
    KVControl &json = canvas.AddRefreshingJson(web.Url(QStringLiteral("/doc")), std::numeric_limits<qint64>::max());
    // Converting this delay to paints would overflow, so the delay is never reached. After the
    // first fetch the count only climbs, reaching 3 after three renders.
    for (int paint = 1; paint <= 3; ++paint)
        canvas.Render();
    EXPECT_EQ(web.Requests().size(), 1); // the first fetch only
    EXPECT_EQ(json.delay_refresh, 3);
}

TEST(ClientMode, ReloadsAtItsMinuteOfEveryHour)
{
    TestDevService service;
    service.UseForConfig();
    const qint64 project = service.AddProject(1, QStringLiteral("Hall"));
    struct Client : Canvas
    {
        explicit Client(qint64 id)
        {
            // Set in the constructor, so a reload asks the service for this project.
            id_project = id;
            mode_client = true;
            SetReloadMinute(15);
        }
    } client(project);
    client.backcolor = QStringLiteral("&h00000000");
    client.now = QDateTime(QDate(2024, 1, 8), QTime(9, 15, 1));
    // With reload minute 15, a render at 9:15:01 calls nothing, while one at 9:15:00 loads the
    // project before painting. In designer mode the same clock reloads nothing.
    client.Render();
    EXPECT_TRUE(service.Actions().isEmpty());
    client.now = QDateTime(QDate(2024, 1, 8), QTime(9, 15, 0));
    const QImage image = client.Render();
    EXPECT_EQ(service.Actions(), (QStringList{"GetProject", "ListControl"}));
    EXPECT_EQ(client.name, "Hall");
    EXPECT_EQ(image.pixel(5, 5), White); // reloaded before the background: &h00FFFFFF

    client.mode_client = false;
    client.Render();
    EXPECT_EQ(service.Actions().size(), 2);
}

TEST(Paint, AControlWhoseContentFailsLeavesTheOthersDrawn)
{
    // The clock fails when the forecast asks it for the hour: that control
    // draws no content, but its frame and the later label still draw.
    struct FailingClock : Canvas
    {
        mutable int calls = 0;
        // Lets the first clock reading through and throws on each later one.
        QDateTime Now() const override
        {
            if (++calls > 1)
                throw std::runtime_error("clock failure");
            return Canvas::Now();
        }
    } canvas;
    canvas.now = QDateTime(QDate(2024, 1, 8), QTime(18, 0, 0));
    KVControl &forecast = canvas.Add("weatherforecast", 0, 0, 100, 100);
    forecast.selected = true;
    canvas.Add("label", 200, 0, 100, 40).value = QStringLiteral("after");
    QImage image;
    EXPECT_NO_THROW(image = canvas.Render());
    // The forecast's frame is still drawn over its missing content, and the label to its right
    // still draws.
    EXPECT_FALSE(Ink(image, Black, QRect(0, 0, 100, 1)).isNull()); // the frame
    EXPECT_EQ(Ink(image, Black, QRect(1, 1, 98, 98)), QRect());   // no content
    EXPECT_FALSE(Ink(image, Black, QRect(200, 0, 100, 40)).isNull());

    struct BrokenClock : Canvas
    {
        // Throws on the very first reading, yet the whole render still returns without an
        // exception.
        QDateTime Now() const override { throw std::runtime_error("no clock"); }
    } broken;
    EXPECT_NO_THROW(broken.Render());
}

TEST(Paint, EveryTypeGetsItsFrameAndHandlesOverItsContent)
{
    // Content is drawn before the frame and handles, so whatever a type paints (a long name, a
    // 30-point font, a red picture), the sampled frame and handle pixels stay white at each zoom.
    // No ink lands above the box.
    const char *types[] = {"label", "datetime", "jsondata", "pictureurl", "picturefile",
                           "webcam", "weatherforecast", "weathercondition"};
    for (qint64 zoom : {50, 100, 150}) {
        for (const char *type : types) {
            Canvas canvas;
            canvas.zoom = zoom;
            KVControl &c = canvas.Add(type, 40, 40, 160, 100);
            c.value = QString::fromLatin1(type) == QLatin1String("datetime") ? QStringLiteral("full-full") : QString();
            c.name = QStringLiteral("A name long enough to reach the handles of the box");
            c.fontsize = 30;
            c.image = Solid(50, 50, Qt::red); // a picture control's picture
            c.active = true;
            const QImage image = canvas.Render(QSize(400, 300));
            const int X = int(40 * zoom / 100), Y = X, W = int(160 * zoom / 100), H = int(100 * zoom / 100);
            SCOPED_TRACE(::testing::Message() << type << " at zoom " << zoom);
            for (const QPoint &p : {QPoint(X, Y), QPoint(X + W - 1, Y), QPoint(X, Y + H - 1), QPoint(X + W - 1, Y + H - 1),
                                    QPoint(X + 6, Y + 3), QPoint(X + 3, Y + 6), QPoint(X + 12, Y + 9),
                                    QPoint(X + W - 12, Y + H - 5), QPoint(X + W - 5, Y + H - 12)})
                EXPECT_EQ(image.pixel(p), White) << p.x() << "," << p.y();
            EXPECT_EQ(Ink(image, Black, QRect(0, 0, 400, Y)), QRect()); // nothing above the box
        }
    }
}

TEST(Paint, ForecastAboveZoom100ShowsThePictureAndNothingPastIt)
{
    FakeWeatherService weather;
    weather.UseForConfig();
    Canvas canvas;
    // At zoom 150 the 360 × 160 picture is drawn 1.5 times larger, yet no ink appears right of x
    // 360 or below y 160.
    canvas.zoom = 150;
    KVControl &c = AddForecast(canvas, 0, 0, 360, 160);
    const QImage image = canvas.Render(QSize(600, 300));
    EXPECT_EQ(c.image.size(), QSize(360, 160));
    EXPECT_EQ(image.pixel(1, 46), Red);           // first icon at (0, 45), scaled by 1.5
    EXPECT_EQ(image.pixel(94, 46), Red);
    EXPECT_EQ(Ink(image, Black, QRect(360, 0, 240, 300)), QRect());
    EXPECT_EQ(Ink(image, Black, QRect(0, 160, 360, 140)), QRect());
}

// The scaled copies of several pictures, made together before a paint that
// lacks them (a load, a zoom), show each picture in its own box, as a copy
// scaled on its own would; a changed picture is drawn anew.
TEST(Paint, ScaledCopiesMadeTogetherLandInTheirOwnBoxes)
{
    // The gradients give neighbouring pixels different colours, so a picture scaled into the wrong
    // box or to the wrong size changes the image comparison.
    const auto gradient = [](int w, int h, int hue) {
        QImage image(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.setPixel(x, y, QColor::fromHsv(hue, 255 * x / w, 255 - 200 * y / h).rgb());
        return image;
    };
    Canvas canvas;
    const QList<QRect> boxes{{10, 10, 120, 80}, {150, 10, 60, 100}, {10, 120, 200, 50}, {230, 120, 90, 90}};
    for (int i = 0; i < boxes.size(); ++i) {
        KVControl &c = canvas.Add(i == 3 ? "pictureurl" : "picturefile", boxes[i].x(), boxes[i].y(), boxes[i].width(),
                                  boxes[i].height());
        c.image = gradient(300 + 40 * i, 200 + 10 * i, 60 * i);
        // With image_check set, the pictureurl control draws the picture it was given instead of
        // fetching one.
        c.image_check = true;
        c.resize = i % 2 == 1;
    }
    // What each picture looks like scaled alone into its box at the zoom.
    const auto expected = [&] {
        // Scales each picture on its own into its screen box at the current zoom, with smooth
        // transformation, keeping its aspect when resize is set.
        QImage image(500, 400, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter g(&image);
        for (const KVControlRef &c : canvas.liste) {
            const QRect box = canvas.ScreenBox(*c);
            QSize size = box.size();
            if (c->resize)
                size = c->image.size().scaled(box.size(), Qt::KeepAspectRatio);
            g.drawImage(box.topLeft(), c->image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        }
        return image;
    };
    // The zoom goes down, up and back to 100. The second render at each zoom checks that the kept
    // copies still match.
    for (const qint64 zoom : {100, 50, 150, 100}) {
        canvas.zoom = zoom;
        EXPECT_EQ(canvas.Render(QSize(500, 400)), expected()) << zoom;
        EXPECT_EQ(canvas.Render(QSize(500, 400)), expected()) << "again at " << zoom;
    }
    // Two pictures are replaced after their copies exist, and the next render must show the new
    // ones.
    canvas.liste.at(1)->image = gradient(100, 300, 200);
    canvas.liste.at(2)->image = gradient(80, 80, 300);
    EXPECT_EQ(canvas.Render(QSize(500, 400)), expected());
}
