/*
 * Makes the caution picture on the first call and returns the same image on every later call.
 */
#include "model/CautionIcon.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <QStyle>

const QImage &CautionIcon::Picture()
{
    // A static local initialised by a lambda, so the style lookup and any drawing happen once.
    static const QImage icon = [] {
        QStyle *style = QApplication::style();
        // Without an application style the size falls back to 32 pixels and the drawn triangle is
        // used.
        const int size = style ? style->pixelMetric(QStyle::PM_MessageBoxIconSize) : 32;
        QImage image;
        if (style)
            image = style->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(size, size).toImage();
        if (image.isNull()) {
            // a plain caution triangle when the style has no icon
            image = QImage(size, size, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0xF0, 0xB0, 0x00));
            // The triangle is inset one pixel from the top and sides and two from the bottom. For
            // size 32 the mark's pen is 3.2 wide, the bar runs from 11.2 to 20.8 and the dot sits
            // near 25.
            p.drawPolygon(QPolygonF({QPointF(size / 2.0, 1), QPointF(size - 1, size - 2), QPointF(1, size - 2)}));
            p.setPen(QPen(Qt::black, size / 10.0));
            p.drawLine(QPointF(size / 2.0, size * 0.35), QPointF(size / 2.0, size * 0.65));
            p.drawPoint(QPointF(size / 2.0, size * 0.78));
        }
        return image;
    }();
    return icon;
}
