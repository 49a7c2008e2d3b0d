// The three picture dialogs on a real (virtual) X display, opened through the
// dispatch and saved as PNG files for review; nothing is compared.

#include "tests/editors/picture/PictureFixture.h"
#include "tests/support/LocalUrlServer.h"

#include "editors/picture/FileChooser.h"

#include <QDir>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <iostream>

using namespace Pictures;

namespace {

// Draws a diagonal gradient with a white ring of radius height/4 at the centre, so the shots tell
// the pictures apart; 640×360 gives radius 90 at (320,180).
QImage Scene(int width, int height, const QColor &from, const QColor &to)
{
    QImage picture(width, height, QImage::Format_RGB32);
    QPainter p(&picture);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    p.fillRect(picture.rect(), gradient);
    p.setPen(QPen(Qt::white, 4));
    p.drawEllipse(QPoint(width / 2, height / 2), height / 4, height / 4);
    return picture;
}

} // namespace

class PictureDialogScreenshots : public PictureFixture
{
protected:
    // Waits for exposure and then 200 ms so pending painting settles before the grab. The folder
    // comes from the environment variable, else the working directory. The path is printed so the
    // runner can find the files. A failed ASSERT leaves only this helper, not the test.
    void Save(QDialog &d, const char *name)
    {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
        QTest::qWait(200);
        const QString folder = qEnvironmentVariableIsSet("KELVORA_SCREENSHOT_DIR")
                                   ? qEnvironmentVariable("KELVORA_SCREENSHOT_DIR")
                                   : QDir::currentPath();
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString file = QDir(folder).filePath(QString::fromLatin1(name) + QStringLiteral(".png"));
        ASSERT_TRUE(d.grab().save(file, "PNG"));
        std::cout << "Screenshot: " << file.toStdString() << std::endl;
    }
};

TEST_F(PictureDialogScreenshots, SavesEachPictureDialog)
{
    // Under any platform other than xcb the test is skipped.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs under Xvfb (ctest registers it with xvfb-run)";

    LocalUrlServer web;
    web.ServePicture(QStringLiteral("/poster.jpg"), Scene(640, 360, QColor(30, 90, 200), QColor(250, 180, 40)));
    web.ServePicture(QStringLiteral("/camera.jpg"), Scene(400, 300, QColor(40, 120, 60), QColor(20, 20, 20)));
    // Only the camera picture asks for credentials; the webcam dialog below types the same user
    // and password.
    web.RequireBasicAuth(QStringLiteral("/camera.jpg"), QStringLiteral("admin"), QStringLiteral("s3cret"));
    // The stored picture is added first, so its id can become the value of the third control.
    const qint64 stored = s.Service().AddPicture(JpegHex(Scene(300, 200, QColor(180, 30, 60), QColor(250, 240, 200))));
    const QJsonObject frame{{"left", 40}, {"top", 30}, {"width", 320}, {"height", 180}, {"visible", true}};
    // Each control copies the shared frame and adds its own type, name and value; the order gives
    // indexes 0, 1 and 2 for EditWithMore.
    auto fields = [&](const char *type, const char *name, const QString &value) {
        QJsonObject f = frame;
        f.insert("type", type);
        f.insert("name", name);
        f.insert("value", value);
        return f;
    };
    auto *window = OpenProject(SeedProject({fields("pictureurl", "Poster", QString()),
                                            fields("webcam", "Entrance camera", QString()),
                                            fields("picturefile", "Stored picture", QString::number(stored))}));

    ASSERT_TRUE(EditWithMore(window, 0, "W_PictureUrl", [&](QDialog &d) {
        Area(d)->setPlainText(web.Url("/poster.jpg"));
        // Pressing PushButton1 after typing the address loads the picture before the shot.
        Press(d, "PushButton1");
        Save(d, "W_PictureUrl");
    }));
    ASSERT_TRUE(EditWithMore(window, 1, "W_Webcam", [&](QDialog &d) {
        // Shot before any address is typed, to capture the empty state.
        Save(d, "W_Webcam-no-picture");
        Area(d)->setPlainText(web.Url("/camera.jpg"));
        Type(Field(d, "tf_control_user"), QStringLiteral("admin"));
        Type(Field(d, "tf_control_password"), QStringLiteral("s3cret"));
        Press(d, "PushButton1");
        // Switches to the second tab so that page appears in the shot.
        Find<TabPanel>(d, "TabPanel1")->setCurrentIndex(1);
        Save(d, "W_Webcam");
    }));

    QTemporaryDir folder;
    const QString big = folder.filePath("big.jpg");
    // Random pixels leave JPEG little to compress, so the 1200×1000 file at quality 80 stays
    // large.
    QImage noise(1200, 1000, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, 0xFF000000u | (QRandomGenerator::global()->generate() & 0xFFFFFFu));
    ASSERT_TRUE(noise.save(big, "JPEG", 80));
    // The handler ignores the offered type and always answers with the big file, so pb_choosefile
    // picks it without a real dialog.
    FileChooser::SetHandlerForTests([&](const QString &) -> std::optional<QString> { return big; });
    ASSERT_TRUE(EditWithMore(window, 2, "W_PictureFile", [&](QDialog &d) {
        Save(d, "W_PictureFile");
        Press(d, "pb_choosefile");
        Save(d, "W_PictureFile-too-big");
    }));
    // The handler captures the local path by reference, so it is removed before that path goes out
    // of scope.
    FileChooser::SetHandlerForTests(nullptr);
}
