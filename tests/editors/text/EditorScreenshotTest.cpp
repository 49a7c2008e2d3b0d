// The three text dialogs on a real (virtual) X display, opened through the
// dispatch and saved as PNG pictures for review; nothing is compared.

#include "tests/editors/text/EditorFixture.h"
#include "tests/support/LocalUrlServer.h"

#include <QDir>
#include <QGuiApplication>
#include <QTabWidget>

namespace {

// Builds one text control with fixed geometry, a bold font and a time condition, with `more`
// adding or replacing keys. The three controls in the picture then differ only where a dialog
// needs them to.
QJsonObject Fields(const QString &type, const QString &name, const QJsonObject &more)
{
    return WithFields({{"type", type},          {"name", name},     {"visible", true},   {"left", 40},
                       {"top", 30},             {"width", 400},     {"height", 60},      {"fontname", "DejaVu Sans"},
                       {"fontsize", 28},        {"fontbold", true}, {"fontalign", 1},    {"fontcolor", "&h00FFFFFF"},
                       {"datetime_visible", true}, {"datetime_day", "0111110"}, {"datetime_timestart", 480},
                       {"datetime_timestop", 1140}}, more);
}

} // namespace

class EditorScreenshot : public EditorFixture
{
};

TEST_F(EditorScreenshot, SavesEachTextDialog)
{
    // The pictures need a real X display, so on any other platform the test is skipped rather than
    // failed.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs under Xvfb (ctest registers it with xvfb-run)";
    const QString folder = qEnvironmentVariable("KELVORA_SCREENSHOT_DIR");
    // The output folder comes only from the environment, and the test stops without it; mkpath
    // creates it, nested levels included, when it is missing.
    ASSERT_FALSE(folder.isEmpty());
    QDir().mkpath(folder);

    // The local server gives the JSON control a URL that answers, so "Test URL" in its dialog can
    // fetch 21.5 under the key path hall->temperature.
    LocalUrlServer web;
    web.ServeJson(QStringLiteral("/sensor.json"), R"({"hall":{"temperature":"21.5"}})");
    auto *window = OpenProject(SeedProject({
        Fields("label", "Welcome", {{"value", "Welcome to the lobby"}}),
        Fields("jsondata", "Hall temperature",
               {{"value", web.Url("/sensor.json")}, {"param", "hall->temperature"}, {"prefix", "Hall: "},
                {"sufix", " °C"}, {"autorefresh", true}, {"delay", 15}, {"fontbold", false}}),
        Fields("datetime", "Clock", {{"value", "long-short"}, {"fontsize", 20}}),
    }));

    // Switches to tab `page` first, then waits for the dialog to be exposed and 150 ms more so
    // that page is painted before grab() copies it.
    const auto shoot = [&](QDialog &d, int page, const QString &file) {
        d.findChild<QTabWidget *>(QStringLiteral("TabPanel1"))->setCurrentIndex(page);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
        QTest::qWait(150);
        const QString path = folder + QLatin1Char('/') + file;
        EXPECT_TRUE(d.grab().save(path)) << path.toStdString();
    };
    ASSERT_TRUE(EditWithMore(window, 0, "W_Label", [&](QDialog &d) {
        shoot(d, 1, QStringLiteral("W_Label-font.png"));
        shoot(d, 0, QStringLiteral("W_Label.png"));
    }));
    // PushButton1 is the dialog's URL test; clicking it before the picture makes the preview show
    // the fetched value instead of an empty one.
    ASSERT_TRUE(EditWithMore(window, 1, "W_Jsondata", [&](QDialog &d) {
        QTest::mouseClick(Find<QPushButton>(d, "PushButton1"), Qt::LeftButton);
        shoot(d, 0, QStringLiteral("W_Jsondata.png"));
    }));
    ASSERT_TRUE(EditWithMore(window, 2, "W_DateTime", [&](QDialog &d) {
        shoot(d, 2, QStringLiteral("W_DateTime-condition.png"));
    }));
}
