// The tools the update engine runs end with the application, and ending one
// ends whatever it started too.

#include "tests/support/TestZip.h"
#include "tests/update/engine/EngineTestSupport.h"
#include "update/engine/archive/ZipShell.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <memory>

namespace {

class ToolLifetime : public ::testing::Test
{
protected:
    ToolLifetime() : mFolder(qEnvironmentVariableIsSet(DriverVariable) ? qEnvironmentVariable(DriverVariable) : dir.path())
    {
        // A stand-in for unzip (given "-qq -n ARCHIVE -d DESTINATION") that
        // starts a child (itself, given "child"), writes both ids beside the
        // archive and waits.
        QFile tool(Path("endless-unzip"));
        EXPECT_TRUE(tool.open(QIODevice::WriteOnly));
        tool.write("#!/bin/sh\n"
                   "if [ \"$1\" = child ]; then while :; do sleep 1; done; fi\n"
                   "here=$(dirname \"$3\")\n"
                   "\"$0\" child &\n"
                   "echo $! > \"$here/child.tmp\" && mv \"$here/child.tmp\" \"$here/child.pid\"\n"
                   "echo $$ > \"$here/tool.tmp\" && mv \"$here/tool.tmp\" \"$here/tool.pid\"\n"
                   "wait\n");
        tool.close();
        QFile::setPermissions(tool.fileName(), QFile::permissions(tool.fileName()) | QFileDevice::ExeOwner);
        Ruvo::ZipShell::SetUnzipToolForTests(tool.fileName());
        TestZip zip;
        zip.AddFile("Kelvora/kelvora", "#!/bin/sh\n", true);
        EXPECT_TRUE(zip.Write(Path("small.zip")));
    }
    ~ToolLifetime() override
    {
        Ruvo::ZipShell::SetUnzipToolForTests({});
        Ruvo::ZipShell::SetToolTimeLimitForTests(0);
        // Whatever the test left running, and only that: an id that has
        // ended may be another process's by now.
        for (const qint64 pid : std::as_const(Started)) {
            QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (!ProcessEnded(pid) && commandLine.open(QIODevice::ReadOnly)
                && commandLine.readAll().contains(QFile::encodeName(Path("endless-unzip"))))
                ::kill(pid_t(pid), SIGKILL);
        }
    }

    QString Path(const QString &name) const { return QDir(mFolder).filePath(name); }

    // The ids the stand-in wrote (the tool's and its child's), taken into
    // ids when it holds none yet; ids stays empty until the stand-in has
    // written them.
    const QList<qint64> &StartedIds(QList<qint64> &ids)
    {
        if (!ids.isEmpty() || !QFile::exists(Path("tool.pid")))
            return ids;
        for (const char *name : {"tool.pid", "child.pid"}) {
            QFile file(Path(name));
            if (file.open(QIODevice::ReadOnly))
                ids.append(file.readAll().trimmed().toLongLong());
            QFile::remove(file.fileName());
        }
        Started += ids;
        return ids;
    }

    static constexpr const char *DriverVariable = "KELVORA_TEST_TOOL_DRIVER";
    QTemporaryDir dir;
    QList<qint64> Started;

private:
    QString mFolder;
};

// The application is played by this test program run again as a driver:
// it unpacks with the stand-in and is killed while the tool runs.
TEST_F(ToolLifetime, AToolEndsWhenTheApplicationIsKilledMidUnpack)
{
    if (qEnvironmentVariableIsSet(DriverVariable)) {
        Ruvo::ZipShell shell;
        shell.Decompress(Path("small.zip"), Path("out"));
        WaitToBeKilled();
        return;
    }
    QProcess driver;
    StartThisTestAgain(driver, "ToolLifetime.AToolEndsWhenTheApplicationIsKilledMidUnpack",
                       {{DriverVariable, dir.path()}, {"TMPDIR", dir.path()}});
    ASSERT_TRUE(driver.waitForStarted());
    QList<qint64> ids;
    ASSERT_TRUE(WaitFor([&] { return !StartedIds(ids).isEmpty() || driver.state() == QProcess::NotRunning; }, 60000));
    ASSERT_EQ(ids.size(), 2) << "the driver ended before its tool started";
    EXPECT_FALSE(ProcessEnded(ids[0]));
    driver.kill();
    ASSERT_TRUE(driver.waitForFinished());
    EXPECT_TRUE(WaitFor([&] { return ProcessEnded(ids[0]); }, 60000)) << "the tool outlived the application";
}

// Each way the engine ends a tool it started ends what the tool started too:
// closing the shell, deleting it, and a synchronous unpack past its bound.
TEST_F(ToolLifetime, EndingAToolEndsWhatItStarted)
{
    const struct
    {
        const char *road;
        bool synchronous;
        std::function<void(std::unique_ptr<Ruvo::ZipShell> &)> end;
    } roads[] = {
        {"close", false, [](std::unique_ptr<Ruvo::ZipShell> &shell) { shell->Close(); }},
        {"delete", false, [](std::unique_ptr<Ruvo::ZipShell> &shell) { shell.reset(); }},
        {"synchronous bound", true, [](std::unique_ptr<Ruvo::ZipShell> &) {}},
    };
    Ruvo::ZipShell::SetToolTimeLimitForTests(5000);
    for (const auto &road : roads) {
        auto shell = std::make_unique<Ruvo::ZipShell>();
        shell->SetSynchronous(road.synchronous);
        shell->Decompress(Path("small.zip"), Path("out"));
        QList<qint64> ids;
        ASSERT_TRUE(WaitFor([&] { return !StartedIds(ids).isEmpty(); }, 60000)) << road.road;
        road.end(shell);
        for (const qint64 id : std::as_const(ids))
            EXPECT_TRUE(WaitFor([&] { return ProcessEnded(id); }, 30000)) << road.road << ": " << id << " still runs";
    }
}

} // namespace
