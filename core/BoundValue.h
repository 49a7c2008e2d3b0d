#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>

// How a value bound to a statement placeholder travels to each back-end.
class BoundValue
{
public:
    enum class Kind { Null, Integer, Real, Blob, Text };

    // The text form of a date-time value.
    static constexpr const char *DateTimeFormat = "yyyy-MM-dd HH:mm:ss";

    // Booleans and every integer type are integers; QByteArray is a blob;
    // everything else (date-times included) is text.
    static Kind KindOf(const QVariant &value);
    // The UTF-8 text of a text value; a date-time as "yyyy-MM-dd HH:mm:ss".
    static QByteArray Utf8(const QVariant &value);
    static QString DateTimeText(const QDateTime &value);
};
