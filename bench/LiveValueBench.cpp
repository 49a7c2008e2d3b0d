// The JSON-value fetch behind the JSON dialog's "Test URL" and the canvas:
// a 30 MiB document (refused once its first MiB has come) beside a document
// of 1 MiB, the largest accepted, both served over loopback HTTP.

#include "model/KVApi.h"
#include "tests/support/LocalUrlServer.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

std::unique_ptr<LocalUrlServer> web;

// {"v":"xxx…"} of exactly `size` bytes.
QByteArray Document(qint64 size)
{
    const QByteArray head = R"({"v":")";
    return head + QByteArray(size - head.size() - 2, 'x') + R"("})";
}

LocalUrlServer &Web()
{
    if (!web) {
        web = std::make_unique<LocalUrlServer>();
        web->ServeJson(QStringLiteral("/huge"), Document(30 * KVApi::MaxLiveValueBytes));
        web->ServeJson(QStringLiteral("/largest"), Document(KVApi::MaxLiveValueBytes));
    }
    return *web;
}

void Fetch(benchmark::State &state, const char *path, bool expectValue)
{
    const QString url = Web().Url(QString::fromLatin1(path));
    for (auto _ : state) {
        const QString value = KVApi().GetJsonValue(url, QStringLiteral("v"), {}, {});
        if (value.isEmpty() == expectValue) {
            state.SkipWithError("unexpected result");
            break;
        }
        benchmark::DoNotOptimize(value);
    }
}

void BM_JsonValueOf30MiBDocument(benchmark::State &state)
{
    Fetch(state, "/huge", false);
}
BENCHMARK(BM_JsonValueOf30MiBDocument)->Unit(benchmark::kMillisecond);

void BM_JsonValueOf1MiBDocument(benchmark::State &state)
{
    Fetch(state, "/largest", true);
}
BENCHMARK(BM_JsonValueOf1MiBDocument)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    web.reset();
    benchmark::Shutdown();
    return 0;
}
