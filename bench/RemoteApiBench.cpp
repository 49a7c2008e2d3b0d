// Sequential round trips against the development service over loopback
// HTTPS: "GetPing" (a read) through RemoteApi with and without connection
// reuse; "SetScreen" (an action that changes data, sent at most once) on a
// kept connection, answered "not found" so nothing is stored; and a bare
// libcurl POST of the "GetPing" body on one kept handle for comparison.
// A change after more than a second of quiet goes on a new connection: it
// costs what GetPingNoReuse costs.
//
// Medians on an 8-core loopback machine: GetPingReuse 139 us, ChangeReuse
// 144 us (the sent-once guard costs nothing measurable), GetPingNoReuse
// 2074 us (a new TCP connection and TLS handshake; over a network add its
// round trips), BareCurlPost 134 us. Sending every change on a fresh
// connection would cost a save about 2 ms per request here; changes reuse a
// connection active within the last second instead.
// Run: build/bench/bench_RemoteApiBench (medians of the repetitions are printed).

#include "core/Config.h"
#include "core/HttpClient.h"
#include "core/RemoteApi.h"
#include "tests/support/TestDevService.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <QCoreApplication>

namespace {

TestDevService *service = nullptr;

void GetPingReuse(benchmark::State &state)
{
    HttpClient::SetConnectionReuse(true);
    RemoteApi api;
    for (auto _ : state)
        if (!api.GetPIng())
            state.SkipWithError("GetPing failed");
}

void GetPingNoReuse(benchmark::State &state)
{
    HttpClient::SetConnectionReuse(false);
    RemoteApi api;
    for (auto _ : state)
        if (!api.GetPIng())
            state.SkipWithError("GetPing failed");
    HttpClient::SetConnectionReuse(true);
}

void ChangeReuse(benchmark::State &state)
{
    HttpClient::SetConnectionReuse(true);
    RemoteApi api;
    for (auto _ : state) {
        RemoteApi::Fields fields{{"project", 0}, {"uniquekey", "NO-SUCH-SCREEN"}};
        if (api.Get("SetScreen", fields).ValInt("error") != 1)
            state.SkipWithError("SetScreen did not answer");
    }
}

size_t discard(char *, size_t size, size_t count, void *) { return size * count; }

void BareCurlPost(benchmark::State &state)
{
    const QByteArray url = service->BaseUrl().toUtf8();
    const QByteArray ca = service->CaFile().toUtf8();
    const QByteArray body = QByteArray("{\"action\":\"GetPing\",\"guid\":\"") + Config::ApplicationGuid + "\"}";
    CURL *curl = curl_easy_init();
    curl_slist *headers = curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    for (auto _ : state) {
        long status = 0;
        if (curl_easy_perform(curl) != CURLE_OK
            || curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200)
            state.SkipWithError("POST failed");
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
}

} // namespace

BENCHMARK(GetPingReuse)->Repetitions(5)->DisplayAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(ChangeReuse)->Repetitions(5)->DisplayAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(GetPingNoReuse)->Repetitions(5)->DisplayAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BareCurlPost)->Repetitions(5)->DisplayAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    TestDevService devService;
    devService.UseForConfig();
    service = &devService;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    service = nullptr;
    return 0;
}
