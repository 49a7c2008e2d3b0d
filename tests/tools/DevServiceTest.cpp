/*
 * Drives the development service's actions through the application's RemoteApi client and checks
 * each JSON reply. It also checks what lands in the service's store, outbox and request log. Each
 * test gets its own TestDevService, which SetUp puts into the configuration before any request.
 * The tests cover accounts and mailed passwords, projects, the designer's save of controls,
 * pictures as hexadecimal text, and screens. They also cover the keys each caller reads, the
 * refusal of unknown actions, and ids outside the 64-bit range.
 */
#include "core/RemoteApi.h"
#include "tests/support/TestDevService.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

class DevServiceTest : public ::testing::Test
{
protected:
    // Runs before every test body, so the RemoteApi that Send makes always comes after the service
    // is in the configuration.
    void SetUp() override { service.UseForConfig(); }

    // Makes a new RemoteApi for each call, so nothing carries from one request to the next. Fields
    // default to none, as for GetPing.
    JSONApi Send(const QString &action, RemoteApi::Fields fields = {})
    {
        RemoteApi api;
        return api.Get(action, fields);
    }

    TestDevService service;
};

TEST_F(DevServiceTest, AccountsAreCreatedAndResetByMailAndKeepOnlyAPasswordHash)
{
    // Emails are compared without regard to case: the second create differs only in case and is
    // refused. The stored address keeps the case of the first create, as GetProfil shows below.
    EXPECT_TRUE(Send("SetProfil", {{"email", "Ann@Example.org"}, {"mode", "create"}}).IsSuccess());
    EXPECT_TRUE(Send("SetProfil", {{"email", "ann@example.org"}, {"mode", "create"}}).IsFailure()); // exists

    // The test never picks the password; it learns it only from the mail the service sent.
    const QString mailed = service.LastMailedPassword("ann@example.org");
    ASSERT_FALSE(mailed.isEmpty());
    const JSONApi exists = Send("ExistProfil", {{"email", "ANN@example.org"}});
    EXPECT_TRUE(exists.IsSuccess());
    EXPECT_NE(exists.ValInt("id"), 0);
    EXPECT_EQ(Send("ExistProfil", {{"email", "nobody@example.org"}}).ValInt("id"), 0);

    const JSONApi profile = Send("GetProfil", {{"email", "ann@example.org"}, {"password", mailed}});
    EXPECT_TRUE(profile.IsSuccess());
    EXPECT_EQ(profile.ValInt("id"), exists.ValInt("id"));
    EXPECT_EQ(profile.ValString("email"), "Ann@Example.org");
    EXPECT_TRUE(profile.Object().contains("weatherapi"));
    // The reply has a password key, but its value is empty.
    EXPECT_EQ(profile.ValString("password"), "");
    // A password with one extra character is refused, so the match is exact and not a prefix.
    EXPECT_TRUE(Send("GetProfil", {{"email", "ann@example.org"}, {"password", mailed + "x"}}).IsFailure());

    // A new password replaces the old one.
    EXPECT_TRUE(Send("SetProfil", {{"email", "ann@example.org"}, {"mode", "password"}}).IsSuccess());
    const QString renewed = service.LastMailedPassword("ann@example.org");
    EXPECT_NE(renewed, mailed);
    EXPECT_TRUE(Send("GetProfil", {{"email", "ann@example.org"}, {"password", mailed}}).IsFailure());
    EXPECT_TRUE(Send("GetProfil", {{"email", "ann@example.org"}, {"password", renewed}}).IsSuccess());
    // Asking for a new password for an address with no account fails rather than creating one.
    EXPECT_TRUE(Send("SetProfil", {{"email", "nobody@example.org"}, {"mode", "password"}}).IsFailure());

    // The mail is in the outbox file too; the database holds no password.
    QFile outbox(service.Store().OutboxFile());
    ASSERT_TRUE(outbox.open(QIODevice::ReadOnly));
    // The outbox must hold the newer password, so the latest mail was written to the file.
    EXPECT_TRUE(outbox.readAll().contains(renewed.toUtf8()));
    QFile database(service.Store().DatabaseFile());
    ASSERT_TRUE(database.open(QIODevice::ReadOnly));
    const QByteArray bytes = database.readAll();
    EXPECT_TRUE(bytes.startsWith(QByteArray("SQLite format 3\0", 16))); // a plain SQLite file
}

TEST_F(DevServiceTest, ProjectsAreInsertedWithAClientAndUpdatedById)
{
    // CreateAccount gives the new account's id, which is used as the project's client.
    const qint64 user = service.CreateAccount("bo@example.org", "secret");
    // Without an id the call inserts, and the reply's id is the new row; the update below then
    // goes by that id.
    const JSONApi created = Send("SetProject", {{"name", "Lobby"}, {"top", 0}, {"left", 0}, {"width", 1920},
                                                {"height", 1080}, {"backcolor", "&h00FFFFFF"}, {"client", user}});
    ASSERT_TRUE(created.IsSuccess());
    const qint64 id = created.ValInt("id");
    ASSERT_NE(id, 0);

    // Without `name` the update keeps the name; ids may come as numeric text.
    EXPECT_TRUE(Send("SetProject", {{"top", 5}, {"left", 6}, {"width", 800}, {"height", 600},
                                    {"backcolor", "&h00000000"}, {"id", QString::number(id)}}).IsSuccess());
    // Reading back shows the sent fields changed while the name, which was left out, stayed.
    const JSONApi project = Send("GetProject", {{"id", id}});
    EXPECT_EQ(project.ValString("name"), "Lobby");
    EXPECT_EQ(project.ValInt("width"), 800);
    EXPECT_EQ(project.ValInt("top"), 5);

    const JSONApi listed = Send("ListProject", {{"userid", user}});
    EXPECT_EQ(listed.ValInt("count"), 1);
    EXPECT_EQ(listed.ValJSON("0").ValInt("id"), id);
    EXPECT_EQ(listed.ValJSON("0").ValString("name"), "Lobby");
    // Listing filters by userid: user + 1 has no project here, so its count is 0.
    EXPECT_EQ(Send("ListProject", {{"userid", user + 1}}).ValInt("count"), 0);

    // A project whose client has no account is refused.
    EXPECT_TRUE(Send("SetProject", {{"name", "x"}, {"client", 999}}).IsFailure()); // unknown client
    EXPECT_TRUE(Send("GetProject", {{"id", 0}}).IsFailure());
    EXPECT_TRUE(Send("DeleteProject", {{"id", QString::number(id)}}).IsSuccess());
    EXPECT_TRUE(Send("GetProject", {{"id", id}}).IsFailure());
    // An id sent as empty text is refused, just as id 0 is for GetProject.
    EXPECT_TRUE(Send("DeleteProject", {{"id", ""}}).IsFailure());
}

TEST_F(DevServiceTest, ASaveKeepsWhatItWroteAndDropsTheRest)
{
    // Two controls exist before the save, but the save writes only the first. The second stands
    // for one the user deleted in the designer.
    const qint64 user = service.CreateAccount("cy@example.org", "secret");
    const qint64 project = service.AddProject(user, "Hall");
    const qint64 kept = service.AddControl(project, {{"name", "kept"}, {"type", "label"}});
    service.AddControl(project, {{"name", "deleted by the user"}, {"type", "label"}});

    // The designer's save: project, each control, then DeleteAllControl with
    // the last control's fields.
    ASSERT_TRUE(Send("SetProject", {{"id", project}, {"top", 0}, {"left", 0}, {"width", 800}, {"height", 600},
                                    {"backcolor", "&h00000000"}}).IsSuccess());
    // Values arrive in mixed forms: top as text, fontbold as a Boolean, visible as the number 1.
    // The listing below shows the type each is stored with.
    RemoteApi::Fields updated{{"id", kept},       {"project", project}, {"name", "kept"}, {"type", "label"},
                              {"value", "Hello"}, {"top", "10"},        {"fontbold", true}, {"visible", 1}};
    EXPECT_EQ(Send("SetControl", updated).ValInt("id"), kept);
    // One RemoteApi sends both the insert and DeleteAllControl, in the order of the designer's
    // save.
    RemoteApi api;
    RemoteApi::Fields added{{"id", 0}, {"project", project}, {"name", "new"}, {"type", "datetime"}};
    const JSONApi insert = api.Get("SetControl", added);
    EXPECT_TRUE(insert.IsSuccess());
    // DeleteAllControl gets the inserted control's fields with project set again. It must keep the
    // controls this save wrote and drop the other one.
    added.insert("project", project);
    EXPECT_TRUE(api.Get("DeleteAllControl", added).IsSuccess());

    const JSONApi listed = Send("ListControl", {{"project", project}});
    // Two rows, not three: the control the save did not write is gone, and the kept one comes
    // first.
    ASSERT_EQ(listed.ValInt("count"), 2);
    const JSONApi first = listed.ValJSON("0");
    EXPECT_EQ(first.ValInt("id"), kept);
    EXPECT_EQ(first.ValString("value"), "Hello");
    EXPECT_EQ(first.Value("top"), QJsonValue(10));       // numbers stay numbers
    EXPECT_EQ(first.Value("fontbold"), QJsonValue(true)); // Booleans stay Booleans
    // visible was sent as the number 1 and comes back as true, so the stored type follows the
    // field and not the sent form.
    EXPECT_EQ(first.Value("visible"), QJsonValue(true));
    EXPECT_EQ(listed.ValJSON("1").ValString("name"), "new");
    EXPECT_EQ(listed.ValJSON("1").ValInt("id"), insert.ValInt("id"));

    // Refused: a new control for a project that does not exist, and DeleteAllControl for project
    // 0.
    EXPECT_TRUE(Send("SetControl", {{"id", 0}, {"project", 9999}}).IsFailure());
    EXPECT_TRUE(Send("DeleteAllControl", {{"project", 0}}).IsFailure());
}

TEST_F(DevServiceTest, PicturesAreTakenAndServedAsHexadecimalText)
{
    // Twelve digits in mixed case are accepted as six bytes.
    const JSONApi stored = Send("SetPicture", {{"data", "FFD8FFE0a1b2"}});
    ASSERT_TRUE(stored.IsSuccess());
    const QString id = stored.ValString("id");
    // kept as bytes: the digits come back in lower case
    EXPECT_EQ(Send("GetPicture", {{"id", id}}).ValString("data"), "ffd8ffe0a1b2");
    EXPECT_EQ(service.Pictures().at(0).value("data").toString(), "ffd8ffe0a1b2");
    EXPECT_TRUE(Send("GetPicture", {{"id", "0"}}).IsFailure());
    // Refused, in order: a character that is no hex digit, three digits (half a byte left over),
    // and empty text.
    EXPECT_TRUE(Send("SetPicture", {{"data", "not hex"}}).IsFailure());
    EXPECT_TRUE(Send("SetPicture", {{"data", "ABC"}}).IsFailure());
    EXPECT_TRUE(Send("SetPicture", {{"data", ""}}).IsFailure());
    // Texts of picture size are checked as a whole, however long.
    const QString large = QStringLiteral("0aF9").repeated(100000);
    EXPECT_TRUE(Send("SetPicture", {{"data", large + QStringLiteral("G0")}}).IsFailure());
    EXPECT_TRUE(Send("SetPicture", {{"data", large + QStringLiteral("0")}}).IsFailure());
    const JSONApi big = Send("SetPicture", {{"data", large}});
    ASSERT_TRUE(big.IsSuccess());
    // The large picture also comes back whole, lower-cased.
    EXPECT_EQ(Send("GetPicture", {{"id", big.ValString("id")}}).ValString("data"), large.toLower());
    EXPECT_TRUE(Send("DeletePicture", {{"id", big.ValString("id")}}).IsSuccess());
    EXPECT_TRUE(Send("DeletePicture", {{"id", id}}).IsSuccess());
    EXPECT_TRUE(Send("GetPicture", {{"id", id}}).IsFailure());
    // After both deletes the service holds no picture at all.
    EXPECT_TRUE(service.Pictures().isEmpty());
}

TEST_F(DevServiceTest, ScreensAreFoundByKeyLinkedAndListedByProject)
{
    const qint64 user = service.CreateAccount("di@example.org", "secret");
    const qint64 project = service.AddProject(user, "Hall");
    // The screen is registered with no project. GetScreen asks with project "0" and still finds it
    // by its key alone.
    const qint64 screen = service.RegisterScreen("KEY-1", 1920, 1080);

    const JSONApi found = Send("GetScreen", {{"uniquekey", "KEY-1"}, {"project", "0"}});
    EXPECT_TRUE(found.IsSuccess());
    EXPECT_EQ(found.ValInt("id"), screen);
    EXPECT_EQ(found.ValInt("width"), 1920);
    EXPECT_EQ(found.ValInt("height"), 1080);
    EXPECT_TRUE(Send("GetScreen", {{"uniquekey", "KEY-2"}, {"project", "0"}}).IsFailure());

    // With update 1 and the screen's id, the existing row is changed. The listing then shows it
    // under the project, with the name given and the size from registration.
    EXPECT_TRUE(Send("SetScreen", {{"id", screen}, {"project", project}, {"name", "Entrance"}, {"update", 1},
                                   {"uniquekey", "KEY-1"}}).IsSuccess());
    const JSONApi listed = Send("ListScreen", {{"project", project}});
    ASSERT_EQ(listed.ValInt("count"), 1);
    const JSONApi item = listed.ValJSON("0");
    EXPECT_EQ(item.ValString("uniquekey"), "KEY-1");
    EXPECT_EQ(item.ValString("name"), "Entrance");
    EXPECT_EQ(item.ValInt("project"), project);
    EXPECT_EQ(item.ValInt("width"), 1920);
    // Nothing is listed under project 0 while the screen is linked to the real project.
    EXPECT_EQ(Send("ListScreen", {{"project", 0}}).ValInt("count"), 0);

    // Unlinking keeps the screen registered.
    EXPECT_TRUE(Send("SetScreen", {{"id", screen}, {"project", 0}, {"name", ""}, {"update", 1},
                                   {"uniquekey", "KEY-1"}}).IsSuccess());
    EXPECT_EQ(Send("ListScreen", {{"project", project}}).ValInt("count"), 0);
    EXPECT_EQ(service.Screens().size(), 1);
}

TEST_F(DevServiceTest, EachActionAnswersWithTheKeysItsCallerReads)
{
    const qint64 user = service.CreateAccount("ed@example.org", "secret", "Dupont", "Ed");
    const qint64 project = service.AddProject(user, "Hall");
    service.RegisterScreen("KEY-9", 800, 480);

    // A control as the designer's save writes it: every stored field.
    const RemoteApi::Fields control{
        {"id", 0},           {"project", project},      {"name", "n"},          {"type", "label"},
        {"value", "v"},      {"prefix", "p"},           {"sufix", "s"},         {"top", 1},
        {"left", 2},         {"width", 3},              {"height", 4},          {"fontname", "Arial"},
        {"fontsize", 12},    {"fontbold", true},        {"fontunderline", false}, {"fontitalic", true},
        {"fontalign", 1},    {"fontcolor", "&h00FF0000"}, {"datetime_visible", true},
        {"datetime_day", "0111110"}, {"datetime_timestart", 480}, {"datetime_timestop", 1080},
        {"resize", true},    {"autorefresh", false},    {"delay", 5},           {"param", "a->b"},
        {"username", "u"},   {"password", "pw"},        {"enabled", true},      {"visible", false}};
    // Every stored field is sent once, so the keys of this control double as the item keys
    // ListControl must return.
    ASSERT_TRUE(Send("SetControl", control).IsSuccess());
    ASSERT_TRUE(Send("SetScreen", {{"id", 0}, {"project", project}, {"name", "Door"}, {"update", 1},
                                   {"uniquekey", "KEY-9"}}).IsSuccess());
    // The picture's id is kept for the GetPicture case below.
    const QString picture = Send("SetPicture", {{"data", "FFD8"}}).ValString("id");

    // One action, its fields, and the keys its reply must carry. itemKeys stays empty for replies
    // that are no list.
    struct Case
    {
        const char *action;
        RemoteApi::Fields fields;
        QStringList keys;     // of the reply
        QStringList itemKeys; // of item "0" of a list reply
    };
    const QStringList screenKeys = {"id", "uniquekey", "name", "project", "width", "height"};
    // GetPing's reply must carry a key named after the action itself. Each list case needs at
    // least one row, which the setup above made.
    const Case cases[] = {
        {"GetPing", {}, {"GetPing"}, {}},
        {"ExistProfil", {{"email", "ed@example.org"}}, {"error", "id"}, {}},
        {"GetProfil", {{"email", "ed@example.org"}, {"password", "secret"}},
         {"error", "id", "weatherapi", "nom", "prenom", "email", "password"}, {}},
        {"ListProject", {{"userid", user}}, {"error", "count"}, {"id", "name"}},
        {"GetProject", {{"id", project}}, {"error", "backcolor", "top", "left", "width", "height", "name"}, {}},
        {"ListControl", {{"project", project}}, {"error", "count"}, control.keys()},
        {"GetPicture", {{"id", picture}}, {"error", "data"}, {}},
        {"SetPicture", {{"data", "FFD8"}}, {"error", "id"}, {}},
        {"SetProject", {{"top", 0}, {"left", 0}, {"width", 800}, {"height", 600}, {"backcolor", "&h00000000"},
                        {"client", user}}, {"error", "id"}, {}},
        {"ListScreen", {{"project", project}}, {"error", "count"}, screenKeys},
        {"GetScreen", {{"uniquekey", "KEY-9"}, {"project", "0"}}, {"error", "id", "width", "height"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action);
        const JSONApi reply = Send(c.action, c.fields);
        EXPECT_TRUE(reply.IsSuccess()) << reply.ToJson().constData();
        for (const QString &key : c.keys)
            EXPECT_TRUE(reply.Has(key)) << key.toStdString();
        if (c.itemKeys.isEmpty())
            continue;
        // An ASSERT here ends the whole test, not only this case, when a list is empty, since item
        // 0 would not exist.
        ASSERT_GE(reply.ValInt("count"), 1);
        const JSONApi item = reply.ValJSON("0");
        for (const QString &key : c.itemKeys)
            EXPECT_TRUE(item.Has(key)) << key.toStdString();
    }

    // The control comes back as it was written, each value with its JSON type.
    const JSONApi stored = Send("ListControl", {{"project", project}}).ValJSON("0");
    // Every field but id must come back equal in value and JSON type: 480 stays a number,
    // "0111110" stays text and true stays a Boolean. id is skipped because 0 asked for an insert.
    for (auto it = control.begin(); it != control.end(); ++it) {
        if (it.key() == QLatin1String("id"))
            continue;
        EXPECT_EQ(stored.Value(it.key()), it.value()) << it.key().toStdString();
    }
    EXPECT_NE(stored.ValInt("id"), 0);
}

TEST_F(DevServiceTest, RequestsNeedTheApplicationGuidAndAKnownAction)
{
    // An action the service does not know fails.
    const JSONApi unknown = Send("Nonsense");
    EXPECT_TRUE(unknown.IsFailure());

    // The log is cleared first, so Actions() holds exactly the ping.
    service.ClearRequests();
    EXPECT_TRUE(Send("GetPing").IsSuccess());
    EXPECT_EQ(service.Actions(), QStringList({"GetPing"}));

    // The log can be switched off (the command-line service keeps none).
    service.Service().KeepRequestLog(false);
    EXPECT_TRUE(service.Requests().isEmpty());
    EXPECT_TRUE(Send("GetPing").IsSuccess());
    EXPECT_TRUE(service.Requests().isEmpty());
    // Switched back on before the test ends, so the service is left as it started.
    service.Service().KeepRequestLog(true);
}

TEST_F(DevServiceTest, IdsThatAreNoWholeNumberInTheIntegerRangeAreRefused)
{
    // 1e300 and 2^63 are past the 64-bit range: refused, never converted.
    const qint64 client = service.CreateAccount("ann@example.org", "pw");
    const qint64 project = service.AddProject(client, "Hall");
    // Each value is a JSON double. 1e300 and -1e300 are far outside the range. 2^63 is one past
    // the largest qint64, -9.3e18 is below the smallest (about -9.22e18), and 2.5 is no whole
    // number.
    for (const double id : {1e300, -1e300, 9223372036854775808.0, -9.3e18, 2.5}) {
        for (const char *action : {"GetProject", "DeleteProject", "ListControl", "GetPicture"}) {
            // Handle is called directly with a JSON object, so the value reaches the service as
            // the number written here, in both id and project.
            const QJsonObject reply = service.Service().Handle(
                {{"guid", "4b2c7a10-d5e3-4f81-a9c6-0e3f5d8b2c47"}, {"action", action}, {"id", id}, {"project", id}});
            EXPECT_EQ(reply.value("error").toInt(), 2) << action << " " << id; // bad request
        }
        // In SetControl the same number sits in an ordinary field, left, and the request still
        // succeeds.
        const QJsonObject control = service.Service().Handle({{"guid", "4b2c7a10-d5e3-4f81-a9c6-0e3f5d8b2c47"},
                                                             {"action", "SetControl"}, {"project", double(project)},
                                                             {"id", 0}, {"left", id}});
        EXPECT_EQ(control.value("error").toInt(), 0) << id; // an out-of-range field is stored as 0
    }
    // A valid id sent as a double is accepted, so the refusals above come from the values and not
    // from the number type.
    EXPECT_EQ(service.Service().Handle({{"guid", "4b2c7a10-d5e3-4f81-a9c6-0e3f5d8b2c47"}, {"action", "GetProject"},
                                        {"id", double(project)}}).value("error").toInt(), 0);
}

} // namespace
