/*
 * Prepares and launches the shell script that swaps the running application for an unpacked
 * replacement once the application has quit. RunScript checks the replacement folder, creates a
 * PID file in the script folder and hands off to RunScriptLinux. RunScriptLinux fills the template
 * with shell-quoted paths, the process ID and a manifest of the replacement's other items, saves
 * the script, marks it executable and starts it detached through nohup. The PID file is removed
 * only after the launch wait; the script waits for that and for this process to end. StartUpdate,
 * CancelUpdate and InstallPreparedUpdate store, cancel or run the installer held on App.
 */
#include "update/engine/UpdateInitiater.h"

#include "core/App.h"
#include "core/MessageDialog.h"
#include "update/engine/FileUtilities.h"
#include "update/engine/RuvoException.h"
#include "update/engine/RuvoLocale.h"
#include "update/engine/RuvoVersion.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <sys/stat.h>

namespace Ruvo {

namespace {

// The milliseconds RunScriptLinux sleeps after starting the script, so the PID file outlives the
// launch by that long; 1000 unless a test sets another through SetLaunchWaitForTests.
int &launchWaitMs()
{
    static int ms = 1000;
    return ms;
}

// A process ID that tests put into the script in place of this process's own; 0 or below means the
// real one is used.
qint64 &processIdOverride()
{
    static qint64 pid = 0;
    return pid;
}

// Both files are created with NewOnly in the script folder, so a file of either name already there
// makes that step fail.
const QString ScriptFileName = QStringLiteral("ruvo_updater.sh");
const QString PidFileName = QStringLiteral("ruvo_updater.pid");

// The replacement script for Linux. Every variable is quoted where it is
// used; the placeholders are filled with quoted words.
const char *const linuxTemplate = R"SCRIPT(#!/bin/bash
# Replaces the application with its new version once the application has quit.

log_cmd() {
    /usr/bin/logger -t "Ruvo Update Script" -- "$*"
}

APP_NAME=@@APP_NAME@@
APP_PARENT=@@APP_PARENT@@
APP_VERSION=@@APP_VERSION@@
NEW_APP_NAME=@@NEW_APP_NAME@@
NEW_APP_PARENT=@@NEW_APP_PARENT@@
TEMP_FOLDER_PATH=@@TEMP_FOLDER@@
PID_FILE=@@PID_FILE_PATH@@
APP_PID=@@APP_PID@@
WORK_FOLDER=@@WORK_FOLDER@@
NEW_APP_OTHER_UB=@@NEW_APP_OTHER_UB@@
NEW_APP_OTHER_NAME=()
@@NEW_APP_OTHER_ARRAY@@
readonly true=1
readonly false=0

APP_PATH="$APP_PARENT/$APP_NAME"
NEW_APP_PATH="$NEW_APP_PARENT/$NEW_APP_NAME"
STAMP="$(date +%Y%m%d%H%M%S)"
RENAMED_APP_NAME="$(printf '%s' "$APP_NAME" | /usr/bin/sed -E 's/\.[aA][pP][pP]//')-$STAMP.app"
RENAMED_APP_PATH="$APP_PARENT/$RENAMED_APP_NAME"

log_cmd "STARTING UPDATE OF $APP_NAME"

# Whether the application's process is still there (a zombie has gone).
app_running() {
    kill -0 "$APP_PID" 2>/dev/null || return 1
    local stat
    stat="$(cat "/proc/$APP_PID/stat" 2>/dev/null)" || return 0
    stat="${stat##*) }"
    [ "${stat%% *}" != Z ]
}

# The application is past the installer once the PID file has gone, and has
# quit once its process has.
counter=10
while [ -f "$PID_FILE" ] || app_running; do
    log_cmd "Checking to see if $PID_FILE exists or process $APP_PID runs, $counter"
    sleep 1
    let counter=counter-1
    if [ "$counter" -eq 0 ]; then
        log_cmd "ERROR: Could not update app, it never quit"
        exit 1
    fi
done

ITEMS=("$NEW_APP_NAME")
for (( i = 0; i <= NEW_APP_OTHER_UB; i++ )); do
    ITEMS+=("${NEW_APP_OTHER_NAME[$i]}")
done
STAGED=()
PLACED=()
BACKED_FROM=()
BACKED_TO=()

# Puts everything back as it was and starts the old application.
restore_old() {
    log_cmd "Attempting to restore old application and launch it"
    local item i staged
    for item in "${PLACED[@]}"; do
        rm -rf -- "$APP_PARENT/$item"
    done
    for (( i = ${#BACKED_FROM[@]} - 1; i >= 0; i-- )); do
        mv -T -- "${BACKED_TO[$i]}" "${BACKED_FROM[$i]}" || log_cmd "Could not restore ${BACKED_FROM[$i]}"
    done
    for staged in "${STAGED[@]}"; do
        rm -rf -- "$staged"
    done
    nohup "$APP_PATH" --ruvo-fail >/dev/null 2>&1 &
    exit 1
}

PROCEED=$true

# The new items are first copied beside the old ones, so that the swap
# itself is a rename within one file system.
for item in "${ITEMS[@]}"; do
    staged="$APP_PARENT/.ruvo-new-$STAMP-$item"
    STAGED+=("$staged")
    if ! cp -a -- "$NEW_APP_PARENT/$item" "$staged"; then
        log_cmd "Could not copy $item into $APP_PARENT"
        PROCEED=$false
        restore_old
    fi
done

log_cmd "Renaming old application $APP_NAME to $RENAMED_APP_NAME"
if mv -T -- "$APP_PATH" "$RENAMED_APP_PATH"; then
    BACKED_FROM+=("$APP_PATH")
    BACKED_TO+=("$RENAMED_APP_PATH")
    log_cmd "...confirmed"
else
    log_cmd "Could not rename old application to $RENAMED_APP_PATH"
    PROCEED=$false
    restore_old
fi
for item in "${ITEMS[@]}"; do
    target="$APP_PARENT/$item"
    if [ "$target" != "$APP_PATH" ] && { [ -e "$target" ] || [ -L "$target" ]; }; then
        backup="$APP_PARENT/.ruvo-old-$STAMP-$item"
        if mv -T -- "$target" "$backup"; then
            BACKED_FROM+=("$target")
            BACKED_TO+=("$backup")
        else
            log_cmd "Could not move aside $target"
            PROCEED=$false
            restore_old
        fi
    fi
done

log_cmd "Moving new application $NEW_APP_PATH to folder $APP_PARENT"
for index in "${!ITEMS[@]}"; do
    if mv -T -- "${STAGED[$index]}" "$APP_PARENT/${ITEMS[$index]}"; then
        PLACED+=("${ITEMS[$index]}")
    else
        log_cmd "Could not move in new application"
        PROCEED=$false
        restore_old
    fi
done
log_cmd "...confirmed"

if [ "$PROCEED" -eq "$true" ]; then
    log_cmd "Removing old application $RENAMED_APP_NAME"
    for backup in "${BACKED_TO[@]}"; do
        rm -rf -- "$backup"
    done
    APP_PATH="$APP_PARENT/$NEW_APP_NAME"
    log_cmd "Starting new application at $APP_PATH"
    nohup "$APP_PATH" --ruvo-success "$APP_VERSION" >/dev/null 2>&1 &
    log_cmd "Removing temp folder"
    rm -rf -- "$TEMP_FOLDER_PATH"
    if [ -n "$WORK_FOLDER" ]; then
        rm -rf -- "$WORK_FOLDER"
    fi
fi
)SCRIPT";

} // namespace

// Checks the executable first, then asks LinkLeaving for a link under folder that leads outside
// it; an empty answer means none. On failure the reason goes to why, when given, with <<Name>>
// filled in.
bool UpdateInitiater::CheckReplacement(const QString &folder, const QString &name, QString *why)
{
    if (!CheckExecutable(folder, name, why))
        return false;
    const QString leaving = LinkLeaving(folder);
    if (!leaving.isEmpty()) {
        if (why)
            *why = RuvoLocale::kLinkOutsideReason().replace(QStringLiteral("<<Name>>"), PrintableName(leaving));
        return false;
    }
    return true;
}

// Requires a plain file name, then uses lstat, so a symbolic link at that name is examined itself,
// not its target. Only a regular file with the owner's execute bit passes.
bool UpdateInitiater::CheckExecutable(const QString &folder, const QString &name, QString *why)
{
    // Stores the reason only when the caller passed a place for it, and returns false so that each
    // check can return it directly.
    const auto fail = [why](const QString &text) {
        if (why)
            *why = text;
        return false;
    };
    const auto named = [&name](QString text) { return text.replace(QStringLiteral("<<Name>>"), PrintableName(name)); };
    if (!IsPlainFileName(name))
        return fail(named(RuvoLocale::kExecutableNameReason()));
    struct stat info;
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(name));
    // Any lstat failure, not just a missing file, is reported with the missing-executable reason.
    if (::lstat(path.constData(), &info) != 0)
        return fail(named(RuvoLocale::kMissingExecutableReason()));
    // A link, folder or special file fails here, as does a regular file without owner execute
    // permission.
    if (!S_ISREG(info.st_mode) || (info.st_mode & S_IXUSR) == 0)
        return fail(named(RuvoLocale::kNotExecutableReason()));
    return true;
}

// Wraps text in single quotes, inside which the shell expands nothing. Each embedded quote becomes
// '\'', which closes the quote, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
QString UpdateInitiater::ShellQuote(const QString &text)
{
    return QLatin1Char('\'') + QString(text).replace(QLatin1String("'"), QLatin1String("'\\''")) + QLatin1Char('\'');
}

// Trailing slashes are dropped so that "$APP_PARENT/$APP_NAME" joins with one slash: "/opt/app/"
// becomes '/opt/app'. A path of only slashes becomes ''.
QString UpdateInitiater::ShellPathQuote(const QString &path)
{
    QString native = QDir::toNativeSeparators(path);
    while (native.endsWith(QLatin1Char('/')))
        native.chop(1);
    return ShellQuote(native);
}

// The version the new application receives after --ruvo-success, with "_64-bit" appended.
QString UpdateInitiater::GetAppVersionForScript()
{
    return AppVersionString() + QStringLiteral("_64-bit");
}

// Lists every entry, hidden and system ones included, sorted by name. It leaves out "." and "..",
// the excluded name and ".DS_Store" in any letter case. The script moves these items in alongside
// the executable.
QStringList UpdateInitiater::GetManifest(const QString &folder, const QString &excludedName)
{
    QStringList names;
    const QDir dir(folder);
    for (const QString &name :
         dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        if (name != excludedName && name.compare(QLatin1String(".DS_Store"), Qt::CaseInsensitive) != 0)
            names.append(name);
    }
    return names;
}

// One assignment per line, name[0]='a', name[1]='b' and so on from index 0. An empty list gives
// empty text, which matches a NEW_APP_OTHER_UB of -1, so the script's loop does not run.
QString UpdateInitiater::ArrayToShellScript(const QStringList &values, const QString &arrayName)
{
    QString text;
    for (qsizetype i = 0; i < values.size(); ++i)
        text += arrayName + QLatin1Char('[') + QString::number(i) + QStringLiteral("]=") + ShellQuote(values.at(i))
            + QLatin1Char('\n');
    return text;
}

// Replaces each @@NAME@@ whose NAME is a key of values and leaves unknown placeholders as they
// stand. Inserted values are never scanned again, so a value holding @@X@@ stays literal.
QString UpdateInitiater::FillTemplate(const QString &scriptTemplate, const QMap<QString, QString> &values)
{
    for (auto it = values.begin(); it != values.end(); ++it) {
        // Every value is checked before anything is filled, so a NUL anywhere throws and no
        // partial script results.
        if (it.value().contains(QChar(0)))
            throw RuvoException(QStringLiteral("The value of %1 holds a NUL character.").arg(it.key()),
                                QStringLiteral("Ruvo.UpdateInitiater.FillTemplate"));
    }
    static const QRegularExpression placeholder(QStringLiteral("@@([A-Z0-9_]+)@@"));
    QString filled;
    qsizetype copied = 0;
    // copied marks how far the template has been written. A skipped placeholder is therefore
    // copied later, together with the text that follows it.
    for (QRegularExpressionMatchIterator it = placeholder.globalMatch(scriptTemplate); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const auto value = values.constFind(match.captured(1));
        if (value == values.constEnd())
            continue;
        filled += QStringView(scriptTemplate).mid(copied, match.capturedStart() - copied);
        filled += value.value();
        copied = match.capturedEnd();
    }
    // The rest of the template, after the last placeholder that was replaced.
    filled += QStringView(scriptTemplate).mid(copied);
    return filled;
}

QString UpdateInitiater::LinuxTemplate()
{
    return QString::fromUtf8(linuxTemplate);
}

void UpdateInitiater::SetLaunchWaitForTests(int milliseconds)
{
    launchWaitMs() = milliseconds;
}

void UpdateInitiater::SetProcessIdForTests(qint64 pid)
{
    processIdOverride() = pid;
}

// Runs at most once per object. A second call, an empty folder or one that no longer exists clears
// ReplacementAppFolder and does nothing. Failures reach the user as a dialog and are not thrown
// further.
void UpdateInitiater::RunScript()
{
    if (mHasRun || ReplacementAppFolder.isEmpty() || !QFileInfo::exists(ReplacementAppFolder)) {
        ReplacementAppFolder.clear();
        return;
    }
    mHasRun = true;
    QString pidFile;
    try {
        // Checked again right before the swap: the folder may have changed
        // since it was unpacked.
        QString why;
        if (!CheckReplacement(ReplacementAppFolder, ReplacementExecutableName, &why))
            throw RuvoException(why, QStringLiteral("Ruvo.UpdateInitiater.RunScript"));
        // The PID file lies in the script's own private folder, where no
        // one else can make it again once it has gone.
        const QString scriptFolder = GetTemporaryFolder();
        // NewOnly makes the open fail when the file already exists, so an existing PID file stops
        // the update instead of being reused.
        pidFile = QDir(scriptFolder).filePath(PidFileName);
        QFile made(pidFile);
        if (!made.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            throw RuvoException(made.errorString(), QStringLiteral("Ruvo.UpdateInitiater.RunScript"));
        made.close();
        RunScriptLinux(scriptFolder, pidFile);
    } catch (const std::exception &error) {
        MessageDialog::Inform(QStringLiteral("Could not complete update - ") + QString::fromUtf8(error.what()),
                              MessageDialog::Icon::Caution);
    }
    // Removing the PID file tells the script this process is past the installer. It happens after
    // success and failure alike, whenever the file was made.
    if (!pidFile.isEmpty())
        QFile::remove(pidFile);
}

// Writes the script as UTF-8 and fails when a file of that name is already there. On any failure
// it shows the QFile error number and returns an empty path, at which RunScriptLinux stops.
QString UpdateInitiater::SaveScript(const QString &text, const QString &folder)
{
    QFile file(QDir(folder).filePath(ScriptFileName));
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(text.toUtf8()) < 0 || !file.flush()) {
        MessageDialog::Inform(QStringLiteral("Error writing script file: ") + QString::number(int(file.error())),
                              MessageDialog::Icon::Caution);
        return {};
    }
    return file.fileName();
}

void UpdateInitiater::RunScriptLinux(const QString &scriptFolder, const QString &pidFile)
{
    const QFileInfo application(ExecutableFile());
    // The executable is left out of the manifest because the script already moves it as
    // NEW_APP_NAME.
    const QStringList manifest = GetManifest(ReplacementAppFolder, ReplacementExecutableName);
    // The working folder goes after a successful swap, but only when it
    // holds the new application (it is removed with everything in it).
    const QString replacement = QDir::cleanPath(QFileInfo(ReplacementAppFolder).absoluteFilePath());
    const QString working = QDir::cleanPath(QFileInfo(WorkingFolder).absoluteFilePath());
    // The "/" makes this a strict containment test. With working /tmp/w, replacement /tmp/w/new
    // gives true, but /tmp/w itself or /tmp/wx/new gives false.
    const bool removeWorking = !WorkingFolder.isEmpty() && replacement.startsWith(working + QLatin1Char('/'));
    const qint64 pid = processIdOverride() > 0 ? processIdOverride() : QCoreApplication::applicationPid();
    // Paths and names are shell-quoted; the PID and the upper bound are bare numbers.
    // NEW_APP_OTHER_UB is the manifest's last index: 3 items give 2, none gives -1. WORK_FOLDER is
    // '' when the folder stays, which the script's -n test skips.
    const QMap<QString, QString> values{
        {QStringLiteral("APP_NAME"), ShellQuote(application.fileName())},
        {QStringLiteral("APP_PARENT"), ShellPathQuote(application.absolutePath())},
        {QStringLiteral("APP_VERSION"), ShellQuote(GetAppVersionForScript())},
        {QStringLiteral("NEW_APP_NAME"), ShellQuote(ReplacementExecutableName)},
        {QStringLiteral("NEW_APP_PARENT"), ShellPathQuote(QFileInfo(ReplacementAppFolder).absoluteFilePath())},
        {QStringLiteral("TEMP_FOLDER"), ShellPathQuote(scriptFolder)},
        {QStringLiteral("PID_FILE_PATH"), ShellPathQuote(pidFile)},
        {QStringLiteral("APP_PID"), QString::number(pid)},
        {QStringLiteral("WORK_FOLDER"), removeWorking ? ShellPathQuote(working) : QStringLiteral("''")},
        {QStringLiteral("NEW_APP_OTHER_UB"), QString::number(manifest.size() - 1)},
        {QStringLiteral("NEW_APP_OTHER_ARRAY"), ArrayToShellScript(manifest, QStringLiteral("NEW_APP_OTHER_NAME"))},
    };
    QString script = FillTemplate(LinuxTemplate(), values);
    // Line endings become Unix ones: CR LF and a lone CR each turn into LF, inside quoted values
    // too.
    script.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));

    const QString saved = SaveScript(script, scriptFolder);
    if (saved.isEmpty())
        return;
    // Adds execute permission for owner, group and others to whatever permissions the file was
    // written with.
    QFile::setPermissions(saved, QFile::permissions(saved) | QFileDevice::ExeOwner | QFileDevice::ExeUser
                                     | QFileDevice::ExeGroup | QFileDevice::ExeOther);

    // Started detached through nohup with output discarded, so the script keeps running after the
    // application quits.
    QProcess launcher;
    launcher.setProgram(QStringLiteral("/usr/bin/nohup"));
    launcher.setArguments({saved});
    launcher.setStandardOutputFile(QProcess::nullDevice());
    launcher.setStandardErrorFile(QProcess::nullDevice());
    if (!launcher.startDetached())
        throw RuvoException(QStringLiteral("The replacement script could not be started."),
                            QStringLiteral("Ruvo.UpdateInitiater.RunScriptLinux"));
    // The script waits for the PID file, which goes once this wait is over.
    QThread::msleep(launchWaitMs());
}

// Replaces any installer App held before.
void StartUpdate(const std::shared_ptr<UpdateInitiater> &installer)
{
    App::UpdateInitiater = installer;
}

// Cancels and drops the held installer; does nothing when none is held.
void CancelUpdate()
{
    if (App::UpdateInitiater) {
        App::UpdateInitiater->Cancel();
        App::UpdateInitiater.reset();
    }
}

// A null installer does nothing.
void InstallPreparedUpdate(const std::shared_ptr<UpdateInitiater> &installer)
{
    if (installer)
        installer->RunScript();
}

} // namespace Ruvo
