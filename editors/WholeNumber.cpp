/*
 * Cuts the text at its first point and parses what comes before it as a 64-bit integer; Text
 * writes a value back in decimal.
 */
#include "editors/WholeNumber.h"

#include "core/SorvanApi.h"

std::optional<qint64> WholeNumber::Of(const QString &text)
{
    if (!SorvanApi::IsNumeric(text))
        return std::nullopt;
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    QString whole = point < 0 ? text : text.left(point);
    // ".5", "-.5" and "+.5" have no digits before the point.
    if (whole.isEmpty() || whole == QLatin1String("-") || whole == QLatin1String("+"))
        return 0;
    bool ok = false;
    const qint64 value = whole.toLongLong(&ok);
    // Text that passes the numeric test but lies beyond the 64-bit range fails this parse and
    // gives nothing.
    if (!ok)
        return std::nullopt;
    return value;
}

QString WholeNumber::Text(qint64 value)
{
    return QString::number(value);
}
