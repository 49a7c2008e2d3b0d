#include "tests/update/engine/EngineTestSupport.h"
#include "update/engine/RuvoException.h"
#include "update/engine/install/UpdateInitiater.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

// The macOS and Windows writers cannot run their scripts here; these tests
// read what they write. The bash script's value lines are run on their own
// (they only assign variables), which shows the shell reads every name back
// unchanged and runs nothing hidden in it.
namespace {

using Ruvo::UpdateInitiater;

// Runs the lines of script from the first that starts with first to the
// first that starts with last, then prints the named variables, each ended
// by NUL.
QStringList runFragment(const QString &script, const QString &first, const QString &last,
                        const QStringList &variables, const QString &folder)
{
    const QStringList lines = script.split('\n');
    QStringList fragment;
    bool inside = false;
    for (const QString &line : lines) {
        inside = inside || line.startsWith(first);
        if (inside)
            fragment << line;
        if (inside && line.startsWith(last))
            break;
    }
    QString printing = "printf '%s\\0'";
    for (const QString &variable : variables)
        printing += " \"$" + variable + "\"";
    QFile file(QDir(folder).filePath("fragment.sh"));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write((fragment.join('\n') + '\n' + printing + '\n').toUtf8());
    file.close();
    QProcess bash;
    bash.setWorkingDirectory(folder);
    bash.start("/bin/bash", {file.fileName()});
    EXPECT_TRUE(bash.waitForFinished(10000));
    EXPECT_EQ(bash.exitCode(), 0) << bash.readAllStandardError().toStdString();
    QStringList values = QString::fromUtf8(bash.readAllStandardOutput()).split(QChar(0));
    values.removeLast();
    return values;
}

bool syntaxIsSound(const QString &script, const QString &folder)
{
    QFile file(QDir(folder).filePath("whole.sh"));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(script.toUtf8());
    file.close();
    return QProcess::execute("/bin/bash", {"-n", file.fileName()}) == 0;
}

TEST(ReplacementScripts, TheMacScriptHandsEveryNameToTheShellUnchanged)
{
    QTemporaryDir dir;
    const QString trap = dir.filePath("ran");
    const struct
    {
        QString appParent;
        QString appName;
        QString newParent;
        QString renamedPrefix; // the backup name before its time stamp
    } cases[] = {
        {"/Applications", "Kelvora.app", "/tmp/dl/decompressed", "Kelvora-"},
        {"/Users/o'brien/My Apps", "Kel'vora \"2\".APP", "/tmp/it's here/un zipped", "Kel'vora \"2\"-"},
        {"/Apps/$HOME/$(touch ran)", "$(touch ran).app", "/tmp/`touch ran`", "$(touch ran)-"},
        {"/Apps/a;b&c|d", "-n x*.app.app", "/tmp/%s %n \\ ! ^", "-n x*.app-"},
        {"/Apps/trailing//", "Ünïcödé 日本.app", "/tmp/new//", "Ünïcödé 日本-"},
    };
    for (const auto &c : cases) {
        const QString app = c.appParent + "/" + c.appName;
        const QString newBundle = c.newParent + "/" + c.appName;
        const QString scriptFolder = c.newParent + "/script folder";
        const QString pidFile = c.appParent + "/pid 'file'";
        const QString script = UpdateInitiater::MacScript(app, newBundle, scriptFolder, pidFile);
        const std::string label = c.appName.toStdString();

        EXPECT_TRUE(script.startsWith("#!/bin/bash\n")) << label;
        EXPECT_FALSE(script.contains("@@")) << label;
        EXPECT_FALSE(script.contains('\r')) << label;
        EXPECT_TRUE(syntaxIsSound(script, dir.path())) << label;

        const QStringList values = runFragment(
            script, "APP_NAME=", "RENAMED_APP_PATH=",
            {"APP_NAME", "APP_PARENT", "APP_VERSION", "NEW_APP_NAME", "NEW_APP_PARENT", "TEMP_FOLDER_PATH",
             "PID_FILE", "APP_PATH", "NEW_APP_PATH", "RENAMED_APP_NAME"},
            dir.path());
        ASSERT_EQ(values.size(), 10) << label;
        const QString parent = QString(c.appParent).remove(QRegularExpression("/+$"));
        const QString newParent = QString(c.newParent).remove(QRegularExpression("/+$"));
        EXPECT_EQ(values[0], c.appName) << label;
        EXPECT_EQ(values[1], parent) << label;
        EXPECT_EQ(values[2], "1.0.2d0_64-bit") << label;
        EXPECT_EQ(values[3], c.appName) << label;
        EXPECT_EQ(values[4], newParent) << label;
        EXPECT_EQ(values[5], scriptFolder) << label;
        EXPECT_EQ(values[6], pidFile) << label;
        EXPECT_EQ(values[7], parent + "/" + c.appName) << label;
        EXPECT_EQ(values[8], newParent + "/" + c.appName) << label;
        EXPECT_TRUE(QRegularExpression("^" + QRegularExpression::escape(c.renamedPrefix) + "\\d{14}\\.app$")
                        .match(values[9])
                        .hasMatch())
            << values[9].toStdString();
        EXPECT_FALSE(QFile::exists(trap)) << label;
    }

    // A line break would end the value's line: refused, as is NUL.
    for (const QString &bad : {QString("Kel\nvora.app"), QString("Kel\rvora.app"), QString("Kel") + QChar(0) + ".app"})
        EXPECT_THROW(UpdateInitiater::MacScript("/Apps/" + bad, "/tmp/new/" + bad, "/tmp/s", "/tmp/p"), RuvoException);
    // A relative path could start like an option of mv or rm.
    EXPECT_THROW(UpdateInitiater::MacScript("-rf/Kelvora.app", "/tmp/new/Kelvora.app", "/tmp/s", "/tmp/p"), RuvoException);
    EXPECT_THROW(UpdateInitiater::MacScript("/Apps/Kelvora.app", "/tmp/new/Kelvora.app", "-s", "/tmp/p"), RuvoException);
}

void writeFile(const QString &path, const QByteArray &text, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The macOS script run for real, with a stand-in for open (which records
// how it was called) first in the PATH and a process the test starts and
// ends as the application.
TEST(ReplacementScripts, TheMacScriptWaitsForTheApplicationsProcessThenSwaps)
{
    QTemporaryDir dir;
    const QString apps = dir.filePath("Applications"), app = apps + "/Kelvora.app";
    const QString newBundle = dir.filePath("dl/decompressed/Kelvora.app"), scriptFolder = dir.filePath("script folder");
    const QString opened = dir.filePath("opened.txt"), bin = dir.filePath("bin");
    writeFile(app + "/Contents/MacOS/Kelvora", "old");
    writeFile(newBundle + "/Contents/MacOS/Kelvora", "new");
    writeFile(bin + "/open", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + opened.toUtf8() + "'\n", true);
    QDir().mkpath(scriptFolder);

    // The application lives on after the PID file has gone.
    QProcess application;
    application.start("sleep", {"30"});
    ASSERT_TRUE(application.waitForStarted());
    UpdateInitiater::SetProcessIdForTests(application.processId());
    const QString script =
        UpdateInitiater::MacScript(app, newBundle, scriptFolder, scriptFolder + "/ruvo_updater.pid");
    UpdateInitiater::SetProcessIdForTests(0);
    writeFile(scriptFolder + "/ruvo_updater.sh", script.toUtf8(), true);
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PATH", bin + ":" + environment.value("PATH"));
    run.setProcessEnvironment(environment);
    run.start("/bin/bash", {scriptFolder + "/ruvo_updater.sh"});
    ASSERT_TRUE(run.waitForStarted());

    EXPECT_FALSE(run.waitForFinished(2500));
    EXPECT_EQ(readFile(opened), "");
    EXPECT_EQ(readFile(app + "/Contents/MacOS/Kelvora"), "old");

    // Once it has gone, the new bundle takes the old one's place and starts.
    application.kill();
    application.waitForFinished();
    EXPECT_TRUE(run.state() == QProcess::NotRunning || run.waitForFinished(15000));
    EXPECT_EQ(readFile(opened), app + " --args --ruvo-success 1.0.2d0_64-bit\n");
    EXPECT_EQ(readFile(app + "/Contents/MacOS/Kelvora"), "new");
    EXPECT_EQ(QDir(apps).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"Kelvora.app"});
    EXPECT_FALSE(QFileInfo::exists(scriptFolder));
}

// The text between set "NAME= and the closing quote of its line.
QString setValue(const QString &script, const QString &name)
{
    const QRegularExpression line("^set \"" + name + "=(.*)\"\r$", QRegularExpression::MultilineOption);
    return line.match(script).captured(1);
}

TEST(ReplacementScripts, TheWindowsScriptKeepsEveryNameInsideDoubleQuotes)
{
    const QStringList hostile{"lib", "Program Files (x86)", "100% & more", "!PATH! ^x", "%PATH%", "it's $HOME", ";a=b,c"};
    UpdateInitiater::SetProcessIdForTests(4242);
    const QString script =
        UpdateInitiater::WindowsScript("C:\\Program Files\\Kel & vora\\kelvora.exe", "C:\\Temp\\d l\\decompressed\\",
                                       "kel%vora!.exe", hostile, "C:\\Temp\\script (1)", "C:\\Temp\\pid^file");
    UpdateInitiater::SetProcessIdForTests(0);

    // Every line ends in CR LF, and nothing of the template is left unfilled.
    EXPECT_EQ(script.count("\r\n"), script.count('\n'));
    EXPECT_FALSE(script.contains("@@"));
    EXPECT_FALSE(script.contains("PSEUDO-ARRAY"));
    EXPECT_TRUE(script.startsWith("@echo off\r\n"));

    // Values go in only through set "NAME=value", with every % doubled.
    const struct
    {
        const char *name;
        QString value;
    } sets[] = {
        {"APP_NAME", "kelvora.exe"},
        {"APP_PARENT", "C:\\Program Files\\Kel & vora"},
        {"APP_VERSION", "1.0.2d0_64-bit"},
        {"NEW_APP_NAME", "kel%%vora!.exe"},
        {"NEW_APP_PARENT", "C:\\Temp\\d l\\decompressed"},
        {"TEMP_FOLDER_PATH", "C:\\Temp\\script (1)"},
        {"DECOMPRESSED_FOLDER", "C:\\Temp\\d l"},
        {"PID_FILE", "C:\\Temp\\pid^file"},
        {"APP_PID", "4242"},
    };
    for (const auto &s : sets)
        EXPECT_EQ(setValue(script, s.name), s.value) << s.name;

    // The script goes on only when neither the PID file nor the
    // application's process is there any more.
    const qsizetype waitBegins = script.indexOf(":wait_for_quit\r\n");
    const QString wait = script.mid(waitBegins, script.indexOf(":quit_seen\r\n") - waitBegins);
    EXPECT_TRUE(wait.contains("if exist \"%PID_FILE%\" set \"RUNNING=1\"\r\n")) << wait.toStdString();
    EXPECT_TRUE(wait.contains("tasklist /FI \"PID eq %APP_PID%\" /NH 2>nul | find \" %APP_PID% \" >nul && set \"RUNNING=1\"\r\n"))
        << wait.toStdString();
    EXPECT_TRUE(wait.contains("if not defined RUNNING goto quit_seen\r\n")) << wait.toStdString();

    // One copy of the item block for each item, in order.
    QStringList items;
    QStringList backups;
    for (QRegularExpressionMatchIterator it =
             QRegularExpression("^set \"OTHER_NAME=(.*)\"\r$", QRegularExpression::MultilineOption).globalMatch(script);
         it.hasNext();)
        items << it.next().captured(1);
    for (QRegularExpressionMatchIterator it =
             QRegularExpression("\\.ruvo-old-%STAMP%-(.*)\"\r$", QRegularExpression::MultilineOption).globalMatch(script);
         it.hasNext();)
        backups << it.next().captured(1);
    QStringList doubled;
    QStringList withoutSpaces;
    for (const QString &name : hostile) {
        doubled << QString(name).replace("%", "%%");
        withoutSpaces << QString(name).replace("%", "%%").replace(' ', '_');
    }
    EXPECT_EQ(items, doubled);
    EXPECT_EQ(backups, withoutSpaces);

    // No name brings a double quote of its own: the only quotes are the
    // template's, so every & | < > ^ ( ) of a name stays inside them.
    const QString plain = UpdateInitiater::WindowsTemplate();
    const qsizetype begin = plain.indexOf("REM BEGIN PSEUDO-ARRAY");
    const qsizetype blockQuotes = plain.mid(begin, plain.indexOf("REM END PSEUDO-ARRAY") - begin).count('"');
    EXPECT_GT(blockQuotes, 0);
    EXPECT_EQ(script.count('"'), plain.count('"') + blockQuotes * (hostile.size() - 1));
    const QString none = UpdateInitiater::WindowsScript("C:\\a\\b.exe", "C:\\n\\d", "b.exe", {}, "C:\\s", "C:\\p");
    EXPECT_FALSE(none.contains("OTHER_NAME"));

    // What no quoting makes safe in a batch file is refused.
    for (const QString &bad : {QString("a\"b.exe"), QString("a\r\nb.exe"), QString("a") + QChar(0)}) {
        EXPECT_THROW(UpdateInitiater::WindowsScript("C:\\a\\b.exe", "C:\\n\\d", bad, {}, "C:\\s", "C:\\p"),
                     RuvoException);
        EXPECT_THROW(UpdateInitiater::WindowsScript("C:\\a\\b.exe", "C:\\n\\d", "b.exe", {"ok", bad}, "C:\\s", "C:\\p"),
                     RuvoException);
    }
}

} // namespace
