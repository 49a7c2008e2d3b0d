#include "model/DesignFont.h"

#include <QPaintDevice>

// Converts design pixels to Qt points: 12 at 96 dpi becomes 9 points.
void DesignFont::SetSize(QFont &font, qreal size, const QPaintDevice *device)
{
    if (size <= 0)
        return;
    const int dpi = device && device->logicalDpiY() > 0 ? device->logicalDpiY() : 96;
    font.setPointSizeF(size * 72.0 / dpi);
}
