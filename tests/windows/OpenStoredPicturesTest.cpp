/*
 * Stores a project with three photograph-sized pictures and one control whose picture id the store
 * never received, then starts the service process on that folder. It opens the project the way a
 * person would, by clicking and then double-clicking its row in the project list. The test waits
 * for a designer window whose model exists, grabs the canvas and samples each picture's box in the
 * plain-coloured band near its bottom. Only the control without a stored picture is expected to
 * end with a null image. The user id and the load delay are shared statics; the delay goes back to
 * 1000 ms at the end.
 */
#include "core/App.h"
#include "designer/Kelvora.h"
#include "tests/support/ScopedDataRoot.h"
#include "tests/support/ServeProcess.h"
#include "tools/dev-service/DevServiceStore.h"
#include "windows/SorvanListBox.h"
#include "windows/W_IDE.h"
#include "windows/W_Load.h"
#include "windows/W_Project.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QJsonObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A photograph-sized JPEG: noise over its top 60 %, one colour below.
QByteArray Photo(QColor colour, quint32 seed)
{
    // At 1000 x 1000 with 600 rows of noise, the compressed file stays large; the test requires
    // each one to be over 300 KiB.
    QImage image(1000, 1000, QImage::Format_RGB32);
    image.fill(colour);
    // The seed makes each photo reproducible, and each picture gets its own seed.
    QRandomGenerator random(seed);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 1000; ++x)
            image.setPixel(x, y, 0xFF000000u | (random.generate() & 0xFFFFFFu));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    // At quality 80 the noise keeps the file large, while the single-coloured bottom 40 % stays
    // close to the fill colour.
    image.save(&buffer, "JPG", 80);
    return jpeg;
}

// Each channel may differ by up to 15, since JPEG shifts flat colours slightly. For example, seen
// (214, 47, 36) against wanted (220, 40, 40) passes.
bool Near(QRgb seen, QColor wanted)
{
    return qAbs(qRed(seen) - wanted.red()) < 16 && qAbs(qGreen(seen) - wanted.green()) < 16
           && qAbs(qBlue(seen) - wanted.blue()) < 16;
}

} // namespace

// A person double-clicks a project in the project list: the designer window
// loads it from the real service, one stored picture after the other, and
// its canvas draws each picture in its own box; a picture the service no
// longer has leaves only its own box empty.
TEST(OpenStoredPictures, DoubleClickDrawsEveryStoredPictureInItsBox)
{
    const QList<QColor> colours{QColor(220, 40, 40), QColor(40, 200, 60), QColor(40, 60, 220)};
    QTemporaryDir data;
    qint64 user = 0;
    {
        // The store lives in this inner block, so it is destroyed before the service process is
        // started on the same folder.
        DevServiceStore store(data.path());
        ASSERT_TRUE(store.Open());
        user = store.CreateAccount(QStringLiteral("ann@example.com"), QStringLiteral("secret"));
        const qint64 project = store.InsertProject(
            QJsonObject{{"client", user}, {"name", "Hall"}, {"width", 800}, {"height", 300}, {"backcolor", "&h00000000"}});
        // i runs from 0 to 3. Indexes 0, 1 and 2 get a stored photo, and index 3 keeps the id 999.
        for (int i = 0; i < 4; ++i) {
            qint64 picture = 999; // gone from the service
            if (i < colours.size()) {
                const QByteArray jpeg = Photo(colours[i], quint32(i + 1));
                // Makes sure the pictures really are photograph-sized before they are stored.
                ASSERT_GT(jpeg.size(), 300 * 1024);
                picture = store.InsertPictureBytes(jpeg);
            }
            // The boxes are 180 wide at left 10 + 190 i, that is 10, 200, 390 and 580, with 10
            // pixels between neighbours. All of them fit inside the 800 x 300 project.
            store.SaveControl(project, 0,
                              QJsonObject{{"name", QStringLiteral("p%1").arg(i)}, {"type", "picturefile"},
                                          {"value", QString::number(picture)}, {"left", 10 + 190 * i}, {"top", 10},
                                          {"width", 180}, {"height", 200}, {"visible", true}, {"enabled", true}});
        }
    }
    // The service runs as its own process on the prepared folder; its output is printed if it does
    // not start.
    ServeProcess serve(QStringLiteral(DEV_SERVICE_BINARY), data.path());
    ASSERT_TRUE(serve.Running()) << serve.Output().toStdString();
    ScopedDataRoot root;
    // The project list is filled for App::UserID, so setting it to the created account stands in
    // for a sign-in; the list must then show that account's one project.
    App::UserID = quint64(user);
    // A zero delay lets the loading sheet start its work at once.
    W_Load::SetInitDelayForTests(0);

    W_Project *list = W_Project::Show();
    ASSERT_EQ(list->lb_project->topLevelItemCount(), 1);
    const QPoint row = list->lb_project->visualItemRect(list->lb_project->topLevelItem(0)).center();
    // The click and the double click both hit the row's centre, in viewport coordinates.
    QTest::mouseClick(list->lb_project->viewport(), Qt::LeftButton, {}, row);
    QTest::mouseDClick(list->lb_project->viewport(), Qt::LeftButton, {}, row);
    QPointer<W_IDE> window;
    // Waits up to 20 s for any top-level designer window whose model is set. The QPointer turns
    // null if that window is deleted in the meantime.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *designer = qobject_cast<W_IDE *>(widget); designer && designer->kv)
                window = designer;
        return !window.isNull();
    }, 20000));

    const Kelvora &model = *window->kv;
    ASSERT_EQ(model.liste.size(), 4);
    // grab renders the canvas widget into a pixmap, which is read back as pixels.
    const QImage canvas = window->c_visu->grab().toImage();
    for (int i = 0; i < colours.size(); ++i) {
        SCOPED_TRACE(i);
        // The model keeps the decoded picture at its stored 1000 x 1000 size, whatever the size of
        // its 180 x 200 box.
        EXPECT_EQ(model.liste.at(i)->image.size(), QSize(1000, 1000));
        const QRect box = model.ScreenBox(*model.liste.at(i));
        // The bottom 40 % of each photo is one colour, so a point 90 % down the box lands in that
        // band when the picture fills its box.
        const QRgb seen = canvas.pixel(box.center().x(), box.top() + box.height() * 9 / 10);
        EXPECT_TRUE(Near(seen, colours[i])) << qPrintable(QColor(seen).name());
    }
    // The control whose picture id the store does not hold ends with a null image, while the
    // others still draw.
    EXPECT_TRUE(model.liste.at(3)->image.isNull());

    // Closing the designer and flushing deferred deletes destroys it before the list is deleted;
    // the delay is then restored for later tests.
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete list;
    W_Load::SetInitDelayForTests(1000);
}
