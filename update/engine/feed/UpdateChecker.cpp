#include "update/engine/feed/UpdateChecker.h"

#include "core/App.h"
#include "core/MessageDialog.h"
#include "update/engine/files/FileUtilities.h"
#include "update/engine/network/HTTPSSocket.h"
#include "update/engine/feed/PreferencesFile.h"
#include "update/engine/RuvoException.h"
#include "update/engine/RuvoLocale.h"
#include "update/engine/feed/RuvoVersion.h"
#include "update/engine/feed/UpdateInformation.h"
#include "update/engine/network/URLCredentials.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <unistd.h>

namespace Ruvo {

namespace {

QList<std::shared_ptr<UpdateChecker>> &asyncCheckers()
{
    static QList<std::shared_ptr<UpdateChecker>> list;
    return list;
}

UpdateChecker::ChooseUpdate &chooser()
{
    static UpdateChecker::ChooseUpdate current;
    return current;
}

// Checkers still fetching when the application ends go before it does.
void releaseAsyncCheckers()
{
    QList<std::shared_ptr<UpdateChecker>> released;
    released.swap(asyncCheckers());
    released.clear();
}

bool isHexText(const QString &text)
{
    static const QRegularExpression hex(QStringLiteral("\\A(?:[0-9A-Fa-f]{2})+\\z"));
    return hex.match(text).hasMatch();
}

// Whether the RSA key's public exponent is odd and at least 3. With 1 every
// padded digest is its own signature, so anyone could sign anything. An
// even exponent belongs to no RSA key pair: it is never prime to
// (p - 1)(q - 1), so no private exponent matches it.
bool hasSoundExponent(const EVP_PKEY *key)
{
    BIGNUM *exponent = nullptr;
    if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &exponent) != 1)
        return false;
    const bool sound = !BN_is_negative(exponent) && BN_is_odd(exponent) && !BN_is_one(exponent);
    BN_free(exponent);
    return sound;
}

QString withLineEndings(const QString &text, const QString &ending)
{
    QString converted = text;
    converted.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (ending != QLatin1String("\n"))
        converted.replace(QLatin1Char('\n'), ending);
    return converted;
}

} // namespace

UpdateChecker::UpdateChecker(const QString &preferencesFolder, const QString &fileName)
    : mPrefFile(QDir(preferencesFolder).filePath(fileName))
{
    LoadPrefs();
}

UpdateChecker::~UpdateChecker()
{
    SavePrefs();
    TeardownAsyncHTTP();
    if (FetchAsyncTimer)
        FetchAsyncTimer->stop();
}

void UpdateChecker::LoadPrefs()
{
    mIgnoreVersionsPref = PreferencesFile::Load(mPrefFile);
}

void UpdateChecker::SavePrefs()
{
    PreferencesFile::Save(mPrefFile, mIgnoreVersionsPref);
}

void UpdateChecker::SetChooseUpdate(ChooseUpdate newChooser)
{
    chooser() = std::move(newChooser);
}

int UpdateChecker::AsyncCheckerCount()
{
    return int(asyncCheckers().size());
}

void UpdateChecker::StoreInstance(const std::shared_ptr<UpdateChecker> &checker)
{
    static const bool hooked = [] {
        qAddPostRoutine(releaseAsyncCheckers);
        if (QCoreApplication::instance())
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, releaseAsyncCheckers);
        return true;
    }();
    Q_UNUSED(hooked);
    if (!asyncCheckers().contains(checker))
        asyncCheckers().append(checker);
}

void UpdateChecker::RemoveInstance(const std::shared_ptr<UpdateChecker> &checker)
{
    asyncCheckers().removeAll(checker);
}

bool UpdateChecker::UpdateWindowIsOpen() const
{
    for (const QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible()
            && (window->inherits("RuvoUpdateWindow") || window->objectName() == QLatin1String("RuvoUpdateWindow")))
            return true;
    }
    return false;
}

bool UpdateChecker::IsAllowed(quint32 flag) const
{
    if (flag == 0)
        return AllowedInteraction == 0;
    return (AllowedInteraction & flag) == flag;
}

namespace {

// Whether the installed application's folder may be written, and the
// application itself, throughout.
bool applicationWriteable(const QString &application)
{
    const QString folder = QFileInfo(application).absolutePath();
    return ::access(QFile::encodeName(folder).constData(), W_OK) == 0 && IsWriteableRecursive(application);
}

} // namespace

bool UpdateChecker::Precheck(bool walk)
{
    if (UpdateWindowIsOpen()) {
        mResult = WindowAlreadyShown;
        return false;
    }
    LastError.reset();
    if (!OSIsSupported()) {
        mResult = PlatformUnsupported;
        return false;
    }
    if (walk && !applicationWriteable(TrueExecutableFile())) {
        mResult = FolderNotWriteable;
        return false;
    }
    mDryRun = false;
    if (UpdateURL.trimmed().isEmpty())
        throw RuvoException(RuvoException::kErrorMissingUpdateURL(), QStringLiteral("Ruvo.UpdateChecker.Precheck"));
    return true;
}

void UpdateChecker::ExecuteAsync()
{
    // A check whose walk runs goes on; it is not started twice.
    if (mWalk && mWalk->isRunning())
        return;
    if (!Precheck(false))
        return;
    // The walk through the installed application may take long: it runs on
    // a worker thread, and the checker holds itself meanwhile.
    mResult = CheckRunning;
    StoreInstance(shared_from_this());
    if (!mWalk) {
        mWalk = new QFutureWatcher<bool>(this);
        connect(mWalk, &QFutureWatcher<bool>::finished, this, [this] {
            App::Guard([this] {
                const std::shared_ptr<UpdateChecker> self = shared_from_this();
                if (mWalk->result()) {
                    FetchAsync(false);
                    return;
                }
                RemoveInstance(self);
                mResult = FolderNotWriteable;
                emit ExecuteAsyncComplete();
            });
        });
    }
    mWalk->setFuture(QtConcurrent::run(applicationWriteable, TrueExecutableFile()));
}

void UpdateChecker::FetchAsync(bool sendNow)
{
    GetNewAsyncHTTPSocket();
    mResult = CheckRunning;
    StoreInstance(shared_from_this());
    if (sendNow) {
        AsyncHTTP->Get(UpdateURL, AllowRedirection);
        return;
    }
    if (!FetchAsyncTimer) {
        FetchAsyncTimer = new QTimer(this);
        FetchAsyncTimer->setSingleShot(true);
        FetchAsyncTimer->setInterval(10);
        connect(FetchAsyncTimer, &QTimer::timeout, this, [this] { App::Guard([this] { FetchAsyncTimer_Action(); }); });
    }
    FetchAsyncTimer->start();
}

void UpdateChecker::FetchAsyncTimer_Action()
{
    FetchAsync(true);
}

HTTPSocketAsync *UpdateChecker::GetNewAsyncHTTPSocket()
{
    TeardownAsyncHTTP();
    AsyncHTTP = new HTTPSocketAsync(this);
    connect(AsyncHTTP, &HTTPSocketAsync::ContentReceived, this,
            [this](const QString &, int status, const QByteArray &content) {
                App::Guard([&] { AsyncHTTP_ContentReceived(status, content); });
            });
    connect(AsyncHTTP, &HTTPSocketAsync::Error, this,
            [this](const TransferError &error) { App::Guard([&] { AsyncHTTP_Error(error); }); });
    return AsyncHTTP;
}

void UpdateChecker::TeardownAsyncHTTP()
{
    if (!AsyncHTTP)
        return;
    disconnect(AsyncHTTP, nullptr, this, nullptr);
    AsyncHTTP->Disconnect();
    AsyncHTTP->deleteLater();
    AsyncHTTP = nullptr;
}

void UpdateChecker::AsyncHTTP_ContentReceived(int status, const QByteArray &content)
{
    // Held until the handler is done, also when nothing else holds it.
    const std::shared_ptr<UpdateChecker> self = shared_from_this();
    RemoveInstance(self);
    if (status >= 400 && status <= 499) {
        mResult = FeedMissing;
        emit ExecuteAsyncComplete();
        return;
    }
    if (status >= 300 && status <= 399) {
        mResult = FeedRedirected;
        emit ExecuteAsyncComplete();
        return;
    }
    if (ProcessRaw(content))
        FetchAsync(true);
    else
        emit ExecuteAsyncComplete();
}

void UpdateChecker::AsyncHTTP_Error(const TransferError &error)
{
    const std::shared_ptr<UpdateChecker> self = shared_from_this();
    RemoveInstance(self);
    TransferError failure = error;
    if (failure.message.isEmpty())
        failure.message = QStringLiteral("An exception of type ") + failure.typeName + QStringLiteral(" has occurred");
    LastError = failure;
    if (HandleError(failure.message))
        FetchAsync(true);
    else
        emit ExecuteAsyncComplete();
}

void UpdateChecker::Execute()
{
    if (Precheck())
        FetchAndProcess();
}

void UpdateChecker::FetchAndProcess()
{
    for (;;) {
        QByteArray body;
        int status = 0;
        if (AllowRedirection) {
            HTTPSocketAsync socket;
            body = socket.GetSync(UpdateURL, 5);
            status = socket.HTTPStatusCode();
            if (status == 0)
                throw RuvoException(socket.LastError().message, QStringLiteral("Ruvo.UpdateChecker.FetchAndProcess"));
        } else {
            // The feed's bound, the same as the other fetches of the feed.
            HTTPSSocket socket;
            socket.SetContentLimit(HTTPSocketAsync::DefaultContentLimit);
            body = socket.Get(UpdateURL, 5);
            status = socket.HTTPStatusCode();
        }
        if (status == 404) {
            mResult = FeedMissing;
            return;
        }
        if (status >= 300 && status <= 399) {
            mResult = FeedRedirected;
            return;
        }
        if (!ProcessRaw(body))
            return;
    }
}

void UpdateChecker::TestUpdate(const QString &feedData)
{
    if (UpdateWindowIsOpen()) {
        mResult = WindowAlreadyShown;
        return;
    }
    mDryRun = true;
    while (!ProcessUpdateData(feedData.toUtf8())) {
    }
}

bool UpdateChecker::HandleError(const QString &message)
{
    if (!IsAllowed(ErrorDialogBit)) {
        mResult = CheckFailed;
        return false;
    }
    MessageDialog::Box box;
    box.icon = MessageDialog::Icon::None;
    box.message = RuvoLocale::kErrorOccurredMessage();
    box.explanation = message;
    box.actionCaption = RuvoLocale::kTryAgainButton();
    box.cancelVisible = true;
    box.cancelCaption = RuvoLocale::kLaterButton();
    const bool tryAgain = MessageDialog::Show(box) == MessageDialog::Button::Action;
    if (!tryAgain)
        mResult = CheckFailed;
    return tryAgain;
}

void UpdateChecker::SeparatePacket(const QString &packet, QString &header, QString &data)
{
    static const QRegularExpression splitter(QStringLiteral("\\A([^\\r\\n]*)\\R([\\s\\S]*)\\z"));
    const QRegularExpressionMatch match = splitter.match(packet);
    if (match.hasMatch()) {
        header = match.captured(1);
        data = match.captured(2);
    } else {
        header = packet;
        data.clear();
    }
}

bool UpdateChecker::VerifySignature(const QByteArray &data, const QByteArray &signature, const QString &publicKeyHex)
{
    if (!isHexText(publicKeyHex.trimmed()) || signature.isEmpty())
        return false;
    const QByteArray der = QByteArray::fromHex(publicKeyHex.trimmed().toLatin1());
    const unsigned char *cursor = reinterpret_cast<const unsigned char *>(der.constData());
    EVP_PKEY *key = d2i_PUBKEY(nullptr, &cursor, long(der.size()));
    if (!key)
        return false;
    // The whole text is the key (nothing may trail it), and the key is RSA
    // of at least 2048 bits with a sound public exponent.
    const bool wholeText = cursor == reinterpret_cast<const unsigned char *>(der.constData()) + der.size();
    bool verified = false;
    if (wholeText && EVP_PKEY_base_id(key) == EVP_PKEY_RSA && EVP_PKEY_get_bits(key) >= 2048
        && hasSoundExponent(key)) {
        EVP_MD_CTX *context = EVP_MD_CTX_new();
        verified = context && EVP_DigestVerifyInit(context, nullptr, EVP_sha1(), nullptr, key) == 1
                   && EVP_DigestVerify(context, reinterpret_cast<const unsigned char *>(signature.constData()),
                                       size_t(signature.size()),
                                       reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()))
                          == 1;
        EVP_MD_CTX_free(context);
    }
    EVP_PKEY_free(key);
    return verified;
}

bool UpdateChecker::ProcessRaw(const QByteArray &body)
{
    if (body.isEmpty())
        return HandleError(RuvoLocale::kErrorNoUpdateData());
    QString header, data;
    SeparatePacket(QString::fromUtf8(body), header, data);
    if (header.left(5) != QLatin1String("RUVO "))
        return HandleError(RuvoLocale::kErrorIncorrectPacketMarker());
    const QString signatureText = header.mid(5).trimmed();
    if (!isHexText(signatureText))
        return HandleError(RuvoLocale::kErrorIncorrectPacketSignature());
    const QByteArray signature = QByteArray::fromHex(signatureText.toLatin1());

    // The data as received, then with each kind of line ending, each also
    // trimmed; the variant that verified is the one evaluated.
    const QString forms[] = {
        data,
        withLineEndings(data, QStringLiteral("\n")),
        withLineEndings(data, QStringLiteral("\r")),
        withLineEndings(data, QStringLiteral("\r\n")),
    };
    for (const QString &form : forms) {
        for (const QString &variant : {form, form.trimmed()}) {
            const QByteArray bytes = variant.toUtf8();
            if (VerifySignature(bytes, signature, ServerPublicRSAKey))
                return !ProcessUpdateData(bytes);
        }
    }
    return HandleError(RuvoLocale::kErrorIncorrectPacketSignature());
}

bool UpdateChecker::ProcessUpdateData(const QByteArray &data)
{
    mResult = NothingNewer;
    try {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
        if (parseError.error != QJsonParseError::NoError)
            throw RuvoException(parseError.errorString(), QStringLiteral("Ruvo.UpdateChecker.ProcessUpdateData"));
        if (!document.isArray())
            throw RuvoException(QStringLiteral("The update data is not a list of updates."),
                                QStringLiteral("Ruvo.UpdateChecker.ProcessUpdateData"));
        const double running = mDryRun ? -1 : VersionToDouble(AppVersionString());
        QList<std::shared_ptr<UpdateInformation>> kept;
        bool anyRequired = false;
        for (const QJsonValue element : document.array()) {
            if (!element.isObject())
                throw RuvoException(QStringLiteral("An update record is not an object."),
                                    QStringLiteral("Ruvo.UpdateChecker.ProcessUpdateData"));
            auto record = std::make_shared<UpdateInformation>(element.toObject());
            if (!record->PlatformBinarySameBitness())
                continue;
            if (record->StageCode() < AllowedStage)
                continue;
            if (!(record->VersionAsDouble() > running))
                continue;
            const bool required = !record->MinimumRequiredVersion.isEmpty()
                                  && VersionToDouble(record->MinimumRequiredVersion) > running;
            anyRequired = anyRequired || required;
            const bool skipped = !required && HonorIgnored
                                 && mIgnoreVersionsPref.contains(record->Version, Qt::CaseInsensitive);
            if (skipped) {
                mResult = OnlySkippedNewer;
                continue;
            }
            kept.append(record);
        }
        if (kept.isEmpty())
            return true;
        mResult = anyRequired ? RequiredNewerOffered : NewerOffered;
        if (IsAllowed(UpdateWindowBit) && chooser())
            chooser()(shared_from_this(), kept);
        return true;
    } catch (const std::exception &error) {
        // The feed's addresses may carry credentials: neither log nor dialog shows them.
        const QString message = StripURLCredentials(QString::fromUtf8(error.what()));
        qDebug().noquote() << "Update data:" << message;
        QString text = RuvoLocale::kErrorBadUpdateData();
        if (!message.isEmpty())
            text += QStringLiteral(" - ") + message;
        return !HandleError(text);
    }
}

void UpdateChecker::IgnoreVersion(const QString &version)
{
    if (!version.isEmpty() && !mIgnoreVersionsPref.contains(version, Qt::CaseInsensitive))
        mIgnoreVersionsPref.append(version);
}

} // namespace Ruvo
