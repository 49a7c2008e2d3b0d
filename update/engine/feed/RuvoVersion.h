#pragma once

#include <QString>
#include <QtGlobal>

// Version texts and the numbers that order them.
namespace Ruvo {

// The version text of five version numbers: "1.0.2d0", "1.0.2 (7)", "1.0".
QString VersionStringFor(qint64 major, qint64 minor, qint64 bug, qint64 stageCode, qint64 nonRelease);

// The running application's version text, from App's five numbers.
QString AppVersionString();

// The ordering number of a version text (major x 1,000,000 + minor x 1,000 +
// third, plus the stage's fraction, plus the stage or build number / 10,000).
// An empty text gives 0; a text that is not a version raises RuvoException.
double VersionToDouble(const QString &version);

} // namespace Ruvo
