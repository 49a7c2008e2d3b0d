#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

namespace Ruvo {

// Base of the update feed's records: a property table through which records
// are filled from JSON, written to JSON and read or written by name, and a
// validity test that each record class answers.
class Information
{
public:
    // One entry of a record class's property table.
    struct Property
    {
        QString name;
        QMetaType::Type type = QMetaType::QString; // QString, Bool, LongLong or Double
        std::function<QVariant(const Information &)> get;
        std::function<void(Information &, const QVariant &)> set; // none: read-only
    };

    virtual ~Information() = default;

    // The properties that the feed may carry: every one can be read, and
    // those with a setter can be written.
    virtual const QList<Property> &Properties() const;

    // Runs the validity test; InvalidReason then tells why it failed.
    bool IsValid();
    QString InvalidReason() const { return mInvalidReason; }

    // The record's writable text, number and Boolean properties as JSON.
    virtual QJsonObject ConvertToJSON() const;

    // Property access by name; an unknown name raises RuvoException.
    QVariant GetByName(const QString &name) const;
    // Stores a value converted to the property's type; the text "yes" (any
    // letter case) stores true into a Boolean.
    void SetByName(const QString &name, const QVariant &value);

protected:
    // The class's validity test: true, with the reason set, when invalid.
    virtual bool IsInvalid(QString &reason);
    // The entry of Properties() with this name, or nullptr.
    virtual const Property *FindProperty(const QString &name) const;

private:
    QString mInvalidReason;
};

// Fills target's writable properties from the members of object that bear
// their names. Nested objects and arrays are skipped, JSON null leaves the
// property unchanged, and a member of the wrong JSON type raises
// RuvoException.
void JSONToProperties(const QJsonObject &object, Information &target);

} // namespace Ruvo
