/*
 * Tests how KelvoraPaint loads a project from the remote service: a GetProject call, a ListControl
 * call, then a GetPicture call for each stored-picture control, in list order. The Load fixture
 * runs against TestDevService, whose stored projects, controls, pictures and injected faults drive
 * the cases. The LoadReplies tests write their own reply bodies, through ScriptedService or a raw
 * LoopbackHttpServer, to reach replies the development service does not give. Both kinds swap the
 * configured service URL and CA bundle before constructing the renderer, which is what performs
 * the load, and restore the saved values afterwards.
 */
#include "core/Config.h"
#include "core/RemoteApi.h"
#include "model/KelvoraPaint.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestDevService.h"

#include <QBuffer>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <httplib.h>

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <mutex>

namespace {

QSize HexPictureSize(const QByteArray &hex)
{
    // Returns the pixel size of hexadecimal picture text. It is an empty size when the bytes do
    // not decode, since a null QImage is 0 × 0.
    return QImage::fromData(QByteArray::fromHex(hex)).size();
}

QString JpegHex(const QColor &colour, int w = 16, int h = 8)
{
    // Builds a solid JPEG at quality 80 and returns it as hexadecimal text, the form AddPicture
    // takes and GetPicture replies carry in their data field.
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 80);
    return QString::fromLatin1(bytes.toHex());
}

QJsonObject StoredControl(const char *type, const QString &value, const QString &name = QString())
{
    // Sets every stored field of a control to a recognisable value, so a field the loader drops or
    // swaps fails its own check. The name defaults to the type. The key is spelt sufix, as
    // KVControl's field is.
    return QJsonObject{{"name", name.isEmpty() ? QString::fromLatin1(type) : name},
                       {"type", type},
                       {"value", value},
                       {"param", "p"},
                       {"prefix", "<"},
                       {"sufix", ">"},
                       {"top", 12},
                       {"left", 34},
                       {"width", 56},
                       {"height", 78},
                       {"fontname", "DejaVu Sans"},
                       {"fontsize", 15},
                       {"fontbold", true},
                       {"fontitalic", false},
                       {"fontunderline", true},
                       {"fontalign", 2},
                       {"fontcolor", "&h00FF2600"},
                       {"datetime_visible", true},
                       {"datetime_day", "0111110"},
                       {"datetime_timestart", 480},
                       {"datetime_timestop", 600},
                       {"resize", true},
                       {"autorefresh", true},
                       {"delay", 5},
                       {"username", "user"},
                       {"password", "secret"},
                       {"enabled", true},
                       {"visible", false}};
}

// A service that answers each action with a fixed body, for replies the
// development service never gives.
class ScriptedService
{
public:
    // httplib runs the handler on its own worker threads, so the reply table is read under the
    // same mutex Reply takes. The action comes from the JSON request body, and an action with no
    // scripted reply gets an error body.
    ScriptedService()
        : server(true, [this](const httplib::Request &req, httplib::Response &res) {
              const QString action =
                  QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object().value("action").toString();
              std::lock_guard lock(mutex);
              res.set_content(replies.value(action, R"({"error":"unknown action"})").toStdString(), "application/json");
          })
    {
        // The constructor points the configuration at this server and the destructor restores it,
        // so the override lasts exactly as long as the object.
        saved = Config::Current();
        Config::Values values = saved;
        values.serviceUrl = server.BaseUrl();
        values.caBundle = LoopbackHttpServer::CaFile();
        Config::OverrideForTests(values);
    }
    ~ScriptedService() { Config::OverrideForTests(saved); }

    void Reply(const QString &action, const QByteArray &body)
    {
        std::lock_guard lock(mutex);
        replies.insert(action, body);
    }
    QStringList Actions() const
    {
        // Gives the action of each logged request, in log order, so a test can check the sequence
        // of calls.
        QStringList actions;
        for (const LoggedRequest &r : server.Requests())
            actions << QJsonDocument::fromJson(r.body).object().value("action").toString();
        return actions;
    }

private:
    // Members are destroyed in reverse order. The server, declared last, therefore stops before
    // the mutex and reply table its handler reads go away.
    std::mutex mutex;
    QHash<QString, QByteArray> replies;
    Config::Values saved;
    LoopbackHttpServer server;
};

class Load : public ::testing::Test
{
protected:
    // Points the configuration at the development service before each test, so each KelvoraPaint
    // the test builds talks to it.
    void SetUp() override { service.UseForConfig(); }

    TestDevService service;
};

} // namespace

TEST_F(Load, ReadsProjectControlsAndStoredPicturesInOrder)
{
    // Four controls: a label, a stored picture, a URL picture, and a second stored picture whose
    // type differs only in case. Two GetPicture calls follow, so the type check ignores case, and
    // the URL picture is not fetched at load. ClearRequests drops the setup calls so the action
    // list starts with the load.
    const qint64 project = service.AddProject(1, QStringLiteral("Hall"), 1280, 720, QStringLiteral("&h00102030"));
    const qint64 picture = service.AddPicture(JpegHex(Qt::red));
    service.AddControl(project, StoredControl("label", QStringLiteral("Hello")));
    service.AddControl(project, StoredControl("picturefile", QString::number(picture), QStringLiteral("first")));
    service.AddControl(project, StoredControl("pictureurl", QStringLiteral("http://127.0.0.1:1/x.jpg")));
    service.AddControl(project, StoredControl("PictureFile", QStringLiteral("0"), QStringLiteral("second")));
    service.ClearRequests();

    // Construction performs the load. The false argument gives the designer mode, as the
    // mode_client check below shows.
    KelvoraPaint paint(project, false);
    ASSERT_FALSE(paint.LoadFailed()) << paint.LoadError().toStdString();

    EXPECT_EQ(service.Actions(), (QStringList{"GetProject", "ListControl", "GetPicture", "GetPicture"}));
    const auto requests = service.Requests();
    // The project id goes out as a number, while each picture id goes out as the control's value
    // string, "0" included.
    EXPECT_EQ(requests.at(0).json.value("id"), QJsonValue(project));
    EXPECT_EQ(requests.at(1).json.value("project"), QJsonValue(project));
    EXPECT_EQ(requests.at(2).json.value("id"), QJsonValue(QString::number(picture)));
    EXPECT_EQ(requests.at(3).json.value("id"), QJsonValue(QStringLiteral("0")));

    EXPECT_EQ(paint.name, "Hall");
    EXPECT_EQ(paint.width, 1280);
    EXPECT_EQ(paint.height, 720);
    EXPECT_EQ(paint.backcolor, "&h00102030");
    // These fields are not stored with the project and come out as zoom 100 and box_size 12.
    EXPECT_EQ(paint.zoom, 100);
    EXPECT_EQ(paint.box_size, 12);
    EXPECT_FALSE(paint.mode_client);
    EXPECT_EQ(paint.id_project, project);

    ASSERT_EQ(paint.liste.size(), 4);
    const KVControl &label = *paint.liste.at(0);
    EXPECT_GT(label.id, 0);
    EXPECT_EQ(label.type, "label");
    EXPECT_EQ(label.value, "Hello");
    EXPECT_EQ(label.param, "p");
    EXPECT_EQ(label.prefix, "<");
    EXPECT_EQ(label.sufix, ">");
    EXPECT_EQ(label.top, 12);
    EXPECT_EQ(label.left, 34);
    EXPECT_EQ(label.width, 56);
    EXPECT_EQ(label.height, 78);
    EXPECT_EQ(label.fontname, "DejaVu Sans");
    EXPECT_EQ(label.fontsize, 15);
    EXPECT_TRUE(label.fontbold);
    EXPECT_FALSE(label.fontitalic);
    EXPECT_TRUE(label.fontunderline);
    EXPECT_EQ(label.fontalign, 2);
    EXPECT_EQ(label.fontcolor, "&h00FF2600");
    EXPECT_TRUE(label.datetime_visible);
    EXPECT_EQ(label.datetime_day, "0111110");
    EXPECT_EQ(label.datetime_timestart, 480);
    EXPECT_EQ(label.datetime_timestop, 600);
    EXPECT_TRUE(label.resize);
    EXPECT_TRUE(label.autorefresh);
    EXPECT_EQ(label.delay, 5);
    EXPECT_EQ(label.username, "user");
    EXPECT_EQ(label.password, "secret");
    EXPECT_TRUE(label.enabled);
    EXPECT_FALSE(label.visible);
    EXPECT_FALSE(label.image_check);
    EXPECT_FALSE(label.json_check);

    // Only the first stored picture exists, so its control gets the 16 × 8 JPEG. The URL picture
    // is not fetched, and picture id 0 yields no image.
    ASSERT_FALSE(paint.liste.at(1)->image.isNull());
    EXPECT_EQ(paint.liste.at(1)->image.size(), QSize(16, 8));
    EXPECT_TRUE(paint.liste.at(2)->image.isNull());
    EXPECT_TRUE(paint.liste.at(3)->image.isNull());
}

TEST_F(Load, NewProjectTakesTheDefaultArea)
{
    // Project id 0 still makes both calls, and it takes a 1024 × 768 area at the origin with the
    // &h00000000 background.
    KelvoraPaint paint(0, false);
    EXPECT_FALSE(paint.LoadFailed());
    EXPECT_EQ(paint.backcolor, "&h00000000");
    EXPECT_EQ(paint.width, 1024);
    EXPECT_EQ(paint.height, 768);
    EXPECT_EQ(paint.left, 0);
    EXPECT_EQ(paint.top, 0);
    EXPECT_TRUE(paint.liste.isEmpty());
    EXPECT_EQ(service.Actions(), (QStringList{"GetProject", "ListControl"}));
}

TEST_F(Load, FailuresOfAStoredProjectAreReportedNotEmptied)
{
    // Each row breaks one call in one way: an error value in the reply, an HTTP 500, a body that
    // is not JSON, or (for the control list) a JSON array.
    const qint64 project = service.AddProject(1, QStringLiteral("Hall"));
    service.AddControl(project, StoredControl("label", QStringLiteral("Hello")));

    struct Case
    {
        const char *action;
        DevServiceFault fault;
    };
    DevServiceFault error;
    error.errorValue = QStringLiteral("no such project");
    DevServiceFault status;
    status.httpStatus = 500;
    DevServiceFault nonJson;
    nonJson.nonJsonBody = true;
    DevServiceFault array;
    array.jsonArray = true;
    const Case cases[] = {
        {"GetProject", error}, {"GetProject", status}, {"GetProject", nonJson},
        {"ListControl", error}, {"ListControl", status}, {"ListControl", nonJson}, {"ListControl", array},
    };
    // A failed first load leaves the list empty and makes Update return false. The second half of
    // the loop shows that a failed reload keeps the list already loaded instead of emptying it.
    for (const Case &c : cases) {
        // Each row starts from a service with no faults, so only that row's fault applies.
        service.ClearFaults();
        service.SetFault(QString::fromLatin1(c.action), c.fault);
        KelvoraPaint paint(project, false);
        EXPECT_TRUE(paint.LoadFailed()) << c.action;
        EXPECT_FALSE(paint.LoadError().isEmpty());
        EXPECT_TRUE(paint.liste.isEmpty()) << c.action;
        EXPECT_FALSE(paint.Update()) << c.action;

        // a reload that fails keeps what the renderer holds
        service.ClearFaults();
        ASSERT_TRUE(paint.Update());
        ASSERT_EQ(paint.liste.size(), 1);
        service.SetFault(QString::fromLatin1(c.action), c.fault);
        EXPECT_FALSE(paint.Update());
        EXPECT_EQ(paint.liste.size(), 1) << c.action;
    }
}

TEST_F(Load, AFailedPictureLeavesOnlyThatControlWithoutItsPicture)
{
    const qint64 project = service.AddProject(1, QStringLiteral("Hall"));
    // Picture 999 does not exist. The load still succeeds, and only that control is left without
    // an image.
    service.AddControl(project, StoredControl("picturefile", QStringLiteral("999")));
    KelvoraPaint paint(project, false);
    EXPECT_FALSE(paint.LoadFailed());
    ASSERT_EQ(paint.liste.size(), 1);
    EXPECT_TRUE(paint.liste.at(0)->image.isNull());
}

// The project reply has no width or height, so the area loads as 0 × 0, and its empty backcolor
// becomes &h00000000. A control stored with only a name gets an empty type and a font size of 0,
// and is neither visible nor enabled.
TEST(LoadReplies, MissingKeysGiveZeroEmptyOrFalse)
{
    ScriptedService service;
    service.Reply("GetProject", R"({"name":"Bare","backcolor":""})");
    service.Reply("ListControl", R"({"count":1,"0":{"name":"only a name"}})");
    KelvoraPaint paint(5, false);
    ASSERT_FALSE(paint.LoadFailed()) << paint.LoadError().toStdString();
    EXPECT_EQ(paint.backcolor, "&h00000000");
    EXPECT_EQ(paint.width, 0);
    EXPECT_EQ(paint.height, 0);
    ASSERT_EQ(paint.liste.size(), 1);
    const KVControl &c = *paint.liste.at(0);
    EXPECT_EQ(c.name, "only a name");
    EXPECT_EQ(c.type, "");
    EXPECT_FALSE(c.visible);
    EXPECT_FALSE(c.enabled);
    EXPECT_EQ(c.fontsize, 0);
}

TEST(LoadReplies, AListShorterThanItsCountIsALoadFailure)
{
    ScriptedService service;
    service.Reply("GetProject", R"({"name":"Short","width":800,"height":600})");
    // Three controls are counted but only two are given. The whole load fails, and no picture is
    // asked for even though entry 0 is a stored picture.
    service.Reply("ListControl",
                  R"({"count":3,"0":{"type":"picturefile","value":"1"},"1":{"type":"label"}})");
    KelvoraPaint paint(5, false);
    EXPECT_TRUE(paint.LoadFailed());
    EXPECT_TRUE(paint.liste.isEmpty());
    EXPECT_EQ(service.Actions(), (QStringList{"GetProject", "ListControl"})); // no GetPicture

    // A count of 0, or a reply with no count at all, is an empty list, and the reload succeeds.
    service.Reply("ListControl", R"({"count":0})");
    EXPECT_TRUE(paint.Update());
    service.Reply("ListControl", R"({})");
    EXPECT_TRUE(paint.Update());
    EXPECT_TRUE(paint.liste.isEmpty());
}

// The true argument selects client mode. Across five constructions the reload minute stays within
// 0 to 59. GetWeather with these arguments leaves the loaded name alone, and after Destructor the
// list is empty and Update returns false.
TEST(LoadReplies, RandomMinuteAndEmptyHooks)
{
    ScriptedService service;
    service.Reply("GetProject", R"({"name":"P"})");
    service.Reply("ListControl", R"({"count":0})");
    struct Probe : KelvoraPaint
    {
        Probe()
            : KelvoraPaint(7, true)
        {
        }
        // Exposes the protected reload minute to the test.
        qint64 Minute() const { return random_15; }
    };
    for (int i = 0; i < 5; ++i) {
        Probe probe;
        EXPECT_GE(probe.Minute(), 0);
        EXPECT_LE(probe.Minute(), 59);
        probe.GetWeather(QStringLiteral("k"), QStringLiteral("l"));
        EXPECT_EQ(probe.name, "P");
        probe.Destructor();
        EXPECT_TRUE(probe.liste.isEmpty());
        EXPECT_FALSE(probe.Update());
    }
}

namespace {

// A noisy photograph of about half a megabyte as JPEG, as hexadecimal text.
QByteArray PhotoHex(int side, quint32 seed)
{
    // Random pixels make the JPEG large, which is what makes an 800-pixel picture big. The fixed
    // seed makes the bytes the same on each run.
    QImage photo(side, side, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            photo.setPixel(x, y, 0xFF000000u | (random.generate() & 0xFFFFFFu));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    photo.save(&buffer, "JPEG", 80);
    return bytes.toHex();
}

} // namespace

// Each picture is decoded while the next is asked for: the requests still go
// one after the other in list order, each picture lands on its own control
// before the load returns, and every kind of bad reply leaves only its own
// control without a picture, load after load.
TEST(LoadReplies, EachPictureLandsOnItsControlWhateverTheOthersReplies)
{
    const QByteArray large = PhotoHex(800, 1);
    // Two real pictures of different sizes, so a picture landing on the wrong control changes the
    // list of sizes.
    const QByteArray other = PhotoHex(96, 2);
    std::mutex mutex;
    // Maps picture id to reply body. Entries 1 and 7 are real pictures, and each other entry fails
    // in its own way. The literal "500" is turned into an HTTP 500 status by the handler.
    QHash<QString, QByteArray> pictures{
        {"1", R"({"error":0,"id":1,"data":")" + large + "\"}"},
        {"2", R"({"error":0,"id":2,"data":"zz12"})"},                                 // no hexadecimal text
        {"3", R"({"error":0,"id":3,"data":"ffd8)" + QByteArray(4000, 'a') + "\"}"}, // no JPEG after its marker
        {"4", "500"},                                                                  // HTTP failure
        {"5", R"({"error":1})"},                                                       // not found
        {"6", "<html>not JSON</html>"},
        {"7", R"({"error":0,"id":7,"data":")" + other + "\"}"},
    };
    // Eight controls with ids 1 to 8. The control at index 4 is a label. The picture controls take
    // the values 1, 2, 3, 4, then 5, 6, 7, so they ask for pictures 1 to 7, and the control at
    // index 7 asks for picture 7.
    QJsonObject list{{"error", 0}, {"count", 8}};
    for (int i = 0; i < 8; ++i)
        list.insert(QString::number(i), QJsonObject{{"id", i + 1}, {"type", i == 4 ? "label" : "picturefile"},
                                                   {"value", QString::number(i < 4 ? i + 1 : i)}});
    LoopbackHttpServer server(true, [&](const httplib::Request &req, httplib::Response &res) {
        const QJsonObject request = QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
        const QString action = request.value("action").toString();
        // The test body rewrites entry 7 between loads while the handler reads the table, hence
        // the lock. Any action other than ListControl or GetPicture gets the project body.
        std::lock_guard lock(mutex);
        QByteArray body = R"({"error":0,"name":"Hall","width":800,"height":600})";
        if (action == "ListControl")
            body = QJsonDocument(list).toJson(QJsonDocument::Compact);
        if (action == "GetPicture")
            body = pictures.value(request.value("id").toString());
        if (body == "500")
            res.status = 500;
        res.set_content(body.toStdString(), "application/json");
    });
    const Config::Values saved = Config::Current();
    Config::Values values = saved;
    values.serviceUrl = server.BaseUrl();
    values.caBundle = LoopbackHttpServer::CaFile();
    Config::OverrideForTests(values);

    // Returns the picture ids asked for since the last call and clears the log, so each load's
    // requests are checked on their own.
    const auto pictureIds = [&] {
        QStringList ids;
        for (const LoggedRequest &r : server.Requests()) {
            const QJsonObject sent = QJsonDocument::fromJson(r.body).object();
            if (sent.value("action") == "GetPicture")
                ids << sent.value("id").toString();
        }
        server.ClearRequests();
        return ids;
    };
    const auto sizes = [](const KelvoraPaint &paint) {
        QList<QSize> found;
        for (const KVControlRef &c : paint.liste)
            found << c->image.size();
        return found;
    };
    const QSize none(0, 0);
    const QSize largeSize = HexPictureSize(large);
    // PhotoHex keeps the side it is given, so the small picture decodes at 96 × 96. The large
    // picture's size is read back by decoding it.
    const QSize otherSize(96, 96);

    KelvoraPaint paint(1, false);
    ASSERT_FALSE(paint.LoadFailed()) << paint.LoadError().toStdString();
    EXPECT_EQ(pictureIds(), (QStringList{"1", "2", "3", "4", "5", "6", "7"}));
    // Only indices 0 and 7 hold decoded pictures. The label and the failed replies have null
    // images, whose size is 0 × 0.
    EXPECT_EQ(sizes(paint), (QList<QSize>{largeSize, none, none, none, none, none, none, otherSize}));

    // The last picture fails, comes back, fails again: only its control
    // follows, and the others keep theirs at every load.
    const QList<QByteArray> lastReplies{"500", pictures.value("7"), R"({"error":"busy"})"};
    for (const QByteArray &reply : lastReplies) {
        {
            std::lock_guard lock(mutex);
            pictures.insert("7", reply);
        }
        // Each reload asks for all seven pictures again, and only the last control's image follows
        // its reply.
        ASSERT_TRUE(paint.Update());
        EXPECT_EQ(pictureIds(), (QStringList{"1", "2", "3", "4", "5", "6", "7"}));
        // Of the three replies, only the restored picture body begins with {"error":0. The 500 and
        // the busy error leave the control with no picture.
        const QSize last = reply.startsWith(R"({"error":0)") ? otherSize : none;
        EXPECT_EQ(sizes(paint), (QList<QSize>{largeSize, none, none, none, none, none, none, last}))
            << reply.left(20).constData();
    }
    Config::OverrideForTests(saved);
}

