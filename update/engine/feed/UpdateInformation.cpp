#include "update/engine/feed/UpdateInformation.h"

#include "update/engine/network/HTTPSocketAsync.h"
#include "update/engine/RuvoException.h"
#include "update/engine/RuvoLocale.h"
#include "update/engine/feed/RuvoVersion.h"

#include <QByteArray>
#include <QJsonValue>
#include <QRegularExpression>
#include <QStringDecoder>

#include <openssl/rand.h>

#include <utility>

namespace Ruvo {

namespace {

bool isSuccess(int status)
{
    return status >= 200 && status < 300;
}

QString noInfoHTML()
{
    static const QString text = QStringLiteral("<b>") + RuvoLocale::kNoUpdateInfoMessage() + QStringLiteral("</b>");
    return text;
}

QString platformLabel(const QString &name)
{
    const QString prefix = name.left(3);
    if (prefix.compare(QLatin1String("Mac"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Mac");
    if (prefix.compare(QLatin1String("Win"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Windows");
    if (prefix.compare(QLatin1String("Lin"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Linux");
    throw RuvoException(QStringLiteral("Unknown platform"), QStringLiteral("Ruvo.UpdateInformation.IsInvalid"));
}

const bool registered = Information::RegisterClone<UpdateInformation>();

} // namespace

UpdateInformation::UpdateInformation() = default;

UpdateInformation::UpdateInformation(const Information &source)
{
    CloneFrom(source);
}

UpdateInformation::UpdateInformation(const UpdateInformation &source)
    : UpdateInformation(static_cast<const Information &>(source))
{
}

UpdateInformation::UpdateInformation(const QJsonObject &object)
{
    JSONToProperties(object, *this);
    for (const QString &name : BinaryNames()) {
        if (!object.contains(name))
            continue;
        const QJsonValue member = object.value(name);
        if (!member.isObject())
            throw RuvoException(QStringLiteral("The member \"%1\" is not an object").arg(name),
                                QStringLiteral("Ruvo.UpdateInformation.Constructor"));
        mBinaries.insert(name,
                         std::make_shared<BinaryInformation>(BinaryNeedsExecutableName(name), member.toObject()));
    }
}

UpdateInformation::~UpdateInformation()
{
    // The sockets are children; deleting them ends their transfers silently.
    delete ImageSocket;
    delete ReleaseNotesSocket;
}

const QHash<QString, const Information::Property *> &UpdateInformation::PropInfoDictionary() const
{
    // Every record of the class shares one table, so the first one builds
    // the dictionary for all.
    static const QHash<QString, const Property *> dictionary = [this] {
        QHash<QString, const Property *> byName;
        for (const Property &property : Properties())
            byName.insert(property.name, &property); // names are unique in a table
        return byName;
    }();
    return dictionary;
}

const Information::Property *UpdateInformation::FindProperty(const QString &name) const
{
    return PropInfoDictionary().value(name);
}

const QList<Information::Property> &UpdateInformation::Properties() const
{
    using Self = UpdateInformation;
    const auto text = [](const char *name, QString Self::*member, bool isPublic = true) {
        return Property{QString::fromLatin1(name), QMetaType::QString,
                        [member](const Information &r) { return QVariant(static_cast<const Self &>(r).*member); },
                        [member](Information &r, const QVariant &v) { static_cast<Self &>(r).*member = v.toString(); },
                        isPublic};
    };
    const auto flag = [](const char *name, bool Self::*member, bool isPublic = true) {
        return Property{QString::fromLatin1(name), QMetaType::Bool,
                        [member](const Information &r) { return QVariant(static_cast<const Self &>(r).*member); },
                        [member](Information &r, const QVariant &v) { static_cast<Self &>(r).*member = v.toBool(); },
                        isPublic};
    };
    const auto computedText = [](const char *name, QString (Self::*getter)() const) {
        return Property{QString::fromLatin1(name), QMetaType::QString,
                        [getter](const Information &r) { return QVariant((static_cast<const Self &>(r).*getter)()); },
                        nullptr, true, true};
    };
    // A connection is never shared between records: only "none" can be stored.
    const auto socket = [](const char *name, HTTPSocketAsync *Self::*member) {
        return Property{QString::fromLatin1(name), QMetaType::QObjectStar,
                        [member](const Information &r) {
                            return QVariant::fromValue<QObject *>(static_cast<const Self &>(r).*member);
                        },
                        [name, member](Information &r, const QVariant &v) {
                            if (v.value<QObject *>())
                                throw RuvoException(QStringLiteral("A connection cannot be stored"),
                                                    QStringLiteral("Ruvo.UpdateInformation.") + QLatin1String(name));
                            delete std::exchange(static_cast<Self &>(r).*member, nullptr);
                        },
                        false};
    };
    static const QList<Property> table = Information::Properties() + QList<Property>{
        text("AppName", &Self::AppName),
        Property{QStringLiteral("ImageScale"), QMetaType::LongLong,
                 [](const Information &r) { return QVariant(static_cast<const Self &>(r).ImageScale); },
                 [](Information &r, const QVariant &v) { static_cast<Self &>(r).ImageScale = v.toLongLong(); }},
        text("ImageURL", &Self::ImageURL),
        text("MinimumRequiredVersion", &Self::MinimumRequiredVersion),
        Property{QStringLiteral("ReleaseNotes"), QMetaType::QString,
                 [](const Information &r) { return QVariant(static_cast<const Self &>(r).ReleaseNotes()); },
                 [](Information &r, const QVariant &v) { static_cast<Self &>(r).SetReleaseNotes(v.toString()); },
                 true, true},
        flag("RequiresPayment", &Self::RequiresPayment),
        flag("UseTransparency", &Self::UseTransparency),
        text("Version", &Self::Version),
        computedText("ReleaseNotesFromURL", &Self::ReleaseNotesFromURL),
        computedText("DisplayReleaseNotes", &Self::DisplayReleaseNotes),
        Property{QStringLiteral("VersionAsDouble"), QMetaType::Double,
                 [](const Information &r) { return QVariant(static_cast<const Self &>(r).VersionAsDouble()); },
                 nullptr, true, true},
        Property{QStringLiteral("StageCode"), QMetaType::LongLong,
                 [](const Information &r) { return QVariant(static_cast<const Self &>(r).StageCode()); }, nullptr,
                 true, true},
        Property{QStringLiteral("mBinaries"), QMetaType::QVariantMap,
                 [](const Information &r) {
                     QVariantMap binaries;
                     const auto &own = static_cast<const Self &>(r).mBinaries;
                     for (auto it = own.constBegin(); it != own.constEnd(); ++it)
                         binaries.insert(it.key(), QVariant::fromValue(InformationRef(it.value())));
                     return QVariant(binaries);
                 },
                 [](Information &r, const QVariant &v) {
                     QMap<QString, std::shared_ptr<BinaryInformation>> binaries;
                     const QVariantMap given = v.toMap();
                     for (auto it = given.constBegin(); it != given.constEnd(); ++it) {
                         auto binary = std::dynamic_pointer_cast<BinaryInformation>(it.value().value<InformationRef>());
                         if (!binary)
                             throw RuvoException(QStringLiteral("Not a binary record: ") + it.key(),
                                                 QStringLiteral("Ruvo.UpdateInformation.mBinaries"));
                         binaries.insert(it.key(), binary);
                     }
                     static_cast<Self &>(r).mBinaries = binaries;
                 },
                 false},
        Property{QStringLiteral("mImage"), QMetaType::QImage,
                 [](const Information &r) { return QVariant::fromValue(static_cast<const Self &>(r).mImage); },
                 [](Information &r, const QVariant &v) { static_cast<Self &>(r).mImage = v.value<QImage>(); }, false},
        flag("mImageUnreadable", &Self::mImageUnreadable, false),
        text("mReleaseNotes", &Self::mReleaseNotes, false),
        text("mReleaseNotesFromURL", &Self::mReleaseNotesFromURL, false),
        socket("ImageSocket", &Self::ImageSocket),
        socket("ReleaseNotesSocket", &Self::ReleaseNotesSocket),
    };
    return table;
}

QStringList UpdateInformation::BinaryNames()
{
    return {QStringLiteral("MacBinary"), QStringLiteral("WindowsBinary"), QStringLiteral("LinuxBinary"),
            QStringLiteral("WindowsBinary64bit"), QStringLiteral("LinuxBinary64bit")};
}

bool UpdateInformation::BinaryNeedsExecutableName(const QString &name)
{
    return name.left(3).compare(QLatin1String("Mac"), Qt::CaseInsensitive) != 0;
}

std::shared_ptr<BinaryInformation> UpdateInformation::FetchBinary(const QString &name)
{
    auto found = mBinaries.value(name);
    if (!found) {
        found = std::make_shared<BinaryInformation>(BinaryNeedsExecutableName(name));
        mBinaries.insert(name, found);
    }
    return found;
}

void UpdateInformation::RemoveBinary(const QString &name)
{
    mBinaries.remove(name);
}

std::shared_ptr<BinaryInformation> UpdateInformation::PlatformBinary32bit() const
{
    return mBinaries.value(QStringLiteral("LinuxBinary"));
}

std::shared_ptr<BinaryInformation> UpdateInformation::PlatformBinary64bit() const
{
    return mBinaries.value(QStringLiteral("LinuxBinary64bit"));
}

std::shared_ptr<BinaryInformation> UpdateInformation::PlatformBinaryAny() const
{
    auto b64 = PlatformBinary64bit();
    return b64 ? b64 : PlatformBinary32bit();
}

std::shared_ptr<BinaryInformation> UpdateInformation::PlatformBinarySameBitness() const
{
    return PlatformBinary64bit();
}

qint64 UpdateInformation::StageCode() const
{
    // Capital stage letters count too ("1.2D4" is a development version).
    static const QRegularExpression stage(QStringLiteral("[dab]"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = stage.match(Version);
    if (!match.hasMatch())
        return 3;
    const QChar letter = match.captured(0).at(0).toLower();
    return letter == QLatin1Char('d') ? 0 : letter == QLatin1Char('a') ? 1 : 2;
}

double UpdateInformation::VersionAsDouble() const
{
    return VersionToDouble(Version);
}

bool UpdateInformation::IsInvalid(QString &reason)
{
    static const QRegularExpression rxVersion(
        QStringLiteral("(?mi-Us)\\A\\d+(\\.\\d+){0,2}(?:[dab]\\d+|\\x20\\(\\d+\\))?\\z"));
    if (!rxVersion.match(Version).hasMatch()) {
        reason = RuvoLocale::kVersionMustBeInFormReason()
            + QStringLiteral(": 1, 1.2, 1.2.3, 1.2d4, 1.2a4, 1.2b4, 1.2.4b4, 1.3.4 (232), etc.");
        return true;
    }
    if (AppName.trimmed().isEmpty()) {
        reason = RuvoLocale::kMissingAppNameReason();
        return true;
    }
    for (const QString &name : BinaryNames()) {
        const QString label = platformLabel(name);
        const auto binary = mBinaries.value(name);
        if (binary && !binary->IsValid()) {
            reason = label + QLatin1Char(' ') + RuvoLocale::kBinaryInfoInvalidReason() + QStringLiteral(": ")
                + binary->InvalidReason();
            return true;
        }
    }
    return false;
}

QJsonObject UpdateInformation::ConvertToJSON() const
{
    QJsonObject object = Information::ConvertToJSON();
    unsigned char token[8];
    RAND_bytes(token, sizeof token);
    object.insert(QStringLiteral("Security Token"),
                  QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(token), sizeof token).toBase64()));
    for (const QString &name : BinaryNames()) {
        if (const auto binary = mBinaries.value(name))
            object.insert(name, binary->ToJSON());
    }
    return object;
}

void UpdateInformation::SetReleaseNotes(const QString &value)
{
    mReleaseNotes = value;
    mReleaseNotesFromURL.clear();
    // The branch reset "(?|" puts the address into group 1 in both forms.
    static const QRegularExpression rxURLSplitter(QStringLiteral(
        "(?mi-Us)\\A\\x20*(?|(?:(http[^\\s]+)\\x20*\\R)|(?:<!--\\s*(http[^\\s]*)\\s*-->))([\\s\\S]*)"));
    const QRegularExpressionMatch match = rxURLSplitter.match(value);
    if (!match.hasMatch()) {
        if (value.trimmed().isEmpty())
            mReleaseNotes = noInfoHTML();
        return;
    }
    const QString address = match.captured(1).trimmed();
    if (!ReleaseNotesSocket) {
        ReleaseNotesSocket = new HTTPSocketAsync(this);
        connect(ReleaseNotesSocket, &HTTPSocketAsync::ContentReceived, this,
                [this](const QString &, int status, const QByteArray &content) {
                    ReleaseNotesSocket_ContentReceived(status, content);
                });
    }
    ReleaseNotesSocket->Get(address, true);
    mReleaseNotes = match.captured(2).trimmed();
}

void UpdateInformation::ReleaseNotesSocket_ContentReceived(int status, const QByteArray &content)
{
    if (!isSuccess(status) || content.trimmed().isEmpty())
        return;
    static const QRegularExpression rxCharSetFinder(QStringLiteral("<meta charset *= *[\"']([^\"']+)"));
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QRegularExpressionMatch match = rxCharSetFinder.match(QString::fromLatin1(content));
    if (match.hasMatch()) {
        QStringDecoder declared(match.captured(1).trimmed().toLatin1().constData());
        if (declared.isValid())
            decoder = std::move(declared);
    }
    const QString notes = decoder.decode(content);
    if (notes.trimmed().isEmpty())
        return;
    mReleaseNotesFromURL = notes;
    emit ReleaseNotesReceived(this);
}

QString UpdateInformation::DisplayReleaseNotes() const
{
    return mReleaseNotesFromURL.isEmpty() ? mReleaseNotes : mReleaseNotesFromURL;
}

QImage UpdateInformation::Image()
{
    if (!mImage.isNull() || mImageUnreadable)
        return mImage;
    const QString address = ImageURL.trimmed();
    if (address.isEmpty())
        return {};
    if (!ImageSocket) {
        ImageSocket = new HTTPSocketAsync(this);
        // A background picture of a high-density display may pass the
        // bound of notes and feeds; it gets one of its own.
        ImageSocket->SetContentLimit(PictureContentLimit);
        connect(ImageSocket, &HTTPSocketAsync::ContentReceived, this,
                [this](const QString &, int status, const QByteArray &content) {
                    ImageSocket_ContentReceived(status, content);
                });
    }
    // One request at a time: a reading while the picture is on its way
    // does not restart the transfer.
    if (!ImageSocket->IsRunning())
        ImageSocket->Get(address, true);
    return mImage;
}

void UpdateInformation::ImageSocket_ContentReceived(int status, const QByteArray &content)
{
    if (!isSuccess(status) || content.isEmpty())
        return;
    QImage picture = QImage::fromData(content);
    if (picture.isNull()) {
        // Never asked for again: the window would otherwise fetch it in a loop.
        mImageUnreadable = true;
        return;
    }
    if (ImageScale > 1)
        picture.setDevicePixelRatio(double(ImageScale));
    mImage = picture;
    emit ImageReceived(this);
}

} // namespace Ruvo
