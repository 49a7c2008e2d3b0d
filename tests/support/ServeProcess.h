#pragma once

#include "core/Config.h"
#include "core/HttpClient.h"
#include "tests/support/TestDevService.h"

#include <QDir>
#include <QProcess>
#include <QTest>

// `dev-service serve` as its own process on a free port with the given data
// folder, the application's Config pointed at it (restored when the object
// goes).
//
//   ServeProcess serve(DEV_SERVICE_BINARY, data.path());
//   RemoteApi().Get("GetPing");   // reaches the process
class ServeProcess
{
public:
    // measured: the test reads the service's memory use. Under
    // AddressSanitizer freed memory waits in a quarantine that would count
    // as resident, so the service then runs without one.
    ServeProcess(const QString &binary, const QString &data, bool measured = false)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (measured && environment.contains(QStringLiteral("ASAN_OPTIONS")))
            environment.insert(QStringLiteral("ASAN_OPTIONS"),
                               environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":quarantine_size_mb=0"));
        process.setProcessEnvironment(environment);
        // the CA the service makes is what the client trusts
        const QString url = TestDevService::ClosedPortUrl();
        process.start(binary, {"serve", "--port", url.section(QLatin1Char(':'), -1), "--data", data});
        if (process.waitForStarted())
            (void)QTest::qWaitFor([&] { return process.canReadLine() || process.state() != QProcess::Running; }, 20000);
        Config::Values values = saved;
        values.serviceUrl = url;
        values.caBundle = QDir(data).filePath("ca.pem");
        Config::OverrideForTests(values);
    }
    ~ServeProcess()
    {
        Stop();
        Config::OverrideForTests(saved);
    }
    ServeProcess(const ServeProcess &) = delete;
    ServeProcess &operator=(const ServeProcess &) = delete;

    bool Running() const { return process.state() == QProcess::Running; }
    QString Output() { return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError()); }
    qint64 Pid() const { return process.processId(); }
    // Ends the service as Ctrl+C would; true when it ended by itself.
    bool Stop()
    {
        HttpClient::ResetConnections();
        if (!Running())
            return true;
        process.terminate();
        return process.waitForFinished(10000);
    }

private:
    const Config::Values saved = Config::Current();
    QProcess process;
};
