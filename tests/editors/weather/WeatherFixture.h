#pragma once

// The weather dialogs opened through the real editor dispatch from a
// designer window, with the weather service played by a local stand-in.

#include "tests/editors/text/EditorFixture.h"
#include "tests/editors/text/RecordSnapshot.h"
#include "tests/support/FakeWeatherService.h"

#include "core/Config.h"
#include "editors/BackdropCanvas.h"
#include "editors/weather/QuantityButton.h"
#include "editors/weather/W_WeatherCondition.h"
#include "editors/weather/W_Weatherforecast.h"

#include <QFontDatabase>
#include <QJsonDocument>

class WeatherFixture : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        weather.UseForConfig();
    }

    // The fields of a weather control; `more` adds or replaces some.
    static QJsonObject WeatherFields(const char *type, const QJsonObject &more = {})
    {
        return WithFields({{"type", type},       {"name", "Outside"}, {"value", FakeWeatherService::Key},
                           {"param", "Lyon"},    {"visible", true},   {"left", 30},
                           {"top", 40},          {"width", 400},      {"height", 200},
                           {"fontname", "Arial"}, {"fontsize", 16}}, more);
    }

    // Points the weather address at a port where nothing listens.
    static void WeatherUnreachable()
    {
        Config::Values values = Config::Current();
        values.weatherUrl = QStringLiteral("https://127.0.0.1:1");
        Config::OverrideForTests(values);
    }

    // Requests the stand-in got for a path ("/v1/current.json").
    int RequestsFor(const char *path) const
    {
        int count = 0;
        for (const LoggedRequest &request : weather.Requests())
            count += request.path == QLatin1String(path);
        return count;
    }

    static QLabel *Label(QDialog &d, const char *name) { return Find<QLabel>(d, name); }
    static QPushButton *Button(QDialog &d, const char *name) { return Find<QPushButton>(d, name); }
    // The message label's text while it shows; empty while it is hidden.
    static QString Message(QDialog &d)
    {
        QLabel *message = Label(d, "l_message");
        return message->isHidden() ? QString() : message->text();
    }

    FakeWeatherService weather;
};
