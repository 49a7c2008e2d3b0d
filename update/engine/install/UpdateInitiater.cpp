/*
 * Prepares and starts the script that replaces the running application with its downloaded new
 * version once the application has quit. RunScript checks the new tree (except on macOS), creates
 * a PID file in the script's private folder and hands over the folder holds; then RunScriptLinux,
 * RunScriptMac or RunScriptWindows fills that platform's template with quoted values, saves the
 * script and starts it detached. The script waits while the PID file exists or the application's
 * process runs. RunScript deletes the PID file and closes the handed descriptors only after the
 * launch and its wait, so that order must stay. FillTemplate fills all @@NAME@@ placeholders in
 * one pass, and ShellQuote and BatchQuote make each value one literal word for its interpreter.
 */
#include "update/engine/install/UpdateInitiater.h"

#include "core/App.h"
#include "core/MessageDialog.h"
#include "update/engine/feed/RuvoVersion.h"
#include "update/engine/files/FileUtilities.h"
#include "update/engine/files/TreeWalk.h"
#include "update/engine/files/WorkingFolders.h"
#include "update/engine/ItemNames.h"
#include "update/engine/process/SystemCommand.h"
#include "update/engine/RuvoException.h"
#include "update/engine/RuvoLocale.h"
#include "update/engine/UpdateLimits.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

namespace Ruvo {

namespace {

// Milliseconds that launchScript and RunScriptWindows sleep after starting the script, 1000 unless
// SetLaunchWaitForTests sets another value; a function-local static, so it exists before its first
// use.
int &launchWaitMs()
{
    static int ms = 1000;
    return ms;
}

// Zero, or any value not above zero, means no override; a positive value set by
// SetProcessIdForTests is written into the scripts in place of the real process id.
qint64 &processIdOverride()
{
    static qint64 pid = 0;
    return pid;
}

// The process every script waits for before it swaps: this application's.
qint64 applicationProcessId()
{
    return processIdOverride() > 0 ? processIdOverride() : QCoreApplication::applicationPid();
}

// Makes the saved script executable and starts it through nohup, detached,
// so that it runs on after the application has quit; then waits while the
// script starts. The path is nohup's own argument: no shell reads it.
void launchScript(const QString &nohup, const QString &script, const QString &location)
{
    // Adds execute bits for owner, user, group and other to the file's existing permissions; the
    // saved file was created with write-only permission handling, so without this nohup could not
    // run it.
    QFile::setPermissions(script, QFile::permissions(script) | QFileDevice::ExeOwner | QFileDevice::ExeUser
                                      | QFileDevice::ExeGroup | QFileDevice::ExeOther);
    QProcess launcher;
    // The script path is passed as nohup's single argument, so spaces or quotes in it need no
    // escaping.
    SystemCommand(nohup, {script}).ApplyTo(launcher);
    // Output and errors of the detached process go to the null device, so nothing from the script
    // reaches the application's terminal.
    launcher.setStandardOutputFile(QProcess::nullDevice());
    launcher.setStandardErrorFile(QProcess::nullDevice());
    // On failure the exception carries the caller's location; RunScript catches it and shows its
    // text to the user, and no wait follows.
    if (!launcher.startDetached())
        throw RuvoException(QStringLiteral("The replacement script could not be started."), location);
    // The script waits for the PID file, which goes once this wait is over.
    QThread::msleep(launchWaitMs());
}

// Default file name SaveScript uses when it is given none; the Windows path passes its own ".cmd"
// name instead.
const QString ScriptFileName = QStringLiteral("ruvo_updater.sh");
// Created by RunScript in the script folder and removed by it after the launch wait; its removal
// is one of the two signals the scripts wait for.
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
HELD_FDS=(@@HELD_FDS@@)
NEW_APP_OTHER_UB=@@NEW_APP_OTHER_UB@@
NEW_APP_OTHER_NAME=()
@@NEW_APP_OTHER_ARRAY@@
readonly true=1
readonly false=0

APP_PATH="$APP_PARENT/$APP_NAME"
NEW_APP_PATH="$NEW_APP_PARENT/$NEW_APP_NAME"

# However the script ends (swapped, restored or given up), its own folder
# and the download's working folder go. Neither holds an application that
# runs or is restored: those are in APP_PARENT.
remove_working_files() {
    log_cmd "Removing temp folder"
    rm -rf -- "$TEMP_FOLDER_PATH"
    if [ -n "$WORK_FOLDER" ]; then
        rm -rf -- "$WORK_FOLDER"
    fi
}
trap remove_working_files EXIT

# The script holds its folder and the working folder (it took the holds
# over from the application: open descriptors HELD_FDS), so that a start of
# the application meanwhile leaves them to it; the holds end with the
# script. What it starts runs on after it, without them.
start_detached() {
    (
        for fd in "${HELD_FDS[@]}"; do
            exec {fd}<&-
        done
        exec nohup "$@" >/dev/null 2>&1
    ) &
}

STAMP="$(date +%Y%m%d%H%M%S)"
RENAMED_APP_NAME="$(printf '%s' "$APP_NAME" | /usr/bin/sed -E 's/\.[aA][pP][pP]//')-$STAMP.app"
RENAMED_APP_PATH=$APP_PARENT/$RENAMED_APP_NAME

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
    start_detached "$APP_PATH" --ruvo-fail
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
    start_detached "$APP_PATH" --ruvo-success "$APP_VERSION"
fi
)SCRIPT";


// The replacement script for macOS: swaps the application bundle. Every
// variable is quoted where it is used (assignments need no quotes), the
// placeholders are filled with quoted words, and every path is absolute, so
// that none can be taken for an option. A log line is one argument.
const char *const macTemplate = R"SCRIPT(#!/bin/bash
# Replaces the application bundle with its new version once the application has quit.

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
readonly true=1
readonly false=0

APP_PATH=$APP_PARENT/$APP_NAME
NEW_APP_PATH=$NEW_APP_PARENT/$NEW_APP_NAME
RENAMED_APP_NAME="$(printf '%s' "$APP_NAME" | /usr/bin/sed -E 's/\.[aA][pP][pP]//')-$(date +%Y%m%d%H%M%S).app"
RENAMED_APP_PATH=$APP_PARENT/$RENAMED_APP_NAME

log_cmd "STARTING UPDATE OF $APP_NAME"

# Whether the application's process is still there (one that has ended but
# is not yet reaped has gone).
app_running() {
    kill -0 "$APP_PID" 2>/dev/null || return 1
    case "$(ps -o stat= -p "$APP_PID" 2>/dev/null)" in
        *Z*) return 1 ;;
    esac
    return 0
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

PROCEED=$true

log_cmd "Renaming old application $APP_NAME to $RENAMED_APP_NAME"
if mv "$APP_PATH" "$RENAMED_APP_PATH"; then
    log_cmd "...confirmed"
else
    log_cmd "Could not rename old application to $RENAMED_APP_PATH"
    PROCEED=0
fi

if [ "$PROCEED" -eq "$true" ]; then
    log_cmd "Moving new application $NEW_APP_PATH to folder $APP_PARENT"
    if mv "$NEW_APP_PATH" "$APP_PARENT"; then
        log_cmd "...confirmed"
    else
        log_cmd "Could not move in new application"
        log_cmd "Attempting to restore old application and launch it"
        mv "$RENAMED_APP_PATH" "$APP_PATH"
        open "$APP_PATH" --args --ruvo-fail
        PROCEED=$false
    fi
fi

if [ "$PROCEED" -eq "$true" ]; then
    log_cmd "Removing old application $RENAMED_APP_NAME"
    rm -fr "$RENAMED_APP_PATH"
    APP_PATH=$APP_PARENT/$NEW_APP_NAME
    log_cmd "Starting new application at $APP_PATH"
    open "$APP_PATH" --args --ruvo-success "$APP_VERSION"
fi

if [ "$PROCEED" -eq "$true" ]; then
    log_cmd "Removing temp folder"
    rm -fr "$TEMP_FOLDER_PATH"
fi
)SCRIPT";

// The replacement script for Windows, a cmd.exe batch file. Values are only
// ever set with set "NAME=value" and used inside double quotes, with delayed
// expansion off, so that & | < > ^ ! ( ) in names are plain characters; the
// writer doubles % and refuses " and line breaks. Values never pass through
// "call", which would expand them a second time.
const char *const windowsTemplate = R"SCRIPT(@echo off
rem Replaces the application with its new version once the application has quit.
setlocal EnableExtensions DisableDelayedExpansion
chcp 65001 >nul

set "APP_NAME=@@APP_NAME@@"
set "APP_PARENT=@@APP_PARENT@@"
set "APP_VERSION=@@APP_VERSION@@"
set "NEW_APP_NAME=@@NEW_APP_NAME@@"
set "NEW_APP_PARENT=@@NEW_APP_PARENT@@"
set "TEMP_FOLDER_PATH=@@TEMP_FOLDER@@"
set "DECOMPRESSED_FOLDER=@@DECOMPRESSED_FOLDER@@"
set "PID_FILE=@@PID_FILE_PATH@@"
set "APP_PID=@@APP_PID@@"
set "LOG_FILE=%TEMP%\ruvo_updater.log"
set "MOVED_LIST=%TEMP_FOLDER_PATH%\moved.txt"
set "NEW_PLACED="

set "APP_PATH=%APP_PARENT%\%APP_NAME%"
set "NEW_APP_PATH=%NEW_APP_PARENT%\%NEW_APP_NAME%"
set "STAMP="
for /f "usebackq delims=" %%T in (`powershell -NoProfile -Command "Get-Date -Format yyyyMMddHHmmss"`) do set "STAMP=%%T"
if not defined STAMP set "STAMP=%RANDOM%%RANDOM%"
for %%F in ("%APP_PATH%") do (
    set "APP_BASE=%%~nF"
    set "APP_EXT=%%~xF"
)
set "RENAMED_APP_NAME=%APP_BASE%-%STAMP%%APP_EXT%"
set "RENAMED_APP_PATH=%APP_PARENT%\%RENAMED_APP_NAME%"

>>"%LOG_FILE%" echo(STARTING UPDATE OF "%APP_NAME%" from "%DECOMPRESSED_FOLDER%"

rem The application is past the installer once the PID file has gone, and
rem has quit once its process is no longer listed.
set /a counter=10
:wait_for_quit
set "RUNNING="
if exist "%PID_FILE%" set "RUNNING=1"
tasklist /FI "PID eq %APP_PID%" /NH 2>nul | find " %APP_PID% " >nul && set "RUNNING=1"
if not defined RUNNING goto quit_seen
>>"%LOG_FILE%" echo(Checking to see if "%PID_FILE%" exists or process %APP_PID% runs, %counter%
ping -n 2 127.0.0.1 >nul
set /a counter-=1
if %counter% EQU 0 (
    >>"%LOG_FILE%" echo(ERROR: Could not update app, it never quit
    exit /b 1
)
goto wait_for_quit
:quit_seen

>>"%LOG_FILE%" echo(Renaming old application "%APP_NAME%" to "%RENAMED_APP_NAME%"
move /y "%APP_PATH%" "%RENAMED_APP_PATH%" >nul
if errorlevel 1 (
    >>"%LOG_FILE%" echo(Could not rename old application to "%RENAMED_APP_PATH%"
    exit /b 1
)
>>"%LOG_FILE%" echo(...confirmed

>>"%LOG_FILE%" echo(Moving new application "%NEW_APP_PATH%" to folder "%APP_PARENT%"
move /y "%NEW_APP_PATH%" "%APP_PARENT%\%NEW_APP_NAME%" >nul
if errorlevel 1 goto restore_old
set "NEW_PLACED=1"

REM BEGIN PSEUDO-ARRAY
set "OTHER_NAME=@@OTHER_NAME@@"
set "OTHER_BACKUP=%APP_PARENT%\.ruvo-old-%STAMP%-@@OTHER_NAME_WO_SPACES@@"
if exist "%APP_PARENT%\%OTHER_NAME%" (
    move /y "%APP_PARENT%\%OTHER_NAME%" "%OTHER_BACKUP%" >nul
    if errorlevel 1 goto restore_old
)
>>"%MOVED_LIST%" echo("%APP_PARENT%\%OTHER_NAME%"^|"%OTHER_BACKUP%"
move /y "%NEW_APP_PARENT%\%OTHER_NAME%" "%APP_PARENT%\%OTHER_NAME%" >nul
if errorlevel 1 goto restore_old
REM END PSEUDO-ARRAY
>>"%LOG_FILE%" echo(...confirmed

>>"%LOG_FILE%" echo(Removing old application "%RENAMED_APP_NAME%"
del /f /q "%RENAMED_APP_PATH%"
if exist "%MOVED_LIST%" for /f "usebackq tokens=1,2 delims=|" %%A in ("%MOVED_LIST%") do (
    if exist "%%~B\*" (rmdir /s /q "%%~B") else if exist "%%~B" del /f /q "%%~B"
)
set "APP_PATH=%APP_PARENT%\%NEW_APP_NAME%"
>>"%LOG_FILE%" echo(Starting new application at "%APP_PATH%"
start "" "%APP_PATH%" --ruvo-success "%APP_VERSION%"
>>"%LOG_FILE%" echo(Removing temp folder
(goto) 2>nul & rmdir /s /q "%TEMP_FOLDER_PATH%"

:restore_old
>>"%LOG_FILE%" echo(Could not move in new application
>>"%LOG_FILE%" echo(Attempting to restore old application and launch it
if exist "%MOVED_LIST%" for /f "usebackq tokens=1,2 delims=|" %%A in ("%MOVED_LIST%") do (
    if exist "%%~A\*" (rmdir /s /q "%%~A") else if exist "%%~A" del /f /q "%%~A"
    if exist "%%~B" move /y "%%~B" "%%~A" >nul
)
if defined NEW_PLACED del /f /q "%APP_PARENT%\%NEW_APP_NAME%"
move /y "%RENAMED_APP_PATH%" "%APP_PATH%" >nul
start "" "%APP_PATH%" --ruvo-fail
exit /b 1
)SCRIPT";

// A path as a script names it: no trailing separator (a root keeps its
// own). Windows paths take "\\" and "/" as separators, the others "/".
QString scriptPath(const QString &path, bool windows = false)
{
    // For Windows every "/" becomes "\" first. Example: "C:/a/b/" becomes "C:\a\b\" and then
    // "C:\a\b"; "C:\" keeps its separator because it ends with ":\", and "/" keeps its own because
    // the loop needs more than one character.
    QString trimmed = windows ? QString(path).replace(QLatin1Char('/'), QLatin1Char('\\')) : path;
    const QChar separator = windows ? QLatin1Char('\\') : QLatin1Char('/');
    while (trimmed.size() > 1 && trimmed.endsWith(separator) && !trimmed.endsWith(QLatin1String(":\\")))
        trimmed.chop(1);
    return trimmed;
}

// Everything after the last separator of the trimmed path: "/opt/app/" gives "app"; a path with no
// separator is returned whole, since lastIndexOf gives -1 and mid(0) is the whole text.
QString lastPart(const QString &path, bool windows = false)
{
    const QString trimmed = scriptPath(path, windows);
    return trimmed.mid(trimmed.lastIndexOf(windows ? QLatin1Char('\\') : QLatin1Char('/')) + 1);
}

// The folder holding the path's last part. Examples: "/opt/app" gives "/opt"; "/opt" gives ""
// which becomes "/"; "C:\app" with windows gives "C:" which becomes "C:\"; "app" with no separator
// gives ".".
QString parentOf(const QString &path, bool windows = false)
{
    const QString trimmed = scriptPath(path, windows);
    const QChar separator = windows ? QLatin1Char('\\') : QLatin1Char('/');
    const qsizetype at = trimmed.lastIndexOf(separator);
    if (at < 0)
        return QStringLiteral(".");
    // The left part is trimmed again so that doubled separators such as "/a//b" yield "/a" rather
    // than "/a/".
    QString parent = scriptPath(trimmed.left(at), windows);
    if (parent.isEmpty() || parent.endsWith(QLatin1Char(':')))
        parent += separator;
    return parent;
}

// Line breaks would end a value's line in the script: no quoting helps.
void refuseLineBreaks(const QMap<QString, QString> &values, const char *location)
{
    // Every value of the map is checked, and the first one holding CR or LF throws, naming its
    // key, so no partial script is ever written.
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (it.value().contains(QLatin1Char('\n')) || it.value().contains(QLatin1Char('\r')))
            throw RuvoException(QStringLiteral("The value of %1 holds a line break.").arg(it.key()),
                                QString::fromLatin1(location));
    }
}

} // namespace

// The executable is checked first, so a missing or non-executable file is reported before the
// whole tree is walked. With linksInTopItem false, a link is refused only when it leads out of
// folder, through too many links, or can't be examined; the item count is capped by
// MaxUpdateItems.
bool UpdateInitiater::CheckReplacement(const QString &folder, const QString &name, QString *why)
{
    if (!CheckExecutable(folder, name, why))
        return false;
    // The whole tree, by the bytes of its names: what cannot be examined,
    // or named as text, refuses it like a link that leads out.
    const QString refusal = TreeRefusal(folder, false, MaxUpdateItems());
    // On refusal the reason goes to why only when why is given; on success why is left untouched.
    if (!refusal.isEmpty()) {
        if (why)
            *why = refusal;
        return false;
    }
    return true;
}

// The name must pass IsPlainFileName before it is joined to folder. lstat does not follow links,
// so a symbolic link, even one leading to an executable, fails S_ISREG and counts as not
// executable; only the owner's execute bit is required.
bool UpdateInitiater::CheckExecutable(const QString &folder, const QString &name, QString *why)
{
    // Writes the reason when why is non-null and returns false, so each check below ends in one
    // return statement.
    const auto fail = [why](const QString &text) {
        if (why)
            *why = text;
        return false;
    };
    if (!IsPlainFileName(name))
        return fail(NamedReason(RuvoLocale::kExecutableNameReason(), name));
    struct stat info;
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(name));
    if (::lstat(path.constData(), &info) != 0)
        return fail(NamedReason(RuvoLocale::kMissingExecutableReason(), name));
    if (!S_ISREG(info.st_mode) || (info.st_mode & S_IXUSR) == 0)
        return fail(NamedReason(RuvoLocale::kNotExecutableReason(), name));
    return true;
}

QString UpdateInitiater::ShellQuote(const QString &text)
{
    // Single quotes make every character literal to the shell; each embedded quote is closed,
    // escaped and reopened. Example: it's becomes 'it'\''s', and an empty text becomes '', an
    // empty word.
    return QLatin1Char('\'') + QString(text).replace(QLatin1String("'"), QLatin1String("'\\''")) + QLatin1Char('\'');
}

QString UpdateInitiater::ShellPathQuote(const QString &path)
{
    // Trailing "/" characters are removed after native separators are applied, so "/opt/app/" is
    // quoted as '/opt/app'.
    QString native = QDir::toNativeSeparators(path);
    while (native.endsWith(QLatin1Char('/')))
        native.chop(1);
    return ShellQuote(native);
}

// The version handed to the new application with --ruvo-success, suffixed by the build's pointer
// size, e.g. "_64-bit" in a 64-bit build.
QString UpdateInitiater::GetAppVersionForScript()
{
#if QT_POINTER_SIZE == 8
    return AppVersionString() + QStringLiteral("_64-bit");
#elif QT_POINTER_SIZE == 4
    return AppVersionString() + QStringLiteral("_32-bit");
#else
    return AppVersionString();
#endif
}

// Names of every entry directly in folder except excludedName and .DS_Store, in byte order; the
// Linux and Windows scripts swap each of these besides the executable.
QStringList UpdateInitiater::GetManifest(const QString &folder, const QString &excludedName)
{
    // The excluded name is compared as the platform's file system compares.
#if defined(Q_OS_MACOS) || defined(Q_OS_WIN)
    constexpr Qt::CaseSensitivity fileNameCase = Qt::CaseInsensitive;
#else
    constexpr Qt::CaseSensitivity fileNameCase = Qt::CaseSensitive;
#endif
    // Listed by the bytes of the names, in name order: a name that is no
    // text could not be given to the script, and is refused.
    QList<QByteArray> listed;
    // A folder that can't be read in full throws instead of giving a partial list, so the script
    // never swaps only part of the items.
    if (!NamesIn(QFile::encodeName(folder), &listed))
        throw RuvoException(NamedReason(RuvoLocale::kItemUnreadableReason(), folder),
                            QStringLiteral("Ruvo.UpdateInitiater.GetManifest"));
    // QByteArray sorts by bytes, so the order is the same whatever the locale or the directory's
    // own order.
    std::sort(listed.begin(), listed.end());
    QStringList names;
    for (const QByteArray &bytes : std::as_const(listed)) {
        // A name that is not valid UTF-8 throws rather than being skipped, so no item of the new
        // version is silently left behind.
        if (!QByteArrayView(bytes).isValidUtf8())
            throw RuvoException(NamedReason(RuvoLocale::kNameEncodingReason(), bytes),
                                QStringLiteral("Ruvo.UpdateInitiater.GetManifest"));
        const QString name = QString::fromUtf8(bytes);
        // .DS_Store is always left out, case-insensitively, on every platform; the executable's
        // name is compared as the platform's file system compares names.
        if (name.compare(excludedName, fileNameCase) != 0
            && name.compare(QLatin1String(".DS_Store"), Qt::CaseInsensitive) != 0)
            names.append(name);
    }
    return names;
}

// One assignment line per value, indexed from zero. Example: values "a b" and "c" with arrayName X
// give X[0]='a b' and X[1]='c', each on its own line; an empty list gives empty text.
QString UpdateInitiater::ArrayToShellScript(const QStringList &values, const QString &arrayName)
{
    QString text;
    for (qsizetype i = 0; i < values.size(); ++i)
        text += arrayName + QLatin1Char('[') + QString::number(i) + QStringLiteral("]=") + ShellQuote(values.at(i))
            + QLatin1Char('\n');
    return text;
}

QString UpdateInitiater::FillTemplate(const QString &scriptTemplate, const QMap<QString, QString> &values)
{
    for (auto it = values.begin(); it != values.end(); ++it) {
        // Every value is checked before any filling, so a NUL anywhere throws naming its key and
        // no partial script is produced.
        if (it.value().contains(QChar(0)))
            throw RuvoException(QStringLiteral("The value of %1 holds a NUL character.").arg(it.key()),
                                QStringLiteral("Ruvo.UpdateInitiater.FillTemplate"));
    }
    // Placeholders are upper-case letters, digits and underscores between "@@" pairs, e.g.
    // @@APP_NAME@@ or @@OTHER_NAME_3@@.
    static const QRegularExpression placeholder(QStringLiteral("@@([A-Z0-9_]+)@@"));
    QString filled;
    qsizetype copied = 0;
    for (QRegularExpressionMatchIterator it = placeholder.globalMatch(scriptTemplate); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const auto value = values.constFind(match.captured(1));
        // A placeholder with no value is not replaced: copied is not advanced, so the next copy
        // brings it over as it stands.
        if (value == values.constEnd())
            continue;
        // The template text since the previous replaced placeholder is copied, then the value.
        // Matching runs over the template only, so text inside an inserted value is never taken as
        // a placeholder. Example: "A=@@X@@;" with X as '1' gives A='1';.
        filled += QStringView(scriptTemplate).mid(copied, match.capturedStart() - copied);
        filled += value.value();
        copied = match.capturedEnd();
    }
    // Whatever follows the last replaced placeholder, or the whole template when none was
    // replaced.
    filled += QStringView(scriptTemplate).mid(copied);
    return filled;
}

QString UpdateInitiater::LinuxTemplate()
{
    return QString::fromUtf8(linuxTemplate);
}

QString UpdateInitiater::MacTemplate()
{
    return QString::fromUtf8(macTemplate);
}

QString UpdateInitiater::WindowsTemplate()
{
    return QString::fromUtf8(windowsTemplate);
}

// Refuses NUL, double quote, CR and LF, throwing with the value in the message; doubles every % so
// that set "NAME=50%%" gives the batch file the value 50%.
QString UpdateInitiater::BatchQuote(const QString &value)
{
    for (const QChar refused : {QChar(0), QChar(u'"'), QChar(u'\n'), QChar(u'\r')}) {
        if (value.contains(refused))
            throw RuvoException(QStringLiteral("\"%1\" cannot be written into a batch file: it holds %2.")
                                    .arg(value, refused == QChar(u'"') ? QStringLiteral("a double quote")
                                                                      : QStringLiteral("a control character")),
                                QStringLiteral("Ruvo.UpdateInitiater.BatchQuote"));
    }
    return QString(value).replace(QLatin1String("%"), QLatin1String("%%"));
}

QString UpdateInitiater::BatchPathQuote(const QString &path)
{
    // Slashes become backslashes and trailing separators are removed (a drive root keeps its own)
    // before the value is quoted.
    return BatchQuote(scriptPath(path, true));
}

QString UpdateInitiater::MacScript(const QString &appBundle, const QString &newBundle, const QString &scriptFolder,
                                   const QString &pidFile)
{
    // The unquoted parts are kept apart so that line breaks are checked on the raw text, before
    // any quoting.
    const QMap<QString, QString> names{
        {QStringLiteral("APP_NAME"), lastPart(appBundle)},
        {QStringLiteral("APP_PARENT"), parentOf(appBundle)},
        {QStringLiteral("NEW_APP_NAME"), lastPart(newBundle)},
        {QStringLiteral("NEW_APP_PARENT"), parentOf(newBundle)},
        {QStringLiteral("TEMP_FOLDER"), scriptFolder},
        {QStringLiteral("PID_FILE_PATH"), pidFile},
    };
    refuseLineBreaks(names, "Ruvo.UpdateInitiater.RunScriptMac");
    // Each of the four paths must start with "/"; with absolute paths no value placed in the
    // script can begin with "-" and be read as an option.
    for (const QString &path : {appBundle, newBundle, scriptFolder, pidFile}) {
        if (!path.startsWith(QLatin1Char('/')))
            throw RuvoException(QStringLiteral("The path \"%1\" is not absolute.").arg(path),
                                QStringLiteral("Ruvo.UpdateInitiater.RunScriptMac"));
    }
    // Names are single-quoted; parent folders, the script folder and the PID file go through
    // ShellPathQuote; the process id is a plain number and needs no quotes.
    const QMap<QString, QString> values{
        {QStringLiteral("APP_NAME"), ShellQuote(names.value(QStringLiteral("APP_NAME")))},
        {QStringLiteral("APP_PARENT"), ShellPathQuote(names.value(QStringLiteral("APP_PARENT")))},
        {QStringLiteral("APP_VERSION"), ShellQuote(GetAppVersionForScript())},
        {QStringLiteral("NEW_APP_NAME"), ShellQuote(names.value(QStringLiteral("NEW_APP_NAME")))},
        {QStringLiteral("NEW_APP_PARENT"), ShellPathQuote(names.value(QStringLiteral("NEW_APP_PARENT")))},
        {QStringLiteral("TEMP_FOLDER"), ShellPathQuote(scriptFolder)},
        {QStringLiteral("PID_FILE_PATH"), ShellPathQuote(pidFile)},
        {QStringLiteral("APP_PID"), QString::number(applicationProcessId())},
    };
    QString script = FillTemplate(MacTemplate(), values);
    // CRLF and lone CR become LF, so bash reads each line of the script without a stray carriage
    // return.
    return script.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

QString UpdateInitiater::WindowsScript(const QString &appExecutable, const QString &newFolder,
                                       const QString &executableName, const QStringList &manifest,
                                       const QString &scriptFolder, const QString &pidFile)
{
    QString script = WindowsTemplate();
    // InvertedGreedinessOption makes ".+" stop at the first END marker after BEGIN, and
    // DotMatchesEverythingOption lets it span lines; capture 1 is the block's body without the
    // marker lines.
    static const QRegularExpression block(QStringLiteral("REM BEGIN PSEUDO-ARRAY(.+)REM END PSEUDO-ARRAY"),
                                          QRegularExpression::DotMatchesEverythingOption
                                              | QRegularExpression::InvertedGreedinessOption);
    const QRegularExpressionMatch found = block.match(script);
    // The block is required, since without it no item of the manifest would be moved.
    if (!found.hasMatch())
        throw RuvoException(QStringLiteral("The Windows script has no item block."),
                            QStringLiteral("Ruvo.UpdateInitiater.RunScriptWindows"));

    // Each item's copy of the block gets placeholders of its own, so that all
    // values go in with one pass and no inserted name is searched again.
    QMap<QString, QString> values{
        {QStringLiteral("APP_NAME"), BatchQuote(lastPart(appExecutable, true))},
        {QStringLiteral("APP_PARENT"), BatchPathQuote(parentOf(appExecutable, true))},
        {QStringLiteral("APP_VERSION"), BatchQuote(GetAppVersionForScript())},
        {QStringLiteral("NEW_APP_NAME"), BatchQuote(executableName)},
        {QStringLiteral("NEW_APP_PARENT"), BatchPathQuote(newFolder)},
        {QStringLiteral("TEMP_FOLDER"), BatchPathQuote(scriptFolder)},
        {QStringLiteral("DECOMPRESSED_FOLDER"), BatchPathQuote(parentOf(newFolder, true))},
        {QStringLiteral("PID_FILE_PATH"), BatchPathQuote(pidFile)},
        {QStringLiteral("APP_PID"), QString::number(applicationProcessId())},
    };
    // Accumulates one copy of the block body per manifest item; an empty manifest leaves it empty,
    // so the whole block, markers included, disappears from the script.
    QString items;
    for (qsizetype i = 0; i < manifest.size(); ++i) {
        const QString index = QString::number(i);
        // captured(1) returns a new string each time, so replacing in it leaves the match
        // untouched. Example: for index 2 the body's @@OTHER_NAME@@ becomes @@OTHER_NAME_2@@,
        // filled with that item's quoted name.
        items += found.captured(1)
                     .replace(QStringLiteral("@@OTHER_NAME@@"), QStringLiteral("@@OTHER_NAME_%1@@").arg(index))
                     .replace(QStringLiteral("@@OTHER_NAME_WO_SPACES@@"),
                              QStringLiteral("@@OTHER_NAME_WO_SPACES_%1@@").arg(index));
        values.insert(QStringLiteral("OTHER_NAME_") + index, BatchQuote(manifest.at(i)));
        // The backup name is the item's name with spaces turned into underscores: "My Data" gives
        // "My_Data", used in the .ruvo-old-STAMP- name.
        values.insert(QStringLiteral("OTHER_NAME_WO_SPACES_") + index,
                      BatchQuote(QString(manifest.at(i)).replace(QLatin1Char(' '), QLatin1Char('_'))));
    }
    // The block is replaced before FillTemplate runs, so the per-item placeholders are filled in
    // the same single pass as the rest.
    script.replace(found.capturedStart(), found.capturedLength(), items);
    script = FillTemplate(script, values);
    script.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Line ends are normalised to LF first and then every LF becomes CRLF, so each line ends with
    // exactly one CRLF for cmd.exe.
    return script.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

void UpdateInitiater::SetLaunchWaitForTests(int milliseconds)
{
    launchWaitMs() = milliseconds;
}

void UpdateInitiater::SetProcessIdForTests(qint64 pid)
{
    processIdOverride() = pid;
}

void UpdateInitiater::RunScript()
{
    // A second call, a missing replacement or one whose folder no longer exists does nothing; the
    // folder is cleared so later calls return here too.
    if (mHasRun || ReplacementAppFolder.isEmpty() || !QFileInfo::exists(ReplacementAppFolder)) {
        ReplacementAppFolder.clear();
        return;
    }
    // Set before any work, so a failed attempt is never repeated in the same run.
    mHasRun = true;
    QString pidFile;
    try {
#if !defined(Q_OS_MACOS)
        // A bundle carries its executable inside; elsewhere it is named.
        // Checked again right before the swap: the folder may have changed
        // since it was unpacked.
        QString why;
        if (!CheckReplacement(ReplacementAppFolder, ReplacementExecutableName, &why))
            throw RuvoException(why, QStringLiteral("Ruvo.UpdateInitiater.RunScript"));
#endif
        // The PID file lies in the script's own private folder, where no
        // one else can make it again once it has gone.
        const QString scriptFolder = GetTemporaryFolder();
        pidFile = QDir(scriptFolder).filePath(PidFileName);
        QFile made(pidFile);
        // NewOnly fails if the file exists, so the script only ever waits on a PID file this call
        // created.
        if (!made.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            throw RuvoException(made.errorString(), QStringLiteral("Ruvo.UpdateInitiater.RunScript"));
        made.close();
        // The script takes the holds on its folder and on the download's
        // over while it starts, so that the folders stay held once the
        // application has gone, until the script ends.
        mHandedHolds = HandOverHolds({scriptFolder, WorkingFolder});
#if defined(Q_OS_MACOS)
        RunScriptMac(scriptFolder, pidFile);
#elif defined(Q_OS_WIN)
        RunScriptWindows(scriptFolder, pidFile);
#else
        RunScriptLinux(scriptFolder, pidFile);
#endif
    } catch (const std::exception &error) {
        // Any std::exception from the checks, the PID file or the platform call ends the attempt
        // with a caution dialog; nothing is rethrown to the caller.
        MessageDialog::Inform(QStringLiteral("Could not complete update - ") + QString::fromUtf8(error.what()),
                              MessageDialog::Icon::Caution);
    }
    // Runs on success and failure alike. The started script has inherited its own copies, so
    // closing these leaves its holds in place and stops later programs from inheriting them.
    for (const int held : std::as_const(mHandedHolds))
        ::close(held);
    mHandedHolds.clear();
    // Deleted only after the launch wait, which tells the waiting script that the application is
    // past the installer; pidFile is empty if the throw came before its path was set.
    if (!pidFile.isEmpty())
        QFile::remove(pidFile);
}

// NewOnly keeps an existing file from being overwritten; on failure the user is shown the QFile
// error code and an empty path is returned, which callers take as "do not launch".
QString UpdateInitiater::SaveScript(const QString &text, const QString &folder, const QString &fileName)
{
    QFile file(QDir(folder).filePath(fileName.isEmpty() ? ScriptFileName : fileName));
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
    const QStringList manifest = GetManifest(ReplacementAppFolder, ReplacementExecutableName);
    // The working folder goes when the script ends, but only when it holds
    // the new application (it is removed with everything in it).
    const QString replacement = QDir::cleanPath(QFileInfo(ReplacementAppFolder).absoluteFilePath());
    const QString working = QDir::cleanPath(QFileInfo(WorkingFolder).absoluteFilePath());
    // The working folder is removed by the script only when the replacement lies inside it.
    // Example: working "/tmp/ruvo-abc123" and replacement "/tmp/ruvo-abc123/app" match;
    // "/tmp/ruvo-abc1234/app" does not, thanks to the added "/".
    const bool removeWorking = !WorkingFolder.isEmpty() && replacement.startsWith(working + QLatin1Char('/'));
    QStringList heldDescriptors;
    // Each descriptor number is quoted and the words are joined with spaces, so they form the bash
    // array HELD_FDS=('5' '7') that start_detached closes.
    for (const int held : std::as_const(mHandedHolds))
        heldDescriptors.append(ShellQuote(QString::number(held)));
    const QMap<QString, QString> values{
        {QStringLiteral("APP_NAME"), ShellQuote(application.fileName())},
        {QStringLiteral("APP_PARENT"), ShellPathQuote(application.absolutePath())},
        {QStringLiteral("APP_VERSION"), ShellQuote(GetAppVersionForScript())},
        {QStringLiteral("NEW_APP_NAME"), ShellQuote(ReplacementExecutableName)},
        {QStringLiteral("NEW_APP_PARENT"), ShellPathQuote(QFileInfo(ReplacementAppFolder).absoluteFilePath())},
        {QStringLiteral("TEMP_FOLDER"), ShellPathQuote(scriptFolder)},
        {QStringLiteral("PID_FILE_PATH"), ShellPathQuote(pidFile)},
        {QStringLiteral("APP_PID"), QString::number(applicationProcessId())},
        {QStringLiteral("WORK_FOLDER"), removeWorking ? ShellPathQuote(working) : QStringLiteral("''")},
        {QStringLiteral("HELD_FDS"), heldDescriptors.join(QLatin1Char(' '))},
        {QStringLiteral("NEW_APP_OTHER_UB"), QString::number(manifest.size() - 1)},
        {QStringLiteral("NEW_APP_OTHER_ARRAY"), ArrayToShellScript(manifest, QStringLiteral("NEW_APP_OTHER_NAME"))},
    };
    QString script = FillTemplate(LinuxTemplate(), values);
    script.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));

    const QString saved = SaveScript(script, scriptFolder);
    // SaveScript has already told the user; without a saved script nothing is launched.
    if (saved.isEmpty())
        return;
    launchScript(SystemCommand::kNohup(), saved, QStringLiteral("Ruvo.UpdateInitiater.RunScriptLinux"));
}

void UpdateInitiater::RunScriptMac(const QString &scriptFolder, const QString &pidFile)
{
    const QString bundle = TrueExecutableFile();
    const QString bundleName = lastPart(bundle);
    QString newBundle = scriptPath(QFileInfo(ReplacementAppFolder).absoluteFilePath());
    // The script moves the new bundle into the old bundle's parent keeping its own name, so a
    // differently named bundle is first renamed to the old bundle's name in its own folder;
    // ReplacementAppFolder follows the rename.
    if (lastPart(newBundle).compare(bundleName, Qt::CaseInsensitive) != 0) {
        const QString renamed = QDir(parentOf(newBundle)).filePath(bundleName);
        if (!QDir().rename(newBundle, renamed))
            throw RuvoException(QStringLiteral("The new application could not be renamed to ") + bundleName,
                                QStringLiteral("Ruvo.UpdateInitiater.RunScriptMac"));
        newBundle = renamed;
        ReplacementAppFolder = renamed;
    }
    // MacScript throws on line breaks or relative paths before anything is saved; the exception
    // reaches RunScript.
    const QString saved = SaveScript(MacScript(bundle, newBundle, scriptFolder, pidFile), scriptFolder);
    if (saved.isEmpty())
        return;
    launchScript(SystemCommand::kNohupByName(), saved, QStringLiteral("Ruvo.UpdateInitiater.RunScriptMac"));
}

void UpdateInitiater::RunScriptWindows(const QString &scriptFolder, const QString &pidFile)
{
    const QString application = QDir::toNativeSeparators(ExecutableFile());
    const QString newFolder = QDir::toNativeSeparators(QFileInfo(ReplacementAppFolder).absoluteFilePath());
    const QString script = WindowsScript(application, newFolder, ReplacementExecutableName,
                                         GetManifest(newFolder, ReplacementExecutableName), scriptFolder, pidFile);
    // cmd.exe runs batch files by their extension.
    const QString saved = SaveScript(script, scriptFolder, QStringLiteral("ruvo_updater.cmd"));
    if (saved.isEmpty())
        return;
    // The saved .cmd file is opened through the desktop's handler for local files; a false result
    // throws, and the wait below only follows a successful start.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(saved)))
        throw RuvoException(QStringLiteral("The replacement script could not be started."),
                            QStringLiteral("Ruvo.UpdateInitiater.RunScriptWindows"));
    QThread::msleep(launchWaitMs());
}

void StartUpdate(const std::shared_ptr<UpdateInitiater> &installer)
{
    // Replaces any installer stored earlier; InstallPreparedUpdate does not read this global, it
    // takes its installer as an argument.
    App::UpdateInitiater = installer;
}

void CancelUpdate()
{
    // With an installer stored, it is told to cancel and then released; with none, nothing
    // happens.
    if (App::UpdateInitiater) {
        App::UpdateInitiater->Cancel();
        App::UpdateInitiater.reset();
    }
}

void InstallPreparedUpdate(const std::shared_ptr<UpdateInitiater> &installer)
{
    // A null installer is ignored; RunScript itself makes any later call for the same installer a
    // no-op.
    if (installer)
        installer->RunScript();
}

} // namespace Ruvo
