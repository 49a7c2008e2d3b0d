#include "update/engine/URLCredentials.h"

#include <QRegularExpression>

namespace Ruvo {

QString StripURLCredentials(const QString &text)
{
    // After "scheme://" the authority runs to the first "/", "?", "#" or
    // blank; whatever stands in it before its last "@" is user information.
    // At the very start of the text, "name:password@" is taken as one too.
    static const QRegularExpression afterScheme(QStringLiteral("([A-Za-z][A-Za-z0-9+.-]*://)[^/?#\\s]*@"));
    static const QRegularExpression atStart(QStringLiteral("\\A[^/?#\\s:@]+:[^/?#\\s]*@"));
    QString stripped = text;
    stripped.replace(afterScheme, QStringLiteral("\\1"));
    stripped.remove(atStart);
    return stripped;
}

} // namespace Ruvo
