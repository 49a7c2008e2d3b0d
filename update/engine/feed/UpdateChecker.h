#pragma once

#include "update/engine/network/HTTPSocketAsync.h"

#include <QFutureWatcher>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace Ruvo {

class UpdateInformation;

// Fetches the signed update feed, verifies its marker and RSA signature,
// chooses the updates this installation is offered, and hands them to the
// update window. Failures are offered "Try Again" / "Later". Keeps the
// versions the user skipped in its preferences file, written when the
// checker goes. Create it with std::make_shared: while its fetch runs it
// keeps itself alive.
class UpdateChecker : public QObject, public std::enable_shared_from_this<UpdateChecker>
{
    Q_OBJECT

public:
    enum ResultType {
        CheckNotRun = -9999,
        WindowAlreadyShown = -100,
        PlatformUnsupported = -70,
        FolderNotWriteable = -50,
        CheckFailed = -1,
        NothingNewer = 0,
        OnlySkippedNewer = 1,
        NewerOffered = 2,
        RequiredNewerOffered = 3,
        CheckRunning = 4,
        FeedRedirected = 302,
        FeedMissing = 404,
    };
    static constexpr quint32 ErrorDialogBit = 8;
    static constexpr quint32 UpdateWindowBit = 128;

    // The preferences file is fileName in preferencesFolder; it is read here.
    UpdateChecker(const QString &preferencesFolder, const QString &fileName);
    ~UpdateChecker() override;

    bool Allow32bitTo64bitUpdates = true;
    quint32 AllowedInteraction = 0xFFFF;
    qint64 AllowedStage = 0;
    bool AllowRedirection = false;
    QImage DefaultImage;
    bool DefaultUseTransparency = true;
    bool HonorIgnored = true;
    bool QuitOnCancelIfRequired = true;
    QString ServerPublicRSAKey; // hexadecimal DER SubjectPublicKeyInfo
    QString UpdateURL;
    // The failure of the last asynchronous fetch.
    std::optional<TransferError> LastError;

    ResultType Result() const { return mResult; }
    bool DryRun() const { return mDryRun; }
    bool UpdateWindowIsOpen() const;
    static bool OSIsSupported() { return true; }

    // Checks in the background: returns at once; the fetch starts 10 ms
    // later. Raises RuvoException when UpdateURL is blank.
    void ExecuteAsync();
    // Checks and waits (5 seconds per attempt). Transfer failures raise.
    void Execute();
    // Evaluates a bare JSON array of update records as a dry run.
    void TestUpdate(const QString &feedData);

    void IgnoreVersion(const QString &version);
    void ResetIgnored() { mIgnoreVersionsPref.clear(); }
    QStringList IgnoredVersions() const { return mIgnoreVersionsPref; }

    // The update window's entry: called with the checker and the offered
    // records when something is offered. The program registers it.
    using ChooseUpdate = std::function<void(const std::shared_ptr<UpdateChecker> &checker,
                                            const QList<std::shared_ptr<UpdateInformation>> &updates)>;
    static void SetChooseUpdate(ChooseUpdate chooser);

    // Checkers whose asynchronous fetch is under way.
    static int AsyncCheckerCount();

    // Whether signature (bytes) is an RSA PKCS#1 v1.5 SHA-1 signature of
    // data by the key (hexadecimal DER SubjectPublicKeyInfo).
    static bool VerifySignature(const QByteArray &data, const QByteArray &signature, const QString &publicKeyHex);

signals:
    void ExecuteAsyncComplete();

private:
    // The checks before a fetch; walk: also the one through the installed
    // application (ExecuteAsync runs that one on a worker thread).
    bool Precheck(bool walk = true);
    void FetchAsync(bool sendNow);
    void FetchAsyncTimer_Action();
    // The waiting fetch: again for as long as the user asks to try again.
    void FetchAndProcess();
    void LoadPrefs();
    void SavePrefs();
    HTTPSocketAsync *GetNewAsyncHTTPSocket();
    void TeardownAsyncHTTP();
    void AsyncHTTP_ContentReceived(int status, const QByteArray &content);
    void AsyncHTTP_Error(const TransferError &error);
    bool HandleError(const QString &message);
    bool IsAllowed(quint32 flag) const;
    bool ProcessRaw(const QByteArray &body);
    bool ProcessUpdateData(const QByteArray &data);
    static void SeparatePacket(const QString &packet, QString &header, QString &data);
    static void StoreInstance(const std::shared_ptr<UpdateChecker> &checker);
    static void RemoveInstance(const std::shared_ptr<UpdateChecker> &checker);

    QString mPrefFile;
    QStringList mIgnoreVersionsPref;
    HTTPSocketAsync *AsyncHTTP = nullptr;
    QTimer *FetchAsyncTimer = nullptr;
    QFutureWatcher<bool> *mWalk = nullptr;
    bool mDryRun = false;
    ResultType mResult = CheckNotRun;
};

} // namespace Ruvo
