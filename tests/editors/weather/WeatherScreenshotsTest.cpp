// Both weather dialogs on a real (virtual) X display, filled through the
// dispatch and previewed from the weather stand-in, saved as PNG files for
// review; nothing is compared.

#include "tests/editors/weather/WeatherFixture.h"

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>

#include <iostream>

class WeatherScreenshots : public WeatherFixture
{
protected:
    static void Save(QDialog &d, const char *name)
    {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
        QTest::qWait(200);
        const QString folder = qEnvironmentVariableIsSet("KELVORA_SCREENSHOT_DIR")
                                   ? qEnvironmentVariable("KELVORA_SCREENSHOT_DIR")
                                   : QDir::currentPath();
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString file = QDir(folder).filePath(QString::fromLatin1(name));
        const QPixmap shot = d.grab();
        ASSERT_FALSE(shot.isNull());
        ASSERT_TRUE(shot.save(file, "PNG"));
        std::cout << "Screenshot: " << file.toStdString() << std::endl;
    }
};

TEST_F(WeatherScreenshots, SavesBothDialogs)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs under Xvfb (ctest registers it with xvfb-run)";

    auto *window = OpenProject(SeedProject(
        {WeatherFields("weatherforecast", {{"param", "Lyon"}}),
         WeatherFields("weathercondition", {{"param", "Lyon^^2"}, {"prefix", "Humidity: "}, {"sufix", " %"},
                                            {"fontsize", 28}, {"fontbold", true}, {"fontalign", 1}})}));
    ASSERT_TRUE(EditWithMore(window, 0, "W_Weatherforecast", [&](QDialog &d) {
        Button(d, "PushButton1")->click();
        Save(d, "weather-forecast-dialog.png");
    }));
    ASSERT_TRUE(EditWithMore(window, 1, "W_WeatherCondition", [&](QDialog &d) {
        Save(d, "weather-condition-dialog.png");
        // A location Save cannot store: the reason under the preview.
        Type(Field(d, "tf_control_city"), QStringLiteral("Lyon^^"));
        Button(d, "pb_save")->click();
        Save(d, "weather-condition-refused-city.png");
    }));
}
