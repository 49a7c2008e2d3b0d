#pragma once

#include <QObject>
#include <QProcess>
#include <QString>

namespace Ruvo {

// Packs and unpacks zip archives with the system's zip tools ("unzip",
// "zipinfo", "zip"), run with program and argument lists. Unpacking refuses
// archives with entries that would land outside the destination (absolute
// paths, ".."), and, once unpacked, links that lead outside it.
class ZipShell : public QObject
{
    Q_OBJECT

public:
    enum class Operation { NoOperation = 0, Zipping = 1, Unzipping = 2 };

    explicit ZipShell(QObject *parent = nullptr);
    ~ZipShell() override;

    // Asynchronous (the default): operations return at once and end in a
    // completion event. Synchronous: they wait, and only Error is raised.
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
    // The names of every entry of the archive; false when it cannot be read.
    static bool ListEntries(const QString &archive, QStringList *entries);

    // Unpacking with the Windows tools, which this platform does not have:
    // always raises RuvoException.
    [[noreturn]] void WindowsUnzip(const QString &archive, const QString &destination);

    Operation CurrentOperation() const { return mCurrentOperation; }
    bool IsRunning() const { return mProcess.state() != QProcess::NotRunning; }
    // Ends a running command; no event follows.
    void Close();

signals:
    void CompressCompleted(const QString &archive);
    void DecompressCompleted(const QString &archive, const QString &destination);
    void Error();

private:
    void Run(const QString &program, const QStringList &arguments, const QString &workingFolder = {});
    void DoCompleted(int exitCode, QProcess::ExitStatus status);
    void FailLater();

    QProcess mProcess;
    bool mSynchronous = false;
    Operation mCurrentOperation = Operation::NoOperation;
    QString ResultFolderItem;
    QString ZipFile;
    bool mRemoveOnRefusal = false;
};

} // namespace Ruvo
