/*
 * Offers the updates a checker found, and takes the chosen one through download, check, unpacking
 * and hand-over to the installer. Register makes each checker result call ChooseUpdate on the
 * single window that Instance keeps. The window fills the version list and shows the notes and
 * background image of the selected record. mCurrentStage moves from choosing to downloading to
 * ready, or on to failed or cancelled, and decides what OK, Cancel and late transfer signals do.
 * Every handler runs inside Handle, so a thrown std::exception becomes the failed stage. Closing
 * stops the transfers and deletes the working files once.
 */
#include "update/window/RuvoUpdateWindow.h"

#include "core/App.h"
#include "core/MainMenuBar.h"
#include "core/MessageDialog.h"
#include "update/engine/archive/ZipShell.h"
#include "update/engine/feed/BinaryInformation.h"
#include "update/engine/feed/RuvoVersion.h"
#include "update/engine/feed/UpdateChecker.h"
#include "update/engine/feed/UpdateInformation.h"
#include "update/engine/files/FileUtilities.h"
#include "update/engine/files/Removals.h"
#include "update/engine/install/UpdateInitiater.h"
#include "update/engine/network/HTTPSocketAsync.h"
#include "update/engine/RuvoLocale.h"
#include "update/window/notes/RuvoHTMLView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSysInfo>
#include <QTimer>

#include <algorithm>

Q_DECLARE_METATYPE(std::shared_ptr<Ruvo::UpdateInformation>)

namespace {

// The transfer fails when this long passes after the request or after its latest progress report,
// since each report restarts the timer.
constexpr int TimeoutMs = 5000;

// The pointer turns null once the window, deleted on close, is gone.
QPointer<RuvoUpdateWindow> &instance()
{
    static QPointer<RuvoUpdateWindow> window;
    return window;
}

// A hook for tests; while it is empty, links open through QDesktopServices.
std::function<void(const QUrl &)> &browser()
{
    static std::function<void(const QUrl &)> open;
    return open;
}

QLabel *makeLabel(QWidget *parent, const char *name, const QString &text, const QRect &frame, bool wrap)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setText(text);
    // Plain text, so feed strings containing markup are shown literally.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(frame);
    return label;
}

QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption, const QRect &frame)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setText(caption);
    button->setGeometry(frame);
    return button;
}

// Two points smaller, never below 8: 13 pt becomes 11, and 9 pt becomes 8. A font sized in pixels
// reports no point size and keeps its size.
QFont smallBoldFont(const QFont &base)
{
    QFont font = base;
    font.setBold(true);
    if (font.pointSizeF() > 0)
        font.setPointSizeF(std::max(8.0, font.pointSizeF() - 2));
    return font;
}

} // namespace

RuvoUpdateWindow *RuvoUpdateWindow::Instance()
{
    // A window that has closed but is not deleted yet counts as gone, so a new one replaces it.
    if (!instance() || instance()->mClosed) {
        instance() = new RuvoUpdateWindow;
        instance()->setAttribute(Qt::WA_DeleteOnClose);
        // Offered while a modal window (the sign-in window at first start)
        // holds the input, the offer would be shown and never answered: it
        // takes the input over that window until it closes.
        if (QApplication::activeModalWidget())
            instance()->setWindowModality(Qt::ApplicationModal);
        instance()->show();
    }
    return instance();
}

RuvoUpdateWindow *RuvoUpdateWindow::Existing()
{
    return instance();
}

// Must run before any check, so that each checker result opens or reuses the window.
void RuvoUpdateWindow::Register()
{
    Ruvo::UpdateChecker::SetChooseUpdate(
        [](const std::shared_ptr<Ruvo::UpdateChecker> &checker, const Records &records) {
            Instance()->ChooseUpdate(checker, records);
        });
}

void RuvoUpdateWindow::SetBrowserForTests(std::function<void(const QUrl &)> open)
{
    browser() = std::move(open);
}

RuvoUpdateWindow::RuvoUpdateWindow()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("RuvoUpdateWindow"));
    setWindowTitle(RuvoLocale::kWindowTitle());
    setFixedSize(800, 600);
    // Controls must exist before AttachHandlers connects to them.
    CreateControls();
    MainMenuBar::AttachTo(this);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    AttachHandlers();
    Event_Open();
}

void RuvoUpdateWindow::Event_Open()
{
}

void RuvoUpdateWindow::Show()
{
    show();
}

void RuvoUpdateWindow::ShowModal()
{
}

void RuvoUpdateWindow::ShowModalWithin(QWidget *)
{
}

RuvoUpdateWindow::~RuvoUpdateWindow()
{
    // A window released without closing still removes its working files.
    Event_Close();
}

void RuvoUpdateWindow::CreateControls()
{
    btnOK = makeButton(this, "btnOK", RuvoLocale::kInstallButton(), {630, 555, 150, 20});
    btnOK->setDefault(true);
    btnCancel = makeButton(this, "btnCancel", RuvoLocale::kRemindMeLaterButton(), {468, 555, 150, 20});
    btnSkipVersion = makeButton(this, "btnSkipVersion", RuvoLocale::kSkipVersionButton(), {149, 555, 150, 20});

    lblMain = makeLabel(this, "lblMain", QStringLiteral("Untitled"), {149, 14, 631, 20}, false);
    QFont bold = lblMain->font();
    bold.setBold(true);
    lblMain->setFont(bold);
    lblSecondary = makeLabel(this, "lblSecondary", QStringLiteral("Untitled"), {149, 39, 631, 25}, true);
    Label1 = makeLabel(this, "Label1", RuvoLocale::kReleaseNotesLabel(), {149, 64, 631, 20}, false);
    Label1->setFont(smallBoldFont(font()));
    lblInstallMessage = makeLabel(this, "lblInstallMessage", RuvoLocale::kDownloadingMessage(), {149, 555, 294, 30}, true);
    lblInstallMessage->hide();

    pbProgress = new QProgressBar(this);
    pbProgress->setObjectName(QStringLiteral("pbProgress"));
    pbProgress->setGeometry(20, 555, 117, 20);
    pbProgress->setRange(0, 100);
    pbProgress->setValue(0);
    pbProgress->setTextVisible(false);
    pbProgress->hide();

    shZipper = new Ruvo::ZipShell(this);
    shZipper->setObjectName(QStringLiteral("shZipper"));

    // Kept hidden and off the window: it only receives the links the notes open in a new window,
    // and its CancelLoad refuses them all.
    hvNewWindow = new RuvoHTMLView(this);
    hvNewWindow->setObjectName(QStringLiteral("hvNewWindow"));
    hvNewWindow->setGeometry(-345, 119, 300, 200);
    hvNewWindow->hide();

    lblVersions = makeLabel(this, "lblVersions", RuvoLocale::kVersionsLabel(), {20, 64, 117, 20}, false);
    lblVersions->setFont(smallBoldFont(font()));

    pumUpdates = new QComboBox(this);
    pumUpdates->setObjectName(QStringLiteral("pumUpdates"));
    pumUpdates->setGeometry(36, 87, 101, 20);
    pumUpdates->addItem(QStringLiteral("updates"));
    pumUpdates->setCurrentIndex(0);

    tmrTimeout = new QTimer(this);
    tmrTimeout->setObjectName(QStringLiteral("tmrTimeout"));
    tmrTimeout->setInterval(TimeoutMs);
    tmrTimeout->setSingleShot(true);

    hsSocket = new Ruvo::HTTPSocketAsync(this);
    hsSocket->setObjectName(QStringLiteral("hsSocket"));
    hsSocket->SetValidateCertificate(false); // every request switches it on again

    hvNotes = new RuvoHTMLView(this);
    hvNotes->setObjectName(QStringLiteral("hvNotes"));
    hvNotes->setGeometry(149, 84, 631, 445);
    hvNotes->setFrameShape(QFrame::NoFrame); // the window draws its frame

    // The keyboard moves from the notes to the buttons and then to the version list.
    setTabOrder(hvNotes, btnOK);
    setTabOrder(btnOK, btnCancel);
    setTabOrder(btnCancel, btnSkipVersion);
    setTabOrder(btnSkipVersion, pumUpdates);
}

void RuvoUpdateWindow::AttachHandlers()
{
    connect(btnOK, &QPushButton::clicked, this, [this] { Handle([this] { btnOK_Action(); }); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { Handle([this] { btnCancel_Action(); }); });
    connect(btnSkipVersion, &QPushButton::clicked, this, [this] { Handle([this] { btnSkipVersion_Action(); }); });
    // Return presses the default button and Escape the cancel button.
    for (const QKeySequence &key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        connect(new QShortcut(key, this), &QShortcut::activated, this, [this] {
            // Return does nothing while OK is hidden or disabled, as during a download.
            if (btnOK->isVisible() && btnOK->isEnabled())
                btnOK->click();
        });
    }
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, [this] {
        if (btnCancel->isVisible() && btnCancel->isEnabled())
            btnCancel->click();
    });

    connect(shZipper, &Ruvo::ZipShell::DecompressCompleted, this, [this](const QString &archive, const QString &destination) {
        // Capturing by reference is enough, because Handle runs the body before the signal handler
        // returns.
        Handle([&] { shZipper_DecompressCompleted(archive, destination); });
    });
    connect(shZipper, &Ruvo::ZipShell::Error, this, [this] { Handle([this] { shZipper_Error(); }); });
    hvNewWindow->CancelLoad = [this](const QUrl &url) { return hvNewWindow_CancelLoad(url); };
    connect(pumUpdates, &QComboBox::currentIndexChanged, this, [this] { Handle([this] { pumUpdates_Change(); }); });
    connect(tmrTimeout, &QTimer::timeout, this, [this] { Handle([this] { tmrTimeout_Action(); }); });
    connect(hsSocket, &Ruvo::HTTPSocketAsync::Error, this,
            [this](const Ruvo::TransferError &error) { Handle([&] { hsSocket_Error(error); }); });
    connect(hsSocket, &Ruvo::HTTPSocketAsync::FileReceived, this, [this](const QString &url, int status, const QString &file) {
        Handle([&] { hsSocket_FileReceived(url, status, file); });
    });
    connect(hsSocket, &Ruvo::HTTPSocketAsync::ReceivingProgressed, this, [this](qint64 received, qint64 total, const QByteArray &) {
        Handle([&] { hsSocket_ReceivingProgressed(received, total); });
    });
    hvNotes->NewWindow = [this] { return hvNotes_NewWindow(); };
    hvNotes->CancelLoad = [this](const QUrl &url) { return hvNotes_CancelLoad(url); };
    hvNotes->Error = [this](int code, const QString &message) { hvNotes_Error(code, message); };
}

// Only exceptions derived from std::exception are turned into the error display; any others
// propagate.
void RuvoUpdateWindow::Handle(const std::function<void()> &body)
{
    try {
        body();
    } catch (const std::exception &error) {
        ShowError(QString::fromUtf8(error.what()));
    }
}

// ---------------------------------------------------------------------------
// Showing the offered updates

QString RuvoUpdateWindow::AppName()
{
    // Falls back to the localized generic name when no record has given a name.
    if (mAppName.isEmpty())
        mAppName = RuvoLocale::kThisApplication();
    return mAppName;
}

void RuvoUpdateWindow::ChooseUpdate(const std::shared_ptr<Ruvo::UpdateChecker> &checker, const Records &records)
{
    Handle([&] {
        Checker = checker;
        mCurrentStage = Stage::StageChoosing;

        // Ascending stable sort, then reversal, puts the newest first. Versions 2.0, 3.0, 2.0 from
        // records A, B, C sort to A, C, B and end as B, C, A, so equal versions come out in
        // reverse feed order.
        QList<std::pair<double, std::shared_ptr<Ruvo::UpdateInformation>>> ordered;
        for (const auto &record : records)
            ordered.append({record->VersionAsDouble(), record});
        std::stable_sort(ordered.begin(), ordered.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        std::reverse(ordered.begin(), ordered.end());

        // The rows change without showing each one; the newest is shown once
        // the list is complete.
        pumUpdates->blockSignals(true);
        pumUpdates->clear();
        for (const auto &entry : std::as_const(ordered))
            pumUpdates->addItem(entry.second->Version, QVariant::fromValue(entry.second));
        // addItem already made row 0 current while signals were blocked. Passing through -1 makes
        // the next line a real change that emits currentIndexChanged.
        pumUpdates->setCurrentIndex(-1);
        pumUpdates->blockSignals(false);
        pumUpdates->setCurrentIndex(0);

        // With one record there is nothing to choose, so the chooser is hidden.
        if (records.size() == 1) {
            lblVersions->hide();
            pumUpdates->hide();
        }
    });
}

std::shared_ptr<Ruvo::UpdateInformation> RuvoUpdateWindow::SelectedRecord() const
{
    // Null when no row is current.
    return pumUpdates->currentData().value<std::shared_ptr<Ruvo::UpdateInformation>>();
}

void RuvoUpdateWindow::pumUpdates_Change()
{
    // Drops the previous record's signals before anything else, so its late image or notes cannot
    // redraw the window.
    SetCurrentUpdate(nullptr);
    if (pumUpdates->currentIndex() < 0) {
        // Clearing or removing rows can leave no current row. Picking row 0 re-enters this handler
        // through the signal.
        if (pumUpdates->count() > 0)
            pumUpdates->setCurrentIndex(0);
        return;
    }
    const std::shared_ptr<Ruvo::UpdateInformation> record = SelectedRecord();
    if (!record)
        return;
    DisplayVersionInfo(record);
    // Connected only after the first display, so later images and notes of this record refresh the
    // window.
    SetCurrentUpdate(record);
}

void RuvoUpdateWindow::DisplayVersionInfo(const std::shared_ptr<Ruvo::UpdateInformation> &record)
{
    // Lets the next CancelLoad, the one LoadPage asks, through; hvNotes_CancelLoad clears it
    // again.
    Loading = true;
    SetAppName(record->AppName);
    QString secondary = pumUpdates->count() == 1
                            ? RuvoLocale::kSecondaryNoticeOne().replace(QStringLiteral("<<NewVersion>>"), record->Version)
                            : RuvoLocale::kSecondaryNoticeMultiple();
    lblMain->setText(RuvoLocale::kMainNotice().replace(QStringLiteral("<<AppName>>"), AppName()));
    // The running version is filled in for both notices.
    lblSecondary->setText(secondary.replace(QStringLiteral("<<ThisVersion>>"), Ruvo::AppVersionString()));
    ChangeBackgroudImage(record);
    hvNotes->LoadPage(record->DisplayReleaseNotes());
}

void RuvoUpdateWindow::ChangeBackgroudImage(const std::shared_ptr<Ruvo::UpdateInformation> &record)
{
    bool transparent = record->UseTransparency;
    QImage picture = record->Image();
    // A record without its own image uses the checker's default image together with the default
    // transparency flag.
    if (picture.isNull() && Checker) {
        picture = Checker->DefaultImage;
        transparent = Checker->DefaultUseTransparency;
    }
    if (!picture.isNull() && transparent) {
        // Transparency draws the picture at half opacity on a clear canvas of the same size and
        // pixel ratio.
        QImage half(picture.size(), QImage::Format_ARGB32_Premultiplied);
        half.setDevicePixelRatio(picture.devicePixelRatio());
        half.fill(Qt::transparent);
        QPainter painter(&half);
        painter.setOpacity(0.5);
        painter.drawImage(QPointF(0, 0), picture);
        painter.end();
        picture = half;
    }
    SetBackgroundImage(picture);
}

void RuvoUpdateWindow::SetBackgroundImage(const QImage &picture)
{
    mBackgroundImage = picture;
    update();
}

void RuvoUpdateWindow::SetCurrentUpdate(const std::shared_ptr<Ruvo::UpdateInformation> &record)
{
    // Removes every connection from the old record to this window.
    if (mCurrentUpdate)
        disconnect(mCurrentUpdate.get(), nullptr, this, nullptr);
    mCurrentUpdate = record;
    if (!record)
        return;
    connect(record.get(), &Ruvo::UpdateInformation::ImageReceived, this,
            [this](Ruvo::UpdateInformation *sender) { Handle([&] { CurrentUpdate_ImageReceived(sender); }); });
    connect(record.get(), &Ruvo::UpdateInformation::ReleaseNotesReceived, this,
            [this](Ruvo::UpdateInformation *sender) { Handle([&] { CurrentUpdate_ReleaseNotesReceived(sender); }); });
}

void RuvoUpdateWindow::CurrentUpdate_ImageReceived(Ruvo::UpdateInformation *sender)
{
    // Signals from a record that is no longer current are ignored.
    if (mCurrentUpdate && sender == mCurrentUpdate.get())
        ChangeBackgroudImage(mCurrentUpdate);
}

void RuvoUpdateWindow::CurrentUpdate_ReleaseNotesReceived(Ruvo::UpdateInformation *sender)
{
    if (mCurrentUpdate && sender == mCurrentUpdate.get())
        DisplayVersionInfo(mCurrentUpdate);
}

bool RuvoUpdateWindow::hvNotes_CancelLoad(const QUrl &)
{
    // Only the notes that DisplayVersionInfo loads pass; a followed link
    // does not navigate away from them.
    const bool refuse = !Loading;
    // The flag passes one load only: later link clicks find it false and are refused.
    Loading = false;
    return refuse;
}

void RuvoUpdateWindow::hvNotes_Error(int, const QString &)
{
    // The notes are what the feed gave; a load the view cannot do changes nothing.
}

RuvoHTMLView *RuvoUpdateWindow::hvNotes_NewWindow()
{
    return hvNewWindow;
}

bool RuvoUpdateWindow::hvNewWindow_CancelLoad(const QUrl &url)
{
    // Only web addresses go to the browser: never a file, a program or a
    // scheme some other application would handle.
    const QString scheme = url.scheme().toLower();
    // The non-empty host requires a real address, not a scheme with a bare path such as
    // "http:page".
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty()) {
        if (browser())
            browser()(url);
        else
            QDesktopServices::openUrl(url);
    }
    // Always refused, so the hidden view never loads anything itself.
    return true;
}

void RuvoUpdateWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    Event_Paint(painter);
}

void RuvoUpdateWindow::Event_Paint(QPainter &painter)
{
    if (!mBackgroundImage.isNull())
        painter.drawImage(QRectF(0, 0, width(), height()), mBackgroundImage);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    // A one-point line around the notes.
    const QRect notes = hvNotes->geometry();
    // A one-pixel line just outside the notes: for notes at 149,84 of 631 by 445, the rectangle
    // runs from 148,83 to 780,529.
    painter.drawRect(notes.left() - 1, notes.top() - 1, notes.width() + 1, notes.height() + 1);
}

// ---------------------------------------------------------------------------
// Buttons

void RuvoUpdateWindow::btnOK_Action()
{
    HandleOKButton();
}

void RuvoUpdateWindow::btnCancel_Action()
{
    Cancel();
}

void RuvoUpdateWindow::HandleOKButton()
{
    // In the ready stage OK means quit and install; in the choosing stage it starts the download;
    // in any other stage it does nothing.
    if (mCurrentStage == Stage::StageReady) {
        Ruvo::StartUpdate(mInitiater);
        // Every other window stands in front of this one, in its own order.
        for (const QWidget *window : QApplication::topLevelWidgets()) {
            if (window != this && window->isVisible() && window->isWindow()) {
                lower();
                break;
            }
        }
        // The normal quit: each window may still refuse (a designer whose
        // save failed); the prepared update then waits for the next quit.
        App::Quit(0);
        return;
    }
    if (mCurrentStage != Stage::StageChoosing)
        return;

    // Cleared first, so a refused dialog leaves nothing selected.
    SelectedUpdate.reset();
    SelectedBinary.reset();
    const std::shared_ptr<Ruvo::UpdateInformation> record = SelectedRecord();
    if (!record)
        return;
    const std::shared_ptr<Ruvo::BinaryInformation> binary = UserSelectsBinary(record);
    if (!binary)
        return;
    if (!UserConfirmsRequiredPayment(record))
        return;
    SelectedUpdate = record;
    SelectedBinary = binary;

    btnOK->setEnabled(false);
    btnCancel->setText(RuvoLocale::kStopButton());
    btnSkipVersion->hide();
    pbProgress->show();
    lblInstallMessage->show();
    pumUpdates->setEnabled(false);
    // From here Cancel reads Stop and is the only way out.
    mCurrentStage = Stage::StageDownloading;

    // A dry run stops before any transfer; the window stays in the downloading stage showing the
    // dry-run message.
    if (Checker && Checker->DryRun()) {
        lblInstallMessage->setText(RuvoLocale::kDryRunMessage());
        return;
    }
    lblInstallMessage->setText(RuvoLocale::kDownloadingMessage());
    const QString folder = Ruvo::GetTemporaryFolder();
    // The folder is deleted unless the update is handed over; the archive itself is always deleted
    // when the window closes.
    mDeleteOnCancel.append(folder);
    mDownloadFile = QDir(folder).filePath(SelectedBinary->FileName());
    mDeleteOnClose.append(mDownloadFile);

    hsSocket->Get(SelectedBinary->URL, mDownloadFile, true);
    // Stop then start restarts the timeout for the new request.
    tmrTimeout->stop();
    tmrTimeout->start();
}

std::shared_ptr<Ruvo::BinaryInformation>
RuvoUpdateWindow::UserSelectsBinary(const std::shared_ptr<Ruvo::UpdateInformation> &record)
{
    // A word size of 32 means the running build is 32-bit.
    return UserSelectsBinary(record, QSysInfo::WordSize == 32);
}

std::shared_ptr<Ruvo::BinaryInformation>
RuvoUpdateWindow::UserSelectsBinary(const std::shared_ptr<Ruvo::UpdateInformation> &record, bool build32bit)
{
    // A 64-bit build simply gets the binary of its own bitness.
    if (!build32bit)
        return record->PlatformBinarySameBitness();
    const std::shared_ptr<Ruvo::BinaryInformation> binary32 = record->PlatformBinary32bit();
    const std::shared_ptr<Ruvo::BinaryInformation> binary64 = record->PlatformBinary64bit();
    // Without permission to move to 64-bit, or with no 64-bit binary, the 32-bit binary, possibly
    // null, is used without asking.
    if (!Checker || !Checker->Allow32bitTo64bitUpdates || !binary64)
        return binary32;

    MessageDialog::Box box;
    box.message = RuvoLocale::kCurrenlyUsing32bitMessage() + QLatin1Char(' ')
                  + (binary32 ? RuvoLocale::kChooseBetweenBitsMessage() : RuvoLocale::kChoose64bitMessage());
    box.explanation = RuvoLocale::kExplain64bitMessage();
    box.cancelVisible = true;
    box.cancelCaption = RuvoLocale::kCancelButton();
    if (binary32) {
        box.actionCaption = RuvoLocale::kUse32bitLabel();
        box.alternateCaption = RuvoLocale::kUse64bitLabel();
    } else {
        box.actionCaption = RuvoLocale::kProceedButton();
    }
    box.parent = this;
    switch (MessageDialog::Show(box)) {
    case MessageDialog::Button::Action:
        // With only a 64-bit binary the single action button means proceed with it.
        return binary32 ? binary32 : binary64;
    case MessageDialog::Button::Alternate:
        return binary64;
    case MessageDialog::Button::Cancel:
        break;
    }
    // Null, as for a missing binary, makes HandleOKButton stop without downloading.
    return nullptr;
}

bool RuvoUpdateWindow::UserConfirmsRequiredPayment(const std::shared_ptr<Ruvo::UpdateInformation> &record)
{
    // Only updates marked as requiring payment ask; a refusal stops the download.
    if (!record->RequiresPayment)
        return true;
    MessageDialog::Box box;
    box.message = RuvoLocale::kPaymentRequiredMessage();
    box.actionCaption = RuvoLocale::kProceedButton();
    box.cancelVisible = true;
    box.parent = this;
    return MessageDialog::Show(box) == MessageDialog::Button::Action;
}

void RuvoUpdateWindow::btnSkipVersion_Action()
{
    const std::shared_ptr<Ruvo::UpdateInformation> record = SelectedRecord();
    if (!record)
        return;
    const QString minimum = record->MinimumRequiredVersion;
    // A running version below the record's minimum must update, so the version cannot be skipped.
    if (!minimum.isEmpty() && Ruvo::VersionToDouble(Ruvo::AppVersionString()) < Ruvo::VersionToDouble(minimum)) {
        MessageDialog::Inform(RuvoLocale::kCannotSkipVersionsMessage().replace(QStringLiteral("<<Version>>"), minimum));
        return;
    }
    if (Checker)
        Checker->IgnoreVersion(record->Version);
    // Skipping the last offered version ends the offer and closes the window.
    if (pumUpdates->count() == 1) {
        SelectedUpdate.reset();
        Ruvo::CancelUpdate();
        CloseWindow();
        return;
    }
    // The skipped row goes, and the first remaining row becomes current.
    pumUpdates->removeItem(pumUpdates->currentIndex());
    pumUpdates->setCurrentIndex(0);
}

// ---------------------------------------------------------------------------
// Download, check and unpacking

void RuvoUpdateWindow::hsSocket_ReceivingProgressed(qint64 bytesReceived, qint64 totalBytes)
{
    if (mCurrentStage == Stage::StageCancelled)
        return;
    // Scales large sizes down to 1000 to 1999 steps so they fit an int range. For 250,000,000
    // bytes the divisor is 250,000, so 125,000,000 received shows as 500 of 1000.
    if (totalBytes > 1000) {
        const qint64 divisor = totalBytes / 1000;
        totalBytes /= divisor;
        bytesReceived /= divisor;
    }
    // An unknown or zero total shows the busy indicator.
    if (totalBytes <= 0) {
        pbProgress->setRange(0, 0); // size unknown: busy
    } else {
        pbProgress->setRange(0, int(totalBytes));
        pbProgress->setValue(int(std::clamp<qint64>(bytesReceived, 0, totalBytes)));
    }
    // Each progress report restarts the timeout.
    tmrTimeout->start();
}

void RuvoUpdateWindow::tmrTimeout_Action()
{
    // The transfer is ended before the failure is shown.
    hsSocket->Disconnect();
    ShowError(RuvoLocale::kTimedOutMessage());
}

void RuvoUpdateWindow::hsSocket_FileReceived(const QString &, int httpStatus, const QString &file)
{
    // Transfers finishing after a cancel change nothing.
    if (mCurrentStage == Stage::StageCancelled)
        return;
    pbProgress->setRange(0, 0); // unpacking: busy
    pbProgress->setValue(0);
    tmrTimeout->stop();
    // Any status other than 200 is a failure, shown with the generic message.
    if (httpStatus != 200) {
        ShowError({});
        return;
    }
    // The digest was computed while the archive arrived.
    if (!SelectedBinary || !SelectedBinary->HashMatches(hsSocket->FileDigest())) {
        ShowError(RuvoLocale::kBadDownloadMessage());
        return;
    }
    lblInstallMessage->setText(RuvoLocale::kProcessingFileMessage());
    // Unpacks beside the archive, into a folder that is deleted unless the update is handed over.
    const QString unpackFolder = QFileInfo(file).dir().filePath(QStringLiteral("decompressed"));
    mDeleteOnCancel.append(unpackFolder);
    shZipper->Decompress(file, unpackFolder);
}

void RuvoUpdateWindow::shZipper_DecompressCompleted(const QString &archive, const QString &destination)
{
    // The archive goes even after a cancel, since only the unpacked folder can be installed.
    Ruvo::DeleteRecursiveLater(archive, true);
    if (mCurrentStage == Stage::StageCancelled)
        return;
    const QFileInfoList items = QDir(destination).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    if (!SelectedUpdate || !SelectedBinary) {
        ShowError({});
        return;
    }
    QString application;
    // The application is the first folder by name that does not start with '.' or '_' and is not a
    // symbolic link. Of "_meta", "App" and "Beta", "App" is taken.
    for (const QFileInfo &item : items) {
        const QString name = item.fileName();
        if (name.startsWith(QLatin1Char('.')) || name.startsWith(QLatin1Char('_')))
            continue;
        if (item.isDir() && !item.isSymLink()) {
            application = item.absoluteFilePath();
            break;
        }
    }
    if (application.isEmpty()) {
        ShowError({}, RuvoLocale::kNoApplicationReason());
        return;
    }
    // The new application must hold the executable the installer starts
    // (its links were checked while it was unpacked).
    QString why;
    if (!Ruvo::UpdateInitiater::CheckExecutable(application, SelectedBinary->ExecutableName, &why)) {
        ShowError({}, why);
        return;
    }

    mInitiater = std::make_shared<Ruvo::UpdateInitiater>();
    mInitiater->ReplacementAppFolder = application;
    mInitiater->ReplacementExecutableName = SelectedBinary->ExecutableName;
    // The download's folder, which the replacement script removes however it
    // ends.
    mInitiater->WorkingFolder = QFileInfo(archive).absolutePath();

    // Ready stage: OK now quits the application to install, and Cancel stays available.
    btnOK->setEnabled(true);
    btnOK->setText(RuvoLocale::kQuitButton());
    btnCancel->show();
    btnCancel->setText(RuvoLocale::kCancelButton());
    pbProgress->hide();
    lblInstallMessage->show();
    lblInstallMessage->setText(RuvoLocale::kReadyMessage());
    mCurrentStage = Stage::StageReady;
}

void RuvoUpdateWindow::shZipper_Error()
{
    if (mCurrentStage != Stage::StageCancelled)
        ShowError({}, shZipper->ErrorReason());
}

void RuvoUpdateWindow::hsSocket_Error(const Ruvo::TransferError &error)
{
    // Stopped first, so a failed transfer cannot also report a timeout.
    tmrTimeout->stop();
    // A transfer the window itself ended reports nothing; should one still
    // arrive after a cancel, it does not replace the cancel.
    if (mCurrentStage == Stage::StageCancelled)
        return;
    const QString message = error.message.isEmpty() ? RuvoLocale::kGenericErrorMessage() : error.message;
    // The error number follows the message in parentheses.
    ShowError(message + QStringLiteral("  (") + QString::number(error.errorNumber) + QLatin1Char(')'));
}

void RuvoUpdateWindow::ShowError(const QString &message, const QString &explanation)
{
    // An empty or blank message shows the generic error.
    QString text = message.trimmed().isEmpty() ? RuvoLocale::kGenericErrorMessage() : message;
    if (!explanation.isEmpty()) {
        text += QLatin1Char('\n') + explanation;
        // The explanation takes the lines above the buttons, under the notes
        // (the error is the last stage: only closing follows).
        lblInstallMessage->setGeometry(149, 535 + MainMenuBar::StripHeight(this), 307, 60);
    }
    lblInstallMessage->show();
    lblInstallMessage->setText(text);
    pbProgress->hide();
    // After a failure only the cancel button, now reading "try later", stays active.
    btnOK->setEnabled(false);
    btnCancel->setText(RuvoLocale::kTryLaterButton());
    btnSkipVersion->hide();
    pumUpdates->setEnabled(false);
    mCurrentStage = Stage::StageFailed;
}

// ---------------------------------------------------------------------------
// Cancelling and closing

void RuvoUpdateWindow::StopTransfers()
{
    // Safe to call in any stage: an idle zipper is left alone.
    hsSocket->Disconnect();
    if (shZipper->IsRunning())
        shZipper->Close();
    tmrTimeout->stop();
}

bool RuvoUpdateWindow::StopEverything()
{
    // Set first, so signals still arriving during the shutdown are ignored.
    mCurrentStage = Stage::StageCancelled;
    SelectedUpdate.reset();
    if (mInitiater) {
        mInitiater->Cancel();
        mInitiater.reset();
    }
    Ruvo::CancelUpdate();
    StopTransfers();
    // Returns whether the application must quit: a required update was offered, the checker asks
    // to quit on cancel, and it is not a dry run.
    return Checker && Checker->QuitOnCancelIfRequired && !Checker->DryRun()
           && Checker->Result() == Ruvo::UpdateChecker::RequiredNewerOffered;
}

void RuvoUpdateWindow::Cancel()
{
    if (StopEverything())
        App::Quit(0);
    else
        CloseWindow();
}

void RuvoUpdateWindow::CloseWindow()
{
    // The flag marks this close as one the window started, so closeEvent does not treat it as the
    // user's cancel.
    mClosingFromCode = true;
    close();
    mClosingFromCode = false;
}

void RuvoUpdateWindow::closeEvent(QCloseEvent *event)
{
    // Closed by the user through the window manager: the same as the cancel
    // button of the stage the window is in.
    if (event->spontaneous() && !mClosingFromCode && mCurrentStage != Stage::StageCancelled) {
        bool quit = false;
        Handle([&] { quit = StopEverything(); });
        if (quit)
            QTimer::singleShot(0, qApp, [] { App::Quit(0); });
    }
    Event_Close();
    event->accept();
}

void RuvoUpdateWindow::Event_Close()
{
    // Runs at most once, from closeEvent or from the destructor, whichever comes first.
    if (mClosed)
        return;
    mClosed = true;
    // A closed window goes on with nothing.
    StopTransfers();
    // The working files go unless the prepared update they hold has been
    // handed to the application for the installer, whose script removes them
    // however it ends. They leave their places at once and are deleted on a
    // worker: a large unpacked tree never holds the window's thread. They are
    // this application's own, folders unzip closed included, which are
    // opened as they go.
    const bool handedOver =
        mInitiater && App::UpdateInitiater == mInitiater && !mInitiater->ReplacementAppFolder.isEmpty();
    if (!handedOver) {
        for (const QString &item : std::as_const(mDeleteOnCancel))
            Ruvo::DeleteRecursiveLater(item, true);
    }
    // The downloaded archive is always deleted.
    for (const QString &item : std::as_const(mDeleteOnClose))
        Ruvo::DeleteRecursiveLater(item, true);
    // Stops the current record's signals from reaching the closed window.
    SetCurrentUpdate(nullptr);
    // The checker stores the skipped versions when it goes; a window closed
    // while the application quits may never be deleted.
    Checker.reset();
}
