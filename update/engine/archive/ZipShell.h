#pragma once

#include "update/engine/process/SystemCommand.h"

#include <QFutureWatcher>
#include <QObject>
#include <QProcess>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace Ruvo {

class ProcessHandle;
class ZipCatalogue;

// Packs and unpacks zip archives with the system's archive tools (ditto and
// zipinfo, as SystemCommand runs them on this machine), each path its own
// argument. An archive (or source) given as none raises RuvoException before
// anything runs.
//
// Unpacking an update is checked at both ends. Before the tool runs, the
// archive's own catalogue (ZipCatalogue) is read, and the archive refused
// when it is not found in exactly one way or an entry's name is no UTF-8
// text, holds a control character, lands outside the destination, lies
// below a link or names an item another entry names too, or when unzip is
// not known to make an entry in that destination as it is listed (unzip
// runs in a UTF-8 locale and without the user's own options, whatever the
// user's). Once unpacked, everything is gone through by the bytes of its
// names, and an item that cannot be examined refuses the update: every
// name must be text without control characters, every link must stay
// inside the top-level item that holds it (a link at the top inside the
// destination), every item must be one the catalogue lists, as it lists it
// (a file with the size its entry declares), and nothing it lists may be
// missing; group and other write permission, setuid and setgid are taken
// from everything unpacked.
//
// Unpacking is bounded: an archive that declares more bytes than the
// configured bound (Config::UpdateMaxUnpack) or the destination's free
// space less FreeSpaceMargin, or more items than MaxUpdateItems, is refused
// before the tool runs; while it runs, in either mode, what it has written
// is measured, and a tool past either bound is ended, since declared sizes
// can lie. The free space is read on its own every 20 ms, apart from that
// measure (a walk of many items takes long), and a tool that leaves less
// than the margin free is ended. The watcher that finds a tool must end
// kills it at once from its own thread, without waiting for the caller's
// (where the system can name the tool to be killed safely: a Linux
// pidfd); the caller's thread then reports why. A refused or failed unpack
// leaves no folder it made behind. The checks run on worker threads and
// the tool as a separate process, so the caller's thread never waits.
class ZipShell : public QObject
{
    Q_OBJECT

public:
    enum class Operation { NoOperation = 0, Zipping = 1, Unzipping = 2 };

    // The free space an unpack leaves on the destination's file system at
    // the least. A full disk breaks whatever else writes there (settings,
    // documents, the system's logs), so an archive must declare no more
    // than the free space less this, and the tool is ended once less is
    // free. It is far more than unzip writes between two readings of the
    // free space (a few hundred MiB a second at most, read every 20 ms),
    // so the tool is ended before the file system is full, and little
    // enough for a small temporary file system to hold an ordinary update.
    static constexpr qint64 FreeSpaceMargin = qint64(64) * 1024 * 1024;

    explicit ZipShell(QObject *parent = nullptr);
    ~ZipShell() override;

    // Asynchronous (the default): operations return at once and end in a
    // completion event. Synchronous: they wait, and only Error is raised; a
    // tool that has not ended within a quarter of an hour is ended, and the
    // operation fails.
    void SetSynchronous(bool on) { mSynchronous = on; }

    // Unpacks archive into destination (none: the archive's folder), which
    // the tool creates. Ends in DecompressCompleted or Error.
    void Decompress(const QString &archive, const QString &destination = {});
    // Packs source (a file or folder, kept as the archive's top entry) into
    // destination: none gives source + ".zip" beside it, a folder gives that
    // name inside it, anything else is the archive itself.
    void Compress(const QString &source, const QString &destination = {});
    // The archive's first entry, without a trailing "/".
    static QString ContentsOf(const QString &archive);
    // Why the archive may not be unpacked, from its catalogue; empty when it
    // may.
    static QString RefusalOf(const QString &archive);

    // Unpacking with the Windows tools, which this platform does not have:
    // always raises RuvoException.
    [[noreturn]] void WindowsUnzip(const QString &archive, const QString &destination);

    Operation CurrentOperation() const { return mCurrentOperation; }
    // Whether an operation is under way: its checks or its tool.
    bool IsRunning() const;
    // Ends what runs at once: a check on a worker stops at its next item
    // and is not waited for, the tool is killed, and the folder an unpack
    // had made is removed on a worker (DeleteRecursiveLater); no event
    // follows.
    void Close();
    // Why the last operation raised Error, for the user; kept until the
    // next operation starts.
    QString ErrorReason() const { return mErrorReason; }

    // Tests: the program run in place of the unpacking tool, given its
    // arguments (empty: the real one).
    static void SetUnzipToolForTests(const QString &program);
    // Tests: the same for the packing tool.
    static void SetZipToolForTests(const QString &program);
    // Tests: how long a synchronous run may take, in milliseconds (0: the
    // usual bound).
    static void SetToolTimeLimitForTests(int milliseconds);
    // Tests: called at each item the walk that measures what the tool has
    // written meets (nullptr: none).
    static void SetWalkHookForTests(std::function<void()> hook);

signals:
    void CompressCompleted(const QString &archive);
    void DecompressCompleted(const QString &archive, const QString &destination);
    void Error();

private:
    enum class Step { Idle, Checking, Running, Settling };
    // What a check on the worker found: why the operation fails (empty:
    // it goes on), and the archive's catalogue.
    struct CheckResult
    {
        QString reason;
        std::shared_ptr<const ZipCatalogue> catalogue;
        std::shared_ptr<std::atomic_bool> stop; // the stop flag of the operation it answers
    };
    // What a watcher of the tool's writing found: why the unpack fails
    // (empty: nothing), and the stop flag of its operation.
    struct WatchResult
    {
        QString reason;
        std::shared_ptr<std::atomic_bool> stop;
    };

    // Starts command; standIn, when given, is run in place of its program.
    void Run(const SystemCommand &command, const QString &standIn = {});
    void DoCompleted(int exitCode, QProcess::ExitStatus status);
    // Tells the watchers of the tool's writing to stop, and lets go of the
    // tool's handle.
    void StopWatching();
    // Kills the running tool, quietly.
    void EndTool();
    // What Error reports when the tool fails.
    QString FailureReason() const;
    // Takes the answer of the check's worker, when it is the one awaited.
    void CheckFinished();
    // Why a watcher of what the tool writes ends the unpack, once it has
    // answered; empty until then.
    QString WatchReason() const;
    // Ends the tool and the unpack when a watcher's answer says so.
    void WatchFinished();
    // Runs work on a worker thread (inline when synchronous); CheckFinished
    // takes its answer.
    void StartCheck(Step step, const std::function<CheckResult(const std::atomic_bool &)> &work);
    // Goes on with the check's answer: the tool, the completion, or Error.
    void TakeCheck(const CheckResult &result);
    void Fail(const QString &reason);
    void Finish();

    QProcess mProcess;
    QFutureWatcher<CheckResult> mCheck;
    // The watchers of what the tool writes: a walk of it against the
    // bounds, and the free space it leaves, read apart from that walk.
    QFutureWatcher<WatchResult> mWatch;
    QFutureWatcher<WatchResult> mSpaceWatch;
    std::shared_ptr<std::atomic_bool> mWatchStop;
    // The unpacking tool, by which its watchers kill it; held while it runs.
    std::shared_ptr<ProcessHandle> mTool;
    // What an unpack may write: bytes (the setting) and items.
    struct Bounds
    {
        qint64 bytes = 0;
        qint64 items = 0;
    };
    Bounds mBounds;
    std::shared_ptr<std::atomic_bool> mStop;
    Step mStep = Step::Idle;
    bool mSynchronous = false;
    Operation mCurrentOperation = Operation::NoOperation;
    QString ResultFolderItem;
    QString ZipFile;
    std::optional<SystemCommand> mUnpack;
    // The catalogue of the archive being unpacked, once read.
    std::shared_ptr<const ZipCatalogue> mCatalogue;
    // The operation made ResultFolderItem: a failure or Close removes it.
    bool mRemoveOnRefusal = false;
    QString mErrorReason;
};

} // namespace Ruvo
