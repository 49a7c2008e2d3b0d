#pragma once

#include <QFont>

class QPaintDevice;

// Font sizes of a design are given in design points, where one point is one
// device-independent pixel (the display clients draw them so). Qt's points
// follow the device's logical DPI instead, so the size is converted here,
// keeping its fraction.
class DesignFont
{
public:
    // Sets font's size to size design points on device; a size of 0 or less
    // keeps the font's own size.
    static void SetSize(QFont &font, qreal size, const QPaintDevice *device);
};
