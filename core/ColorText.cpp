/*
 * Parses and writes the "&h" colour text. ToColor checks the prefix, the length and every digit
 * before parsing, so the byte parses after those checks cannot fail. FromColor writes the inverse,
 * storing transparency as 255 minus the colour's alpha.
 */
#include "core/ColorText.h"

namespace {

bool parseHexByte(const QString &digits, int offset, int &out)
{
    bool ok = false;
    out = digits.mid(offset, 2).toInt(&ok, 16);
    return ok;
}

bool isHexDigits(const QString &digits)
{
    for (const QChar c : digits) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return false;
    }
    return true;
}

} // namespace

bool ColorText::HasPrefix(const QString &text)
{
    return text.startsWith(QLatin1String("&h"), Qt::CaseInsensitive);
}

std::optional<QColor> ColorText::ToColor(const QString &text)
{
    if (!HasPrefix(text))
        return std::nullopt;
    const QString digits = text.mid(2);
    // Every character is checked here, so the parse results below need no check of their own.
    if ((digits.size() != 8 && digits.size() != 6) || !isHexDigits(digits))
        return std::nullopt;

    // Six digits leave transparency at 0, which makes the colour fully opaque.
    int transparency = 0;
    int offset = 0;
    if (digits.size() == 8) {
        parseHexByte(digits, 0, transparency);
        offset = 2;
    }
    int red = 0, green = 0, blue = 0;
    parseHexByte(digits, offset, red);
    parseHexByte(digits, offset + 2, green);
    parseHexByte(digits, offset + 4, blue);
    // Example: "&h80FF0000" gives transparency 0x80 = 128, so the colour is red 255 with alpha 255
    // - 128 = 127.
    return QColor(red, green, blue, 255 - transparency);
}

QString ColorText::FromColor(const QColor &color)
{
    // toRgb converts other colour specs, such as HSV, so that red, green and blue are RGB
    // components.
    const QColor rgb = color.toRgb();
    const QString digits = QStringLiteral("%1%2%3%4")
                               .arg(255 - rgb.alpha(), 2, 16, QLatin1Char('0'))
                               .arg(rgb.red(), 2, 16, QLatin1Char('0'))
                               .arg(rgb.green(), 2, 16, QLatin1Char('0'))
                               .arg(rgb.blue(), 2, 16, QLatin1Char('0'));
    // Each field is padded to two digits, so QColor(255, 0, 0, 255) is written as "&h00FF0000".
    return QStringLiteral("&h") + digits.toUpper();
}
