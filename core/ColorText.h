#pragma once

#include <QColor>
#include <QString>

#include <optional>

// Conversion between a colour and its stored text form: "&h" followed by
// eight hexadecimal digits, alpha first, then red, green and blue. The stored
// alpha counts transparency, so "00" is fully opaque and "FF" fully
// transparent (the inverse of QColor's alpha).
class ColorText
{
public:
    // True when the text carries the "&h" prefix (letter case ignored).
    static bool HasPrefix(const QString &text);

    // The colour a text names. Accepts "&h" plus eight digits (alpha, red,
    // green, blue) or six digits (red, green, blue; opaque), letter case
    // ignored. Anything else names no colour.
    static std::optional<QColor> ToColor(const QString &text);

    // The stored text of a colour: "&h" and eight upper-case digits.
    static QString FromColor(const QColor &color);
};
