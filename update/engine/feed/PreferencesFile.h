#pragma once

#include <QJsonArray>
#include <QString>
#include <QStringList>

namespace Ruvo {

// The update checker's preferences file: UTF-8 text of one indented JSON
// object whose member "IgnoreVersionsPref" is the array of skipped version
// texts.
class PreferencesFile
{
public:
    static inline const QString IgnoreVersionsKey = QStringLiteral("IgnoreVersionsPref");

    // The skipped versions stored in the file. A missing, unreadable or
    // corrupt file, or a member that is not an array, gives an empty list.
    static QStringList Load(const QString &path);
    // Writes the file atomically (a complete new file replaces the old one,
    // or the old one stays); false when it could not be written.
    static bool Save(const QString &path, const QStringList &ignoreVersions);

    // Each element as text (strings as they are, other values as JSON text).
    static QStringList JSONToStringArray(const QJsonArray &array);
    static QJsonArray StringArrayToJSON(const QStringList &list);
};

} // namespace Ruvo
