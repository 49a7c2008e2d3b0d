/*
 * Checks KVApi's weather calls against a fake weather service. GetCurrentCondition returns one
 * current quantity, chosen by index, as text. GetForecast draws three day columns, each with an
 * icon, a date and min/max temperatures, into the caller's picture, scaled by a percentage. The
 * Weather fixture sets the default locale to US English, prepares the fake service before each
 * test and restores the locale afterwards, so number formatting is predictable. Tests inspect the
 * returned text, pixels of the picture and the logged requests, covering query encoding, size
 * limits and malformed replies that must leave the picture untouched.
 */
#include "model/DesignFont.h"
#include "model/KVApi.h"
#include "tests/support/FakeWeatherService.h"

#include <QFontDatabase>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

const QString Key = QString::fromLatin1(FakeWeatherService::Key);

class Weather : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The default locale is process-wide, so it is saved here and restored in TearDown.
        // Otherwise a French default set by one test would leak into the next.
        savedLocale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        weather.UseForConfig();
    }
    void TearDown() override { QLocale::setDefault(savedLocale); }

    static QImage Transparent(int w = 360, int h = 160)
    {
        QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        return image;
    }

    // QRect's right() and bottom() are inclusive, so the loops cover the full width × height area.
    // Any pixel with non-zero alpha counts as drawn.
    static bool AnyInk(const QImage &image, const QRect &area)
    {
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (qAlpha(image.pixel(x, y)) != 0)
                    return true;
        return false;
    }

    // Draws the forecast for one fixed place into a 360 × 160 transparent picture; scale is a
    // percentage, with 100 as full size.
    QImage Forecast(qint64 scale = 100)
    {
        QImage picture = Transparent();
        KVApi().GetForecast(picture, Key, QStringLiteral("Lyon"), scale);
        return picture;
    }

    QLocale savedLocale;
    FakeWeatherService weather;
};

} // namespace

TEST_F(Weather, CurrentQuantityByIndex)
{
    struct Case
    {
        qint64 index;
        const char *expected;
    };
    // Indices 0 to 7 each give a value; 8 and −1 are out of range and give empty text.
    const Case cases[] = {
        {0, "21.5"}, {1, "71"}, {2, "82"}, {3, "1013"}, {4, "29.9"},
        {5, "0"},    {6, "0"},  {7, "4"},  {8, ""},     {-1, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KVApi().GetCurrentCondition(Key, QStringLiteral("Lyon"), c.index), c.expected)
            << "index " << c.index;
    // All ten calls reach the service, including the two out-of-range ones.
    EXPECT_EQ(weather.Requests().size(), 10); // an index out of range still asks
}

TEST_F(Weather, CurrentNumbersFollowTheLocaleWithoutGrouping)
{
    // Under a French default, index 0 turns 21.46 into "21,5": one decimal with the locale's
    // comma. 1013.4 shows as "1013" with no grouping space, and 30.0 drops its zero decimal to
    // "30". Index 2 keeps the reply's own text with a full stop.
    weather.SetCurrent(QJsonObject{{"temp_c", 21.46}, {"pressure_mb", 1013.4}, {"pressure_in", 30.0},
                                   {"temp_f", -0.2}, {"humidity", 82.5}});
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    KVApi api;
    EXPECT_EQ(api.GetCurrentCondition(Key, QStringLiteral("Lyon"), 0), "21,5");
    EXPECT_EQ(api.GetCurrentCondition(Key, QStringLiteral("Lyon"), 3), "1013");
    EXPECT_EQ(api.GetCurrentCondition(Key, QStringLiteral("Lyon"), 4), "30");
    EXPECT_EQ(api.GetCurrentCondition(Key, QStringLiteral("Lyon"), 1), "0");
    EXPECT_EQ(api.GetCurrentCondition(Key, QStringLiteral("Lyon"), 2), "82.5"); // its own text form
    // A small negative such as −0.04 shows as "0" with no minus sign. US English would group 10130
    // as "10,130", so "10130" shows grouping stays off.
    weather.SetCurrent(QJsonObject{{"pressure_mb", 10130.0}, {"temp_c", -0.04}});
    EXPECT_EQ(api.GetCurrentCondition(Key, QStringLiteral("Lyon"), 0), "0");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(api.GetCurrentCondition(Key, QStringLiteral("Lyon"), 3), "10130");
}

TEST_F(Weather, LocationAndKeyAreEncodedQueryValues)
{
    // Location and key travel as encoded query values. A space becomes %20 and the comma of a
    // coordinate pair stays literal. &, #, ?, = and + inside the location are encoded, so the
    // server still sees exactly two query items.
    KVApi api;
    api.GetCurrentCondition(Key, QStringLiteral("New York"), 0);
    api.GetCurrentCondition(Key, QStringLiteral("48.85,2.35"), 0);
    api.GetCurrentCondition(Key, QStringLiteral("Lyon & Co#top?x=1+2"), 0);
    api.GetCurrentCondition(Key, QStringLiteral("Zürich"), 0);
    const auto requests = weather.Requests();
    ASSERT_EQ(requests.size(), 4);
    EXPECT_EQ(requests.at(0).path, "/v1/current.json");
    EXPECT_TRUE(requests.at(0).target.endsWith(QStringLiteral("&q=New%20York"))) << requests.at(0).target.toStdString();
    EXPECT_TRUE(requests.at(1).target.endsWith(QStringLiteral("&q=48.85,2.35"))) << requests.at(1).target.toStdString();
    EXPECT_EQ(requests.at(2).query.value(QStringLiteral("q")), "Lyon & Co#top?x=1+2");
    EXPECT_EQ(requests.at(2).query.size(), 2);
    EXPECT_EQ(requests.at(3).query.value(QStringLiteral("q")), QStringLiteral("Zürich"));
    EXPECT_EQ(requests.at(3).query.value(QStringLiteral("key")), Key);
}

TEST_F(Weather, CurrentFailuresGiveEmptyText)
{
    KVApi api;
    // An empty key or an empty location gives empty text before any request is sent.
    EXPECT_EQ(api.GetCurrentCondition(QString(), QStringLiteral("Lyon"), 0), "");
    EXPECT_EQ(api.GetCurrentCondition(Key, QString(), 0), "");
    EXPECT_TRUE(weather.Requests().isEmpty());

    // A wrong key gets a 401 from the fake service and gives empty text.
    EXPECT_EQ(api.GetCurrentCondition(QStringLiteral("wrong"), QStringLiteral("Lyon"), 0), ""); // 401

    struct Case
    {
        int status;
        const char *body;
    };
    // Each reply is a different failure: an error status, a non-JSON body, a JSON array, no
    // current object, a current that is not an object, a blank body, and a temperature given as
    // text.
    const Case cases[] = {
        {400, R"({"error":{"code":1006,"message":"No location found"}})"},
        {200, "<html>maintenance</html>"},
        {200, "[1,2,3]"},
        {200, R"({"location":{}})"},
        {200, R"({"current":"cloudy"})"},
        {200, "\r\n\r\n"},
        {200, R"({"current":{"temp_c":"warm"}})"},
    };
    for (const Case &c : cases) {
        weather.SetCurrentReply(c.status, c.body);
        EXPECT_EQ(api.GetCurrentCondition(Key, QStringLiteral("Lyon"), 0), "") << c.body;
    }
}

TEST_F(Weather, AReplyOverOneMiBFailsAndALongHumidityTextIsCut)
{
    // MaxLiveValueBytes spaces after valid JSON push the body past the size limit, so even a
    // parseable reply fails.
    const QByteArray padding(KVApi::MaxLiveValueBytes, ' ');
    KVApi api;
    weather.SetCurrentReply(200, R"({"current":{"humidity":82}})" + padding);
    EXPECT_EQ(api.GetCurrentCondition(Key, QStringLiteral("Lyon"), 2), "");
    // A 100000-character humidity text is cut to MaxShownChars − 1 characters plus an ellipsis, so
    // the shown text is exactly MaxShownChars long.
    weather.SetCurrentReply(200, R"({"current":{"humidity":")" + QByteArray(100000, '9') + R"("}})");
    EXPECT_EQ(api.GetCurrentCondition(Key, QStringLiteral("Lyon"), 2),
              QString(KVApi::MaxShownChars - 1, QLatin1Char('9')) + QChar(0x2026));

    QImage picture = Transparent();
    // The forecast has the same limit: an oversized body leaves the picture exactly as it was.
    weather.SetForecastReply(200, QJsonDocument(weather.DefaultForecast()).toJson() + padding);
    KVApi().GetForecast(picture, Key, QStringLiteral("Lyon"), 100);
    EXPECT_EQ(picture, Transparent());
}

TEST_F(Weather, ForecastDrawsThreeColumnsAtScale100)
{
    const QImage picture = Forecast(100);
    // icons at (0,30), (120,30), (240,30), 64 × 64 at their own size
    EXPECT_EQ(picture.pixelColor(1, 31), FakeWeatherService::IconColour(113));
    EXPECT_EQ(picture.pixelColor(62, 92), FakeWeatherService::IconColour(113));
    EXPECT_EQ(picture.pixelColor(121, 31), FakeWeatherService::IconColour(116));
    EXPECT_EQ(picture.pixelColor(241, 92), FakeWeatherService::IconColour(119));
    // x = 66 lies past the first icon, which ends at 63, and before the second, which starts at
    // 120.
    EXPECT_EQ(qAlpha(picture.pixel(66, 60)), 0); // nothing between the icons
    // temperature lines (baselines 120 and 140) and dates (baseline 20), in white
    for (int column = 0; column < 3; ++column) {
        // Columns are 120 pixels apart, and each text band sits just above its baseline. Rows 145
        // to 159, below the last line, must stay empty.
        EXPECT_TRUE(AnyInk(picture, QRect(column * 120, 106, 110, 14))) << column;
        EXPECT_TRUE(AnyInk(picture, QRect(column * 120, 126, 110, 14))) << column;
        EXPECT_TRUE(AnyInk(picture, QRect(column * 120 + 10, 5, 60, 15))) << column;
    }
    EXPECT_FALSE(AnyInk(picture, QRect(0, 145, 360, 15)));

    const auto requests = weather.Requests();
    // There is one forecast request, then one icon request per day. The forecast call asks for
    // days=3 as its last query item and sends a JSON Content-type.
    ASSERT_EQ(requests.size(), 4);
    EXPECT_EQ(requests.at(0).path, "/v1/forecast.json");
    EXPECT_EQ(requests.at(0).query.value(QStringLiteral("days")), "3");
    EXPECT_TRUE(requests.at(0).target.endsWith(QStringLiteral("&days=3")));
    EXPECT_EQ(requests.at(0).Header(QStringLiteral("Content-type")), "application/json");
    EXPECT_EQ(requests.at(1).path, "/weather/64x64/day/113.png");
}

TEST_F(Weather, ForecastTextsUseAFullStopAndDayMonthDates)
{
    // The first column drawn by hand with the texts it must show.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    // With icons missing only text is drawn, so the first 118 columns can be matched pixel for
    // pixel against a hand-drawn copy. Even under French, the expected texts keep "5.0" and a
    // "07/03" date.
    weather.SetIconsMissing(true);
    const QImage picture = Forecast(100);

    QImage expected = Transparent();
    {
        QPainter g(&expected);
        QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        g.setPen(Qt::white);
        // Temperatures at size 16 and the date at size 20 must match the sizes the forecast uses
        // at scale 100.
        DesignFont::SetSize(font, 16, &expected);
        g.setFont(font);
        g.drawText(QPointF(0, 120), QStringLiteral("Min. 5.0°C"));
        g.drawText(QPointF(0, 140), QStringLiteral("Max. 12.5°C"));
        DesignFont::SetSize(font, 20, &expected);
        g.setFont(font);
        g.drawText(QPointF(10, 20), QStringLiteral("07/03"));
    }
    EXPECT_EQ(picture.copy(0, 0, 118, 160), expected.copy(0, 0, 118, 160));
}

TEST_F(Weather, ForecastAtHalfScale)
{
    // At scale 50 every position and size halves: columns are 60 apart and the second icon spans x
    // 60–91, y 15–46. That puts (94, 30) and (61, 49) just outside it.
    const QImage picture = Forecast(50);
    // second column: icon at (60, 15), 32 × 32
    EXPECT_EQ(picture.pixelColor(61, 16), FakeWeatherService::IconColour(116));
    EXPECT_EQ(picture.pixelColor(91, 46), FakeWeatherService::IconColour(116));
    EXPECT_EQ(qAlpha(picture.pixel(94, 30)), 0);
    EXPECT_EQ(qAlpha(picture.pixel(61, 49)), 0);
    // everything inside the top-left 180 × 80
    EXPECT_FALSE(AnyInk(picture, QRect(181, 0, 179, 160)));
    EXPECT_FALSE(AnyInk(picture, QRect(0, 81, 360, 79)));
}

TEST_F(Weather, ForecastFailuresLeaveThePictureAlone)
{
    const QImage blank = Transparent();
    QImage picture = Transparent();
    KVApi().GetForecast(picture, QString(), QStringLiteral("Lyon"), 100);
    KVApi().GetForecast(picture, Key, QString(), 100);
    EXPECT_TRUE(weather.Requests().isEmpty());

    // With its last day removed, the forecast has only two days and must fail as a whole rather
    // than draw two columns.
    QJsonObject twoDays = weather.DefaultForecast();
    QJsonObject forecast = twoDays.value("forecast").toObject();
    QJsonArray days = forecast.value("forecastday").toArray();
    days.removeLast();
    forecast.insert("forecastday", days);
    twoDays.insert("forecast", forecast);

    const QByteArray bodies[] = {
        "<html><body>502 Bad Gateway</body></html>",
        "[]",
        "",
        R"({"forecast":"none"})",
        R"({"forecast":{"forecastday":{}}})",
        QJsonDocument(twoDays).toJson(),
    };
    for (const QByteArray &body : bodies) {
        weather.SetForecastReply(200, body);
        KVApi().GetForecast(picture, Key, QStringLiteral("Lyon"), 100);
        EXPECT_EQ(picture, blank) << body.constData();
    }
    weather.SetForecastReply(401, R"({"error":{"code":2006}})");
    KVApi().GetForecast(picture, Key, QStringLiteral("Lyon"), 100);
    EXPECT_EQ(picture, blank);
    for (const LoggedRequest &r : weather.Requests())
        EXPECT_EQ(r.path, "/v1/forecast.json"); // no icon was fetched
}

TEST_F(Weather, ForecastDaysFailOneByOne)
{
    // no "forecast" level, and the middle day without its condition
    QJsonArray days = weather.DefaultForecast().value("forecast").toObject().value("forecastday").toArray();
    // Days fail one at a time. The list sits at the top level without a forecast object, and the
    // middle day loses its condition. The first and third icons still draw, while the middle
    // column, x 120 to 239, stays empty.
    QJsonObject middle = days.at(1).toObject();
    QJsonObject day = middle.value("day").toObject();
    day.remove("condition");
    middle.insert("day", day);
    days.replace(1, middle);
    weather.SetForecastReply(200, QJsonDocument(QJsonObject{{"forecastday", days}}).toJson());

    const QImage picture = Forecast(100);
    EXPECT_EQ(picture.pixelColor(1, 31), FakeWeatherService::IconColour(113));
    EXPECT_FALSE(AnyInk(picture, QRect(120, 0, 120, 160)));
    EXPECT_EQ(picture.pixelColor(241, 31), FakeWeatherService::IconColour(119));
}
