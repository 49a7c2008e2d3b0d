/*
 * Builds the backdrop images of a picture dialog. Blank makes the transparent canvas, FittedSize
 * picks the drawn size, Fitted draws the scaled picture on the blank canvas, and Editor falls back
 * to the caution icon when there is no picture.
 */
#include "editors/picture/PicturePreview.h"

#include "model/CautionIcon.h"

#include <QPainter>

namespace {

// (a x b) / c: the product in 64 bits, the quotient in double precision,
// truncated toward zero.
int Scaled(int a, int b, int c)
{
    return int(double(qint64(a) * qint64(b)) / double(c));
}

} // namespace

QSize PicturePreview::FittedSize(QSize picture, QSize canvas)
{
    const int pw = picture.width();
    const int ph = picture.height();
    if (pw <= 0 || ph <= 0)
        return {0, 0};
    int w = canvas.width();
    // A picture of 800 x 600 on a 410 x 155 canvas first gets a height of 307. That is not less
    // than 155, so the size becomes 155 high and 206 wide.
    int h = Scaled(canvas.width(), ph, pw);
    if (h >= canvas.height()) {
        h = canvas.height();
        w = Scaled(canvas.height(), pw, ph);
    }
    return {w, h};
}

QImage PicturePreview::Blank(QSize canvas)
{
    // expandedTo raises a negative width or height to 0, which gives a null image that Fitted and
    // Editor then return unchanged.
    QImage blank(canvas.expandedTo(QSize(0, 0)), QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::transparent);
    return blank;
}

QImage PicturePreview::Fitted(const QImage &picture, QSize canvas)
{
    QImage preview = Blank(canvas);
    const QSize size = FittedSize(picture.size(), canvas);
    // A picture of no width or height leaves the canvas fully transparent.
    if (preview.isNull() || size.isEmpty())
        return preview;
    QPainter g(&preview);
    g.setRenderHint(QPainter::SmoothPixmapTransform);
    g.drawImage(QRect(QPoint(0, 0), size), picture, picture.rect());
    return preview;
}

QImage PicturePreview::Editor(const QImage &picture, QSize canvas)
{
    if (!picture.isNull())
        return Fitted(picture, canvas);
    QImage preview = Blank(canvas);
    if (preview.isNull())
        return preview;
    QPainter g(&preview);
    g.drawImage(QPointF(canvas.width() / 2.0, canvas.height() / 2.0), CautionIcon::Picture());
    return preview;
}
