/*
 * Implements the property table behind feed records. Each record class supplies Properties(), and
 * reading, writing, JSON output and JSON input all look entries up in it. Values are converted to
 * the entry's type before a setter sees them, and a failed lookup or conversion raises
 * RuvoException. The base class has no properties and always counts as valid.
 */
#include "update/engine/Information.h"

#include "update/engine/RuvoException.h"

#include <QJsonValue>

#include <cmath>

namespace Ruvo {

namespace {

// Linear search; when names repeat, the first entry with the name wins.
const Information::Property *find(const QList<Information::Property> &table, const QString &name)
{
    for (const Information::Property &property : table) {
        if (property.name == name)
            return &property;
    }
    return nullptr;
}

// The JSON value as the property's type, or an invalid variant.
QVariant convert(const QJsonValue &value, QMetaType::Type type)
{
    switch (type) {
    case QMetaType::QString:
        return value.isString() ? QVariant(value.toString()) : QVariant();
    case QMetaType::Bool:
        return value.isBool() ? QVariant(value.toBool()) : QVariant();
    case QMetaType::LongLong: {
        if (!value.isDouble())
            return {};
        const double number = value.toDouble();
        // Only integral JSON numbers within ±9e15 are taken, which lies below 2^53, where a double
        // still holds every integer exactly. Example: 2.5 or 1e16 give an invalid variant and so a
        // wrong-type error.
        if (std::trunc(number) != number || std::fabs(number) > 9.0e15)
            return {};
        return QVariant(qint64(number));
    }
    case QMetaType::Double:
        return value.isDouble() ? QVariant(value.toDouble()) : QVariant();
    default:
        return {};
    }
}

// Used by SetByName, where QVariant's own conversion rules apply, e.g. the text "12" becomes
// LongLong 12; a failed conversion gives an invalid variant.
QVariant convert(QVariant value, QMetaType::Type type)
{
    if (!value.convert(QMetaType(type)))
        return {};
    return value;
}

} // namespace

const QList<Information::Property> &Information::Properties() const
{
    static const QList<Property> none;
    return none;
}

bool Information::IsValid()
{
    // A fresh reason is used on each run, so one left by an earlier failed run does not linger.
    QString reason;
    const bool invalid = IsInvalid(reason);
    mInvalidReason = reason;
    return !invalid;
}

bool Information::IsInvalid(QString &)
{
    return false;
}

QJsonObject Information::ConvertToJSON() const
{
    QJsonObject object;
    for (const Property &property : Properties()) {
        // Read-only properties are left out, so the output holds only what JSONToProperties can
        // read back.
        if (!property.set)
            continue;
        object.insert(property.name, QJsonValue::fromVariant(property.get(*this)));
    }
    return object;
}

const Information::Property *Information::FindProperty(const QString &name) const
{
    return find(Properties(), name);
}

QVariant Information::GetByName(const QString &name) const
{
    const Property *property = FindProperty(name);
    if (!property)
        throw RuvoException(QStringLiteral("Unknown property: ") + name, QStringLiteral("Ruvo.Information.GetByName"));
    return property->get(*this);
}

void Information::SetByName(const QString &name, const QVariant &value)
{
    const Property *property = FindProperty(name);
    if (!property || !property->set)
        throw RuvoException(QStringLiteral("Unknown property: ") + name, QStringLiteral("Ruvo.Information.SetByName"));
    QVariant stored = value;
    if (property->type == QMetaType::Bool && value.typeId() == QMetaType::QString
        && value.toString().compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0)
        stored = true;
    stored = convert(stored, property->type);
    if (!stored.isValid())
        throw RuvoException(QStringLiteral("Can't convert the value of ") + name,
                            QStringLiteral("Ruvo.Information.SetByName"));
    property->set(*this, stored);
}

void JSONToProperties(const QJsonObject &object, Information &target)
{
    for (const Information::Property &property : target.Properties()) {
        if (!property.set || !object.contains(property.name))
            continue;
        const QJsonValue value = object.value(property.name);
        // Objects and arrays never fit a property, and null counts as absent, so these members
        // leave the property as it was.
        if (value.isObject() || value.isArray() || value.isNull())
            continue;
        const QVariant converted = convert(value, property.type);
        if (!converted.isValid())
            throw RuvoException(QStringLiteral("The member \"%1\" has the wrong type").arg(property.name),
                                QStringLiteral("Ruvo.JSONToProperties"));
        property.set(target, converted);
    }
}

} // namespace Ruvo
