#include "update/engine/archive/ZipShell.h"

#include "core/Config.h"
#include "update/engine/archive/ZipCatalogue.h"
#include "update/engine/files/FileUtilities.h"
#include "update/engine/files/Removals.h"
#include "update/engine/files/TreeWalk.h"
#include "update/engine/ItemNames.h"
#include "update/engine/process/ProcessHandle.h"
#include "update/engine/process/SystemCommand.h"
#include "update/engine/RuvoException.h"
#include "update/engine/RuvoLocale.h"
#include "update/engine/UpdateLimits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QDeadlineTimer>
#include <QPromise>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

#include <sys/stat.h>

namespace Ruvo {

namespace {

// Tests: the programs run in place of the unpacking and the packing tool.
QString &unzipToolForTests()
{
    static QString tool;
    return tool;
}
QString &zipToolForTests()
{
    static QString tool;
    return tool;
}

// How long a synchronous run of a tool may take (tests may shorten it).
constexpr int ToolTimeLimitMs = 15 * 60 * 1000;
int &toolTimeLimitForTests()
{
    static int milliseconds = 0;
    return milliseconds;
}
int toolTimeLimit()
{
    return toolTimeLimitForTests() > 0 ? toolTimeLimitForTests() : ToolTimeLimitMs;
}

// Tests: called at each item the measuring walk meets.
std::function<void()> &walkHookForTests()
{
    static std::function<void()> hook;
    return hook;
}

// How often what the tool has written is measured while it runs.
constexpr int WatchIntervalMs = 100;
// How often the free space is read while the tool runs, apart from that
// measure, so that no walk of what it wrote, however long, delays it.
// unzip writes a few hundred MiB a second at most: a few MiB between two
// readings, far less than the margin. A reading takes microseconds.
constexpr int SpaceIntervalMs = 20;

// Why what the tool has written so far into destination ends the unpack:
// past the bounds of an unpack; empty while it may go on. What cannot be
// read yet is not counted here: the check after unpacking reads
// everything.
QString beyondBounds(const QString &destination, qint64 maxBytes, qint64 maxItems, const std::atomic_bool &stop)
{
    qint64 bytes = 0, items = 0;
    WalkTree(QFile::encodeName(destination), [&](const TreeItem &item) {
        if (walkHookForTests())
            walkHookForTests()();
        ++items;
        if (S_ISREG(item.info.st_mode))
            bytes += item.info.st_size;
        return items <= maxItems && bytes <= maxBytes;
    }, &stop);
    if (items > maxItems)
        return TooManyItemsReason(maxItems);
    if (bytes > maxBytes)
        return UnpackTooLargeReason(maxBytes);
    return {};
}

// Measures what the tool writes into destination until stop is set; the
// reason once it must end.
QString watch(const QString &destination, qint64 maxBytes, qint64 maxItems, const std::atomic_bool &stop)
{
    while (!stop) {
        const QString reason = beyondBounds(destination, maxBytes, maxItems, stop);
        if (!reason.isEmpty())
            return reason;
        for (int waited = 0; waited < WatchIntervalMs && !stop; waited += 10)
            QThread::msleep(10);
    }
    return {};
}

// Reads the free space of destination's file system until stop is set;
// the reason once less than the margin is left.
QString watchSpace(const QString &destination, const std::atomic_bool &stop)
{
    while (!stop) {
        const qint64 freeSpace = FreeSpaceOf(destination);
        if (freeSpace >= 0 && freeSpace < ZipShell::FreeSpaceMargin)
            return RuvoLocale::kUnpackNoSpaceReason();
        QThread::msleep(SpaceIntervalMs);
    }
    return {};
}

// The environment unzip runs in, so that what it writes depends on nothing
// of the user's: a UTF-8 locale whatever the user's (in another it writes
// names beyond ASCII that it takes for Unicode as "#U00e9" escapes), and
// none of the options a user may give it in UNZIP and UNZIPOPT (names in
// lower case, no folders, text converted). Where the system lacks C.UTF-8
// (glibc has it since 2.35), unzip runs in the C locale, and what it then
// writes otherwise is refused once unpacked.
QProcessEnvironment unzipEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("UNZIP"));
    environment.remove(QStringLiteral("UNZIPOPT"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    return environment;
}

// Runs work on a thread of the global pool kept for it, so that it starts
// at once however busy the pool is (a watcher runs as long as the tool);
// its answer comes as the future's result, and is then given to answered
// on that thread, before the future finishes: whoever learns of what
// answered did finds the answer.
template <typename Result>
QFuture<Result> onOwnThread(const std::function<Result()> &work, const std::function<void(const Result &)> &answered)
{
    const auto promise = std::make_shared<QPromise<Result>>();
    promise->start();
    QFuture<Result> future = promise->future();
    QThreadPool *pool = QThreadPool::globalInstance();
    pool->reserveThread();
    pool->startOnReservedThread([promise, work, answered] {
        const Result result = work();
        promise->addResult(result);
        answered(result);
        promise->finish();
    });
    return future;
}

// Goes through what was unpacked into destination, by the bytes of the
// names: refuses what TreeRefusal refuses (names that are no text or hold
// control characters, links that leave the top-level item holding them,
// items that cannot be examined, more than maxItems items), anything the
// catalogue does not list as it stands (also what it lists and is missing,
// and a file of another size than its entry declares) and more than
// maxBytes bytes; takes group and other write permission, setuid and
// setgid away.
QString settle(const QString &destination, const ZipCatalogue &catalogue, qint64 maxBytes, qint64 maxItems,
               const std::atomic_bool &stop)
{
    const auto differs = [](const QByteArray &path) {
        return NamedReason(RuvoLocale::kUnpackedDiffersReason(), path);
    };
    QList<bool> found(catalogue.Count(), false);
    qint64 bytes = 0;
    const QString reason = TreeRefusal(destination, true, maxItems, &stop, [&](const TreeItem &item) {
        const mode_t type = item.info.st_mode & S_IFMT;
        const std::optional<ZipCatalogue::Listed> listed = catalogue.Find(item.relative);
        if (!listed || (listed->kind == ZipCatalogue::Kind::File && type != S_IFREG)
            || (listed->kind == ZipCatalogue::Kind::Folder && type != S_IFDIR)
            || (listed->kind == ZipCatalogue::Kind::Link && type != S_IFLNK))
            return differs(item.relative);
        found[listed->number] = true;
        if (type == S_IFLNK)
            return QString();
        bytes += type == S_IFREG ? qint64(item.info.st_size) : 0;
        if (bytes > maxBytes)
            return UnpackTooLargeReason(maxBytes);
        // A deflated entry inflates to whatever it holds, whatever size it
        // declares.
        if (type == S_IFREG && quint64(item.info.st_size) != listed->size)
            return differs(item.relative);
        // Folders stay open to their owner, so that they can be walked,
        // copied and removed.
        const mode_t unsafe = S_IWGRP | S_IWOTH | S_ISUID | S_ISGID;
        const mode_t mode = item.info.st_mode & 07777;
        const mode_t wanted = (mode & ~unsafe) | (type == S_IFDIR ? mode_t(S_IRWXU) : mode_t(0));
        if (wanted != mode && ::chmod(item.path.constData(), wanted) != 0)
            return RuvoLocale::kUnpackFailedReason();
        return QString();
    });
    if (!reason.isEmpty())
        return reason;
    const qsizetype missing = found.indexOf(false);
    if (missing >= 0)
        return differs(catalogue.PathOf(missing));
    return {};
}

} // namespace

ZipShell::ZipShell(QObject *parent) : QObject(parent)
{
    mProcess.setProcessChannelMode(QProcess::MergedChannels);
    connect(&mProcess, &QProcess::finished, this, &ZipShell::DoCompleted);
    connect(&mProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            DoCompleted(-1, QProcess::CrashExit);
    });
    connect(&mCheck, &QFutureWatcher<CheckResult>::finished, this, &ZipShell::CheckFinished);
    connect(&mWatch, &QFutureWatcher<WatchResult>::finished, this, &ZipShell::WatchFinished);
    connect(&mSpaceWatch, &QFutureWatcher<WatchResult>::finished, this, &ZipShell::WatchFinished);
}

ZipShell::~ZipShell()
{
    Close();
}

bool ZipShell::IsRunning() const
{
    return mStep != Step::Idle || mProcess.state() != QProcess::NotRunning;
}

void ZipShell::Close()
{
    if (!IsRunning())
        return;
    // Nothing is waited for: a worker still going stops at its next entry
    // and its answer is dropped (it is not the one awaited any more), the
    // tool is killed, and what the unpack made is removed on a worker.
    if (mStop)
        *mStop = true;
    EndTool();
    if (mRemoveOnRefusal)
        DeleteRecursiveLater(ResultFolderItem, true);
    Finish();
}

void ZipShell::Run(const SystemCommand &command, const QString &standIn)
{
    mStep = Step::Running;
    command.ApplyTo(mProcess);
    if (!standIn.isEmpty())
        mProcess.setProgram(standIn);
    mProcess.setProcessEnvironment(ZipFile.isEmpty() ? QProcessEnvironment::systemEnvironment() : unzipEnvironment());
    mProcess.start();
    // What an unpack writes is measured while it runs, in either mode, since
    // the declared sizes may lie: a walk of it against the bounds, and apart
    // from that walk, the free space it leaves.
    mWatchStop = std::make_shared<std::atomic_bool>(false);
    if (!ZipFile.isEmpty()) {
        const QString destination = ResultFolderItem;
        const Bounds bounds = mBounds;
        const std::shared_ptr<std::atomic_bool> stop = mWatchStop;
        // Taken here, before this thread can have waited for the tool. A
        // watcher that finds the unpack must end kills the tool itself, at
        // once: this thread may be held for seconds (the application waits
        // on requests there), and unzip writes hundreds of MiB a second.
        // This thread then ends the unpack with the watcher's answer.
        mTool = std::make_shared<ProcessHandle>(mProcess.processId());
        const auto endTool = [stop, tool = mTool](const WatchResult &result) {
            if (result.reason.isEmpty())
                return;
            *stop = true;
            tool->Kill();
        };
        mWatch.setFuture(onOwnThread<WatchResult>([destination, bounds, stop] {
            return WatchResult{watch(destination, bounds.bytes, bounds.items, *stop), stop};
        }, endTool));
        mSpaceWatch.setFuture(onOwnThread<WatchResult>([destination, stop] {
            return WatchResult{watchSpace(destination, *stop), stop};
        }, endTool));
    }
    if (!mSynchronous)
        return;
    // Waited for within its bound, whatever the operation: a tool still
    // running then is ended, and the operation fails; so is one that a
    // watcher ends.
    QDeadlineTimer deadline(toolTimeLimit());
    while (mProcess.state() != QProcess::NotRunning && !mProcess.waitForFinished(SpaceIntervalMs)) {
        const QString reason = deadline.hasExpired() ? FailureReason() : WatchReason();
        if (!reason.isEmpty()) {
            EndTool();
            Fail(reason);
            return;
        }
    }
}

QString ZipShell::WatchReason() const
{
    // An answer of an earlier operation's watcher is not this one's. An
    // answer counts once given, before its watcher has finished: the tool
    // the watcher killed may be seen to end first.
    for (const QFutureWatcher<WatchResult> *watcher : {&mWatch, &mSpaceWatch}) {
        const QFuture<WatchResult> future = watcher->future();
        if (future.resultCount() > 0 && future.result().stop == mWatchStop
            && !future.result().reason.isEmpty())
            return future.result().reason;
    }
    return {};
}

void ZipShell::WatchFinished()
{
    if (mStep != Step::Running)
        return;
    const QString reason = WatchReason();
    if (!reason.isEmpty()) {
        EndTool();
        Fail(reason);
    }
}

void ZipShell::StopWatching()
{
    if (mWatchStop)
        *mWatchStop = true;
    if (mTool)
        mTool->Close();
    mTool.reset();
}

void ZipShell::EndTool()
{
    StopWatching();
    if (mProcess.state() == QProcess::NotRunning)
        return;
    // Killed, it ends at once, with all it started; its end raises nothing.
    mProcess.blockSignals(true);
    SystemCommand::End(mProcess);
    mProcess.blockSignals(false);
}

QString ZipShell::FailureReason() const
{
    return ZipFile.isEmpty() ? RuvoLocale::kCompressFailedReason() : RuvoLocale::kUnpackFailedReason();
}

void ZipShell::StartCheck(Step step, const std::function<CheckResult(const std::atomic_bool &)> &work)
{
    mStep = step;
    mStop = std::make_shared<std::atomic_bool>(false);
    if (mSynchronous) {
        TakeCheck(work(*mStop));
        return;
    }
    mCheck.setFuture(QtConcurrent::run([work, stop = mStop] {
        CheckResult result = work(*stop);
        result.stop = stop;
        return result;
    }));
}

void ZipShell::CheckFinished()
{
    // An answer of an earlier operation's worker is not this one's.
    if ((mStep == Step::Checking || mStep == Step::Settling) && mCheck.isFinished() && mCheck.result().stop == mStop)
        TakeCheck(mCheck.result());
}

void ZipShell::TakeCheck(const CheckResult &result)
{
    const Step step = mStep;
    if (!result.reason.isEmpty()) {
        Fail(result.reason);
        return;
    }
    mCatalogue = result.catalogue;
    if (step == Step::Checking) {
        Run(*mUnpack, unzipToolForTests());
    } else if (step == Step::Settling) {
        ResultFolderItem = QFileInfo(ResultFolderItem).absoluteFilePath();
        if (mCurrentOperation == Operation::Unzipping)
            emit DecompressCompleted(ZipFile, ResultFolderItem);
        Finish();
    }
}

void ZipShell::Fail(const QString &reason)
{
    mErrorReason = reason;
    // What was unpacked must not be used, nor a part-made archive: remove
    // it, when the operation made it.
    if (mRemoveOnRefusal)
        DeleteRecursiveLater(ResultFolderItem, true);
    mStep = Step::Idle;
    emit Error();
    Finish();
}

void ZipShell::Finish()
{
    mStep = Step::Idle;
    ResultFolderItem.clear();
    ZipFile.clear();
    mUnpack.reset();
    mCatalogue.reset();
    mRemoveOnRefusal = false;
    mCurrentOperation = Operation::NoOperation;
}

void ZipShell::Decompress(const QString &archive, const QString &destination)
{
    const QString folder = destination.isEmpty() ? QFileInfo(archive).absolutePath() : destination;
    // Refused here, before anything starts, when there is no archive.
    SystemCommand unpack(SystemCommand::kDecompress(), {archive, folder});
    ResultFolderItem = folder;
    ZipFile = archive;
    mUnpack = unpack;
    mRemoveOnRefusal = !QFileInfo::exists(ResultFolderItem);
    mErrorReason.clear();
    if (!mSynchronous)
        mCurrentOperation = Operation::Unzipping;
    // What the archive declares must fit the bounds, and the free space
    // with the margin to spare.
    mBounds = {Config::UpdateMaxUnpack(), MaxUpdateItems()};
    // The destination as the tool is given it, below which its paths must
    // fit.
    const QString target = unpack.Arguments().constLast();
    StartCheck(Step::Checking, [archive, folder, target, bounds = mBounds](const std::atomic_bool &stop) {
        auto catalogue = std::make_shared<const ZipCatalogue>(ZipCatalogue::Read(archive, bounds.items, &stop));
        QString reason = catalogue->Refusal();
        if (reason.isEmpty())
            reason = catalogue->RefusalIn(target);
        if (reason.isEmpty() && catalogue->UnpackedSize() > quint64(bounds.bytes))
            reason = UnpackTooLargeReason(bounds.bytes);
        const qint64 freeSpace = reason.isEmpty() ? FreeSpaceOf(folder) : -1;
        if (freeSpace >= 0
            && (freeSpace < FreeSpaceMargin || catalogue->UnpackedSize() > quint64(freeSpace - FreeSpaceMargin)))
            reason = RuvoLocale::kUnpackNoSpaceReason();
        return CheckResult{reason, catalogue, {}};
    });
}

void ZipShell::Compress(const QString &source, const QString &destination)
{
    // "Kelvora/" is named "Kelvora" as much as "Kelvora" is.
    const QFileInfo from(QDir::cleanPath(source));
    QString target = destination;
    if (target.isEmpty())
        target = from.absolutePath() + QLatin1Char('/') + from.fileName() + QStringLiteral(".zip");
    else if (QFileInfo(target).isDir())
        target = QDir(target).absoluteFilePath(from.fileName() + QStringLiteral(".zip"));
    const SystemCommand pack(SystemCommand::kCompress(), {source, target});
    ResultFolderItem = QFileInfo(target).absoluteFilePath();
    ZipFile.clear();
    mRemoveOnRefusal = !QFileInfo::exists(ResultFolderItem);
    mErrorReason.clear();
    if (!mSynchronous)
        mCurrentOperation = Operation::Zipping;
    Run(pack, zipToolForTests());
}

void ZipShell::SetUnzipToolForTests(const QString &program)
{
    unzipToolForTests() = program;
}

void ZipShell::SetZipToolForTests(const QString &program)
{
    zipToolForTests() = program;
}

void ZipShell::SetToolTimeLimitForTests(int milliseconds)
{
    toolTimeLimitForTests() = milliseconds;
}

void ZipShell::SetWalkHookForTests(std::function<void()> hook)
{
    walkHookForTests() = std::move(hook);
}

QString ZipShell::RefusalOf(const QString &archive)
{
    return ZipCatalogue::Read(archive, MaxUpdateItems()).Refusal();
}

QString ZipShell::ContentsOf(const QString &archive)
{
    QProcess lister;
    lister.setProcessChannelMode(QProcess::MergedChannels);
    SystemCommand(SystemCommand::kContentsOf(), {archive}).ApplyTo(lister);
    lister.start();
    // The listing of a whole archive takes far less; a tool that has not
    // ended by then is ended.
    if (!lister.waitForFinished(60000))
        SystemCommand::End(lister);
    QString output = QString::fromUtf8(lister.readAll());
    output.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QString first = output.section(QLatin1Char('\n'), 0, 0);
    if (first.endsWith(QLatin1Char('/')))
        first.chop(1);
    return first;
}

void ZipShell::DoCompleted(int exitCode, QProcess::ExitStatus status)
{
    StopWatching();
    if (exitCode != 0 || status != QProcess::NormalExit) {
        // A tool a watcher killed fails for the watcher's reason.
        const QString watched = WatchReason();
        Fail(watched.isEmpty() ? FailureReason() : watched);
        return;
    }
    if (!ZipFile.isEmpty()) {
        const QString destination = ResultFolderItem;
        StartCheck(Step::Settling, [destination, catalogue = mCatalogue, bounds = mBounds](const std::atomic_bool &stop) {
            return CheckResult{settle(destination, *catalogue, bounds.bytes, bounds.items, stop), catalogue, {}};
        });
        return;
    }
    ResultFolderItem = QFileInfo(ResultFolderItem).absoluteFilePath();
    if (mCurrentOperation == Operation::Zipping)
        emit CompressCompleted(ResultFolderItem);
    Finish();
}

void ZipShell::WindowsUnzip(const QString &, const QString &)
{
    throw RuvoException(RuvoException::kErrorImproperFunction(), QStringLiteral("Ruvo.ZipShell.WindowsUnzip"));
}

} // namespace Ruvo
