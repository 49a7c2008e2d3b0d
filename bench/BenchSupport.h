#pragma once

// What the benchmarks share: noisy photographs whose JPEG (quality 80) has
// a given size, as the designer stores them; fixtures made on first use;
// medians of timed runs.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QRandomGenerator>
#include <QElapsedTimer>
#include <QString>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace BenchSupport {

inline QImage Photo(int w, int h, int seed)
{
    QImage image(w, h, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = qRgb((x + seed) & 255, (y * 3) & 255, random.bounded(256));
    }
    return image;
}

// A JPEG of at least kib KiB (a square picture made larger until it is).
inline QByteArray Jpeg(int kib)
{
    QByteArray bytes;
    for (int side = 256;; side += 32) {
        bytes.clear();
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        Photo(side, side, side).save(&buffer, "JPEG", 80);
        if (bytes.size() >= kib * 1024)
            return bytes;
    }
}

inline QString JpegHex(int kib)
{
    return QString::fromLatin1(Jpeg(kib).toHex());
}

// A fixture made on first use and released by Reset before main returns
// (a service's threads and connections must not outlive the application).
template <typename T>
class Lazy
{
public:
    T &operator*()
    {
        if (!made)
            made = std::make_unique<T>();
        return *made;
    }
    T *operator->() { return &**this; }
    void Reset() { made.reset(); }

private:
    std::unique_ptr<T> made;
};

// The median of the figures: the middle one, or the mean of the middle two
// for an even count; 0 without figures.
inline double Median(std::vector<double> figures)
{
    if (figures.empty())
        return 0;
    std::sort(figures.begin(), figures.end());
    const size_t middle = figures.size() / 2;
    return figures.size() % 2 ? figures[middle] : (figures[middle - 1] + figures[middle]) / 2;
}

// The median of runs figures that measure gives.
inline double Median(int runs, const std::function<double()> &measure)
{
    std::vector<double> figures;
    for (int i = 0; i < runs; ++i)
        figures.push_back(measure());
    return Median(std::move(figures));
}

inline double TimedMs(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e6;
}

// The median time of runs runs of work, in milliseconds.
inline double MedianMs(int runs, const std::function<void()> &work)
{
    return Median(runs, [&] { return TimedMs(work); });
}

} // namespace BenchSupport
