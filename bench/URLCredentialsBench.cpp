// Removing credentials from texts that repeat one shape up to 4 Mi
// characters: authorities that all reach one distant "@", words that could
// each be "name:password@", words whose names all run to the text's end,
// schemes and brackets inside words, removals that follow removals, empty
// names after white space beyond ASCII, backslashes that go with the
// user information after a scheme, and names that white space follows before
// a later "@", with and without an "@" of their own. Each shape's time grows in proportion to
// the text's length (the fitted complexity is reported as O(N)). The
// baseline, in the same run, copies each text and finds its last "@": one
// plain pass.

#include "update/engine/network/URLCredentials.h"

#include <benchmark/benchmark.h>

namespace {

void Strip(benchmark::State &state, const char *unit)
{
    const QString text = QString::fromUtf8(unit).repeated(state.range(0)) + QStringLiteral("/x@y");
    for (auto _ : state)
        benchmark::DoNotOptimize(Ruvo::StripURLCredentials(text));
    state.SetComplexityN(text.size());
}

void Baseline(benchmark::State &state, const char *unit)
{
    const QString text = QString::fromUtf8(unit).repeated(state.range(0)) + QStringLiteral("/x@y");
    for (auto _ : state) {
        QString copy(text.constData(), text.size());
        benchmark::DoNotOptimize(copy.lastIndexOf(u'@'));
        benchmark::DoNotOptimize(copy);
    }
    state.SetComplexityN(text.size());
}

void Shapes(benchmark::internal::Benchmark *benchmark)
{
    benchmark->RangeMultiplier(4)->Range(1 << 12, 1 << 20)->Unit(benchmark::kMicrosecond)->Complexity(benchmark::oN);
}

BENCHMARK_CAPTURE(Strip, words, "a:b ")->Apply(Shapes);
BENCHMARK_CAPTURE(Strip, ports, "a:1 ")->Apply(Shapes);
BENCHMARK_CAPTURE(Strip, names, "(\xef\xbf\xbd")->Apply(Shapes);
BENCHMARK_CAPTURE(Strip, schemes, "https:")->Apply(Shapes);
BENCHMARK_CAPTURE(Strip, schemesInWords, "x:/[")->Apply(Shapes);
BENCHMARK_CAPTURE(Strip, brackets, "[a:b ")->Apply(Shapes);
BENCHMARK_CAPTURE(Strip, colons, ":")->Apply(Shapes);
BENCHMARK_CAPTURE(Strip, removals, "u:p@")->Apply(Shapes);
BENCHMARK_CAPTURE(Strip, atSigns, "//@")->Apply(Shapes);
BENCHMARK_CAPTURE(Strip, emptyNamesAfterWideSpaces, "\xc2\xa0:\\x@h/")->Apply(Shapes);
BENCHMARK_CAPTURE(Strip, backslashesAfterSchemes, "x:/\\u:p@h/")->Apply(Shapes);
BENCHMARK_CAPTURE(Strip, namesBeforeWhiteSpace, "https:a b@")->Apply(Shapes);
BENCHMARK_CAPTURE(Strip, namesUpToWhiteSpace, "https:a@b ")->Apply(Shapes);
BENCHMARK_CAPTURE(Baseline, copyAndFind, "a:b ")->Apply(Shapes);

} // namespace

BENCHMARK_MAIN();
