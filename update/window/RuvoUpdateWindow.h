#pragma once

#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class RuvoHTMLView;

namespace Ruvo {
class BinaryInformation;
class HTTPSocketAsync;
class UpdateChecker;
class UpdateInformation;
class UpdateInitiater;
class ZipShell;
struct TransferError;
} // namespace Ruvo

// The window that offers the updates the checker found: the versions newest
// first, the chosen one's notices, release notes and picture, and from there
// the download of its archive (with progress and an inactivity time-out),
// the digest check, the unpacking and the hand-over to the installer, which
// runs when the application quits. There is at most one: Instance() makes
// it when none is open, and it is deleted when it closes.
class RuvoUpdateWindow : public QWidget
{
    Q_OBJECT

public:
    enum class Stage { StageChoosing = 0, StageDownloading = 1, StageReady = 2, StageFailed = 3, StageCancelled = 4 };

    using Records = QList<std::shared_ptr<Ruvo::UpdateInformation>>;

    // The open update window, made (and shown) when there is none.
    static RuvoUpdateWindow *Instance();
    // The open update window, or nullptr.
    static RuvoUpdateWindow *Existing();
    // Lets the checker open the window when it has something to offer.
    static void Register();

    ~RuvoUpdateWindow() override;

    // Lists the offered records newest first and shows the newest.
    void ChooseUpdate(const std::shared_ptr<Ruvo::UpdateChecker> &checker, const Records &records);
    // Stops whatever runs, withdraws the prepared update, and closes the
    // window (or quits, when a required update was refused).
    virtual void Cancel();

    QString AppName();
    void SetAppName(const QString &name) { mAppName = name; }
    std::shared_ptr<Ruvo::UpdateInformation> SelectedUpdate;

    Stage CurrentStage() const { return mCurrentStage; }
    std::shared_ptr<Ruvo::UpdateInformation> CurrentUpdate() const { return mCurrentUpdate; }
    QImage BackgroundImage() const { return mBackgroundImage; }
    std::shared_ptr<Ruvo::UpdateInitiater> Initiater() const { return mInitiater; }
    QString DownloadFile() const { return mDownloadFile; }
    QStringList DeleteOnCancel() const { return mDeleteOnCancel; }
    QStringList DeleteOnClose() const { return mDeleteOnClose; }

    // Tests: stand-in for opening an address in the user's browser
    // (nullptr: the real browser).
    static void SetBrowserForTests(std::function<void(const QUrl &)> browser);

    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;
    QPushButton *btnSkipVersion = nullptr;
    QLabel *lblMain = nullptr;
    QLabel *lblSecondary = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *lblInstallMessage = nullptr;
    QProgressBar *pbProgress = nullptr;
    Ruvo::ZipShell *shZipper = nullptr;
    RuvoHTMLView *hvNewWindow = nullptr;
    QLabel *lblVersions = nullptr;
    QComboBox *pumUpdates = nullptr;
    QTimer *tmrTimeout = nullptr;
    Ruvo::HTTPSocketAsync *hsSocket = nullptr;
    RuvoHTMLView *hvNotes = nullptr;

protected:
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    RuvoUpdateWindow();

    void CreateControls();
    void AttachHandlers();

    // Runs a handler; an error it raises is shown in the window.
    void Handle(const std::function<void()> &body);

    void btnOK_Action();
    void btnCancel_Action();
    void btnSkipVersion_Action();
    void shZipper_DecompressCompleted(const QString &archive, const QString &destination);
    void shZipper_Error();
    bool hvNewWindow_CancelLoad(const QUrl &url);
    void pumUpdates_Change();
    void tmrTimeout_Action();
    void hsSocket_Error(const Ruvo::TransferError &error);
    void hsSocket_FileReceived(const QString &url, int httpStatus, const QString &file);
    void hsSocket_ReceivingProgressed(qint64 bytesReceived, qint64 totalBytes);
    RuvoHTMLView *hvNotes_NewWindow();
    bool hvNotes_CancelLoad(const QUrl &url);
    void Event_Close();

    void ChangeBackgroudImage(const std::shared_ptr<Ruvo::UpdateInformation> &record);
    void SetBackgroundImage(const QImage &picture);
    void SetCurrentUpdate(const std::shared_ptr<Ruvo::UpdateInformation> &record);
    void CurrentUpdate_ImageReceived(Ruvo::UpdateInformation *sender);
    void CurrentUpdate_ReleaseNotesReceived(Ruvo::UpdateInformation *sender);
    void DisplayVersionInfo(const std::shared_ptr<Ruvo::UpdateInformation> &record);
    void HandleOKButton();
    // Shows message (empty: the generic one) with the explanation, when
    // there is one, on the lines below it.
    void ShowError(const QString &message, const QString &explanation = {});
    // Ends the download, the unpacking and the time-out, silently.
    void StopTransfers();
    // Cancel's work without closing: stops what runs, withdraws the
    // prepared update; true when the application is to quit.
    bool StopEverything();
    std::shared_ptr<Ruvo::BinaryInformation> UserSelectsBinary(const std::shared_ptr<Ruvo::UpdateInformation> &record);
    bool UserConfirmsRequiredPayment(const std::shared_ptr<Ruvo::UpdateInformation> &record);
    std::shared_ptr<Ruvo::UpdateInformation> SelectedRecord() const;
    // Closes the window from its own code (not a cancel by the user).
    void CloseWindow();

    std::shared_ptr<Ruvo::UpdateChecker> Checker;
    Stage mCurrentStage = Stage::StageChoosing;
    QStringList mDeleteOnCancel;
    QStringList mDeleteOnClose;
    QString mDownloadFile;
    std::shared_ptr<Ruvo::UpdateInitiater> mInitiater;
    bool Loading = false;
    QString mAppName;
    QImage mBackgroundImage;
    std::shared_ptr<Ruvo::UpdateInformation> mCurrentUpdate;
    std::shared_ptr<Ruvo::BinaryInformation> SelectedBinary;
    bool mClosingFromCode = false;
    bool mClosed = false;
};
