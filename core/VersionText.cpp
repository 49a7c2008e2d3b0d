/*
 * Builds version texts from five numbers, and the running application's text from App's version
 * constants.
 */
#include "core/VersionText.h"

#include "core/App.h"

#include <QStringList>

QString VersionText::For(qint64 major, qint64 minor, qint64 third, qint64 stageCode, qint64 nonRelease)
{
    QStringList numbers{QString::number(major), QString::number(minor)};
    // A third number of 0 or below is left out: 1, 2, 0 gives "1.2".
    if (third > 0)
        numbers << QString::number(third);
    QString text = numbers.join(QLatin1Char('.'));
    switch (stageCode) {
    case 0:
        return text + QLatin1Char('d') + QString::number(nonRelease);
    case 1:
        return text + QLatin1Char('a') + QString::number(nonRelease);
    case 2:
        return text + QLatin1Char('b') + QString::number(nonRelease);
    case 3:
        // For example, 1, 3, 4, 3, 232 gives "1.3.4 (232)". Stage codes outside 0 to 3 give the
        // bare numbers.
        if (nonRelease > 0)
            text += QStringLiteral(" (%1)").arg(nonRelease);
        return text;
    default:
        return text;
    }
}

QString VersionText::Application()
{
    return For(App::MajorVersion, App::MinorVersion, App::BugVersion, App::StageCode, App::NonReleaseVersion);
}
