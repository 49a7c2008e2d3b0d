// The dialog of a picture chosen from a file ("picturefile"), opened through
// the real editor dispatch, with picture files made by the tests, and the
// designer's save that stores the chosen picture on the development service.

#include "tests/editors/picture/PictureFixture.h"
#include "tests/editors/text/RecordSnapshot.h"

#include "editors/picture/FileChooser.h"
#include "core/RemoteApi.h"
#include "model/PictureCodec.h"
#include "tests/support/ServeProcess.h"
#include "tools/dev-service/DevServiceStore.h"

#include <QFile>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

using namespace Pictures;

namespace {

const QString TooBig = QStringLiteral("Picture too big (maximun : 512Ko)");
const QString NotFound = QStringLiteral("File not found!");
constexpr qint64 Limit = 512 * 1024;

// A grey picture whose first `count` pixels (row by row) are random: the
// more of them, the less JPEG can make it small.
QImage Noise(int width, int height, qint64 count)
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    QRandomGenerator random(42);
    for (qint64 i = 0; i < count && i < qint64(width) * height; ++i)
        reinterpret_cast<quint32 *>(picture.scanLine(int(i / width)))[i % width] =
            0xFF000000u | (random.generate() & 0xFFFFFFu);
    return picture;
}

// What the dialog measures of a file: the quality-80 encoding of the
// picture the file decodes to.
qint64 Measured(const QByteArray &file)
{
    return Encoded(QImage::fromData(file)).size();
}

// A JPEG file whose picture, re-encoded at quality 80, is just within the
// limit: a stored picture of the largest size the designer accepts.
// `picture` is the file's picture as it decodes.
QByteArray LargestAccepted(QImage &picture)
{
    const auto file = [](qint64 count) { return Encoded(Noise(1000, 1000, count)); };
    qint64 low = 0, high = 1000 * 1000;
    while (low < high) {
        const qint64 mid = (low + high + 1) / 2;
        if (Measured(file(mid)) <= Limit)
            low = mid;
        else
            high = mid - 1;
    }
    const QByteArray bytes = file(low);
    picture = QImage::fromData(bytes);
    return bytes;
}

QImage Gradient(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB32);
    QPainter p(&picture);
    QLinearGradient gradient(0, 0, width, 0);
    gradient.setColorAt(0, Qt::darkGreen);
    gradient.setColorAt(1, Qt::darkGreen);
    p.fillRect(picture.rect(), gradient);
    return picture;
}

} // namespace

class PictureFile : public PictureFixture
{
protected:
    void SetUp() override
    {
        PictureFixture::SetUp();
        ASSERT_TRUE(folder.isValid());
        FileChooser::SetHandlerForTests([this](const QString &mimeType) -> std::optional<QString> {
            filters << mimeType;
            messageHiddenAtChoice << (!message || message->isHidden());
            if (answers.isEmpty())
                return std::nullopt;
            return answers.takeFirst()();
        });
    }
    void TearDown() override { FileChooser::SetHandlerForTests(nullptr); }

    // A file in the test's folder holding the bytes.
    QString Write(const QString &name, const QByteArray &bytes)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // The next answers of the open-file dialog: a path, or nothing (Cancel).
    void Choose(const QString &path)
    {
        answers << [path]() -> std::optional<QString> { return path; };
    }
    void CancelChoice()
    {
        answers << []() -> std::optional<QString> { return std::nullopt; };
    }

    static QJsonObject FileFields(const QString &value, const QJsonObject &more = {})
    {
        return WithFields({{"type", "picturefile"}, {"name", "Poster"}, {"value", value}, {"left", 10},
                           {"top", 20},             {"width", 300},     {"height", 200}, {"visible", true}}, more);
    }

    QTemporaryDir folder;
    QList<std::function<std::optional<QString>()>> answers;
    QStringList filters;
    QList<bool> messageHiddenAtChoice;
    QLabel *message = nullptr;
};

TEST_F(PictureFile, ChooseFileTakesOnlyAPictureWithinTheLimitAndARefusalKeepsTheOldOne)
{
    const qint64 stored = s.Service().AddPicture(JpegHex(Solid(300, 200, Qt::red)));
    auto *window = OpenProject(SeedProject({FileFields(QString::number(stored))}));
    KVControl &c = Control(window, 0);
    ASSERT_EQ(c.image.size(), QSize(300, 200)) << "the stored picture is loaded with the project";
    const auto before = Snapshot(c);

    const QByteArray big = Encoded(Noise(1000, 1000, 1000 * 1000));
    ASSERT_GT(Measured(big), Limit);
    const QImage wideOnDisk = Gradient(600, 400);
    const QByteArray bmp = Encoded(wideOnDisk, "BMP");
    ASSERT_GT(bmp.size(), Limit) << "a file over the limit whose JPEG encoding is within it";

    struct Row
    {
        const char *what;
        std::function<void()> answer;
        QString message;          // empty: accepted, message hidden
        QSize drawn;              // the preview's painted block afterwards
        QColor colour;
        QSize picture;            // the record's picture afterwards
    };
    const QSize oldBlock(271, 181), oldSize(300, 200);
    const Row rows[] = {
        {"open-file dialog cancelled", [&] { CancelChoice(); }, NotFound, oldBlock, Qt::red, oldSize},
        {"quality-80 encoding over 512 KiB", [&] { Choose(Write("big.jpg", big)); }, TooBig,
         oldBlock, Qt::red, oldSize},
        {"a text file named .jpg", [&] { Choose(Write("notes.jpg", "just some text\n")); }, NotFound, oldBlock,
         Qt::red, oldSize},
        {"a file gone after choosing",
         [&] {
             const QString path = Write("gone.jpg", Encoded(Solid(50, 50, Qt::blue)));
             answers << [path]() -> std::optional<QString> {
                 QFile::remove(path);
                 return path;
             };
         },
         NotFound, oldBlock, Qt::red, oldSize},
        {"too many pixels to decode",
         [&] {
             QImageReader::setAllocationLimit(1);
             Choose(Write("huge.jpg", Encoded(Solid(1000, 1000, Qt::blue))));
         },
         TooBig, oldBlock, Qt::red, oldSize},
        // A panorama JPEG cannot hold: small on disk, refused for its size.
        {"wider than JPEG can hold", [&] { Choose(Write("wide.png", Encoded(Solid(70000, 1, Qt::blue), "PNG"))); },
         TooBig, oldBlock, Qt::red, oldSize},
        {"taller than JPEG can hold",
         [&] { Choose(Write("tall.jpg", Encoded(Solid(1, PictureCodec::MaxSide + 1, Qt::blue), "PNG"))); }, TooBig,
         oldBlock, Qt::red, oldSize},
        {"a BMP file over 512 KiB re-encoded within it", [&] { Choose(Write("wide.bmp", bmp)); }, QString(),
         {271, 181}, Qt::darkGreen, {600, 400}},
        {"a small JPEG, enlarged", [&] { Choose(Write("small.jpg", Encoded(Solid(200, 50, Qt::blue)))); }, QString(),
         {410, 102}, Qt::blue, {200, 50}},
        {"cancelled again after acceptance", [&] { CancelChoice(); }, NotFound, {410, 102}, Qt::blue, {200, 50}},
    };

    const int defaultLimit = QImageReader::allocationLimit();
    ASSERT_TRUE(EditWithMore(window, 0, "W_PictureFile", [&](QDialog &d) {
        message = Find<QLabel>(d, "l_message");
        EXPECT_TRUE(message->isHidden());
        EXPECT_EQ(PaintedBlock(Backdrop(d)), oldBlock);
        for (const Row &row : rows) {
            SCOPED_TRACE(row.what);
            const bool wasChecked = c.image_check;
            row.answer();
            Press(d, "pb_choosefile");
            QImageReader::setAllocationLimit(defaultLimit);
            EXPECT_EQ(message->isVisible(), !row.message.isEmpty());
            EXPECT_EQ(message->text(), row.message);
            EXPECT_EQ(PaintedBlock(Backdrop(d)), row.drawn);
            EXPECT_TRUE(Near(ShownColour(Backdrop(d)), row.colour));
            EXPECT_EQ(c.image.size(), row.picture);
            EXPECT_EQ(c.image_check, row.message.isEmpty() ? true : wasChecked);
        }
        Press(d, "pb_cancel");
    }));
    // Every press hid the message before the open-file dialog opened, which
    // offered JPEG pictures.
    EXPECT_EQ(messageHiddenAtChoice, QList<bool>(std::size(rows), true));
    EXPECT_EQ(filters.size(), qsizetype(std::size(rows)));
    EXPECT_EQ(filters.value(0), "image/jpeg");

    // The accepted picture stays after Cancel; nothing else changed.
    EXPECT_EQ(c.image.size(), QSize(200, 50));
    EXPECT_TRUE(c.image_check);
    EXPECT_EQ(ChangedFields(before, Snapshot(c)), QStringList{"image_check"});
    EXPECT_TRUE(window->kv->modified);
    EXPECT_EQ(ListRows(window), QStringList{"Poster|picturefile"});
}

TEST(PictureCodecSides, TheLargestSideAcceptedIsTheLargestTheEncoderHolds)
{
    for (const QSize size : {QSize(PictureCodec::MaxSide, 1), QSize(1, PictureCodec::MaxSide)}) {
        EXPECT_TRUE(PictureCodec::Fits(size));
        EXPECT_FALSE(PictureCodec::Jpeg(Solid(size.width(), size.height(), Qt::blue)).isEmpty());
    }
    for (const QSize size : {QSize(PictureCodec::MaxSide + 1, 1), QSize(1, PictureCodec::MaxSide + 1)}) {
        EXPECT_FALSE(PictureCodec::Fits(size));
        EXPECT_TRUE(PictureCodec::Jpeg(Solid(size.width(), size.height(), Qt::blue)).isEmpty());
    }
}

TEST_F(PictureFile, SaveWritesTheFlagsPositionAndConditionButNeitherNameNorValue)
{
    auto *window = OpenProject(SeedProject({FileFields("0", {{"resize", true}, {"datetime_visible", true},
                                                             {"datetime_day", "1000001"},
                                                             {"datetime_timestart", 600}})}));
    KVControl &c = Control(window, 0);
    const auto before = Snapshot(c);
    ASSERT_TRUE(c.image.isNull());
    window->tf_control_name->setText(QStringLiteral("typed"));
    ASSERT_TRUE(EditWithMore(window, 0, "W_PictureFile", [&](QDialog &d) {
        // A control without a picture opens with the caution icon.
        EXPECT_EQ(Backdrop(d).size(), QSize(410, 181));
        EXPECT_EQ(PaintedBlock(Backdrop(d)), QSize(0, 0));
        EXPECT_GT(qAlpha(Backdrop(d).pixel(205 + 10, 90 + 10)), 0);
        EXPECT_EQ(d.findChild<QLineEdit *>("tf_control_name"), nullptr);
        EXPECT_TRUE(Find<QCheckBox>(d, "cb_control_resize")->isChecked());
        EXPECT_EQ(Selection(Segments(d, "sb_control_datetime_day")), "1000001");
        EXPECT_EQ(Time(d, "dt_control_datetime_timestart"), "10:00");

        Tick(Find<QCheckBox>(d, "cb_control_resize"));
        Tick(Find<QCheckBox>(d, "cb_control_visible"));
        Type(Field(d, "tf_width"), QStringLiteral("250"));
        Type(Field(d, "tf_height"), QStringLiteral("-5"));
        Press(Segments(d, "sb_control_datetime_day"), 1);
        Press(d, "pb_save");
    }));
    EXPECT_FALSE(c.resize);
    EXPECT_FALSE(c.visible);
    EXPECT_EQ(c.width, 250);
    EXPECT_EQ(c.height, 200);
    EXPECT_EQ(c.datetime_day, "1100001");
    EXPECT_EQ(ChangedFields(before, Snapshot(c)).join(' ').toStdString(), "datetime_day resize visible width");
    EXPECT_TRUE(c.image.isNull());
    EXPECT_EQ(Inspector(window), (QStringList{"Poster", "10", "20", "250", "200"}));
}

// The road of a person: a stored-picture control added from the palette, a
// JPEG of the largest accepted size chosen, the project saved and opened
// again; then the picture replaced by another one.
TEST_F(PictureFile, AChosenPictureIsUploadedBySaveSurvivesReopeningAndReplacesTheOldOne)
{
    QImage largest;
    const QByteArray largestFile = LargestAccepted(largest);
    const QByteArray largestJpeg = Encoded(largest);
    ASSERT_GT(largestJpeg.size(), Limit - 16 * 1024);
    ASSERT_LE(largestJpeg.size(), Limit);
    const qint64 project = SeedProject({});
    auto *window = OpenProject(project);

    s.Dialogs["W_Control"] = [](QDialog &d) { d.findChild<QPushButton *>("bb_addpicture")->click(); };
    Choose(Write("largest.jpg", largestFile));
    s.Dialogs["W_PictureFile"] = [&](QDialog &d) {
        EXPECT_EQ(PaintedBlock(Backdrop(d)), QSize(0, 0)) << "a new control has no picture yet";
        Press(d, "pb_choosefile");
        EXPECT_TRUE(Find<QLabel>(d, "l_message")->isHidden());
        Press(d, "pb_save");
    };
    window->PushButton1->click();
    EXPECT_EQ(s.Shown, (QStringList{"W_Control", "W_PictureFile"}));
    ASSERT_EQ(window->kv->liste.size(), 1);
    ASSERT_EQ(Control(window, 0).image.size(), largest.size());

    s.Service().ClearRequests();
    s.AnswerSavePrompt(true);
    ASSERT_TRUE(DesignerTestSession::Close(window));
    EXPECT_TRUE(s.Service().Actions().contains("SetPicture"));
    ASSERT_EQ(s.Service().Pictures().size(), 1);
    const QJsonObject first = s.Service().Pictures().at(0);
    const QList<QJsonObject> controls = s.Service().Controls(project);
    ASSERT_EQ(controls.size(), 1);
    EXPECT_EQ(controls[0].value("value").toVariant().toString(), first.value("id").toVariant().toString());
    EXPECT_EQ(first.value("data").toString().size(), 2 * largestJpeg.size()) << "the quality-80 encoding, as hex";

    // Opened again: the picture is loaded and previewed.
    window = OpenProject(project);
    ASSERT_EQ(window->kv->liste.size(), 1);
    EXPECT_EQ(Control(window, 0).image.size(), largest.size());
    Choose(Write("next.jpg", Encoded(Solid(640, 480, Qt::blue))));
    ASSERT_TRUE(EditWithMore(window, 0, "W_PictureFile", [&](QDialog &d) {
        EXPECT_EQ(PaintedBlock(Backdrop(d)), PicturePreview::FittedSize(largest.size(), QSize(410, 181)));
        Press(d, "pb_choosefile");
        Press(d, "pb_save");
    }));

    // Saved again: the new picture is stored, the old one deleted after it.
    s.Service().ClearRequests();
    s.AnswerSavePrompt(true);
    ASSERT_TRUE(DesignerTestSession::Close(window));
    const QStringList actions = s.Service().Actions();
    ASSERT_TRUE(actions.contains("SetPicture") && actions.contains("DeletePicture"));
    EXPECT_LT(actions.indexOf("SetControl"), actions.indexOf("DeletePicture"));
    const QList<QJsonObject> pictures = s.Service().Pictures();
    ASSERT_EQ(pictures.size(), 1);
    EXPECT_NE(pictures[0].value("id"), first.value("id"));
    window = OpenProject(project);
    EXPECT_EQ(Control(window, 0).image.size(), QSize(640, 480));
    const QString storedId = pictures[0].value("id").toVariant().toString();
    EXPECT_EQ(Control(window, 0).value, storedId);

    // An upload the service refuses: the designer says so and stays open;
    // a second try fails the same way; then the user closes without saving.
    // The stored picture stays where it was and the control still names it.
    s.Service().SetStatusFault("SetPicture", 500);
    Choose(Write("refused.jpg", Encoded(Solid(300, 300, Qt::yellow))));
    ASSERT_TRUE(EditWithMore(window, 0, "W_PictureFile", [&](QDialog &d) {
        Press(d, "pb_choosefile");
        Press(d, "pb_save");
    }));
    s.Env.Boxes.clear();
    s.Service().ClearRequests();
    for (int attempt = 0; attempt < 2; ++attempt) {
        s.AnswerSavePrompt(true);
        EXPECT_FALSE(DesignerTestSession::Close(window)) << "attempt " << attempt;
    }
    EXPECT_EQ(s.Env.Boxes.size(), 2);
    EXPECT_EQ(s.Service().Actions().count("SetPicture"), 2);
    EXPECT_FALSE(s.Service().Actions().contains("DeletePicture"));
    s.AnswerSavePrompt(false);
    ASSERT_TRUE(DesignerTestSession::Close(window));
    ASSERT_EQ(s.Service().Pictures().size(), 1);
    EXPECT_EQ(s.Service().Pictures()[0].value("id").toVariant().toString(), storedId);
    window = OpenProject(project);
    EXPECT_EQ(Control(window, 0).image.size(), QSize(640, 480));
    EXPECT_EQ(Control(window, 0).value, storedId);
}

// The same road against `dev-service serve` running as its own process, as
// `./run` starts it: a new project with a picture of the largest accepted
// size, saved and opened again.
TEST_F(PictureFile, TheLargestAcceptedPictureTravelsThroughTheServiceProcess)
{
    QTemporaryDir data;
    {
        // The signed-in user's account, made before the service starts.
        DevServiceStore store(data.path());
        ASSERT_TRUE(store.Open());
        App::UserID = quint64(store.CreateAccount(QStringLiteral("ann@example.com"), QStringLiteral("secret")));
    }
    ServeProcess serve(QStringLiteral(DEV_SERVICE_BINARY), data.path());
    ASSERT_TRUE(serve.Running()) << serve.Output().toStdString();
    QImage largest;
    Choose(Write("largest.jpg", LargestAccepted(largest)));

    auto *window = OpenProject(0);
    s.Dialogs["W_Control"] = [](QDialog &d) { d.findChild<QPushButton *>("bb_addpicture")->click(); };
    s.Dialogs["W_PictureFile"] = [&](QDialog &d) {
        Press(d, "pb_choosefile");
        Press(d, "pb_save");
    };
    window->PushButton1->click();
    s.AnswerSavePrompt(true, QStringLiteral("Lobby"));
    ASSERT_TRUE(DesignerTestSession::Close(window)) << s.Env.Boxes.value(0).explanation.toStdString();

    RemoteApi api;
    RemoteApi::Fields fields;
    fields.insert(QStringLiteral("userid"), qint64(App::UserID));
    const JSONApi projects = api.Get(QStringLiteral("ListProject"), fields);
    ASSERT_EQ(projects.ValInt(QStringLiteral("count")), 1);
    const qint64 project = projects.ValJSON(QStringLiteral("0")).ValInt(QStringLiteral("id"));
    window = OpenProject(project);
    ASSERT_EQ(window->kv->liste.size(), 1);
    EXPECT_EQ(Control(window, 0).image.size(), largest.size());
    EXPECT_NE(Control(window, 0).value, "0");
}
