#pragma once

#include "update/engine/feed/BinaryInformation.h"
#include "update/engine/feed/Information.h"

#include <QHash>
#include <QImage>
#include <QMap>
#include <QObject>
#include <QStringList>

#include <memory>

namespace Ruvo {

class HTTPSocketAsync;

// One update of the feed: its version, the application it is for, the
// minimum version below which it is required, release notes (possibly
// fetched from an address), a picture fetched on first use, and up to five
// archives by platform member name.
class UpdateInformation : public QObject, public Information
{
    Q_OBJECT

public:
    UpdateInformation();
    // Builds the record from one element of the feed. Raises RuvoException
    // when a member has the wrong type or a binary member is not an object.
    explicit UpdateInformation(const QJsonObject &object);
    // Clone constructors (see Information). A record whose notes or picture
    // connection exists cannot be cloned.
    explicit UpdateInformation(const Information &source);
    UpdateInformation(const UpdateInformation &source);
    ~UpdateInformation() override;

    QString AppName;
    QString Version;
    QString MinimumRequiredVersion;
    bool RequiresPayment = false;
    QString ImageURL;
    qint64 ImageScale = 1;
    bool UseTransparency = true;

    // The feed's own notes. Setting a value that begins with a notes address
    // (an address line, or "<!-- address -->") fetches the notes from there
    // and keeps the rest as the feed's notes.
    QString ReleaseNotes() const { return mReleaseNotes; }
    void SetReleaseNotes(const QString &value);
    QString ReleaseNotesFromURL() const { return mReleaseNotesFromURL; }
    // The fetched notes when there are any, else the feed's own.
    QString DisplayReleaseNotes() const;

    // The picture; the first reading starts fetching ImageURL and gives a
    // null picture until it has arrived (then ImageReceived).
    QImage Image();
    // The largest picture fetched (notes have the connection's own bound).
    static constexpr qint64 PictureContentLimit = 8 * 1024 * 1024;

    // The five binary member names, in their fixed order.
    static QStringList BinaryNames();
    static bool BinaryNeedsExecutableName(const QString &name);
    QMap<QString, std::shared_ptr<BinaryInformation>> &Binaries() { return mBinaries; }
    const QMap<QString, std::shared_ptr<BinaryInformation>> &Binaries() const { return mBinaries; }
    std::shared_ptr<BinaryInformation> FetchBinary(const QString &name);
    void RemoveBinary(const QString &name);

    // This platform's archives: "LinuxBinary" (32-bit), "LinuxBinary64bit".
    std::shared_ptr<BinaryInformation> PlatformBinary32bit() const;
    std::shared_ptr<BinaryInformation> PlatformBinary64bit() const;
    std::shared_ptr<BinaryInformation> PlatformBinaryAny() const;
    // The archive for the running build (64-bit).
    std::shared_ptr<BinaryInformation> PlatformBinarySameBitness() const;

    // 0 development, 1 alpha, 2 beta, 3 final, from the letter in Version.
    qint64 StageCode() const;
    // The ordering number of Version (raises RuvoException when malformed).
    double VersionAsDouble() const;

    QJsonObject ConvertToJSON() const override;
    QJsonObject ToJSON() const { return ConvertToJSON(); }
    const QList<Property> &Properties() const override;

signals:
    void ImageReceived(Ruvo::UpdateInformation *record);
    void ReleaseNotesReceived(Ruvo::UpdateInformation *record);

protected:
    bool IsInvalid(QString &reason) override;
    const Property *FindProperty(const QString &name) const override;

private:
    // The class's properties by name, built once per process.
    const QHash<QString, const Property *> &PropInfoDictionary() const;

    void ReleaseNotesSocket_ContentReceived(int status, const QByteArray &content);
    void ImageSocket_ContentReceived(int status, const QByteArray &content);

    QMap<QString, std::shared_ptr<BinaryInformation>> mBinaries;
    QImage mImage;
    bool mImageUnreadable = false;
    QString mReleaseNotes;
    QString mReleaseNotesFromURL;
    HTTPSocketAsync *ImageSocket = nullptr;
    HTTPSocketAsync *ReleaseNotesSocket = nullptr;
};

} // namespace Ruvo
