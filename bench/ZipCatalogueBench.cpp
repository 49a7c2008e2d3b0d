// The check of an update archive's catalogue before unzip runs
// (Ruvo::ZipCatalogue, as ZipShell::Decompress reads it), each run in a
// child process of its own: its time and its peak memory ("peakMiB").
// Shapes, each beside its baseline in the same run:
// - longNames: four names of 65,535 bytes of one-byte parts, each too long
//   for any path (about 512 KiB);
// - nearLimitNames: 45 names of 4,000 bytes of one-byte parts, each
//   beginning with a part of its own (about 360 KiB), 90,000 folders in
//   all;
// - ordinary: the baseline, 2,000 files of 200 bytes with ordinary names
//   (about 560 KiB).

#include "tests/support/MeasuredInChild.h"
#include "tests/support/TestZip.h"
#include "update/engine/archive/ZipCatalogue.h"
#include "update/engine/UpdateLimits.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

enum class Shape { LongNames, NearLimitNames, Ordinary };

TestZip archiveOf(Shape shape)
{
    if (shape == Shape::LongNames)
        return TestZip::WithNamesOfParts("L", 4, 65535);
    if (shape == Shape::NearLimitNames)
        return TestZip::WithNamesOfParts("N", 45, 4000);
    TestZip zip;
    zip.AddFile("Kelvora/kelvora", "#!/bin/sh\n", true);
    for (int i = 0; i < 2000; ++i)
        zip.AddFile(QStringLiteral("Kelvora/lib/file%1.txt").arg(i), QByteArray(200, 'x'));
    return zip;
}

void Catalogue(benchmark::State &state, Shape shape)
{
    const QTemporaryDir dir;
    const QString archive = dir.filePath("update.zip");
    if (!archiveOf(shape).Write(archive)) {
        state.SkipWithError("the archive cannot be written");
        return;
    }
    const QString destination = dir.filePath("decompressed");
    double peak = 0;
    for (auto _ : state) {
        const MeasuredInChild run = MeasureInChild([&] {
            const Ruvo::ZipCatalogue catalogue = Ruvo::ZipCatalogue::Read(archive, Ruvo::MaxUpdateItems());
            benchmark::DoNotOptimize(catalogue.Refusal().isEmpty() && catalogue.RefusalIn(destination).isEmpty());
        });
        if (!run.measured) {
            state.SkipWithError("the child process failed");
            return;
        }
        state.SetIterationTime(run.seconds);
        peak = std::max(peak, double(run.peakGrowth) / (1024 * 1024));
    }
    state.counters["peakMiB"] = peak;
    state.counters["archiveKiB"] = double(QFileInfo(archive).size()) / 1024;
}

BENCHMARK_CAPTURE(Catalogue, longNames, Shape::LongNames)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Catalogue, nearLimitNames, Shape::NearLimitNames)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Catalogue, ordinary, Shape::Ordinary)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
