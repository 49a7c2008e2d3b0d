/*
 * Checks how the designer stores a project when its window closes, against a test development
 * service that logs every request by action and can be made to fail. A save sends SetProject, a
 * SetPicture before each picture-file control holding a new picture, one SetControl per control, a
 * closing DeleteAllControl, then SetScreen for each screen and DeletePicture last for pictures no
 * longer named. ProjectSaveTest stores a two-control project linked to one screen, and Open clears
 * the request log so each test sees only its own save. The fault tests fail each request in turn,
 * lose replies through a loopback server, or stop a quit, and then check that every stored
 * reference still resolves and that a retry completes the save. DesignerTestSession::Close returns
 * whether the window closed.
 */
#include <gtest/gtest.h>

#include "core/App.h"
#include "core/Config.h"
#include "core/HttpClient.h"
#include "core/RemoteApi.h"
#include "designer/Kelvora.h"
#include "designer/ProjectSave.h"
#include "model/KVApi.h"
#include "tests/support/DesignerTestSession.h"
#include "tests/support/LocalUrlServer.h"
#include "tests/support/LoopbackHttpServer.h"
#include "windows/W_Control.h"
#include "windows/W_IDE.h"
#include "windows/W_Load.h"
#include "windows/W_Project.h"
#include "windows/SorvanListBox.h"

#include <QImage>
#include <QJsonArray>
#include <QLineEdit>
#include <QJsonDocument>
#include <QPointer>
#include <QWidget>

#include <httplib.h>

#include <mutex>
#include <optional>

#include <ostream>

// Lets googletest print QString values in failure messages as quoted text.
void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// A solid 16 by 8 picture; tests read the pixel at (4, 4) to tell which colour was stored.
QImage Picture(const QColor &color)
{
    QImage image(16, 8, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// A full stored control record with a fixed position and font; value defaults to empty.
QJsonObject Control(const char *name, const char *type, const QString &value = {})
{
    return QJsonObject{{"name", name}, {"type", type}, {"value", value}, {"left", 20}, {"top", 30},
                       {"width", 200}, {"height", 100}, {"fontname", "Arial"}, {"fontsize", 16},
                       {"fontcolor", "&h00FFFFFF"}, {"visible", true}, {"enabled", true}};
}

// The requests of one action in the log, with their parsed bodies.
QList<QJsonObject> Sent(TestDevService &service, const QString &action)
{
    QList<QJsonObject> bodies;
    // Keeps the order in which the service received the requests, so first() and last() refer to
    // the first and last request of that action.
    for (const DevServiceRequest &r : service.Requests())
        if (r.action == action)
            bodies << r.json;
    return bodies;
}

// Writes the ids as decimal text so they can be compared with picture-file control values, which
// hold a picture id as text.
QStringList Ids(const QList<QJsonObject> &records)
{
    QStringList ids;
    for (const QJsonObject &r : records)
        ids << QString::number(r.value("id").toInteger());
    return ids;
}

// A stored project shaped like the worked example: a picture-file control
// holding a stored picture, a label and one linked screen.
class ProjectSaveTest : public ::testing::Test
{
protected:
    // The controls are added in this order, so the designer loads "Logo" (picturefile) as liste[0]
    // and "Title" (label) as liste[1].
    void SetUp() override
    {
        project = s.Service().AddProject(s.UserId, QStringLiteral("Lobby"), 1024, 768, QStringLiteral("&h00FFFFFF"));
        picture = s.Service().AddPicture(ProjectSave::PictureData(Picture(Qt::red)));
        s.Service().AddControl(project, Control("Logo", "picturefile", QString::number(picture)));
        s.Service().AddControl(project, Control("Title", "label", QStringLiteral("Welcome")));
        screen = s.Service().RegisterScreen(QStringLiteral("HALL-1"), 1920, 1080, QStringLiteral("Hall"));
        // Links the registered screen to the project so the designer loads it as screen[0].
        s.Service().Store().UpdateScreen(screen, project, QStringLiteral("Hall"));
    }

    // Clearing after the open keeps the load's requests out of the action lists the tests compare.
    W_IDE *Open()
    {
        W_IDE *window = s.Open(project);
        // Every test dereferences kv, so a window without a loaded design is reported here.
        EXPECT_TRUE(window->kv);
        s.Service().ClearRequests();
        return window;
    }

    DesignerTestSession s;
    // The service assigns these ids in SetUp; they stay 0 until then.
    qint64 project = 0;
    qint64 picture = 0;
    qint64 screen = 0;
};

} // namespace

TEST_F(ProjectSaveTest, UnmodifiedOrDeclinedClosesSendNothing)
{
    // An unchanged design closes without showing any dialog, which is why Shown stays empty.
    QPointer<W_IDE> plain = Open();
    EXPECT_TRUE(DesignerTestSession::Close(plain));
    EXPECT_TRUE(s.Shown.isEmpty());

    QPointer<W_IDE> edited = Open();
    // Deleting a control is enough for the close to show the save prompt.
    edited->kv->DeleteControl(0);
    s.AnswerSavePrompt(false);
    EXPECT_TRUE(DesignerTestSession::Close(edited));
    EXPECT_EQ(s.Shown, QStringList{"W_Save"});
    EXPECT_TRUE(s.Service().Requests().isEmpty());
    // QPointer becomes null once its window is destroyed, so this checks that both closes deleted
    // their windows.
    EXPECT_TRUE(plain.isNull() && edited.isNull());
    // The deleted control and its picture are still stored.
    EXPECT_EQ(s.Service().Controls(project).size(), 2);
    EXPECT_EQ(Ids(s.Service().Pictures()), QStringList{QString::number(picture)});
}

TEST_F(ProjectSaveTest, SavesInOrderAndReopensIdentical)
{
    W_IDE *window = Open();
    Kelvora &kv = *window->kv;
    EXPECT_EQ(window->tf_name->text(), QStringLiteral("Lobby"));
    kv.liste[1]->value = QStringLiteral("Good morning");
    kv.liste[1]->fontbold = true;
    kv.liste[1]->datetime_day = QStringLiteral("0111110");
    kv.liste[0]->image = Picture(Qt::blue);
    kv.screen[0]->name = QStringLiteral("Front hall");
    kv.backcolor = QStringLiteral("&h00102030");
    kv.modified = true;
    s.AnswerSavePrompt(true, QStringLiteral("Lobby 2"));
    EXPECT_TRUE(DesignerTestSession::Close(window));

    // The new picture is stored before the control that names it, the controls before the closing
    // DeleteAllControl, and the old picture is deleted only after the screens are saved.
    EXPECT_EQ(s.Service().Actions(),
              QStringList({"SetProject", "SetPicture", "SetControl", "SetControl", "DeleteAllControl", "SetScreen",
                           "DeletePicture"}));
    const QJsonObject setProject = Sent(s.Service(), "SetProject").first();
    EXPECT_EQ(setProject.value("name"), QJsonValue("Lobby 2"));
    EXPECT_EQ(setProject.value("id"), QJsonValue(project));
    // An existing project is sent with its id and without a client.
    EXPECT_FALSE(setProject.contains("client"));
    EXPECT_EQ(Sent(s.Service(), "DeletePicture").first().value("id"), QJsonValue(QString::number(picture)));
    // The first SetControl is the "Logo" control, whose value has become the id of the newly
    // stored picture.
    const QString newPicture = Sent(s.Service(), "SetControl").first().value("value").toString();
    EXPECT_NE(newPicture, QString::number(picture));
    EXPECT_EQ(Ids(s.Service().Pictures()), QStringList{newPicture});
    const QJsonObject setScreen = Sent(s.Service(), "SetScreen").first();
    // Comparing the whole body also proves that no other field is sent; guid is copied from the
    // body because its value is not fixed.
    EXPECT_EQ(setScreen, (QJsonObject{{"id", screen}, {"project", project}, {"name", "Front hall"}, {"update", 1},
                                      {"uniquekey", "HALL-1"}, {"guid", setScreen.value("guid")},
                                      {"action", "SetScreen"}}));

    // What was saved is what a new designer loads.
    W_IDE *again = s.Open(project);
    Kelvora &loaded = *again->kv;
    EXPECT_EQ(again->tf_name->text(), QStringLiteral("Lobby 2"));
    EXPECT_EQ(loaded.backcolor, QStringLiteral("&h00102030"));
    ASSERT_EQ(loaded.liste.size(), 2);
    EXPECT_EQ(loaded.liste[0]->value, newPicture);
    // Threshold checks on the pixel confirm that the reloaded picture is the blue one that
    // replaced the red one.
    EXPECT_GT(loaded.liste[0]->image.pixelColor(4, 4).blue(), 200);
    EXPECT_LT(loaded.liste[0]->image.pixelColor(4, 4).red(), 50);
    EXPECT_EQ(loaded.liste[1]->value, QStringLiteral("Good morning"));
    EXPECT_TRUE(loaded.liste[1]->fontbold);
    EXPECT_EQ(loaded.liste[1]->datetime_day, QStringLiteral("0111110"));
    ASSERT_EQ(loaded.screen.size(), 1);
    EXPECT_EQ(loaded.screen[0]->name, QStringLiteral("Front hall"));
}

TEST_F(ProjectSaveTest, ControlFieldsAndTheClosingRequest)
{
    W_IDE *window = Open();
    Kelvora &kv = *window->kv;
    // With no image held, the control keeps its stored picture id and no SetPicture is sent.
    kv.liste[0]->image = QImage(); // no picture held: no picture request, value as is
    kv.modified = true;
    s.AnswerSavePrompt(true, QString());
    EXPECT_TRUE(DesignerTestSession::Close(window));

    EXPECT_EQ(s.Service().Actions(),
              QStringList({"SetProject", "SetControl", "SetControl", "DeleteAllControl", "SetScreen"}));
    // An empty name is not sent.
    EXPECT_FALSE(Sent(s.Service(), "SetProject").first().contains("name"));

    const QJsonObject control = Sent(s.Service(), "SetControl").last();
    const char *numbers[] = {"id", "project", "top", "left", "width", "height", "fontsize", "fontalign",
                             "datetime_timestart", "datetime_timestop", "delay"};
    const char *texts[] = {"name", "type", "value", "prefix", "sufix", "fontname", "fontcolor", "datetime_day",
                           "param", "username", "password", "guid", "action"};
    const char *booleans[] = {"fontbold", "fontunderline", "fontitalic", "datetime_visible", "resize",
                              "autorefresh", "enabled", "visible"};
    // The three lists hold 11 + 13 + 8 = 32 keys, so a size of 32 means the control body has no
    // field beyond those typed here.
    EXPECT_EQ(control.size(), 32);
    for (const char *key : numbers)
        EXPECT_TRUE(control.value(key).isDouble()) << key;
    for (const char *key : texts)
        EXPECT_TRUE(control.value(key).isString()) << key;
    for (const char *key : booleans)
        EXPECT_TRUE(control.value(key).isBool()) << key;
    EXPECT_EQ(Sent(s.Service(), "SetControl").first().value("value"), QJsonValue(QString::number(picture)));

    // The closing request carries the last control's fields.
    QJsonObject closing = Sent(s.Service(), "DeleteAllControl").first();
    EXPECT_EQ(closing.value("action"), QJsonValue("DeleteAllControl"));
    // Once action is removed from both bodies, they are identical, which shows that the closing
    // request repeats the last control's fields.
    closing.remove("action");
    QJsonObject last = control;
    last.remove("action");
    EXPECT_EQ(closing, last);
}

TEST_F(ProjectSaveTest, NewProjectTakesTheReturnedIdEverywhere)
{
    // Id 0 opens a new, unsaved project.
    W_IDE *window = s.Open(0);
    Kelvora &kv = *window->kv;
    const qint64 linked = s.Service().RegisterScreen(QStringLiteral("NEW-1"), 800, 600, QStringLiteral("Side"));
    s.Service().RegisterScreen(QStringLiteral("NEW-2"), 800, 600, QStringLiteral("Gone"));
    for (const char *key : {"NEW-1", "NEW-2"}) {
        // The dialog hook is set inside the loop, and it captures key by value so that each
        // AddScreen takes its own unique key.
        s.Dialogs["W_AddScreen"] = [key](QDialog &d) {
            d.findChild<QLineEdit *>("tf_uniquekey")->setText(QString::fromLatin1(key));
            d.findChild<QPushButton *>("pb_ok")->click();
        };
        kv.AddScreen();
    }
    // "NEW-2" is removed before the save, so the save sends it unlinked (second SetScreen below).
    kv.DeleteScreen(QStringLiteral("NEW-2"));
    ASSERT_EQ(kv.screen.size(), 2);
    // A screen added to a new project holds project 0 until the save returns an id.
    EXPECT_EQ(kv.screen[0]->project, 0);
    kv.liste.append(W_Control::NewControl(QStringLiteral("label")));
    kv.liste.append(W_Control::NewControl(QStringLiteral("datetime")));
    s.Service().ClearRequests();
    s.AnswerSavePrompt(true, QStringLiteral("Fresh"));
    EXPECT_TRUE(DesignerTestSession::Close(window));

    const QJsonObject setProject = Sent(s.Service(), "SetProject").first();
    // A new project is created without an id and with the user's id as client, the opposite of the
    // update checked earlier.
    EXPECT_FALSE(setProject.contains("id"));
    EXPECT_EQ(setProject.value("client"), QJsonValue(s.UserId));
    const QList<QJsonObject> projects = s.Service().Projects();
    // One project comes from SetUp and the other from this save.
    ASSERT_EQ(projects.size(), 2);
    const qint64 created = projects.last().value("id").toInteger();
    EXPECT_EQ(projects.last().value("name"), QJsonValue("Fresh"));
    for (const QJsonObject &request : Sent(s.Service(), "SetControl") + Sent(s.Service(), "DeleteAllControl"))
        EXPECT_EQ(request.value("project"), QJsonValue(created));
    EXPECT_EQ(s.Service().Controls(created).size(), 2);
    // The screen linked while the project was new is linked to it now; the
    // one unlinked before the save stays unlinked.
    const QList<QJsonObject> setScreens = Sent(s.Service(), "SetScreen");
    ASSERT_EQ(setScreens.size(), 2);
    EXPECT_EQ(setScreens[0].value("project"), QJsonValue(created));
    // The screen removed from the design is sent with project 0 and an empty name.
    EXPECT_EQ(setScreens[1].value("project"), QJsonValue(0));
    EXPECT_EQ(setScreens[1].value("name"), QJsonValue(""));
    EXPECT_EQ(s.Service().Store().Screen(linked).value("project"), QJsonValue(created));
}

TEST_F(ProjectSaveTest, ProjectWithoutControlsClosesWithTheProjectAlone)
{
    W_IDE *window = Open();
    window->kv->DeleteControl(1);
    window->kv->DeleteControl(0);
    s.AnswerSavePrompt(true);
    EXPECT_TRUE(DesignerTestSession::Close(window));
    const QJsonObject closing = Sent(s.Service(), "DeleteAllControl").first();
    // QJsonObject keeps its keys sorted, so this checks that the closing request holds exactly
    // these three keys.
    EXPECT_EQ(closing.keys(), QStringList({"action", "guid", "project"}));
    EXPECT_TRUE(s.Service().Controls(project).isEmpty());
    // The deleted control's picture goes once the save is complete, last.
    EXPECT_EQ(s.Service().Actions().last(), QStringLiteral("DeletePicture"));
    EXPECT_EQ(Sent(s.Service(), "DeletePicture").first().value("id"), QJsonValue(QString::number(picture)));
    EXPECT_TRUE(s.Service().Pictures().isEmpty());
}

TEST_F(ProjectSaveTest, PictureFileControlsAndTheirPictureRequests)
{
    W_IDE *window = Open();
    Kelvora &kv = *window->kv;
    // A first picture with an empty value; a type text in other letter case.
    kv.liste[1]->type = QStringLiteral("PictureFile");
    kv.liste[1]->value.clear();
    kv.liste[1]->image = Picture(Qt::green);
    kv.liste[0]->image = QImage();
    // A new picture-file control with neither a value nor an image.
    auto emptyNoPicture = W_Control::NewControl(QStringLiteral("picturefile"));
    emptyNoPicture->value.clear();
    kv.liste.append(emptyNoPicture);
    kv.modified = true;
    s.AnswerSavePrompt(true);
    EXPECT_TRUE(DesignerTestSession::Close(window));

    // Only the middle control holds an image, so it is the only one preceded by SetPicture.
    EXPECT_EQ(s.Service().Actions(), QStringList({"SetProject", "SetControl", "SetPicture", "SetControl", "SetControl",
                                                  "DeleteAllControl", "SetScreen"}));
    const QList<QJsonObject> controls = Sent(s.Service(), "SetControl");
    EXPECT_EQ(controls[0].value("value"), QJsonValue(QString::number(picture)));
    // The first picture given to a control with an empty value is stored under an id other than
    // "0".
    EXPECT_NE(controls[1].value("value").toString(), QStringLiteral("0"));
    // A picture-file control with no image and an empty value is sent with that value unchanged.
    EXPECT_EQ(controls[2].value("value"), QJsonValue(""));
}

// Faults injected at each request of the save: the stored project is never
// left worse than before, the user is told, and the designer stays open with
// its edits until a save succeeds or the user declines.
struct SaveFault
{
    // The action whose next request fails.
    const char *action;
    bool status; // an HTTP status in place of an error value
    bool saved;  // the save still counts as complete
};

// Names each fault case in googletest's parameter output.
void PrintTo(const SaveFault &fault, std::ostream *os)
{
    *os << fault.action << (fault.status ? " (status 500)" : " (error)");
}

class ProjectSaveFaultTest : public ProjectSaveTest, public ::testing::WithParamInterface<SaveFault>
{
};

TEST_P(ProjectSaveFaultTest, KeepsTheStoredProjectAndTellsTheUser)
{
    const SaveFault c = GetParam();
    const QString action = QString::fromLatin1(c.action);
    // This picture is named only by "Old photo", which the designer deletes below, so it must stay
    // stored until a save completes.
    const qint64 dropped = s.Service().AddPicture(ProjectSave::PictureData(Picture(Qt::yellow)));
    s.Service().AddControl(project, Control("Old photo", "picturefile", QString::number(dropped)));
    const QList<QJsonObject> storedBefore = s.Service().Controls(project);

    QPointer<W_IDE> window = Open();
    Kelvora &kv = *window->kv;
    // Together these edits make every request kind appear in the save: a new picture, changed and
    // deleted controls, a renamed screen and two pictures to delete.
    kv.liste[0]->image = Picture(Qt::blue);
    kv.liste[1]->value = QStringLiteral("Changed");
    kv.DeleteControl(2);
    kv.screen[0]->name = QStringLiteral("Renamed");
    DevServiceFault fault;
    // The fault hits the first matching request, so the retry at the end of the test is expected
    // to go through.
    fault.once = true;
    if (c.status)
        fault.httpStatus = 500;
    else
        fault.errorValue = QStringLiteral("refused");
    s.Service().SetFault(action, fault);
    s.AnswerSavePrompt(true);

    // Close returns whether the window closed, which here must match whether the save counted as
    // complete.
    EXPECT_EQ(DesignerTestSession::Close(window), c.saved);
    EXPECT_EQ(window.isNull(), c.saved);

    // Every stored control names a stored picture.
    const QStringList pictures = Ids(s.Service().Pictures());
    // Whatever request failed, no stored picture-file control names a picture the service does not
    // hold.
    for (const QJsonObject &control : s.Service().Controls(project))
        if (control.value("type") == QJsonValue("picturefile")) {
            EXPECT_TRUE(pictures.contains(control.value("value").toString()));
        }
    if (c.saved) {
        // Only the DeletePicture case counts as saved: the design is fully stored, and no message
        // is shown.
        EXPECT_TRUE(s.Env.Boxes.isEmpty());
        return;
    }
    // The deleted control's picture stays until a save is complete.
    EXPECT_TRUE(pictures.contains(QString::number(dropped)));
    ASSERT_EQ(s.Env.Boxes.size(), 1);
    EXPECT_TRUE(s.Env.Boxes[0].explanation.contains(c.status ? QStringLiteral("500") : QStringLiteral("refused")))
        << s.Env.Boxes[0].explanation.toStdString();
    EXPECT_TRUE(kv.modified);
    // A failure after SetProject leaves part of the save on the service, so the message lists what
    // was stored.
    if (action != QLatin1String("SetProject")) {
        // Past "SetProject" the service holds part of the save: the user is
        // told what, and that "No" keeps it.
        EXPECT_EQ(s.Env.Boxes[0].message, QStringLiteral("The project was only partly saved."));
        EXPECT_TRUE(s.Env.Boxes[0].explanation.contains(
            QStringLiteral("Already stored on the service:\n- the project's name, position, size and colour\n")))
            << s.Env.Boxes[0].explanation.toStdString();
        EXPECT_TRUE(s.Env.Boxes[0].explanation.endsWith(Kelvora::PartlySavedAdvice));
    } else {
        EXPECT_EQ(s.Env.Boxes[0].message, QStringLiteral("The project was not saved."));
        EXPECT_TRUE(s.Env.Boxes[0].explanation.endsWith(Kelvora::NotSavedAdvice));
    }
    if (action == QLatin1String("SetProject")) {
        // A failed SetProject stops the save before any control is touched.
        EXPECT_EQ(s.Service().Actions(), QStringList{"SetProject"});
        EXPECT_EQ(s.Service().Controls(project), storedBefore);
    }
    if (action == QLatin1String("SetControl")) {
        // No stored control is dropped while one could not be updated.
        EXPECT_TRUE(Sent(s.Service(), "DeleteAllControl").isEmpty());
        // Three controls: "Logo", "Title" and "Old photo", none of them dropped.
        EXPECT_EQ(s.Service().Controls(project).size(), 3);
    }
    if (action == QLatin1String("SetPicture")) {
        // With no new picture stored, the control is sent still naming the picture it had.
        EXPECT_EQ(Sent(s.Service(), "SetControl").first().value("value"), QJsonValue(QString::number(picture)));
    }

    // Closing again retries: this time everything is stored, and the pictures
    // of the replaced and of the deleted control go.
    s.Env.Boxes.clear();
    // The retry completes, and it removes the replaced and the dropped pictures.
    EXPECT_TRUE(DesignerTestSession::Close(window));
    EXPECT_TRUE(s.Env.Boxes.isEmpty());
    const QList<QJsonObject> stored = s.Service().Controls(project);
    // "Logo" and "Title" remain; "Old photo" was deleted in the designer.
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[1].value("value"), QJsonValue("Changed"));
    EXPECT_EQ(s.Service().Store().Screen(screen).value("name"), QJsonValue("Renamed"));
    const QStringList after = Ids(s.Service().Pictures());
    EXPECT_TRUE(after.contains(stored[0].value("value").toString()));
    EXPECT_FALSE(after.contains(QString::number(picture)));
    EXPECT_FALSE(after.contains(QString::number(dropped)));
}

// Nine cases; DeletePicture is the only one where the save still counts as complete.
INSTANTIATE_TEST_SUITE_P(EachRequest, ProjectSaveFaultTest,
                         ::testing::Values(SaveFault{"SetProject", false, false}, SaveFault{"SetProject", true, false},
                                           SaveFault{"SetPicture", false, false},
                                           SaveFault{"SetPicture", true, false},
                                           SaveFault{"SetControl", false, false},
                                           SaveFault{"SetControl", true, false},
                                           SaveFault{"DeleteAllControl", false, false},
                                           SaveFault{"SetScreen", true, false},
                                           SaveFault{"DeletePicture", false, true}));

// Saves that fail again and again, each time at another request, then a
// save that succeeds or a "No": each control is stored once, every stored
// picture reference resolves, the prompt keeps the name typed in the first
// one, and the message says what the service holds.
class RepeatedFailedSaves : public ProjectSaveTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(RepeatedFailedSaves, StoreEachControlOnceAndNeverNameADeletedPicture)
{
    // true ends with a successful close, false with a declined prompt.
    const bool endWithSuccess = GetParam();
    QPointer<W_IDE> window = Open();
    Kelvora &kv = *window->kv;
    kv.liste[0]->image = Picture(Qt::blue);
    // A new picture-file control with a picture still to be stored, plus a label, gives four
    // controls in all.
    auto photo = W_Control::NewControl(QStringLiteral("picturefile"));
    photo->name = QStringLiteral("Photo");
    photo->image = Picture(Qt::green);
    auto caption = W_Control::NewControl(QStringLiteral("label"));
    caption->name = QStringLiteral("Caption");
    kv.liste << photo << caption;
    kv.modified = true;

    QStringList prompted;
    // Records the name shown in each prompt and types a new one only in the first, so later
    // prompts show whether the typed name was kept.
    s.Dialogs["W_Save"] = [&](QDialog &d) {
        auto *name = d.findChild<QLineEdit *>("tf_name");
        prompted << name->text();
        if (prompted.size() == 1)
            name->setText(QStringLiteral("Typed name"));
        d.findChild<QPushButton *>("pb_ok")->click();
    };
    // Checks that no control name is stored twice and that each picture-file value other than "0"
    // is a stored picture id.
    const auto checkStored = [&](const QString &when) {
        SCOPED_TRACE(when.toStdString());
        QStringList names;
        const QStringList pictures = Ids(s.Service().Pictures());
        for (const QJsonObject &control : s.Service().Controls(project)) {
            names << control.value("name").toString();
            const QString value = control.value("value").toString();
            if (control.value("type") == QJsonValue("picturefile") && value != QLatin1String("0")) {
                EXPECT_TRUE(pictures.contains(value)) << value.toStdString();
            }
        }
        for (const QString &name : names)
            EXPECT_EQ(names.count(name), 1) << name.toStdString();
    };

    // Each pass fails at a different request, so across the passes the service ends up holding the
    // save in several partial states.
    const char *failing[] = {"SetProject", "SetPicture", "SetScreen", "DeleteAllControl", "SetControl"};
    for (const char *action : failing) {
        // Unlike the one-shot fault above, this one applies to the action until ClearFaults.
        s.Service().SetStatusFault(QString::fromLatin1(action), 500);
        s.Env.Boxes.clear();
        EXPECT_FALSE(DesignerTestSession::Close(window)) << action;
        s.Service().ClearFaults();
        ASSERT_FALSE(window.isNull());
        checkStored(QStringLiteral("after a failure at ") + QString::fromLatin1(action));
        ASSERT_EQ(s.Env.Boxes.size(), 1);
        if (qstrcmp(action, "SetControl") == 0) {
            // A failure at the first SetControl stores none of the four controls: "Logo", "Title",
            // "Photo" and "Caption".
            EXPECT_TRUE(s.Env.Boxes[0].explanation.contains(QStringLiteral("\n- controls: 0 of 4\n")))
                << s.Env.Boxes[0].explanation.toStdString();
        }
        if (qstrcmp(action, "SetScreen") == 0) {
            // SetScreen comes after every control, so all four are already stored when it fails.
            EXPECT_TRUE(s.Env.Boxes[0].explanation.contains(QStringLiteral("\n- controls: 4 of 4\n")))
                << s.Env.Boxes[0].explanation.toStdString();
        }
    }
    // The first prompt shows the stored name "Lobby"; each later one shows the name typed in the
    // first.
    EXPECT_EQ(prompted, QStringList({"Lobby", "Typed name", "Typed name", "Typed name", "Typed name"}));
    EXPECT_EQ(s.Service().Store().Project(project).value("name"), QJsonValue("Typed name"));

    if (endWithSuccess) {
        s.Env.Boxes.clear();
        EXPECT_TRUE(DesignerTestSession::Close(window));
        EXPECT_TRUE(s.Env.Boxes.isEmpty());
    } else {
        s.AnswerSavePrompt(false);
        EXPECT_TRUE(DesignerTestSession::Close(window));
    }
    EXPECT_TRUE(window.isNull());
    checkStored(QStringLiteral("at the end"));
    const QList<QJsonObject> stored = s.Service().Controls(project);
    // Four controls either way: the earlier passes stored all of them before "No" was answered.
    ASSERT_EQ(stored.size(), 4);
    if (endWithSuccess) {
        // Nothing is left behind: the stored pictures are the ones named.
        QStringList named;
        for (const QJsonObject &control : stored)
            if (control.value("type") == QJsonValue("picturefile"))
                named << control.value("value").toString();
        named.sort();
        QStringList pictures = Ids(s.Service().Pictures());
        pictures.sort();
        // After a successful save the stored pictures are exactly the ones the controls name, so
        // none is left behind.
        EXPECT_EQ(pictures, named);
    }
}

// Names the two cases "ThenSuccess" and "ThenNo" in the test output.
INSTANTIATE_TEST_SUITE_P(ThenSuccessOrNo, RepeatedFailedSaves, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "ThenSuccess" : "ThenNo");
                         });

TEST_F(ProjectSaveTest, NewProjectWithoutAnIdInTheReplySendsNothingMore)
{
    W_IDE *window = s.Open(0);
    window->kv->liste.append(W_Control::NewControl(QStringLiteral("label")));
    window->kv->modified = true;
    s.Service().ClearRequests();
    // The service answers SetProject as a success but returns no id.
    s.Service().SetErrorFault(QStringLiteral("SetProject"), 0); // success without an id
    s.AnswerSavePrompt(true);
    EXPECT_FALSE(DesignerTestSession::Close(window));
    // Without an id, no control or screen request can name the project, so nothing follows
    // SetProject.
    EXPECT_EQ(s.Service().Actions(), QStringList{"SetProject"});
    EXPECT_EQ(window->kv->id_project, 0);
    ASSERT_EQ(s.Env.Boxes.size(), 1);
    EXPECT_EQ(s.Env.Boxes[0].explanation.section('\n', 0, 0),
              QStringLiteral("The service did not return an id for the new project."));

    // The user may still close without saving.
    s.AnswerSavePrompt(false);
    // Declining still closes the window, and it sends no further request.
    EXPECT_TRUE(DesignerTestSession::Close(window));
    EXPECT_EQ(s.Service().Actions(), QStringList{"SetProject"});
}

TEST_F(ProjectSaveTest, QuittingRunsTheSavePromptAndAFailedSaveStopsTheQuit)
{
    QPointer<W_IDE> window = Open();
    window->show();
    // The window's ww_load dialog is closed as accepted before the edit is made.
    window->ww_load->done(QDialog::Accepted);
    window->kv->liste[1]->value = QStringLiteral("Quit edit");
    window->kv->modified = true;
    s.AnswerSavePrompt(true);
    s.Service().SetErrorFault(QStringLiteral("SetProject"), QStringLiteral("down"));
    App::Quit(0);
    // No quit code is recorded and the window stays, so the failed save stopped the quit.
    EXPECT_TRUE(s.Env.QuitCodes.isEmpty());
    EXPECT_FALSE(window.isNull());

    s.Service().ClearFaults();
    App::Quit(0);
    // Lets the queued quit and the window's deletion run before they are checked.
    QApplication::processEvents();
    EXPECT_EQ(s.Env.QuitCodes, QList<int>{0});
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(s.Service().Controls(project)[1].value("value"), QJsonValue("Quit edit"));
}

TEST_F(ProjectSaveTest, ClosingReloadsAnOpenProjectListAndOpensNone)
{
    // No project list open: closing a designer opens none.
    EXPECT_TRUE(DesignerTestSession::Close(Open()));
    // Closing a designer while no project list is open does not open one.
    EXPECT_EQ(W_Project::Existing(), nullptr);

    W_IDE *window = s.Open(0);
    window->kv->modified = true;
    s.AnswerSavePrompt(true, QStringLiteral("Brand new"));
    QPointer<W_Project> list = W_Project::Show();
    // One item, the project stored in SetUp.
    ASSERT_EQ(list->lb_project->topLevelItemCount(), 1);
    EXPECT_TRUE(DesignerTestSession::Close(window));
    // Closing the designer reloaded the open list, which now also shows the project just created.
    ASSERT_EQ(list->lb_project->topLevelItemCount(), 2);
    EXPECT_EQ(list->lb_project->topLevelItem(1)->text(0), QStringLiteral("Brand new"));
    delete list.data();
}

namespace {

// The development service behind a loopback stand-in that applies every
// request as the service does and can lose the reply of the next request
// of one action: the connection drops once the request is applied, or the
// reply comes only after the client's time-out. It can also have the
// service refuse the next request of an action (status 503).
class ReplyLosingService
{
public:
    // DropAfterApplying and ReplyAfterTimeOut both apply the request; Refuse answers 503 without
    // applying it.
    enum class Fault { DropAfterApplying, ReplyAfterTimeOut, Refuse };

    // Points the service URL and CA bundle at the loopback server, and resets HttpClient
    // connections so none opened to the previous address is reused.
    explicit ReplyLosingService(TestDevService &service)
        : mService(service)
        , mServer(true, [this](const httplib::Request &req, httplib::Response &res) { Answer(req, res); })
        , mSaved(Config::Current())
    {
        Config::Values values = mSaved;
        values.serviceUrl = mServer.BaseUrl();
        values.caBundle = LoopbackHttpServer::CaFile();
        Config::OverrideForTests(values);
        HttpClient::ResetConnections();
    }

    // Restores the configuration saved at construction and resets the connections again, so later
    // tests reach the usual service.
    ~ReplyLosingService()
    {
        Config::OverrideForTests(mSaved);
        HttpClient::ResetConnections();
    }

    // Arms a fault for the next request of the action; arming the same action again replaces the
    // pending fault.
    void Next(const QString &action, Fault fault)
    {
        std::lock_guard lock(mMutex);
        mFaults.insert(action, fault);
    }

    // Read from the request bodies the loopback server logged, in the order it received them.
    QStringList Actions() const
    {
        QStringList actions;
        for (const LoggedRequest &r : mServer.Requests())
            actions << QJsonDocument::fromJson(r.body).object().value("action").toString();
        return actions;
    }
    QList<QJsonObject> Sent(const QString &action) const
    {
        QList<QJsonObject> bodies;
        for (const LoggedRequest &r : mServer.Requests()) {
            const QJsonObject body = QJsonDocument::fromJson(r.body).object();
            if (body.value("action").toString() == action)
                bodies << body;
        }
        return bodies;
    }
    void ClearRequests() { mServer.ClearRequests(); }

private:
    // Takes the fault out of the table under the mutex, so only one request of the action is
    // affected even when requests arrive on several server threads.
    void Answer(const httplib::Request &req, httplib::Response &res)
    {
        const QJsonObject request = QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
        std::optional<Fault> fault;
        {
            std::lock_guard lock(mMutex);
            const auto it = mFaults.find(request.value("action").toString());
            if (it != mFaults.end()) {
                fault = it.value();
                mFaults.erase(it);
            }
        }
        // A refused request never reaches the service, so nothing is stored.
        if (fault == Fault::Refuse) {
            res.status = 503;
            return;
        }
        // The service applies the request before the reply is chosen, so a dropped or late reply
        // still leaves the change stored.
        const std::string reply =
            QJsonDocument(mService.Service().Handle(request)).toJson(QJsonDocument::Compact).toStdString();
        if (fault == Fault::DropAfterApplying) {
            // The status line goes out, then the connection closes.
            res.set_content_provider(reply.size(), "application/json",
                                     [](size_t, size_t, httplib::DataSink &) { return false; });
            return;
        }
        if (fault == Fault::ReplyAfterTimeOut)
            mServer.Pause(RemoteApi::TimeoutMs() * 3);
        res.set_content(reply, "application/json");
    }

    TestDevService &mService;
    std::mutex mMutex;
    QHash<QString, Fault> mFaults;
    // Declared after mService, mMutex and mFaults, so those exist before the server can call
    // Answer; it is also destroyed before them.
    LoopbackHttpServer mServer;
    // The configuration in force before the override, restored by the destructor.
    Config::Values mSaved;
};

// Matches the name exactly, so counting the matches shows whether a project was created once,
// twice or not at all.
QList<QJsonObject> ProjectsNamed(TestDevService &service, const QString &name)
{
    QList<QJsonObject> named;
    for (const QJsonObject &p : service.Projects())
        if (p.value("name").toString() == name)
            named << p;
    return named;
}

} // namespace

// A new project whose creation is applied but whose reply is lost: the user
// is told the outcome is unknown, and the next save finds the stored project
// instead of creating a second one. A save whose outcome is known sends no
// extra request.
TEST_F(ProjectSaveTest, ANewProjectWhoseReplyIsLostIsStoredOnce)
{
    using Fault = ReplyLosingService::Fault;
    const struct
    {
        const char *name;
        Fault fault;
        // When true, the first retry's ListProject is refused before a later retry succeeds.
        bool listFailsOnFirstRetry; // fail, retry, fail again, then succeed
    } cases[] = {
        {"Dropped", Fault::DropAfterApplying, true},
        {"Late", Fault::ReplyAfterTimeOut, false},
        {"Refused", Fault::Refuse, false},
    };
    // Two seconds lets dropped and refused replies come back well within the time-out, while the
    // late reply comes only after it.
    s.Service().SetClientTimeout(2000); // the late reply comes after it; the others well within it
    ReplyLosingService service(s.Service());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("Fresh ") + QLatin1String(c.name);
        // Only a refused request lets the designer know the project was not stored.
        const bool unknown = c.fault != Fault::Refuse;
        QPointer<W_IDE> window = s.Open(0);
        Kelvora &kv = *window->kv;
        kv.liste.append(W_Control::NewControl(QStringLiteral("label")));
        kv.liste.append(W_Control::NewControl(QStringLiteral("datetime")));
        kv.modified = true;
        service.ClearRequests();
        s.Env.Boxes.clear();
        service.Next(QStringLiteral("SetProject"), c.fault);
        s.AnswerSavePrompt(true, name);

        EXPECT_FALSE(DesignerTestSession::Close(window));
        ASSERT_FALSE(window.isNull());
        ASSERT_EQ(s.Env.Boxes.size(), 1);
        EXPECT_EQ(s.Env.Boxes[0].message, unknown ? Kelvora::OutcomeUnknownMessage : Kelvora::NotSavedMessage);
        EXPECT_TRUE(s.Env.Boxes[0].explanation.endsWith(unknown ? Kelvora::OutcomeUnknownAdvice
                                                                : Kelvora::NotSavedAdvice));
        // A dropped or late reply still stored the project once; a refused one stored nothing.
        EXPECT_EQ(ProjectsNamed(s.Service(), name).size(), unknown ? 1 : 0);
        // No reply reached the designer, so it still holds no project id.
        EXPECT_EQ(kv.id_project, 0);

        if (c.listFailsOnFirstRetry) {
            // The service cannot say whether it holds the project: nothing
            // is created, and the outcome is still unknown.
            service.ClearRequests();
            s.Env.Boxes.clear();
            service.Next(QStringLiteral("ListProject"), Fault::Refuse);
            EXPECT_FALSE(DesignerTestSession::Close(window));
            // With the lookup refused, the designer sends nothing else, so no second project can
            // be created.
            EXPECT_EQ(service.Actions(), QStringList{"ListProject"});
            ASSERT_EQ(s.Env.Boxes.size(), 1);
            EXPECT_EQ(s.Env.Boxes[0].message, Kelvora::OutcomeUnknownMessage);
        }

        service.ClearRequests();
        s.Env.Boxes.clear();
        EXPECT_TRUE(DesignerTestSession::Close(window));
        EXPECT_TRUE(s.Env.Boxes.isEmpty());
        const QList<QJsonObject> stored = ProjectsNamed(s.Service(), name);
        ASSERT_EQ(stored.size(), 1);
        const qint64 id = stored[0].value("id").toInteger();
        EXPECT_EQ(s.Service().Controls(id).size(), 2);
        const QStringList saved{"SetProject", "SetControl", "SetControl", "DeleteAllControl"};
        // After an unknown outcome the retry first asks ListProject for the stored project, and a
        // save whose outcome was known sends only the save itself.
        EXPECT_EQ(service.Actions(), unknown ? QStringList{"ListProject"} + saved : saved);
        if (unknown) {
            // The retry updates the project the lost reply created.
            const QJsonObject setProject = service.Sent(QStringLiteral("SetProject")).first();
            // The retry updates the project the lost reply created, by its id and without a
            // client.
            EXPECT_EQ(setProject.value("id"), QJsonValue(id));
            EXPECT_FALSE(setProject.contains("client"));
        }
    }
}

// A picture address that does not answer on this machine leaves the user's
// "Auto refresh" as stored, and the picture is not asked for at every paint.
TEST_F(ProjectSaveTest, AnUnansweredPictureKeepsItsAutoRefresh)
{
    LocalUrlServer web;
    // The picture address never answers.
    web.Hang(QStringLiteral("/camera.jpg"));
    const int savedTimeout = KVApi::TotalTimeoutMs();
    // Shortens KVApi's total time-out so the unanswered fetch gives up quickly; the previous value
    // is restored below.
    KVApi::SetTotalTimeoutForTests(300);
    QJsonObject fields = Control("Camera", "pictureurl", web.Url(QStringLiteral("/camera.jpg")));
    fields.insert("autorefresh", true);
    fields.insert("delay", 5);
    s.Service().AddControl(project, fields);

    W_IDE *window = Open();
    window->show();
    window->ww_load->done(QDialog::Accepted);
    // Three paints still make a single request (checked below), so the picture is not fetched
    // again at each paint.
    for (int paint = 0; paint < 3; ++paint)
        window->c_visu->grab();
    KVApi::SetTotalTimeoutForTests(savedTimeout);
    EXPECT_EQ(web.Requests().size(), 1);
    ASSERT_EQ(window->kv->liste.size(), 3);
    // The "Camera" control loads as liste[2] with its stored auto refresh still set.
    EXPECT_TRUE(window->kv->liste[2]->autorefresh);

    window->kv->liste[1]->value = QStringLiteral("Edited");
    window->kv->modified = true;
    s.AnswerSavePrompt(true);
    EXPECT_TRUE(DesignerTestSession::Close(window));
    const QList<QJsonObject> stored = s.Service().Controls(project);
    ASSERT_EQ(stored.size(), 3);
    EXPECT_EQ(stored[2].value("name"), QJsonValue("Camera"));
    // The save keeps the stored auto refresh even though the picture never loaded.
    EXPECT_EQ(stored[2].value("autorefresh"), QJsonValue(true));
    EXPECT_EQ(web.Requests().size(), 1);
}

// Two designers of new projects under one name: the one whose reply was lost
// takes the project it stored, never the one the other designer stored.
TEST_F(ProjectSaveTest, ALostReplyNeverTakesTheProjectOfAnotherDesigner)
{
    ReplyLosingService service(s.Service());
    QPointer<W_IDE> first = s.Open(0);
    QPointer<W_IDE> second = s.Open(0);
    first->kv->liste.append(W_Control::NewControl(QStringLiteral("label")));
    first->kv->modified = second->kv->modified = true;
    s.AnswerSavePrompt(true, QStringLiteral("Twin"));
    // The second designer saves "Twin" first, without controls.
    EXPECT_TRUE(DesignerTestSession::Close(second));
    // If no project had that name, value(0) would give an empty object and an id of 0.
    const qint64 other = ProjectsNamed(s.Service(), QStringLiteral("Twin")).value(0).value("id").toInteger();

    service.Next(QStringLiteral("SetProject"), ReplyLosingService::Fault::DropAfterApplying);
    // The first designer's SetProject is stored, but its reply is dropped, so that close fails.
    EXPECT_FALSE(DesignerTestSession::Close(first));
    EXPECT_TRUE(DesignerTestSession::Close(first));
    const QList<QJsonObject> twins = ProjectsNamed(s.Service(), QStringLiteral("Twin"));
    ASSERT_EQ(twins.size(), 2);
    // The retry never put the first designer's control into the project the other designer stored.
    EXPECT_TRUE(s.Service().Controls(other).isEmpty());
    // Takes whichever of the two "Twin" ids is not the other designer's.
    const qint64 mine = twins[0].value("id").toInteger() == other ? twins[1].value("id").toInteger()
                                                                   : twins[0].value("id").toInteger();
    EXPECT_EQ(s.Service().Controls(mine).size(), 1);
}
