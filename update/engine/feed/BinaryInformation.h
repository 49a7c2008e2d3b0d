#pragma once

#include "update/engine/feed/Information.h"

namespace Ruvo {

// One downloadable archive of an update: its address, the MD5 digest of the
// archive and the name of the executable inside the new application.
class BinaryInformation : public Information
{
public:
    explicit BinaryInformation(bool isExecutableNameRequired = false);
    // Maps the feed's "Hash", "URL" and "ExecutableName" members.
    BinaryInformation(bool isExecutableNameRequired, const QJsonObject &object);
    // Clone constructors (see Information).
    explicit BinaryInformation(const Information &source);
    BinaryInformation(const BinaryInformation &source);

    QString ExecutableName;
    QString Hash; // MD5 as hexadecimal text
    QString URL;

    // Name of the downloaded file: the percent-decoded last path segment of
    // URL without query or fragment. A name that is empty, "." or "..", or
    // holds "/", "\" or NUL, is replaced by FallbackFileName.
    QString FileName() const;
    static inline const QString FallbackFileName = QStringLiteral("update.zip");

    // True only when Hash is 32 hexadecimal digits and equals the computed
    // digest, letter case ignored; an empty computed digest never matches.
    bool HashMatches(const QString &computedDigest) const;

    // "Hash" and "URL", and "ExecutableName" when it is not empty.
    QJsonObject ToJSON() const;

    bool IsExecutableNameRequired() const { return mIsExecutableNameRequired; }
    const QList<Property> &Properties() const override;

protected:
    bool IsInvalid(QString &reason) override;

private:
    bool mIsExecutableNameRequired = false;
};

} // namespace Ruvo
