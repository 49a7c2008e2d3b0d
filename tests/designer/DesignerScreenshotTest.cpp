/*
 * Builds one designer project holding a control of each type and saves a screenshot of the
 * designer window showing it. Local fakes supply everything the controls load: a fake weather
 * service, a local URL server answering with JSON and generated pictures, and a picture stored in
 * the test service. The project is opened through DesignerFixture, set to zoom 100 with the grid
 * shown, clicked and hovered into a fixed state, then grabbed. The PNG goes to the folder named by
 * KELVORA_SCREENSHOT_DIR, or else the working directory.
 */
#include "tests/designer/DesignerFixture.h"
#include "tests/support/FakeWeatherService.h"
#include "tests/support/LocalUrlServer.h"

#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>

#include <iostream>

namespace {

// Paints a 200 by 150 image with a diagonal gradient from the top-left to the bottom-right corner,
// plus a white circle of radius 40 centred at (100, 75), so that each picture control in the shot
// shows its own pair of colours.
QImage SamplePicture(const QColor &from, const QColor &to)
{
    QImage picture(200, 150, QImage::Format_RGB32);
    QPainter p(&picture);
    QLinearGradient gradient(0, 0, 200, 150);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    p.fillRect(picture.rect(), gradient);
    p.setPen(Qt::white);
    p.drawEllipse(QPoint(100, 75), 40, 40);
    return picture;
}

// Encodes the picture as JPEG at quality 80 into an in-memory buffer and returns the bytes as hex
// text, the form service.AddPicture takes below.
QString JpegHex(const QImage &picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG", 80);
    return QString::fromLatin1(bytes.toHex());
}

} // namespace

// An empty subclass that gives these tests their own suite name while using DesignerFixture's
// service, AddProject, AddControl, Open, ClickAt and Hover.
class DesignerScreenshot : public DesignerFixture
{
};

// A designer window with one control of each type, on a real (virtual) X
// display, saved as a PNG for review; nothing is compared.
TEST_F(DesignerScreenshot, SavesWindowWithEveryControlType)
{
    // Grabbing the window needs a real X display, so any other Qt platform skips the test instead
    // of failing it.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs under Xvfb (ctest registers it with xvfb-run)";

    // Both fakes are locals of the test, so they stay up while the window is open and grabbed.
    FakeWeatherService weather;
    weather.UseForConfig();
    LocalUrlServer web;
    // The jsondata control below names this address with the param "hall->temperature", which
    // follows the nesting of this body.
    web.ServeJson(QStringLiteral("/sensor.json"), R"({"hall":{"temperature":"21.5"}})");
    web.ServePicture(QStringLiteral("/poster.jpg"), SamplePicture(QColor(30, 90, 200), QColor(250, 180, 40)));
    web.ServePicture(QStringLiteral("/camera.jpg"), SamplePicture(QColor(40, 120, 60), QColor(20, 20, 20)));
    // The picturefile control takes this id as its value, written as decimal text.
    const qint64 picture = service.AddPicture(JpegHex(SamplePicture(QColor(180, 30, 60), QColor(250, 240, 200))));

    const qint64 project = AddProject(QStringLiteral("Lobby screen"), 1024, 768);
    service.Store().UpdateProject(project, QJsonObject{{"backcolor", "&h00203040"}});
    const QString key = QString::fromLatin1(FakeWeatherService::Key);
    AddControl(project, QStringLiteral("Welcome"), 40, 30, 400, 60, QStringLiteral("label"),
               {{"value", "Welcome to the lobby"}, {"fontsize", 32}});
    AddControl(project, QStringLiteral("Clock"), 560, 30, 420, 60, QStringLiteral("datetime"),
               {{"value", "medium-short"}, {"fontsize", 24}});
    AddControl(project, QStringLiteral("Hall temperature"), 40, 120, 300, 50, QStringLiteral("jsondata"),
               {{"value", web.Url(QStringLiteral("/sensor.json"))},
                {"param", "hall->temperature"},
                {"prefix", "Hall: "},
                {"sufix", " °C"},
                {"fontsize", 24}});
    AddControl(project, QStringLiteral("Poster"), 40, 200, 240, 180, QStringLiteral("pictureurl"),
               {{"value", web.Url(QStringLiteral("/poster.jpg"))}});
    AddControl(project, QStringLiteral("Stored picture"), 310, 200, 240, 180, QStringLiteral("picturefile"),
               {{"value", QString::number(picture)}});
    AddControl(project, QStringLiteral("Entrance camera"), 580, 200, 240, 180, QStringLiteral("webcam"),
               {{"value", web.Url(QStringLiteral("/camera.jpg"))}});
    AddControl(project, QStringLiteral("Forecast"), 40, 420, 600, 260, QStringLiteral("weatherforecast"),
               {{"value", key}, {"param", "Lyon"}});
    AddControl(project, QStringLiteral("Outside"), 680, 420, 300, 60, QStringLiteral("weathercondition"),
               {{"value", key}, {"param", "Lyon^^0"}, {"prefix", "Outside: "}, {"fontsize", 24}});

    W_IDE *window = Open(project);
    ASSERT_TRUE(window);
    // Fixing the zoom and the grid makes the shot independent of the zoom the window opens with.
    window->s_zoom->setValue(100);
    window->cb_gridview->setChecked(true);
    // The click, the hover and the grab all need the window to be on screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // The stored picture active, the poster under the pointer.
    ClickAt(window, 400, 300);
    // In design coordinates at zoom 100, the click at (400, 300) falls inside "Stored picture" (x
    // 310 to 550, y 200 to 380), and the hover at (150, 300) falls inside "Poster" (x 40 to 280, y
    // 200 to 380).
    Hover(window, 150, 300);
    // Gives paints, fetches and the hover effect time to settle before the grab.
    QTest::qWait(200);

    const QString folder = qEnvironmentVariableIsSet("KELVORA_SCREENSHOT_DIR")
                               ? qEnvironmentVariable("KELVORA_SCREENSHOT_DIR")
                               : QDir::currentPath();
    // mkpath also creates missing parent folders, and it returns true when the folder already
    // exists.
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = QDir(folder).filePath(QStringLiteral("designer-window.png"));
    const QPixmap shot = window->grab();
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(file, "PNG"));
    // Printing the path lets the file be found from the test log.
    std::cout << "Designer window screenshot: " << file.toStdString() << std::endl;
}
