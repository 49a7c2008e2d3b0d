#include "update/engine/feed/PreferencesFile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace Ruvo {

QStringList PreferencesFile::Load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    const QJsonValue member = document.object().value(IgnoreVersionsKey);
    return member.isArray() ? JSONToStringArray(member.toArray()) : QStringList();
}

bool PreferencesFile::Save(const QString &path, const QStringList &ignoreVersions)
{
    QJsonObject object;
    object.insert(IgnoreVersionsKey, StringArrayToJSON(ignoreVersions));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(object).toJson(QJsonDocument::Indented));
    return file.commit();
}

QStringList PreferencesFile::JSONToStringArray(const QJsonArray &array)
{
    QStringList list;
    for (const QJsonValue &value : array) {
        if (value.isString())
            list.append(value.toString());
        else if (value.isDouble())
            list.append(QString::number(value.toDouble(), 'g', 17));
        else if (value.isBool())
            list.append(value.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
        else if (value.isNull())
            list.append(QString());
        else
            list.append(QString::fromUtf8(value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                                          : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact)));
    }
    return list;
}

QJsonArray PreferencesFile::StringArrayToJSON(const QStringList &list)
{
    QJsonArray array;
    for (const QString &text : list)
        array.append(text);
    return array;
}

} // namespace Ruvo
