// Renderer benchmarks: the repaint of a 200-control project with its live
// data cached, beside drawing the same texts and pictures with a bare
// QPainter; and loading a 100-control project with ten stored 512-KiB
// pictures from the development service.

#include "bench/BenchSupport.h"
#include "model/DesignFont.h"
#include "model/KelvoraPaint.h"
#include "tests/support/ScopedRuntimeFolder.h"
#include "tests/support/TestDevService.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

// FillProject and LoadFixture both cycle through these eight types with i % 8, so the 200 painted
// controls hold 25 of each type.
const char *const Types[] = {"label",      "datetime", "jsondata",        "pictureurl",
                             "picturefile", "webcam",   "weatherforecast", "weathercondition"};

using BenchSupport::MedianMs;
using BenchSupport::Photo;

// 200 controls, 25 of each type, in a 1920 × 1080 design, live data cached.
void FillProject(KelvoraPaint &paint)
{
    paint.mode_client = false;
    paint.backcolor = QStringLiteral("&h00203040");
    paint.width = 1920;
    paint.height = 1080;
    // The photo is made once and assigned to every picture and webcam control; QImage copies share
    // their pixels until one is written.
    const QImage photo = Photo(640, 480, 1);
    QImage forecast(360, 160, QImage::Format_ARGB32_Premultiplied);
    forecast.fill(Qt::transparent);
    {
        QPainter g(&forecast);
        g.fillRect(0, 30, 64, 64, Qt::yellow);
        g.setPen(Qt::white);
        g.drawText(QPointF(0, 120), QStringLiteral("Min. 5.0°C"));
    }
    // Controls sit in a grid of 10 columns (180 wide, 190 apart) and 20 rows (50 high, 54 apart).
    // For example, i = 37 gives left 1330 and top 162, and the last row's top of 1026 ends at
    // 1076, inside the 1080 height.
    for (int i = 0; i < 200; ++i) {
        auto c = std::make_shared<KVControl>();
        c->type = QString::fromLatin1(Types[i % 8]);
        c->left = (i % 10) * 190;
        c->top = (i / 10) * 54;
        c->width = 180;
        c->height = 50;
        c->fontname = QStringLiteral("DejaVu Sans");
        c->fontsize = 14 + i % 5;
        c->fontbold = i % 3 == 0;
        c->fontcolor = QStringLiteral("&h00FFFFFF");
        c->fontalign = i % 3;
        c->prefix = QStringLiteral("T ");
        c->sufix = QStringLiteral(" °C");
        c->value = QStringLiteral("Control %1").arg(i);
        c->resize = i % 2 == 0;
        c->jsonvalue = QStringLiteral("21.5");
        c->json_check = true;
        c->image_check = true;
        // For datetime controls, the value "Control i" is replaced with this string.
        if (c->type == QLatin1String("datetime"))
            c->value = QStringLiteral("medium-short");
        if (c->type.startsWith(QLatin1String("picture")) || c->type == QLatin1String("webcam"))
            c->image = photo;
        // Forecast controls are made as large as their 360 × 160 picture. This lets them overlap
        // the grid cells beside and below them.
        if (c->type == QLatin1String("weatherforecast")) {
            c->width = 360;
            c->height = 160;
            c->image = forecast;
        }
        paint.liste.append(c);
    }
    // One control is active and one is selected, so the repaint also draws those states: index 7
    // is a weathercondition control and index 8 is a label.
    paint.liste.at(7)->active = true;
    paint.liste.at(8)->selected = true;
}

// The same texts and pictures drawn with QPainter alone.
void BarePaint(QPainter &g, const KelvoraPaint &paint)
{
    g.fillRect(QRect(0, 0, g.device()->width(), g.device()->height()), QColor(0x20, 0x30, 0x40));
    for (const KVControlRef &c : paint.liste) {
        const QRect box = paint.ScreenBox(*c);
        if (!c->image.isNull()) {
            // Forecast pictures are drawn unscaled and cut to the box. Every other picture is
            // scaled into its box.
            if (c->type == QLatin1String("weatherforecast"))
                g.drawImage(box.topLeft(), c->image, QRect(QPoint(0, 0), box.size()));
            else
                g.drawImage(box, c->image);
            continue;
        }
        QFont font(c->fontname);
        font.setBold(c->fontbold);
        DesignFont::SetSize(font, c->fontsize, g.device());
        g.setFont(font);
        g.setPen(Qt::white);
        // Labels show their value, and other controls show prefix, JSON value and suffix: "T 21.5
        // °C" with the fields set above.
        const QString text = c->type == QLatin1String("label") ? c->value
                                                                : c->prefix + c->jsonvalue + c->sufix;
        g.drawText(QPointF(box.x(), box.y() + 20), text);
    }
}

// Both paint benchmarks and the summary draw into this one image, so no run pays for allocating a
// 1920 × 1080 target.
QImage &Target()
{
    static QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    return image;
}

// The project is filled on the first call only. Every later benchmark and the summary repaint the
// same 200 controls.
KelvoraPaint &Project()
{
    static KelvoraPaint paint;
    static bool filled = false;
    if (!filled) {
        FillProject(paint);
        filled = true;
    }
    return paint;
}

void BM_Repaint200(benchmark::State &state)
{
    KelvoraPaint &paint = Project();
    // A new QPainter in each iteration ends its painting when it goes out of scope, so each timed
    // iteration is a complete paint.
    for (auto _ : state) {
        QPainter g(&Target());
        paint.Paint(g);
    }
}
BENCHMARK(BM_Repaint200)->Unit(benchmark::kMillisecond);

void BM_BarePainter200(benchmark::State &state)
{
    KelvoraPaint &paint = Project();
    for (auto _ : state) {
        QPainter g(&Target());
        BarePaint(g, paint);
    }
}
BENCHMARK(BM_BarePainter200)->Unit(benchmark::kMillisecond);

// The fixture registers itself as the configuration's development service and stores one project
// of 100 controls.
struct LoadFixture
{
    TestDevService service;
    qint64 project = 0;

    LoadFixture()
    {
        service.UseForConfig();
        project = service.AddProject(1, QStringLiteral("Bench"), 1920, 1080);
        const QString hex = BenchSupport::JpegHex(512);
        for (int i = 0; i < 100; ++i) {
            // i = 0, 10, …, 90 gives ten picturefile controls. Each one's value is the id of a
            // stored 512-KiB JPEG passed as hex.
            const bool picture = i % 10 == 0;
            QJsonObject fields{{"name", QStringLiteral("c%1").arg(i)},
                               {"type", picture ? "picturefile" : Types[i % 8]},
                               {"value", picture ? QString::number(service.AddPicture(hex)) : QStringLiteral("v")},
                               {"left", i * 10}, {"top", i * 5}, {"width", 100}, {"height", 50},
                               {"fontname", "DejaVu Sans"}, {"fontsize", 14}, {"visible", true},
                               {"enabled", true}};
            // A control whose cycled type is picturefile but is not one of the ten (i % 8 == 4,
            // e.g. i = 4 or 12) is given the value "0".
            if (!picture && fields.value("type").toString().startsWith(QLatin1String("picturefile")))
                fields.insert("value", "0");
            service.AddControl(project, fields);
        }
    }
};

BenchSupport::Lazy<LoadFixture> loadFixture;

LoadFixture &Load()
{
    return *loadFixture;
}

void BM_Load100With10Pictures(benchmark::State &state)
{
    LoadFixture &fixture = Load();
    for (auto _ : state) {
        // Constructing a KelvoraPaint from the project id is the load being timed. The run is
        // skipped unless all 100 controls arrive.
        KelvoraPaint paint(fixture.project, false);
        if (paint.LoadFailed() || paint.liste.size() != 100)
            state.SkipWithError("load failed");
    }
}
BENCHMARK(BM_Load100With10Pictures)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    // Without a runtime folder of the user's, one of its own that goes with it.
    const ScopedRuntimeFolder runtime;
    // This is set before QApplication is constructed, so the benchmarks run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // argc is read before benchmark::Initialize, because Initialize removes the flags it consumes.
    const bool summary = argc == 1; // a filtered run (profiling) prints no summary
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (!summary) {
        // The fixture is released on this path too, before Shutdown.
        loadFixture.Reset();
        benchmark::Shutdown();
        return 0;
    }

    // The summary takes its own medians: 200 repaints, 200 bare paints and 10 loads. The repaint
    // is also reported as a ratio to the bare paint.
    KelvoraPaint &paint = Project();
    const double repaint = MedianMs(200, [&] {
        QPainter g(&Target());
        paint.Paint(g);
    });
    const double bare = MedianMs(200, [&] {
        QPainter g(&Target());
        BarePaint(g, paint);
    });
    // The loaded project is destroyed inside the lambda, so each timed load includes tearing it
    // down.
    const double load = MedianMs(10, [&] { KelvoraPaint loaded(Load().project, false); });
    std::printf("repaint 200 controls: median %.2f ms (goal <= 4 ms); bare QPainter %.2f ms; ratio %.2f (goal <= 1.5)\n",
                repaint, bare, repaint / bare);
    std::printf("load 100 controls with 10 pictures of 512 KiB: median %.1f ms (goal <= 300 ms)\n", load);
    std::fflush(stdout);
    loadFixture.Reset();
    benchmark::Shutdown();
    return 0;
}
