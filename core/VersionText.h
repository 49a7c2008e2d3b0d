#pragma once

#include <QString>
#include <QtGlobal>

// Version texts: how a version is written for people and for the update
// feed ("1.0.2d0", "1.2a4", "1.2b12", "1.3.4 (232)", "1.0").
class VersionText
{
public:
    // The text of five version numbers: major and minor, the third number
    // only when above 0, then the stage: "d", "a" or "b" followed by the
    // non-release number for stage codes 0, 1 and 2; for stage code 3
    // (final) " (n)" with the build number n when it is above 0.
    static QString For(qint64 major, qint64 minor, qint64 third, qint64 stageCode, qint64 nonRelease);

    // The running application's version text, from App's version numbers.
    static QString Application();
};
