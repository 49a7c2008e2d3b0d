#pragma once

// Pictures for the benchmarks: noisy photographs whose JPEG (quality 80)
// has a given size, as the designer stores them.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QRandomGenerator>
#include <QString>

namespace BenchPictures {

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

} // namespace BenchPictures
