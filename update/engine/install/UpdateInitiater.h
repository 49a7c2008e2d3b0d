#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

namespace Ruvo {

// The prepared update: the unpacked new application and the name of its
// executable. When the application quits after the user chose to install,
// its close handler runs RunScript, which writes the replacement script and
// starts it in the background; the script waits until the application's
// process has gone, swaps the executable and the items that come with it, and starts
// the new version. Releasing an installer starts nothing.
class UpdateInitiater
{
public:
    // The folder holding the new executable and the items that go with it.
    QString ReplacementAppFolder;
    QString ReplacementExecutableName;
    // The download's working folder, which holds ReplacementAppFolder; the
    // script holds it while it runs, and the Linux script removes it when
    // it ends, whether it swapped, restored the old version or gave up
    // waiting. Empty: nothing to remove.
    QString WorkingFolder;

    // Withdraws the update: RunScript then does nothing.
    void Cancel() { ReplacementAppFolder.clear(); }

    // Writes and starts the replacement script, at most once, then waits one
    // second while the script takes over. Failures are shown in a message
    // box. Does nothing when cancelled or when the new application is gone.
    void RunScript();
    bool HasRun() const { return mHasRun; }

    // Whether name is a plain file name of a regular, executable file (not
    // a link) in folder, and the tree below folder passes TreeRefusal: gone
    // through by the bytes of its names, at most MaxUpdateItems items, every
    // name UTF-8 text without control characters, every link inside folder,
    // nothing that cannot be examined; *why tells the user what is wrong.
    // RunScript checks this right before the swap, while the application
    // quits (the bound keeps that short).
    static bool CheckReplacement(const QString &folder, const QString &name, QString *why);
    // The same without the walk through the links (which unpacking has
    // checked already).
    static bool CheckExecutable(const QString &folder, const QString &name, QString *why);

    // One word for a POSIX shell: 'text', with every ' written as '\''.
    static QString ShellQuote(const QString &text);
    // The quoted path without trailing slashes.
    static QString ShellPathQuote(const QString &path);
    // The running version text with "_64-bit".
    static QString GetAppVersionForScript();
    // The folder's items other than the excluded one and ".DS_Store", by
    // name, listed by the bytes of the names; raises RuvoException when the
    // folder cannot be read or a name is no UTF-8 text.
    static QStringList GetManifest(const QString &folder, const QString &excludedName);
    // "name[i]=<quoted value>\n" for each value.
    static QString ArrayToShellScript(const QStringList &values, const QString &arrayName);
    // Replaces every "@@KEY@@" of the template whose key is in values, in one
    // pass: an inserted value is never searched for placeholders. Raises
    // RuvoException when a value holds NUL.
    static QString FillTemplate(const QString &scriptTemplate, const QMap<QString, QString> &values);
    // The Linux replacement script with its placeholders.
    static QString LinuxTemplate();
    // The macOS (bash) and Windows (cmd.exe batch) replacement scripts. Every
    // platform's build holds all three; each runs only where it belongs.
    static QString MacTemplate();
    static QString WindowsTemplate();

    // A value for a batch file's set "NAME=value": % doubled; raises
    // RuvoException for a double quote, a line break or NUL, which no
    // quoting makes safe there.
    static QString BatchQuote(const QString &value);
    // The native path without trailing separators, as BatchQuote.
    static QString BatchPathQuote(const QString &path);

    // The filled macOS script that swaps appBundle for newBundle (which has
    // the same name by then) once this application's process has gone.
    // Raises RuvoException for a value holding a line break or NUL.
    static QString MacScript(const QString &appBundle, const QString &newBundle, const QString &scriptFolder,
                             const QString &pidFile);
    // The filled Windows script that replaces appExecutable by executableName
    // of newFolder and moves the manifest's items along once this
    // application's process has gone, with CR LF line endings. Raises
    // RuvoException for what BatchQuote refuses.
    static QString WindowsScript(const QString &appExecutable, const QString &newFolder,
                                 const QString &executableName, const QStringList &manifest,
                                 const QString &scriptFolder, const QString &pidFile);

    // Tests: how long RunScript waits after the launch (default 1000 ms).
    static void SetLaunchWaitForTests(int milliseconds);
    // Tests: the process the script waits for (0: this application's).
    static void SetProcessIdForTests(qint64 pid);

private:
    void RunScriptLinux(const QString &scriptFolder, const QString &pidFile);
    void RunScriptMac(const QString &scriptFolder, const QString &pidFile);
    void RunScriptWindows(const QString &scriptFolder, const QString &pidFile);
    QString SaveScript(const QString &text, const QString &folder, const QString &fileName = {});

    bool mHasRun = false;
    // While RunScript starts the script: the descriptors of the holds on
    // the working folders that the script takes over (HandOverHolds).
    QList<int> mHandedHolds;
};

// Stores the installer in the application object, replacing any earlier one.
void StartUpdate(const std::shared_ptr<UpdateInitiater> &installer);
// Cancels and drops the installer the application object holds, if any.
void CancelUpdate();
// The application's close handler: runs the stored installer's script.
void InstallPreparedUpdate(const std::shared_ptr<UpdateInitiater> &installer);

} // namespace Ruvo
