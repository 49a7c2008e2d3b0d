#include "update/engine/feed/RuvoVersion.h"

#include "core/VersionText.h"
#include "update/engine/RuvoException.h"

#include <QRegularExpression>
#include <QStringList>

namespace Ruvo {

QString VersionStringFor(qint64 major, qint64 minor, qint64 bug, qint64 stageCode, qint64 nonRelease)
{
    return VersionText::For(major, minor, bug, stageCode, nonRelease);
}

QString AppVersionString()
{
    return VersionText::Application();
}

namespace {
// Decimal text to number; empty gives 0.
double value(const QString &text)
{
    return text.isEmpty() ? 0.0 : text.toDouble();
}
} // namespace

double VersionToDouble(const QString &version)
{
    if (version.isEmpty())
        return 0;
    // Multi-line, letter case ignored, greedy, a dot never matches a line
    // break; the branch-reset group fills groups 2 and 3 in either form.
    static const QRegularExpression pattern(QStringLiteral("(?mi-Us)^([\\d.]+)(?|([dab])(\\d+)|( )\\((\\d+)\\))?$"));
    const QRegularExpressionMatch match = pattern.match(version);
    if (!match.hasMatch())
        throw RuvoException(QStringLiteral("Version is not properly formatted: ") + version,
                            QStringLiteral("Ruvo.VersionToDouble"));

    const QString letter = match.captured(2);
    const QString number = match.captured(3);
    QStringList dotted = match.captured(1).split(QLatin1Char('.'));
    dotted.resize(3);

    double sum = 0;
    for (const QString &entry : dotted)
        sum = 1000.0 * sum + value(entry);
    const double n = value(number) / 10000.0;
    if (letter.compare(QLatin1String("d"), Qt::CaseInsensitive) == 0)
        return n + sum;
    if (letter.compare(QLatin1String("a"), Qt::CaseInsensitive) == 0)
        return (sum + 0.1) + n;
    if (letter.compare(QLatin1String("b"), Qt::CaseInsensitive) == 0)
        return (sum + 0.2) + n;
    return (sum + 0.4) + n;
}

} // namespace Ruvo
