/*
 * Sorts a bound value into one of five kinds for the back-ends. It also turns text values into
 * UTF-8 bytes, writing date-times in the fixed DateTimeFormat so that each back-end stores them
 * alike.
 */
#include "core/BoundValue.h"

BoundValue::Kind BoundValue::KindOf(const QVariant &value)
{
    // A null variant of any type, such as a null QString, counts as Null before its type is looked
    // at.
    if (value.isNull())
        return Kind::Null;
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return Kind::Null;
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return Kind::Integer;
    case QMetaType::Double:
    case QMetaType::Float:
        return Kind::Real;
    case QMetaType::QByteArray:
        return Kind::Blob;
    default:
        return Kind::Text;
    }
}

QByteArray BoundValue::Utf8(const QVariant &value)
{
    // Date-times go through the fixed format rather than the variant's own text conversion.
    if (value.typeId() == QMetaType::QDateTime)
        return DateTimeText(value.toDateTime()).toUtf8();
    return value.toString().toUtf8();
}

QString BoundValue::DateTimeText(const QDateTime &value)
{
    return value.toString(QString::fromLatin1(DateTimeFormat));
}
