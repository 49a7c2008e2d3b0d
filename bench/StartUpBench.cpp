// Start-up, each figure beside its baseline in one run:
// - SignInWindow: from starting the application's executable (its own
//   process, an empty data folder) until the sign-in window has drawn its
//   first frame, against `dev-service serve` on loopback; the executable is
//   app/main.cpp with all its libraries, built to reach that service, plus
//   the first-frame probe (bench/startup/FirstFrameProbe.cpp), installed in
//   a folder of its own as a user would have it (start-up's update check
//   looks through that folder).
// - BareQtWindow: the same for a bare Qt Widgets program showing one window
//   of the same size; BareQtWindowWithTheLibraries: that program loading
//   every shared library the application loads (libcurl with its own
//   dependencies, Qt Network and SQL, OpenSSL, SQLCipher, MariaDB, libjpeg),
//   which shows what loading them costs.
// - LocalDatabase/keyed and /plain: the application's local database step on
//   a new file (open, schema, first write) with its key and without one; the
//   difference is the key derivation, which protects the file and stays.
// Each start is a new process; the system's file cache is warm (one untimed
// start of each program comes first). The repetitions of all benchmarks are
// interleaved at random, so that a change in the machine's load falls on
// each figure alike. The programs run on the display the
// benchmark has: under Xvfb with `xvfb-run -a`, offscreen without a display.
// The closing summary compares the medians with the goal: the sign-in window
// within 1.5 × the bare window's time plus the key derivation; and it says
// how much of what the goal leaves beyond those two the application's
// libraries take to load.
//
// Medians on the shared 8-core machine with a load average of 30 to 40, so
// indicative only. Offscreen: bare window 115 ms, sign-in window 371 ms, key
// derivation 60 ms. Under Xvfb: bare window 382 ms (it waits, as the
// application does, for a session bus that is not there), sign-in window
// 631 ms, key derivation 121 ms (50 ms of processor time). In one
// interleaved offscreen run, the sign-in window took 392 ms before start-up
// stopped loading the image-format plugins and making a new local database
// in three commits, and 329 ms after (bare window 119 ms).
//
// Run: build/bench/bench_StartUpBench   (or: xvfb-run -a build/bench/bench_StartUpBench)

#include "bench/BenchSupport.h"
#include "core/App.h"
#include "core/Config.h"
#include "core/ConnectorAPI.h"
#include "tests/support/ScopedRuntimeFolder.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Samples
{
    std::vector<double> bare, bareLibraries, app, keyed, plain;
} samples;

using BenchSupport::Median;

// The environment of the started programs: the benchmark's own (its runtime
// folder among it), with the per-user data folder replaced, and offscreen
// drawing without a display.
std::vector<std::string> ChildEnvironment(const std::string &dataRoot)
{
    std::vector<std::string> entries;
    for (char **entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "XDG_DATA_HOME=", 14) != 0)
            entries.emplace_back(*entry);
    entries.push_back("XDG_DATA_HOME=" + dataRoot);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        entries.emplace_back("QT_QPA_PLATFORM=offscreen");
    return entries;
}

// Starts the program with an empty data folder and returns the milliseconds
// until it reports its first frame; on a failure, or when another window
// than `expected` drew first, says why in `error` and returns a negative.
double FirstFrame(const char *program, const std::string &expected, std::string &error)
{
    QTemporaryDir dataRoot;
    const std::vector<std::string> environment = ChildEnvironment(dataRoot.path().toStdString());
    std::vector<char *> envp;
    for (const std::string &entry : environment)
        envp.push_back(const_cast<char *>(entry.c_str()));
    envp.push_back(nullptr);
    char *argv[] = {const_cast<char *>(program), nullptr};

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        error = "pipe failed";
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        error = std::string("cannot start ") + program;
        return -1;
    }

    std::string line;
    Clock::time_point end = start;
    bool complete = false;
    for (;;) {
        pollfd ready{out[0], POLLIN, 0};
        if (poll(&ready, 1, 60000) <= 0)
            break; // no frame within a minute
        char buffer[256];
        const ssize_t got = read(out[0], buffer, sizeof buffer);
        if (got <= 0)
            break; // ended without a frame
        line.append(buffer, static_cast<size_t>(got));
        if (line.find('\n') != std::string::npos) {
            end = Clock::now();
            complete = true;
            break;
        }
    }
    close(out[0]);
    kill(pid, SIGKILL); // normally gone already
    waitpid(pid, nullptr, 0);

    line = line.substr(0, line.find('\n'));
    if (!complete) {
        error = std::string(program) + " drew no window";
        return -1;
    }
    if (line != "frame " + expected) {
        error = "expected the first frame of " + expected + ", got: " + line;
        return -1;
    }
    return std::chrono::duration<double, std::milli>(end - start).count();
}

void TimeFirstFrame(benchmark::State &state, const char *program, const std::string &expected,
                    std::vector<double> &into)
{
    for (auto _ : state) {
        std::string error;
        const double ms = FirstFrame(program, expected, error);
        if (ms < 0) {
            state.SkipWithError(error.c_str());
            break;
        }
        into.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
}

void BareQtWindow(benchmark::State &state)
{
    TimeFirstFrame(state, KELVORA_STARTUP_BARE, "BareWindow", samples.bare);
}

void BareQtWindowWithTheLibraries(benchmark::State &state)
{
    TimeFirstFrame(state, KELVORA_STARTUP_BARE_LIBRARIES, "BareWindow", samples.bareLibraries);
}

std::string installedApplication;

void SignInWindow(benchmark::State &state)
{
    TimeFirstFrame(state, installedApplication.c_str(), "W_Connexion", samples.app);
}

// The application's local database step (App::ConnexionLocalDB: open or
// create the file, bring the schema up to date) on a new file.
void LocalDatabase(benchmark::State &state)
{
    const bool keyed = state.range(0) == 1;
    const Config::Values saved = Config::Current();
    for (auto _ : state) {
        QTemporaryDir dataRoot;
        Config::Values values = saved;
        values.dataRoot = dataRoot.path();
        if (!keyed)
            values.databaseKey.clear();
        Config::OverrideForTests(values);
        const Clock::time_point start = Clock::now();
        const bool open = App::ConnexionLocalDB();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        App::LocalDB.reset();
        if (!open) {
            state.SkipWithError("the local database did not open");
            break;
        }
        (keyed ? samples.keyed : samples.plain).push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    Config::OverrideForTests(saved);
}

constexpr int Starts = 15;

} // namespace

BENCHMARK(BareQtWindow)->Iterations(1)->Repetitions(Starts)->DisplayAggregatesOnly(true)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BareQtWindowWithTheLibraries)->Iterations(1)->Repetitions(Starts)->DisplayAggregatesOnly(true)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SignInWindow)->Iterations(1)->Repetitions(Starts)->DisplayAggregatesOnly(true)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(LocalDatabase)->ArgName("keyed")->Arg(1)->Arg(0)->Iterations(1)->Repetitions(Starts)->DisplayAggregatesOnly(true)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // Without a runtime folder of the user's, one of its own that goes with it.
    const ScopedRuntimeFolder runtime;
    QCoreApplication app(argc, argv);
    std::vector<char *> arguments(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave); // a later option given on the command line wins
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());

    QTemporaryDir installed;
    installedApplication = QDir(installed.path()).filePath(QStringLiteral("kelvora")).toStdString();
    if (!QFile::copy(QStringLiteral(KELVORA_STARTUP_APP), QString::fromStdString(installedApplication))) {
        std::fprintf(stderr, "cannot install %s\n", KELVORA_STARTUP_APP);
        return 1;
    }

    // The service the application's build reaches; its CA is made in the
    // data folder on the first start.
    QProcess service;
    service.setProcessChannelMode(QProcess::MergedChannels);
    service.start(QStringLiteral(KELVORA_DEV_SERVICE),
                  {QStringLiteral("serve"), QStringLiteral("--port"), QString::number(KELVORA_STARTUP_PORT),
                   QStringLiteral("--data"), QStringLiteral(KELVORA_STARTUP_SERVICE_DATA)});
    QByteArray said;
    while (!said.contains("Serving") && service.waitForReadyRead(20000))
        said += service.readAll();
    if (!said.contains("Serving")) {
        std::fprintf(stderr, "dev-service did not start on port %d: %s\n", KELVORA_STARTUP_PORT, said.constData());
        return 1;
    }

    // One untimed start of each program, so that every timed start finds the
    // same warm file cache.
    std::string error;
    if (FirstFrame(KELVORA_STARTUP_BARE, "BareWindow", error) < 0
        || FirstFrame(KELVORA_STARTUP_BARE_LIBRARIES, "BareWindow", error) < 0
        || FirstFrame(installedApplication.c_str(), "W_Connexion", error) < 0) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    service.terminate();
    service.waitForFinished(10000);

    if (!samples.bare.empty() && !samples.app.empty() && !samples.keyed.empty() && !samples.plain.empty()) {
        const double bare = Median(samples.bare);
        const double signIn = Median(samples.app);
        const double keyDerivation = std::max(0.0, Median(samples.keyed) - Median(samples.plain));
        const double budget = 1.5 * bare + keyDerivation;
        std::printf("\nMedians: bare Qt window %.1f ms, sign-in window %.1f ms, key derivation %.1f ms "
                    "(local database %.1f ms keyed, %.1f ms plain)\n",
                    bare, signIn, keyDerivation, Median(samples.keyed), Median(samples.plain));
        std::printf("Goal: sign-in window <= 1.5 x bare + key derivation = %.1f ms: %s "
                    "(sign-in window less key derivation = %.2f x bare)\n",
                    budget, signIn <= budget ? "met" : "NOT met", (signIn - keyDerivation) / bare);
        if (!samples.bareLibraries.empty()) {
            const double withLibraries = Median(samples.bareLibraries);
            std::printf("The bare window loading the application's shared libraries: %.1f ms, of which loading "
                        "those libraries %.1f ms of the %.1f ms the goal leaves beyond the bare window and the "
                        "key derivation\n",
                        withLibraries, withLibraries - bare, 0.5 * bare);
        }
    }
    return 0;
}
