/*
 * Converts between colours and the "&h" hexadecimal text, with transparency stored inverted in the
 * top byte.
 */
#include "model/ColorText.h"

QColor ColorText::ToColor(const QString &text)
{
    if (!text.startsWith(QLatin1String("&h"), Qt::CaseInsensitive))
        return {};
    const QStringView digits = QStringView(text).mid(2);
    if (digits.isEmpty() || digits.size() > 8)
        return {};
    quint32 v = 0;
    for (QChar ch : digits) {
        const int d = QStringLiteral("0123456789abcdef").indexOf(ch.toLower());
        if (d < 0)
            return {};
        v = v * 16 + quint32(d);
    }
    // For example, "&h80FF0000" gives red 255 and alpha 255 - 128 = 127. More than eight digits
    // are refused above, so v cannot overflow.
    return QColor((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF, 255 - ((v >> 24) & 0xFF));
}

QString ColorText::FromColor(const QColor &color)
{
    const QColor c = color.toRgb();
    const quint32 v = (quint32(255 - c.alpha()) << 24) | (quint32(c.red()) << 16)
                      | (quint32(c.green()) << 8) | quint32(c.blue());
    // Opaque blue yields "&h000000FF"; the zero padding keeps all eight digits.
    return QStringLiteral("&h") + QStringLiteral("%1").arg(v, 8, 16, QLatin1Char('0')).toUpper();
}
