#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

// Pictures as the remote service stores them: JPEG at quality 80.
class PictureCodec
{
public:
    static constexpr int JpegQuality = 80;
    // The widest and tallest picture JPEG can hold, in pixels.
    static constexpr int MaxSide = 65500;

    // True when JPEG can hold a picture of that size.
    static bool Fits(const QSize &size) { return size.width() <= MaxSide && size.height() <= MaxSide; }

    // The picture's JPEG encoding at quality 80 (empty when it cannot be
    // encoded, a null picture included).
    static QByteArray Jpeg(const QImage &picture);
};
