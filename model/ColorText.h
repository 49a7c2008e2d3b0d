#pragma once

#include <QColor>
#include <QString>

// Colour text: "&h" followed by eight hexadecimal digits, two for alpha
// (00 opaque, FF fully transparent) and two each for red, green and blue.
class ColorText
{
public:
    // The colour named by text, or an invalid QColor when text does not
    // begin with "&h" (letter case ignored) followed by one to eight
    // hexadecimal digits. Fewer digits are read as a number, so "&hFF0000"
    // is opaque red.
    static QColor ToColor(const QString &text);

    // "&h" and eight upper-case hexadecimal digits, alpha first.
    static QString FromColor(const QColor &color);
};
