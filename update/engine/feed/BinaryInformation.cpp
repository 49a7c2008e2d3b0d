/*
 * Feed records for one downloadable update archive, built on Information's property table. The
 * table adds ExecutableName, Hash, URL and the flag IsExecutableNameRequired to the base entries,
 * so JSON filling, cloning and access by name all go through it. FileName derives a download name
 * from URL, HashMatches compares a computed digest with the feed's, and IsInvalid reports the
 * first missing required field.
 */
#include "update/engine/feed/BinaryInformation.h"

#include "update/engine/ItemNames.h"
#include "update/engine/RuvoLocale.h"

#include <QRegularExpression>

namespace Ruvo {

namespace {

// Registered during static initialization, so CloneValue can copy a BinaryInformation held inside
// another record.
const bool registered = Information::RegisterClone<BinaryInformation>();

} // namespace

BinaryInformation::BinaryInformation(bool isExecutableNameRequired)
    : mIsExecutableNameRequired(isExecutableNameRequired)
{
}

BinaryInformation::BinaryInformation(bool isExecutableNameRequired, const QJsonObject &object)
    : BinaryInformation(isExecutableNameRequired)
{
    // The flag's table entry is not public, so the feed's JSON cannot override the value the
    // delegated constructor set.
    JSONToProperties(object, *this);
}

BinaryInformation::BinaryInformation(const Information &source)
{
    // The base part is default-constructed here, so only this CloneFrom runs, and it sees this
    // class as the dynamic type; a source of any other class is refused.
    CloneFrom(source);
}

BinaryInformation::BinaryInformation(const BinaryInformation &source)
    : BinaryInformation(static_cast<const Information &>(source))
{
}

const QList<Information::Property> &BinaryInformation::Properties() const
{
    using Self = BinaryInformation;
    // Built once. The base entries come first, and FileName has no setter, so cloning and JSON
    // input skip it.
    static const QList<Property> table = Information::Properties() + QList<Property>{
        {QStringLiteral("ExecutableName"), QMetaType::QString,
         [](const Information &r) { return QVariant(static_cast<const Self &>(r).ExecutableName); },
         [](Information &r, const QVariant &v) { static_cast<Self &>(r).ExecutableName = v.toString(); }},
        {QStringLiteral("FileName"), QMetaType::QString,
         [](const Information &r) { return QVariant(static_cast<const Self &>(r).FileName()); }, nullptr},
        {QStringLiteral("Hash"), QMetaType::QString,
         [](const Information &r) { return QVariant(static_cast<const Self &>(r).Hash); },
         [](Information &r, const QVariant &v) { static_cast<Self &>(r).Hash = v.toString(); }},
        // Set by the constructors only; the feed cannot change it.
        {QStringLiteral("IsExecutableNameRequired"), QMetaType::Bool,
         [](const Information &r) { return QVariant(static_cast<const Self &>(r).mIsExecutableNameRequired); },
         [](Information &r, const QVariant &v) { static_cast<Self &>(r).mIsExecutableNameRequired = v.toBool(); },
         false},
        {QStringLiteral("URL"), QMetaType::QString,
         [](const Information &r) { return QVariant(static_cast<const Self &>(r).URL); },
         [](Information &r, const QVariant &v) { static_cast<Self &>(r).URL = v.toString(); }},
    };
    return table;
}

QString BinaryInformation::FileName() const
{
    QString path = URL;
    for (const QChar cut : {QLatin1Char('#'), QLatin1Char('?')}) {
        const qsizetype at = path.indexOf(cut);
        if (at >= 0)
            path.truncate(at);
    }
    // With no slash, lastIndexOf gives -1, so the whole path is the segment.
    const QString segment = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const QString name = QString::fromUtf8(QByteArray::fromPercentEncoding(segment.toUtf8()));
    // The name is checked after decoding, so characters that only appear once it is decoded are
    // checked too.
    return IsPlainFileName(name) ? name : FallbackFileName;
}

bool BinaryInformation::HashMatches(const QString &computedDigest) const
{
    static const QRegularExpression md5(QStringLiteral("^[0-9A-Fa-f]{32}$"));
    const QString expected = Hash.trimmed();
    // Hash is trimmed but computedDigest is not, so the caller's digest must carry no surrounding
    // spaces.
    if (!md5.match(expected).hasMatch() || computedDigest.isEmpty())
        return false;
    return expected.compare(computedDigest, Qt::CaseInsensitive) == 0;
}

QJsonObject BinaryInformation::ToJSON() const
{
    QJsonObject object{{QStringLiteral("Hash"), Hash}, {QStringLiteral("URL"), URL}};
    if (!ExecutableName.isEmpty())
        object.insert(QStringLiteral("ExecutableName"), ExecutableName);
    return object;
}

bool BinaryInformation::IsInvalid(QString &reason)
{
    // The checks run in this order and only the first missing field is reported; text that is only
    // white space counts as missing.
    if (Hash.trimmed().isEmpty()) {
        reason = RuvoLocale::kMissingReason() + QStringLiteral(" Hash");
        return true;
    }
    if (URL.trimmed().isEmpty()) {
        reason = RuvoLocale::kMissingReason() + QStringLiteral(" URL");
        return true;
    }
    if (mIsExecutableNameRequired && ExecutableName.trimmed().isEmpty()) {
        reason = RuvoLocale::kMissingReason() + QStringLiteral(" Executable Name");
        return true;
    }
    return false;
}

} // namespace Ruvo
