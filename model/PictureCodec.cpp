#include "model/PictureCodec.h"

#include <QBuffer>

// Empty for a null picture or a failed save, otherwise JPEG bytes.
QByteArray PictureCodec::Jpeg(const QImage &picture)
{
    QByteArray jpeg;
    if (picture.isNull())
        return jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "JPG", JpegQuality))
        jpeg.clear();
    return jpeg;
}
