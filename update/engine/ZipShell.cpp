#include "update/engine/ZipShell.h"

#include "update/engine/FileUtilities.h"
#include "update/engine/RuvoException.h"
#include "update/engine/RuvoLocale.h"
#include "update/engine/SystemCommand.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

#include <sys/stat.h>

namespace Ruvo {

namespace {

// Tests: the program run in place of the unpacking tool.
QString &unzipToolForTests()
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

// Bounds of a catalogue this reader accepts; an update has nowhere near.
constexpr qint64 MaxCatalogueBytes = 64 * 1024 * 1024;
constexpr qint64 MaxEntries = 1000000;

QString withName(QString text, const QString &name)
{
    return text.replace(QStringLiteral("<<Name>>"), PrintableName(name));
}

// One entry of an archive's central directory: its name (and the UTF-8 name
// of a Unicode path field, which the tool may use instead) and whether it
// was stored as a link. Names are taken as UTF-8, whatever the entry's flag
// says: the tool writes their bytes as they are.
struct CatalogueEntry
{
    QByteArray raw; // the name's bytes
    QStringList names;
    bool notText = false; // a name is not well-formed UTF-8
    bool control = false; // a name holds a control character
    bool link = false;
};

quint16 u16(const QByteArray &b, qint64 at)
{
    return quint16(quint8(b[at]) | quint8(b[at + 1]) << 8);
}
quint32 u32(const QByteArray &b, qint64 at)
{
    return quint32(u16(b, at)) | quint32(u16(b, at + 2)) << 16;
}
quint64 u64(const QByteArray &b, qint64 at)
{
    return quint64(u32(b, at)) | quint64(u32(b, at + 4)) << 32;
}

QByteArray readAt(QFile &file, qint64 offset, qint64 size)
{
    if (offset < 0 || size < 0 || offset + size > file.size() || !file.seek(offset))
        return {};
    QByteArray bytes = file.read(size);
    return bytes.size() == size ? bytes : QByteArray();
}

// The entries of the archive's central directory; false when it cannot be
// read as one whole, single-part zip archive.
bool readCatalogue(const QString &path, QList<CatalogueEntry> *entries)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < 22)
        return false;
    // The end record lies within the last 64 KiB + 22 bytes.
    const qint64 tailSize = std::min<qint64>(file.size(), 65535 + 22);
    const qint64 tailStart = file.size() - tailSize;
    const QByteArray tail = readAt(file, tailStart, tailSize);
    qint64 end = -1;
    for (qint64 at = tail.size() - 22; at >= 0; --at) {
        if (u32(tail, at) == 0x06054b50 && at + 22 + u16(tail, at + 20) <= tail.size()) {
            end = at;
            break;
        }
    }
    if (end < 0)
        return false;
    quint64 disk = u16(tail, end + 4), catalogueDisk = u16(tail, end + 6);
    quint64 count = u16(tail, end + 10), size = u32(tail, end + 12), offset = u32(tail, end + 16);
    if (count == 0xffff || size == 0xffffffff || offset == 0xffffffff) {
        // ZIP64: the locator stands right before the end record.
        const QByteArray locator = readAt(file, tailStart + end - 20, 20);
        if (locator.isEmpty() || u32(locator, 0) != 0x07064b50)
            return false;
        const QByteArray end64 = readAt(file, qint64(u64(locator, 8)), 56);
        if (end64.isEmpty() || u32(end64, 0) != 0x06064b50)
            return false;
        disk = u32(end64, 16);
        catalogueDisk = u32(end64, 20);
        count = u64(end64, 32);
        size = u64(end64, 40);
        offset = u64(end64, 48);
    }
    if (disk != 0 || catalogueDisk != 0 || count > quint64(MaxEntries) || size > quint64(MaxCatalogueBytes))
        return false;
    const QByteArray catalogue = readAt(file, qint64(offset), qint64(size));
    if (catalogue.size() != qint64(size))
        return false;

    entries->clear();
    qint64 at = 0;
    while (at + 46 <= catalogue.size() && u32(catalogue, at) == 0x02014b50) {
        const qint64 nameLength = u16(catalogue, at + 28), extraLength = u16(catalogue, at + 30),
                     commentLength = u16(catalogue, at + 32);
        const quint32 external = u32(catalogue, at + 38);
        const qint64 next = at + 46 + nameLength + extraLength + commentLength;
        if (next > catalogue.size())
            return false;
        CatalogueEntry entry;
        entry.raw = catalogue.mid(at + 46, nameLength);
        entry.names.append(QString::fromUtf8(entry.raw));
        entry.notText = !IsValidUtf8(entry.raw);
        entry.control = HasControlCharacter(entry.names.constLast());
        const QByteArray extra = catalogue.mid(at + 46 + nameLength, extraLength);
        for (qint64 field = 0; field + 4 <= extra.size();) {
            const quint16 id = u16(extra, field), length = u16(extra, field + 2);
            if (field + 4 + length > extra.size())
                break;
            if (id == 0x7075 && length > 5) {
                const QByteArray unicode = extra.mid(field + 9, length - 5);
                entry.names.append(QString::fromUtf8(unicode));
                entry.notText = entry.notText || !IsValidUtf8(unicode);
                entry.control = entry.control || HasControlCharacter(entry.names.constLast());
            }
            field += 4 + length;
        }
        // Whatever system made it: a Unix mode in the upper half that says
        // link is taken as one (the tool may make one from it).
        entry.link = S_ISLNK(mode_t(external >> 16));
        entries->append(entry);
        at = next;
    }
    return quint64(entries->size()) == count;
}

// An entry name that would be written outside the destination.
bool escapes(const QString &entry)
{
    if (entry.startsWith(QLatin1Char('/')) || entry.startsWith(QLatin1Char('\\')) || entry.contains(QChar(0))
        || (entry.size() > 1 && entry.at(1) == QLatin1Char(':')))
        return true;
    const QStringList parts = QString(entry).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
    return parts.contains(QStringLiteral(".."));
}

QString normalised(QString name)
{
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    return QDir::cleanPath(name);
}

// Goes through what was unpacked into destination, by the bytes of the
// names: refuses what TreeRefusal refuses (names that are no text or hold
// control characters, links that leave the top-level item holding them,
// items that cannot be examined), and takes group and other write
// permission, setuid and setgid away.
QString settle(const QString &destination, const std::atomic_bool &stop)
{
    return TreeRefusal(destination, true, &stop, [](const TreeItem &item) {
        if (S_ISLNK(item.info.st_mode))
            return QString();
        // Folders stay open to their owner, so that they can be walked,
        // copied and removed.
        const mode_t unsafe = S_IWGRP | S_IWOTH | S_ISUID | S_ISGID;
        const mode_t mode = item.info.st_mode & 07777;
        const mode_t wanted = (mode & ~unsafe) | (S_ISDIR(item.info.st_mode) ? mode_t(S_IRWXU) : mode_t(0));
        if (wanted != mode && ::chmod(item.path.constData(), wanted) != 0)
            return RuvoLocale::kUnpackFailedReason();
        return QString();
    });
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
    connect(&mCheck, &QFutureWatcher<QString>::finished, this, &ZipShell::CheckFinished);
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
    // A worker still going stops at its next entry; its answer is dropped
    // (CheckFinished ignores it once the step is idle).
    if (mStop)
        *mStop = true;
    mCheck.waitForFinished();
    EndTool();
    if (mRemoveOnRefusal)
        DeleteRecursive(ResultFolderItem);
    Finish();
}

void ZipShell::Run(const SystemCommand &command, const QString &standIn)
{
    mStep = Step::Running;
    command.ApplyTo(mProcess);
    if (!standIn.isEmpty())
        mProcess.setProgram(standIn);
    mProcess.start();
    // Waited for within its bound: a tool still running then is ended, and
    // the operation fails.
    if (mSynchronous && !mProcess.waitForFinished(toolTimeLimit()) && mProcess.state() != QProcess::NotRunning) {
        EndTool();
        Fail(FailureReason());
    }
}

void ZipShell::EndTool()
{
    if (mProcess.state() == QProcess::NotRunning)
        return;
    // Killed, it ends at once; its end raises nothing.
    mProcess.blockSignals(true);
    mProcess.kill();
    mProcess.waitForFinished(3000);
    mProcess.blockSignals(false);
}

QString ZipShell::FailureReason() const
{
    return ZipFile.isEmpty() ? QString() : RuvoLocale::kUnpackFailedReason();
}

void ZipShell::StartCheck(Step step, const std::function<QString(const std::atomic_bool &)> &work)
{
    mStep = step;
    mStop = std::make_shared<std::atomic_bool>(false);
    if (mSynchronous) {
        const QString reason = work(*mStop);
        reason.isEmpty() ? CheckFinished() : Fail(reason);
        return;
    }
    mCheck.setFuture(QtConcurrent::run([work, stop = mStop] { return work(*stop); }));
}

void ZipShell::CheckFinished()
{
    const Step step = mStep;
    if (step != Step::Checking && step != Step::Settling)
        return;
    const QString reason = mSynchronous ? QString() : mCheck.result();
    if (!reason.isEmpty()) {
        Fail(reason);
        return;
    }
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
        DeleteRecursive(ResultFolderItem);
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
    StartCheck(Step::Checking, [archive](const std::atomic_bool &) { return RefusalOf(archive); });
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
    Run(pack);
}

void ZipShell::SetUnzipToolForTests(const QString &program)
{
    unzipToolForTests() = program;
}

void ZipShell::SetToolTimeLimitForTests(int milliseconds)
{
    toolTimeLimitForTests() = milliseconds;
}

QString ZipShell::RefusalOf(const QString &archive)
{
    QList<CatalogueEntry> entries;
    if (!readCatalogue(archive, &entries))
        return RuvoLocale::kArchiveUnreadableReason();
    QSet<QString> links;
    for (const CatalogueEntry &entry : std::as_const(entries)) {
        if (entry.notText)
            return RuvoLocale::kNameEncodingReason().replace(QStringLiteral("<<Name>>"), PrintableName(entry.raw));
        if (entry.control)
            return withName(RuvoLocale::kControlCharacterReason(), entry.names.constFirst());
        for (const QString &name : entry.names) {
            if (escapes(name))
                return withName(RuvoLocale::kItemOutsideReason(), name);
            if (entry.link)
                links.insert(normalised(name));
        }
    }
    // An entry below a link would be written wherever the link points.
    for (const CatalogueEntry &entry : std::as_const(entries)) {
        for (const QString &name : entry.names) {
            const QString path = normalised(name);
            for (qsizetype slash = path.indexOf(QLatin1Char('/')); slash >= 0;
                 slash = path.indexOf(QLatin1Char('/'), slash + 1)) {
                if (links.contains(path.left(slash)))
                    return withName(RuvoLocale::kItemThroughLinkReason(), name);
            }
        }
    }
    return {};
}

QString ZipShell::ContentsOf(const QString &archive)
{
    QProcess lister;
    lister.setProcessChannelMode(QProcess::MergedChannels);
    SystemCommand(SystemCommand::kContentsOf(), {archive}).ApplyTo(lister);
    lister.start();
    // The listing of a whole archive takes far less; a tool that has not
    // ended by then is ended.
    if (!lister.waitForFinished(60000)) {
        lister.kill();
        lister.waitForFinished(3000);
    }
    QString output = QString::fromUtf8(lister.readAll());
    output.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QString first = output.section(QLatin1Char('\n'), 0, 0);
    if (first.endsWith(QLatin1Char('/')))
        first.chop(1);
    return first;
}

void ZipShell::DoCompleted(int exitCode, QProcess::ExitStatus status)
{
    if (exitCode != 0 || status != QProcess::NormalExit) {
        Fail(FailureReason());
        return;
    }
    if (!ZipFile.isEmpty()) {
        const QString destination = ResultFolderItem;
        StartCheck(Step::Settling, [destination](const std::atomic_bool &stop) { return settle(destination, stop); });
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
