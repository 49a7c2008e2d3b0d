#pragma once

#include <QByteArray>
#include <QImage>

// Pictures as the remote service stores them: JPEG at quality 80.
class PictureCodec
{
public:
    static constexpr int JpegQuality = 80;

    // The picture's JPEG encoding at quality 80 (empty when it cannot be
    // encoded, a null picture included).
    static QByteArray Jpeg(const QImage &picture);
};
