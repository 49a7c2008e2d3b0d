/*
 * Fakes the weather service over a loopback HTTP server. It serves current and forecast JSON under
 * /v1 and solid-colour PNG icons, with replies scripted by the setters. Answer runs on the
 * server's threads, so each setter and Answer take the mutex. UseForConfig points the
 * application's configuration at this server and its CA file. The destructor stops the server and
 * then puts back the configuration saved on the first call.
 */
#include "tests/support/FakeWeatherService.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <chrono>
#include <thread>

#include <httplib.h>

FakeWeatherService::FakeWeatherService()
{
    current = QJsonObject{{"temp_c", 21.46},     {"temp_f", 70.7},     {"humidity", 82},
                          {"pressure_mb", 1013.0}, {"pressure_in", 29.91}, {"precip_mm", 0.3},
                          {"precip_in", 0.01},   {"uv", 4.0}};
    server = std::make_unique<LoopbackHttpServer>(
        true, [this](const httplib::Request &req, httplib::Response &res) { Answer(req, res); });
}

FakeWeatherService::~FakeWeatherService()
{
    // Replies that never come end first: stopping the server waits for them.
    closing = true;
    server.reset();
    // Restores only if UseForConfig changed the configuration, so an unused fake leaves it alone.
    if (configChanged)
        Config::OverrideForTests(savedConfig);
}

void FakeWeatherService::UseForConfig()
{
    // Saves only on the first call, so repeated calls still restore the configuration the test
    // started with.
    if (!configChanged)
        savedConfig = Config::Current();
    configChanged = true;
    Config::Values values = Config::Current();
    values.weatherUrl = BaseUrl();
    values.caBundle = LoopbackHttpServer::CaFile();
    Config::OverrideForTests(values);
}

void FakeWeatherService::SetCurrent(const QJsonObject &value)
{
    std::lock_guard lock(mutex);
    current = value;
    // Status 0 makes Answer build the normal reply from current again, ending a scripted reply.
    currentStatus = 0;
}

void FakeWeatherService::SetCurrentReply(int status, const QByteArray &body)
{
    std::lock_guard lock(mutex);
    currentStatus = status;
    currentBody = body;
}

void FakeWeatherService::SetForecastReply(int status, const QByteArray &body)
{
    std::lock_guard lock(mutex);
    forecastStatus = status;
    forecastBody = body;
}

void FakeWeatherService::SetNeverAnswer(bool never)
{
    std::lock_guard lock(mutex);
    neverAnswer = never;
}

void FakeWeatherService::SetIconsMissing(bool missing)
{
    std::lock_guard lock(mutex);
    iconsMissing = missing;
}

QString FakeWeatherService::IconAddress(int code) const
{
    // The address starts with // and has no scheme; the port is the server's.
    return QStringLiteral("//127.0.0.1:%1/weather/64x64/day/%2.png").arg(server->Port()).arg(code);
}

QColor FakeWeatherService::IconColour(int code)
{
    // Each known code gets its own solid colour, so a test can tell from pixels which icon was
    // drawn; any other code is magenta.
    switch (code) {
    case 113:
        return QColor(255, 0, 0);
    case 116:
        return QColor(0, 255, 0);
    case 119:
        return QColor(0, 0, 255);
    default:
        return QColor(255, 0, 255);
    }
}

QJsonObject FakeWeatherService::DefaultForecast() const
{
    const auto day = [this](const char *date, double minimum, double maximum, int icon) {
        return QJsonObject{
            {"date", date},
            {"day", QJsonObject{{"mintemp_c", minimum},
                                {"maxtemp_c", maximum},
                                {"condition", QJsonObject{{"text", "Sunny"}, {"icon", IconAddress(icon)}, {"code", 1000}}}}}};
    };
    // The three days use icons 113, 116 and 119, one for each distinct colour of IconColour.
    const QJsonArray days{day("2021-03-07", 5, 12.46, 113), day("2021-03-08", 6, 13, 116),
                          day("2021-03-09", 7, 14, 119)};
    return QJsonObject{{"location", QJsonObject{{"name", "Lyon"}}},
                       {"current", current},
                       {"forecast", QJsonObject{{"forecastday", days}}}};
}

void FakeWeatherService::Answer(const httplib::Request &req, httplib::Response &res)
{
    std::unique_lock lock(mutex);
    static const QRegularExpression iconPath(QStringLiteral("^/weather/64x64/day/(\\d+)\\.png$"));
    const QString path = QString::fromStdString(req.path);
    const auto match = iconPath.match(path);
    // Icon requests are answered before the key is checked, so they need no key.
    if (match.hasMatch()) {
        if (iconsMissing) {
            res.status = 404;
            return;
        }
        QImage icon(64, 64, QImage::Format_ARGB32);
        icon.fill(IconColour(match.captured(1).toInt()));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        icon.save(&buffer, "PNG");
        res.set_content(png.toStdString(), "image/png");
        return;
    }

    const bool isCurrent = path == QLatin1String("/v1/current.json");
    const bool isForecast = path == QLatin1String("/v1/forecast.json");
    if (!isCurrent && !isForecast) {
        res.status = 404;
        return;
    }
    if (neverAnswer) {
        // The lock is released before waiting so that setters and other requests are not blocked;
        // the loop ends when the destructor sets closing.
        lock.unlock();
        while (!closing)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return;
    }
    // Checks run in this order: unknown path gives 404, then never-answer, then a bad key gives
    // 401, then a missing q gives 400, then a scripted status, then the default reply.
    if (req.get_param_value("key") != Key) {
        res.status = 401;
        res.set_content(R"({"error":{"code":2006,"message":"API key is invalid."}})", "application/json");
        return;
    }
    if (req.get_param_value("q").empty()) {
        res.status = 400;
        res.set_content(R"({"error":{"code":1003,"message":"Parameter q is missing."}})", "application/json");
        return;
    }
    // A status of 0 means there is no scripted reply for this path.
    const int status = isCurrent ? currentStatus : forecastStatus;
    if (status != 0) {
        res.status = status;
        res.set_content((isCurrent ? currentBody : forecastBody).toStdString(), "application/json");
        return;
    }
    // The current reply is the forecast reply without its forecast part, so both share the same
    // current values.
    const QJsonObject reply = isCurrent ? QJsonObject{{"location", QJsonObject{{"name", "Lyon"}}}, {"current", current}}
                                        : DefaultForecast();
    res.set_content(QJsonDocument(reply).toJson(QJsonDocument::Compact).toStdString(), "application/json");
}
