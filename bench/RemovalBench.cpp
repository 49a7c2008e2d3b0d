// Removing trees with the walk of every removal of the update engine and of
// the start-up sweep (Ruvo::DeleteRecursive), beside GNU rm ("rm -rf")
// removing the same trees in the same run: a chain of folders one in the
// other, each with a file (5,000 to 20,000 levels, far deeper than a path
// may be long); one folder of 25,000 to 100,000 files; 1,250 to 5,000
// folders of 20 files each. Each time grows in proportion to the tree's
// items (the fitted complexity is reported as O(N)). A tree is made in the
// temporary folder before each timed removal.

#include "update/engine/files/FileUtilities.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum class Shape { Chain, Files, Folders };

bool makeFileAt(int folder, const QByteArray &name)
{
    const int made = ::openat(folder, name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    return made >= 0 && ::close(made) == 0;
}

int makeFolderAt(int folder, const QByteArray &name)
{
    return ::mkdirat(folder, name.constData(), 0755) == 0 ? ::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                                          : -1;
}

// Makes the tree of the shape at path, from open folders; its items.
qint64 makeTree(const QByteArray &path, Shape shape, int size)
{
    int top = ::mkdir(path.constData(), 0755) == 0 ? ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    qint64 items = top >= 0 ? 1 : -1;
    for (int i = 0; i < size && items > 0; ++i) {
        const QByteArray name = (shape == Shape::Chain ? "d" : "n") + QByteArray::number(shape == Shape::Chain ? 0 : i);
        if (shape == Shape::Files) {
            items = makeFileAt(top, name) ? items + 1 : -1;
            continue;
        }
        const int inner = makeFolderAt(top, name);
        bool made = inner >= 0;
        for (int j = 0; j < (shape == Shape::Chain ? 1 : 20) && made; ++j)
            made = makeFileAt(inner, "f" + QByteArray::number(j));
        items = made ? items + (shape == Shape::Chain ? 2 : 21) : -1;
        if (shape == Shape::Chain) {
            ::close(top);
            top = inner;
        } else if (inner >= 0) {
            ::close(inner);
        }
    }
    if (top >= 0)
        ::close(top);
    return items;
}

void Removal(benchmark::State &state, Shape shape, bool withRm)
{
    const QTemporaryDir dir;
    const QString tree = dir.filePath(QStringLiteral("tree"));
    qint64 items = 0;
    for (auto _ : state) {
        items = makeTree(QFile::encodeName(tree), shape, int(state.range(0)));
        if (items < 0) {
            state.SkipWithError("the tree cannot be made");
            break;
        }
        QElapsedTimer timer;
        timer.start();
        if (withRm)
            QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), tree});
        else
            Ruvo::DeleteRecursive(tree);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (QFile::exists(tree)) {
            state.SkipWithError("the tree did not go");
            QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), tree});
            break;
        }
    }
    state.SetComplexityN(items);
    state.counters["items"] = double(items);
}

void Chains(benchmark::internal::Benchmark *benchmark)
{
    benchmark->Arg(5000)->Arg(10000)->Arg(20000);
    benchmark->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)->Complexity(benchmark::oN);
}

void Files(benchmark::internal::Benchmark *benchmark)
{
    benchmark->Arg(25000)->Arg(50000)->Arg(100000);
    benchmark->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)->Complexity(benchmark::oN);
}

void Folders(benchmark::internal::Benchmark *benchmark)
{
    benchmark->Arg(1250)->Arg(2500)->Arg(5000);
    benchmark->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)->Complexity(benchmark::oN);
}

BENCHMARK_CAPTURE(Removal, chain, Shape::Chain, false)->Apply(Chains);
BENCHMARK_CAPTURE(Removal, chainWithRm, Shape::Chain, true)->Apply(Chains);
BENCHMARK_CAPTURE(Removal, files, Shape::Files, false)->Apply(Files);
BENCHMARK_CAPTURE(Removal, filesWithRm, Shape::Files, true)->Apply(Files);
BENCHMARK_CAPTURE(Removal, folders, Shape::Folders, false)->Apply(Folders);
BENCHMARK_CAPTURE(Removal, foldersWithRm, Shape::Folders, true)->Apply(Folders);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
