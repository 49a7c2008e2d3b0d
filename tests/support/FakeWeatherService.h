#pragma once

#include "core/Config.h"
#include "tests/support/LoopbackHttpServer.h"

#include <QByteArray>
#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

// A stand-in for the weather service over HTTPS on loopback: current
// conditions (/v1/current.json), the forecast (/v1/forecast.json) and the
// condition icons, whose addresses it gives without a scheme
// ("//127.0.0.1:<port>/weather/64x64/day/113.png") as the real one does.
// A request with another key than Key gets 401 and a JSON error body.
//
//   FakeWeatherService weather;
//   weather.UseForConfig();           // Config's weather address and CA
//   KVApi().GetCurrentCondition(FakeWeatherService::Key, "Lyon", 0);
class FakeWeatherService
{
public:
    static constexpr const char *Key = "test-weather-key";

    FakeWeatherService();
    ~FakeWeatherService(); // restores the Config values of UseForConfig

    QString BaseUrl() const { return server->BaseUrl(); }
    void UseForConfig();

    // The "current" object of the current-conditions reply (a default one
    // is set: temp_c 21.46, temp_f 70.7, humidity 82, pressure_mb 1013,
    // pressure_in 29.91, precip_mm 0.3, precip_in 0.01, uv 4).
    void SetCurrent(const QJsonObject &current);
    // Replaces the whole current-conditions reply (status and raw body).
    void SetCurrentReply(int status, const QByteArray &body);
    // Replaces the whole forecast reply; the default is DefaultForecast().
    void SetForecastReply(int status, const QByteArray &body);
    // Three days (2021-03-07, 08, 09; min/max 5/12.46, 6/13, 7/14) with the
    // icons 113, 116 and 119 of this server.
    QJsonObject DefaultForecast() const;
    // The scheme-relative address of an icon of this server.
    QString IconAddress(int code) const;
    // Icons are 64 × 64, opaque, one colour each (IconColour).
    static QColor IconColour(int code);
    // Makes icon requests fail with 404.
    void SetIconsMissing(bool missing);
    // Current-conditions and forecast requests are accepted and never
    // answered (until the service stops).
    void SetNeverAnswer(bool never);

    QList<LoggedRequest> Requests() const { return server->Requests(); }
    void ClearRequests() { server->ClearRequests(); }
    void SetProbe(std::function<QString()> probe) { server->SetProbe(std::move(probe)); }

private:
    void Answer(const httplib::Request &req, httplib::Response &res);

    mutable std::mutex mutex;
    QJsonObject current;
    int currentStatus = 0; // 0: the JSON reply built from current
    QByteArray currentBody;
    int forecastStatus = 0; // 0: DefaultForecast()
    QByteArray forecastBody;
    bool iconsMissing = false;
    bool neverAnswer = false;
    std::atomic<bool> closing{false};
    bool configChanged = false;
    Config::Values savedConfig;
    std::unique_ptr<LoopbackHttpServer> server;
};
