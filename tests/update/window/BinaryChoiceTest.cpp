// The choice between a 32-bit and a 64-bit archive that a 32-bit build
// offers. This build is 64-bit and never shows it, so the tests ask the
// window directly, as a 32-bit build would.

#include "tests/update/window/UpdateWindowFixture.h"

#include <QMessageBox>

namespace {

// Which archive entries RecordWith leaves in the record: both, only the 64-bit one, or only the
// 32-bit one.
enum class Archives { Both, Only64, Only32 };

// The record on offer with the chosen archives: "LinuxBinary" is the
// 32-bit one, "LinuxBinary64bit" the 64-bit one.
std::shared_ptr<Ruvo::UpdateInformation> RecordWith(UpdateFeedServer &server, Archives archives)
{
    // The 64-bit entry points at /Kelvora64.zip. A copy of it, pointed at /Kelvora32.zip, serves
    // as the 32-bit entry, so the two entries differ only in their URL.
    QJsonObject record = server.Record(QStringLiteral("1.1"), QStringLiteral("/Kelvora64.zip"), "64");
    QJsonObject binary32 = record[QStringLiteral("LinuxBinary64bit")].toObject();
    binary32[QStringLiteral("URL")] = server.Url(QStringLiteral("/Kelvora32.zip"));
    // Only64 leaves the copy out, Only32 adds it and then drops the 64-bit entry, and Both keeps
    // both.
    if (archives != Archives::Only64)
        record[QStringLiteral("LinuxBinary")] = binary32;
    if (archives == Archives::Only32)
        record.remove(QStringLiteral("LinuxBinary64bit"));
    return std::make_shared<Ruvo::UpdateInformation>(record);
}

// Reduces a choice to the last part of its URL, so an entry ending in "/Kelvora64.zip" gives
// "Kelvora64.zip". A null choice gives "none", so each case compares one string.
QString Chosen(const std::shared_ptr<Ruvo::BinaryInformation> &binary)
{
    return binary ? binary->URL.section(QLatin1Char('/'), -1) : QStringLiteral("none");
}

// The explanation that every bitness question must carry, whatever archives are on offer.
const QString Explanation = QStringLiteral(
    "Your system may not be able to run the 64-bit version. If you’re not sure, do not select it.");

TEST_F(UpdateWindowTest, A32BitBuildAsksForTheBitnessAndEachAnswerChoosesItsArchive)
{
    // The offered record only brings the window up. Each case passes its own record to
    // UserSelectsBinary, and each box must name this window as its parent.
    RuvoUpdateWindow *window = Offer({Server.Record(QStringLiteral("1.1"), QStringLiteral("/Kelvora.zip"), "zip")});
    ASSERT_NE(window, nullptr);
    using Button = MessageDialog::Button;
    const struct
    {
        Archives archives;
        Button answer;
        QString chosen;
        QString message, action, alternate;
    } cases[] = {
        {Archives::Both, Button::Action, "Kelvora32.zip",
         "You are currently using the 32-bit version. This update is also available as 64-bit. Which would you prefer?",
         "Stay With 32-bit", "Switch To 64-bit"},
        {Archives::Both, Button::Alternate, "Kelvora64.zip", {}, "Stay With 32-bit", "Switch To 64-bit"},
        {Archives::Both, Button::Cancel, "none", {}, "Stay With 32-bit", "Switch To 64-bit"},
        {Archives::Only64, Button::Action, "Kelvora64.zip",
         "You are currently using the 32-bit version. The update is only available as 64-bit. Proceed?", "Proceed", ""},
        {Archives::Only64, Button::Cancel, "none", {}, "Proceed", ""},
    };
    for (const auto &c : cases) {
        // Each case starts with no recorded boxes and a single scripted answer, so the one box
        // counted below belongs to this case.
        Boxes.clear();
        Answers = {c.answer};
        // Printed with failures, for example "0 archives, answer …" for Archives::Both, which is
        // 0.
        const QString label = QStringLiteral("%1 archives, answer %2").arg(int(c.archives)).arg(int(c.answer));
        // The last argument true asks as a 32-bit build would. With both archives, Action keeps
        // the 32-bit archive, Alternate switches to the 64-bit one and Cancel chooses nothing.
        // With only a 64-bit archive, Action (captioned "Proceed") takes it.
        EXPECT_EQ(Chosen(UserSelectsBinary(window, RecordWith(Server, c.archives), true)), c.chosen) << label.toStdString();
        ASSERT_EQ(Boxes.size(), 1) << label.toStdString();
        const MessageDialog::Box &box = Boxes.first();
        // The wording is checked once for each archive kind. Rows with an empty message skip that
        // check and test only the answer's effect.
        if (!c.message.isEmpty()) {
            EXPECT_EQ(box.message, c.message);
        }
        EXPECT_EQ(box.explanation, Explanation);
        EXPECT_EQ(box.actionCaption, c.action);
        EXPECT_EQ(box.alternateCaption, c.alternate);
        EXPECT_TRUE(box.cancelVisible);
        EXPECT_EQ(box.cancelCaption, "&Cancel");
        EXPECT_EQ(box.parent, window);
    }

    // No question where there is nothing to choose: only a 32-bit archive,
    // a checker that allows no 64-bit archive, or a 64-bit build.
    Boxes.clear();
    // Boxes stays empty across these four calls. Only32 takes its sole archive, false (a 64-bit
    // build) takes the 64-bit archive, and once 32-bit to 64-bit updates are disallowed a 32-bit
    // build keeps the 32-bit archive, or gets nothing when only a 64-bit one exists.
    EXPECT_EQ(Chosen(UserSelectsBinary(window, RecordWith(Server, Archives::Only32), true)), "Kelvora32.zip");
    EXPECT_EQ(Chosen(UserSelectsBinary(window, RecordWith(Server, Archives::Both), false)), "Kelvora64.zip");
    // This stays off for the rest of the test, so it must come after the calls that expect a
    // question or a 64-bit choice.
    CheckerOf(window).Allow32bitTo64bitUpdates = false;
    EXPECT_EQ(Chosen(UserSelectsBinary(window, RecordWith(Server, Archives::Both), true)), "Kelvora32.zip");
    EXPECT_EQ(Chosen(UserSelectsBinary(window, RecordWith(Server, Archives::Only64), true)), "none");
    EXPECT_TRUE(Boxes.isEmpty());
}

// Runs action on the message box once it is up.
void WhenTheBoxShows(const std::function<void(QMessageBox *)> &action)
{
    // UserSelectsBinary does not return while the box is up, so the action is set up beforehand.
    // The poll runs every 20 ms and acts the first time a QMessageBox is the active modal widget.
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, action] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            // Deletion is deferred, so stopping afterwards is still valid. Stopping before the
            // action runs keeps a later tick from running it again if the action lets events
            // through.
            poll->deleteLater();
            poll->stop();
            action(box);
        }
    });
    poll->start(20);
}

TEST_F(UpdateWindowTest, TheRealBitnessDialogClosedWithoutAButtonChoosesNothing)
{
    RuvoUpdateWindow *window = Offer({Server.Record(QStringLiteral("1.1"), QStringLiteral("/Kelvora.zip"), "zip")});
    ASSERT_NE(window, nullptr);
    // With no responder the real QMessageBox is shown, so the fixture's scripted answers play no
    // part here.
    MessageDialog::SetResponder(nullptr);

    QStringList captions;
    // Closing the box without pressing any button must choose nothing. The captions are sorted
    // below so the comparison does not depend on the order in which the box lays out its buttons.
    WhenTheBoxShows([&](QMessageBox *box) {
        for (QAbstractButton *button : box->buttons())
            captions.append(button->text());
        box->close();
    });
    EXPECT_EQ(Chosen(UserSelectsBinary(window, RecordWith(Server, Archives::Both), true)), "none");
    captions.sort();
    EXPECT_EQ(captions, QStringList({"&Cancel", "Stay With 32-bit", "Switch To 64-bit"}));

    WhenTheBoxShows([](QMessageBox *box) {
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == QLatin1String("Switch To 64-bit"))
                button->click();
        }
    });
    EXPECT_EQ(Chosen(UserSelectsBinary(window, RecordWith(Server, Archives::Both), true)), "Kelvora64.zip");

    // Escape on the "Proceed" or "Cancel" box offered for a 64-bit-only record also chooses
    // nothing.
    WhenTheBoxShows([](QMessageBox *box) { QTest::keyClick(box, Qt::Key_Escape); });
    EXPECT_EQ(Chosen(UserSelectsBinary(window, RecordWith(Server, Archives::Only64), true)), "none");
}

} // namespace
