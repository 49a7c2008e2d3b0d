/*
 * Implements the property-table machinery shared by the feed's records: each class's Properties()
 * list drives cloning, JSON input and output, and access by name. Clone factories are kept in one
 * map keyed by a record's dynamic type. RegisterClone fills that map during static initialization,
 * and CloneValue looks factories up there to copy records nested in properties. Cloning copies
 * computed properties before stored ones, and JSON input accepts only text, Boolean, whole-number
 * and double properties.
 */
#include "update/engine/feed/Information.h"

#include "update/engine/RuvoException.h"

#include <QJsonValue>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <map>
#include <typeindex>

namespace Ruvo {

namespace {

const Information::Property *find(const QList<Information::Property> &table, const QString &name)
{
    for (const Information::Property &property : table) {
        if (property.name == name)
            return &property;
    }
    return nullptr;
}

std::map<std::type_index, InformationRef (*)(const Information &)> &cloneFactories()
{
    // A function-local static, so the map exists before any translation unit's registration runs
    // during static initialization, whatever their order.
    static std::map<std::type_index, InformationRef (*)(const Information &)> factories;
    return factories;
}

const bool registered = Information::RegisterClone<Information>();

// The value kinds that are copied as they are.
bool isPlainValue(int type)
{
    // CloneValue returns values of these types unchanged.
    switch (type) {
    case QMetaType::QString:
    case QMetaType::QChar:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QColor:
        return true;
    default:
        return false;
    }
}

bool isWrittenToJSON(int type)
{
    // Narrower than isPlainValue: a Short, Char or QColor property, for example, is cloned but
    // never written by ConvertToJSON.
    return type == QMetaType::QString || type == QMetaType::Double || type == QMetaType::Float
        || type == QMetaType::Bool || type == QMetaType::Int || type == QMetaType::UInt || type == QMetaType::LongLong
        || type == QMetaType::ULongLong;
}

// The JSON value as the property's type, or an invalid variant.
QVariant convert(const QJsonValue &value, int type)
{
    switch (type) {
    case QMetaType::QString:
        return value.isString() ? QVariant(value.toString()) : QVariant();
    case QMetaType::Bool:
        return value.isBool() ? QVariant(value.toBool()) : QVariant();
    case QMetaType::LongLong: {
        // JSON numbers are doubles. Only a whole number no larger in magnitude than 9e15 (below
        // 2^53, so held exactly) becomes a qint64: 42.0 gives 42, while 3.5 and 1e16 are refused.
        if (!value.isDouble())
            return {};
        const double number = value.toDouble();
        if (std::trunc(number) != number || std::fabs(number) > 9.0e15)
            return {};
        return QVariant(qint64(number));
    }
    case QMetaType::Double:
        return value.isDouble() ? QVariant(value.toDouble()) : QVariant();
    // Any other property type, Int included, gets an invalid variant, so JSONToProperties raises
    // for a member named after such a property.
    default:
        return {};
    }
}

QVariant convert(QVariant value, int type)
{
    if (!value.convert(QMetaType(type)))
        return {};
    return value;
}

} // namespace

const QList<Information::Property> &Information::Properties() const
{
    static const QList<Property> table = {
        {QStringLiteral("mInvalidReason"), QMetaType::QString,
         [](const Information &r) { return QVariant(r.mInvalidReason); },
         [](Information &r, const QVariant &v) { r.mInvalidReason = v.toString(); }, false},
    };
    return table;
}

Information::Information(const Information &source)
{
    // While only the base is constructed, typeid(*this) is Information, so this accepts only a
    // plain Information as the source.
    CloneFrom(source);
}

void Information::RegisterCloneFactory(const std::type_info &type, CloneFactory factory)
{
    cloneFactories()[std::type_index(type)] = factory;
}

void Information::CloneFrom(const Information &source)
{
    // Dynamic types are compared exactly, so a subclass record cannot be cloned from its base or
    // from a sibling class.
    if (typeid(*this) != typeid(source))
        throw RuvoException(QStringLiteral("Must clone from like types"), QStringLiteral("Ruvo.Information.Constructor"));
    // Computed properties first, so that what their setters derive is then
    // replaced by the stored values.
    for (const bool computedPass : {true, false}) {
        for (const Property &property : Properties()) {
            // A property without both a getter and a setter, such as a read-only value, is not
            // copied.
            if (property.computed != computedPass || !property.get || !property.set)
                continue;
            try {
                property.set(*this, CloneValue(property.get(source)));
            } catch (RuvoException &error) {
                // The caught object is changed and rethrown as it is, so the caller sees the
                // property's name; other exceptions pass through unchanged.
                error.AppendToMessage(QStringLiteral(" (") + property.name + QLatin1Char(')'));
                throw;
            }
        }
    }
}

QVariant Information::CloneValue(const QVariant &value)
{
    const int type = value.typeId();
    if (type == qMetaTypeId<InformationRef>()) {
        const InformationRef record = value.value<InformationRef>();
        if (!record)
            return value;
        // The factory is chosen by the nested record's dynamic type, so that class must have been
        // registered with RegisterClone.
        const auto factory = cloneFactories().find(std::type_index(typeid(*record)));
        if (factory == cloneFactories().end())
            throw RuvoException(QStringLiteral("Can't find constructor"), QStringLiteral("Ruvo.Information.CloneValue"));
        return QVariant::fromValue(factory->second(*record));
    }
    if (type == QMetaType::QImage) {
        const QImage source = value.value<QImage>();
        if (source.isNull())
            return QVariant::fromValue(QImage());
        // QImage shares its pixels between copies, so redrawing gives independent pixels, always
        // in premultiplied ARGB32. Source composition writes the source's alpha instead of
        // blending it over the transparent fill.
        QImage copy(source.size(), QImage::Format_ARGB32_Premultiplied);
        copy.fill(Qt::transparent);
        {
            QPainter painter(&copy);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(QRect(QPoint(0, 0), source.size()), source, source.rect());
        }
        copy.setDevicePixelRatio(source.devicePixelRatio());
        return QVariant::fromValue(copy);
    }
    if (type == QMetaType::QVariantMap) {
        const QVariantMap source = value.toMap();
        QVariantMap copy;
        // Keys go through CloneValue as strings and each value recursively, so a map holding an
        // array or another object raises.
        for (auto it = source.constBegin(); it != source.constEnd(); ++it)
            copy.insert(CloneValue(it.key()).toString(), CloneValue(it.value()));
        return copy;
    }
    // This is checked after the special kinds, so an invalid or null variant of any other type is
    // returned as is instead of raising.
    if (!value.isValid() || value.isNull())
        return value;
    if (!isPlainValue(type))
        throw RuvoException(QStringLiteral("Can't clone property"), QStringLiteral("Ruvo.Information.CloneValue"));
    return value;
}

bool Information::IsValid()
{
    QString reason;
    const bool invalid = IsInvalid(reason);
    // The reason is stored even when the test passes, so a reason from an earlier failing run is
    // cleared when the subclass leaves reason empty.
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
        // Entries without a setter, non-public ones such as mInvalidReason, and types outside
        // isWrittenToJSON are left out.
        if (!property.set || !property.isPublic || !isWrittenToJSON(property.type))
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
    // Unlike JSON input, isPublic is not checked, so a non-public writable property can be set
    // here; read-only ones raise.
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
        // Read-only, non-public and absent members are skipped, so those properties keep their
        // values.
        if (!property.set || !property.isPublic || !object.contains(property.name))
            continue;
        const QJsonValue value = object.value(property.name);
        if (value.isObject() || value.isArray() || value.isNull())
            continue;
        const QVariant converted = convert(value, property.type);
        // Properties are set in table order as the loop goes, so when a later member raises, the
        // earlier ones are already changed.
        if (!converted.isValid())
            throw RuvoException(QStringLiteral("The member \"%1\" has the wrong type").arg(property.name),
                                QStringLiteral("Ruvo.JSONToProperties"));
        property.set(target, converted);
    }
}

} // namespace Ruvo
