// The check of what an update unpacked (Ruvo::TreeRefusal, as the unpack
// runs it: links must stay inside their top-level item) over an application
// whose links lead through links: three levels of links, each level's
// target naming the level below N times, the lowest naming a link to "."
// N times (N = 64, 256 and 2,047, the most a target's 4,095 bytes hold),
// and a link to the highest level. Beside it, in the same run, its
// baseline: the same application whose three links each walk a target of
// the same length through a real folder ("x/.." again and again), no link
// on the way. Both are refused or approved as the system would follow them:
// the chain passes more than 40 links, and is refused.
//
// Apart from these, an application whose 1,000 links each walk down a real
// chain of folders, one in the other (475, 950 and 1,900 deep: each target
// names every folder of the chain), and beside it its baseline: 1,000
// links whose targets are as long, walked through one folder ("x/.." again
// and again). Both are approved.

#include "update/engine/files/TreeWalk.h"
#include "update/engine/UpdateLimits.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum class Shape { ThroughFolders, ThroughLinks, DownAChain, InOneFolder };

// The links of the shapes DownAChain and InOneFolder.
constexpr int ChainLinks = 1000;

QByteArray repeated(const QByteArray &part, int count)
{
    QByteArrayList parts;
    for (int i = 0; i < count; ++i)
        parts.append(part);
    return parts.join('/');
}

// Makes the application of the shape below folder; false when it cannot.
bool makeApplication(const QByteArray &folder, Shape shape, int parts)
{
    const QByteArray app = folder + "/app";
    bool made = ::mkdir(app.constData(), 0755) == 0 && ::mkdir((app + "/l").constData(), 0755) == 0
                && ::mkdir((app + "/l/x").constData(), 0755) == 0;
    const int file = made ? ::open((app + "/kelvora").constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0755) : -1;
    made = file >= 0 && ::close(file) == 0;
    const auto link = [&made, &app](const QByteArray &name, const QByteArray &target) {
        made = made && ::symlink(target.constData(), (app + '/' + name).constData()) == 0;
    };
    if (shape == Shape::DownAChain || shape == Shape::InOneFolder) {
        QByteArray chain = app + "/l";
        for (int i = 0; made && shape == Shape::DownAChain && i < parts; ++i) {
            chain += "/c";
            made = ::mkdir(chain.constData(), 0755) == 0;
        }
        const QByteArray target = shape == Shape::DownAChain ? repeated("c", parts) : repeated("x/..", 2 * parts / 5);
        for (int i = 0; i < ChainLinks; ++i)
            link("l/link" + QByteArray::number(i), target);
    } else if (shape == Shape::ThroughLinks) {
        link("l/a", ".");
        link("l/b", repeated("a", parts));
        link("l/c", repeated("b", parts));
        link("l/d", repeated("c", parts));
        link("top", "l/d");
    } else {
        for (const QByteArray name : {"l/b", "l/c", "l/d"})
            link(name, repeated("x/..", 2 * parts / 5));
        link("top", "l/d");
    }
    return made;
}

void LinkCheck(benchmark::State &state, Shape shape)
{
    const QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    if (!makeApplication(folder, shape, int(state.range(0)))) {
        state.SkipWithError("the application cannot be made");
        return;
    }
    QString reason;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        reason = Ruvo::TreeRefusal(dir.path(), true, Ruvo::MaxUpdateItems());
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    if (reason.isEmpty() == (shape == Shape::ThroughLinks))
        state.SkipWithError("the application was not checked as the system follows its links");
}

void Parts(benchmark::internal::Benchmark *benchmark)
{
    benchmark->Arg(64)->Arg(256)->Arg(2047);
    benchmark->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);
}

// The depth of the chain: the parts of each link's target down it.
void Depths(benchmark::internal::Benchmark *benchmark)
{
    benchmark->Arg(475)->Arg(950)->Arg(1900);
    benchmark->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
}

BENCHMARK_CAPTURE(LinkCheck, throughFolders, Shape::ThroughFolders)->Apply(Parts);
BENCHMARK_CAPTURE(LinkCheck, throughLinks, Shape::ThroughLinks)->Apply(Parts);
BENCHMARK_CAPTURE(LinkCheck, inOneFolder, Shape::InOneFolder)->Apply(Depths);
BENCHMARK_CAPTURE(LinkCheck, downAChain, Shape::DownAChain)->Apply(Depths);

} // namespace

BENCHMARK_MAIN();
