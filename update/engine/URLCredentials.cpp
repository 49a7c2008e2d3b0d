#include "update/engine/URLCredentials.h"

#include <QRegularExpression>

namespace Ruvo {

QString StripURLCredentials(const QString &url)
{
    static const QRegularExpression credentials(QStringLiteral("(://|^)(\\w+:\\w*)@"));
    const QRegularExpressionMatch match = credentials.match(url);
    if (!match.hasMatch())
        return url;
    QString stripped = url;
    stripped.replace(match.capturedStart(), match.capturedLength(), match.captured(1));
    return stripped;
}

} // namespace Ruvo
