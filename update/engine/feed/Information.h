#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <typeinfo>

namespace Ruvo {

class Information;
// A record as a value of any kind (a QVariant holds records as this type).
using InformationRef = std::shared_ptr<Information>;

// Base of the update feed's records: a property table through which records
// are filled from JSON, written to JSON, read or written by name and cloned,
// and a validity test that each record class answers.
class Information
{
public:
    // One entry of a record class's property table: its own properties and
    // the ones it inherits.
    struct Property
    {
        QString name;
        // A QMetaType id: QString, Bool, LongLong or Double for the values the
        // feed carries; QVariantMap (dictionary), QImage (picture),
        // InformationRef (record) or QObjectStar (other object) for what a
        // record holds besides.
        int type = QMetaType::QString;
        std::function<QVariant(const Information &)> get;
        std::function<void(Information &, const QVariant &)> set; // none: read-only
        bool isPublic = true;
        bool computed = false; // a getter and setter rather than a field
    };

    Information() = default;
    // The clone constructor: a deep copy of a record of exactly this class.
    // Raises RuvoException for a record of another class, and when a value
    // cannot be cloned (its message then ends with the property's name).
    // Every subclass defines its own clone constructor, which runs CloneFrom
    // on the whole object, and registers it with RegisterClone.
    Information(const Information &source);
    virtual ~Information() = default;

    virtual const QList<Property> &Properties() const;

    // Runs the validity test; InvalidReason then tells why it failed.
    bool IsValid();
    QString InvalidReason() const { return mInvalidReason; }

    // The record's public, writable text, number and Boolean properties.
    virtual QJsonObject ConvertToJSON() const;

    // Property access by name; an unknown name raises RuvoException.
    QVariant GetByName(const QString &name) const;
    // Stores a value converted to the property's type; the text "yes" (any
    // letter case) stores true into a Boolean.
    void SetByName(const QString &name, const QVariant &value);

    // Makes cloneable the records of class Record, which has a constructor
    // taking a const Information & that is its clone constructor.
    template <class Record>
    static bool RegisterClone()
    {
        RegisterCloneFactory(typeid(Record), [](const Information &source) -> InformationRef {
            return std::make_shared<Record>(source);
        });
        return true;
    }

protected:
    // The class's validity test: true, with the reason set, when invalid.
    virtual bool IsInvalid(QString &reason);
    // The entry of Properties() with this name, or nullptr.
    virtual const Property *FindProperty(const QString &name) const;

    // The work of the clone constructor, run from the most derived class:
    // refuses a source of another class, then copies the computed and after
    // them the stored properties that can be read and written, each through
    // CloneValue.
    void CloneFrom(const Information &source);

    // A deep copy of one value: a record through its class's clone
    // constructor, a picture redrawn, a dictionary key by key and value by
    // value; nothing stays nothing and texts, numbers and Booleans are
    // themselves. Any other object, and an array, raises RuvoException.
    static QVariant CloneValue(const QVariant &value);

private:
    using CloneFactory = InformationRef (*)(const Information &source);
    static void RegisterCloneFactory(const std::type_info &type, CloneFactory factory);

    QString mInvalidReason;
};

// Fills target's public writable properties from the members of object that
// bear their names. Nested objects and arrays are skipped, JSON null leaves
// the property unchanged, and a member of the wrong JSON type raises
// RuvoException.
void JSONToProperties(const QJsonObject &object, Information &target);

} // namespace Ruvo
