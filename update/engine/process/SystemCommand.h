#pragma once

#include <QString>
#include <QStringList>

class QProcess;

namespace Ruvo {

// One of the system commands the update engine runs, named by its macOS
// command text ("/usr/bin/ditto -x -k ") and given its paths as a list, and
// turned into the program, arguments and working folder that do the same job
// on the machine the application runs on. On macOS that is the command
// itself; elsewhere it is the nearest tool ("unzip", "zip"). The paths stay
// separate arguments, made absolute so that none reads as an option: no
// shell ever sees them, so they need no quoting. A command text it does not
// know, or the wrong number of paths, is refused with RuvoException.
class SystemCommand
{
public:
    // The command texts, each followed by its paths.
    static QString kDecompress(); // archive, destination folder (made by the tool)
    static QString kCompress();   // source (kept as the top entry), archive
    static QString kContentsOf(); // archive; prints one entry a line
    static QString kNohup();      // script, run on past the application's end
    static QString kNohupByName(); // the same, the tool named as macOS scripts name it

    SystemCommand(const QString &command, const QStringList &paths);

    QString Program() const { return mProgram; }
    QStringList Arguments() const { return mArguments; }
    // The folder the program runs in; empty: the caller's.
    QString WorkingFolder() const { return mWorkingFolder; }
    // The file the program's standard output goes to; empty: the caller's
    // process reads it.
    QString OutputFile() const { return mOutputFile; }

    // Sets process up to run this command (it is not started): its input
    // empty and, on Unix, in a session of its own. On Linux the tool ends
    // with the application (with the thread that starts it, which is what
    // the system watches), even one that is killed; only the script started
    // through nohup runs on after it, as it must.
    void ApplyTo(QProcess &process) const;

    // Ends the tool process runs, and whatever the tool started, at once:
    // its whole session's process group, which its id names (the tool leads
    // a session of its own). Then waits for it to be gone.
    static void End(QProcess &process);

private:
    QString mProgram;
    QStringList mArguments;
    QString mWorkingFolder;
    QString mOutputFile;
    bool mOutlivesApplication = false;
};

} // namespace Ruvo
