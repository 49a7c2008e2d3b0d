/*
 * Tests the cloning of Information records, in which each class lists its members as a table of
 * named getters and setters and a copy is built by walking that table. Album is a local record
 * class that holds a picture and a free map, and it registers its clone constructor so it can be
 * rebuilt when it is nested inside another record. The tests check that copies of update records,
 * binaries, nested maps and pictures are new objects independent of the source. They also check
 * that each refused value throws a RuvoException whose message names the chain of properties and
 * whose location names the refusing method.
 */
#include "tests/support/LocalUrlServer.h"
#include "tests/update/engine/EngineTestSupport.h"
#include "update/engine/RuvoException.h"
#include "update/engine/feed/UpdateInformation.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QPainter>

namespace {

using Ruvo::BinaryInformation;
using Ruvo::Information;
using Ruvo::InformationRef;
using Ruvo::UpdateInformation;

// A record holding a picture and a dictionary of anything.
class Album : public Information
{
public:
    Album() = default;
    explicit Album(const Information &source) { CloneFrom(source); }
    // Delegating to the Information overload makes every Album copy go through CloneFrom and the
    // property table, not a member-wise copy.
    Album(const Album &source) : Album(static_cast<const Information &>(source)) {}

    QString Title;
    QImage Cover;
    QVariantMap Extras;

    // Appends Album's entries to the base table. Each entry gives a name, a type, a getter and a
    // setter, and the setters write the fields through self.
    const QList<Property> &Properties() const override
    {
        // Built once on the first call and shared by every Album afterwards.
        static const QList<Property> table = Information::Properties() + QList<Property>{
            {"Title", QMetaType::QString, [](const Information &r) { return QVariant(self(r).Title); },
             [](Information &r, const QVariant &v) { self(r).Title = v.toString(); }},
            {"Cover", QMetaType::QImage, [](const Information &r) { return QVariant::fromValue(self(r).Cover); },
             [](Information &r, const QVariant &v) { self(r).Cover = v.value<QImage>(); }, false},
            {"Extras", QMetaType::QVariantMap, [](const Information &r) { return QVariant(self(r).Extras); },
             [](Information &r, const QVariant &v) { self(r).Extras = v.toMap(); }},
        };
        return table;
    }

    using Information::CloneValue;

private:
    // Unchecked downcast shared by the table's getters and setters.
    static Album &self(Information &r) { return static_cast<Album &>(r); }
    static const Album &self(const Information &r) { return static_cast<const Album &>(r); }
};

// Runs at static initialisation. Without it, an Album nested inside another record could not be
// rebuilt, which is the failure UnregisteredBinary shows below.
const bool albumsClone = Information::RegisterClone<Album>();

// A record class that never registered its clone constructor.
class UnregisteredBinary : public BinaryInformation
{
};

// Gives an empty object when the text is not a JSON object.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Null when the variant holds no InformationRef or holds a record that is not a BinaryInformation.
std::shared_ptr<BinaryInformation> binaryOf(const QVariant &value)
{
    return std::dynamic_pointer_cast<BinaryInformation>(value.value<InformationRef>());
}

// Two writes of the same record carry different security tokens, so the token is dropped before
// two writes are compared.
QJsonObject withoutToken(QJsonObject object)
{
    object.remove("Security Token");
    return object;
}

TEST(RecordCloning, AnUpdateRecordIsCopiedDeeplyAndTheCopyIsItsOwn)
{
    const UpdateInformation original(json(R"({
        "AppName": "Kelvora", "Version": "1.1.0b2", "MinimumRequiredVersion": "1.0.1",
        "RequiresPayment": true, "ImageURL": "https://h/p.png", "ImageScale": 2, "UseTransparency": false,
        "ReleaseNotes": "<p>New</p>",
        "MacBinary": {"URL": "https://h/m.zip", "Hash": "m"},
        "LinuxBinary64bit": {"URL": "https://h/k.zip", "Hash": "k", "ExecutableName": "kelvora"}})"));
    // The copy constructor clones the plain members, the binaries map and the release notes.
    UpdateInformation copy(original);

    EXPECT_EQ(withoutToken(copy.ConvertToJSON()), withoutToken(original.ConvertToJSON()));
    EXPECT_EQ(copy.ReleaseNotes(), "<p>New</p>");
    // The b in 1.1.0b2 gives stage 2.
    EXPECT_EQ(copy.StageCode(), 2);
    ASSERT_EQ(copy.Binaries().keys(), original.Binaries().keys());
    for (const QString &name : original.Binaries().keys()) {
        // For each name the pointers differ, so the copy owns new BinaryInformation objects rather
        // than sharing the original's.
        EXPECT_NE(copy.Binaries().value(name), original.Binaries().value(name)) << name.toStdString();
        EXPECT_EQ(copy.Binaries().value(name)->ToJSON(), original.Binaries().value(name)->ToJSON());
    }
    // The executable-name requirement is the binary's own, not the feed's.
    EXPECT_TRUE(copy.PlatformBinary64bit()->IsExecutableNameRequired());
    EXPECT_FALSE(copy.Binaries().value("MacBinary")->IsExecutableNameRequired());

    // Each change below touches a different kind of member: a plain field, a binary's field, the
    // binaries map and the notes. The original is then checked for all four.
    copy.AppName = "Other";
    copy.PlatformBinary64bit()->Hash = "changed";
    copy.RemoveBinary("MacBinary");
    copy.SetReleaseNotes("<p>Changed</p>");
    EXPECT_EQ(original.AppName, "Kelvora");
    EXPECT_EQ(original.PlatformBinary64bit()->Hash, "k");
    EXPECT_TRUE(original.Binaries().contains("MacBinary"));
    EXPECT_EQ(original.ReleaseNotes(), "<p>New</p>");

    // Empty notes: the setter's stand-in text is replaced by the stored value.
    const UpdateInformation blank;
    EXPECT_EQ(UpdateInformation(blank).ReleaseNotes(), "");

    // Cloned as a value, a record keeps its class.
    const InformationRef asValue = Album::CloneValue(QVariant::fromValue(InformationRef(copy.PlatformBinary64bit())))
                                       .value<InformationRef>();
    // CloneValue keeps the dynamic type of the wrapped record, so the result is still a
    // BinaryInformation and carries the copy's changed hash.
    ASSERT_TRUE(std::dynamic_pointer_cast<BinaryInformation>(asValue));
    EXPECT_EQ(std::dynamic_pointer_cast<BinaryInformation>(asValue)->Hash, "changed");
}

TEST(RecordCloning, NestedDictionariesPicturesAndRecordsAreNewObjects)
{
    // Built with true, and the clone is later expected to report IsExecutableNameRequired, so the
    // flag travels with the copy.
    auto binary = std::make_shared<BinaryInformation>(true);
    binary->Hash = "h";
    binary->URL = "https://h/a.zip";
    QImage cover(256, 128, QImage::Format_ARGB32);
    cover.fill(Qt::transparent);
    {
        QPainter painter(&cover);
        painter.fillRect(QRect(10, 10, 100, 50), QColor(200, 40, 40));
    }
    // A ratio other than 1 lets the test see that the copy keeps it.
    cover.setDevicePixelRatio(2);

    Album original;
    original.Title = "Album";
    original.Cover = cover;
    // Mixes every kind of value the clone accepts: maps nested two deep holding a record, an
    // image, an invalid variant, a null record reference and a bool.
    original.Extras = {
        {"nested", QVariantMap{{"deeper", QVariantMap{{"binary", QVariant::fromValue(InformationRef(binary))}}},
                               {"count", 3}}},
        {"picture", QVariant::fromValue(cover)},
        {"none", QVariant()},
        {"nobody", QVariant::fromValue(InformationRef())},
        {"flag", true},
    };
    const Album copy(original);

    EXPECT_EQ(copy.Title, "Album");
    EXPECT_EQ(copy.Cover.size(), cover.size());
    EXPECT_EQ(copy.Cover.devicePixelRatio(), 2);
    // Converting first makes the comparison independent of the pixel format the cloned image ends
    // up in.
    EXPECT_EQ(copy.Cover.convertToFormat(QImage::Format_ARGB32), cover);
    // Different pixel buffers show the image was duplicated, not merely shared.
    EXPECT_NE(copy.Cover.constBits(), cover.constBits());
    EXPECT_EQ(copy.Extras.keys(), original.Extras.keys());
    const QVariantMap nested = copy.Extras.value("nested").toMap();
    EXPECT_EQ(nested.value("count"), 3);
    const auto copiedBinary = binaryOf(nested.value("deeper").toMap().value("binary"));
    ASSERT_TRUE(copiedBinary);
    EXPECT_NE(copiedBinary, binary);
    EXPECT_EQ(copiedBinary->ToJSON(), binary->ToJSON());
    EXPECT_TRUE(copiedBinary->IsExecutableNameRequired());
    EXPECT_EQ(copy.Extras.value("picture").value<QImage>().convertToFormat(QImage::Format_ARGB32), cover);
    EXPECT_FALSE(copy.Extras.value("none").isValid());
    // A null record reference stays null and is not turned into an empty record.
    EXPECT_FALSE(copy.Extras.value("nobody").value<InformationRef>());
    EXPECT_EQ(copy.Extras.value("flag"), true);

    // Changing the cloned nested binary must leave the source binary's hash alone.
    copiedBinary->Hash = "changed";
    EXPECT_EQ(binary->Hash, "h");
}

TEST(RecordCloning, EachRefusalNamesWhereItHappened)
{
    BinaryInformation binary;
    UpdateInformation withForeignBinary;
    // This class has no registered clone constructor, so cloning the update record cannot rebuild
    // this binary.
    withForeignBinary.Binaries().insert("MacBinary", std::make_shared<UnregisteredBinary>());
    Album withList;
    // Lists and byte arrays are refused just like objects, while maps are accepted, as shown at
    // the end of this test.
    withList.Extras = {{"list", QVariantList{1, 2}}};
    auto inner = std::make_shared<Album>();
    QObject object;
    // A QObject pointer is not a value the clone can copy. It sits one record below the Album that
    // is cloned.
    inner->Extras = {{"object", QVariant::fromValue(&object)}};
    Album withNestedObject;
    withNestedObject.Extras = {{"album", QVariant::fromValue(InformationRef(inner))}};
    Album withBytes;
    withBytes.Extras = {{"bytes", QByteArray("abc")}};

    const struct
    {
        const char *what;
        std::function<void()> clone;
        const char *message;
        const char *location;
    } cases[] = {
        {"another class", [&] { UpdateInformation{static_cast<const Information &>(binary)}; },
         "Must clone from like types", "Ruvo.Information.Constructor"},
        {"the base from a subclass", [&] { Information{static_cast<const Information &>(binary)}; },
         "Must clone from like types", "Ruvo.Information.Constructor"},
        {"a record class without clone constructor", [&] { UpdateInformation{withForeignBinary}; },
         "Can't find constructor (mBinaries)", "Ruvo.Information.CloneValue"},
        {"an array", [&] { Album{withList}; }, "Can't clone property (Extras)", "Ruvo.Information.CloneValue"},
        {"bytes", [&] { Album{withBytes}; }, "Can't clone property (Extras)", "Ruvo.Information.CloneValue"},
        {"an object two records down", [&] { Album{withNestedObject}; }, "Can't clone property (Extras) (Extras)",
         "Ruvo.Information.CloneValue"},
    };
    // Every case must throw a RuvoException, so reaching ADD_FAILURE means the clone went through.
    for (const auto &c : cases) {
        try {
            c.clone();
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const RuvoException &error) {
            EXPECT_EQ(error.Message(), c.message) << c.what;
            EXPECT_EQ(error.Location(), c.location) << c.what;
        }
    }

    // A refused clone leaves its source as it was; without the value that
    // cannot be cloned, the next attempt succeeds.
    EXPECT_EQ(inner->Extras.value("object").value<QObject *>(), &object);
    // FetchBinary creates the LinuxBinary entry. With the unregistered binary gone, the next copy
    // succeeds and holds only that key.
    withForeignBinary.RemoveBinary("MacBinary");
    withForeignBinary.FetchBinary("LinuxBinary")->Hash = "h";
    const UpdateInformation retried(withForeignBinary);
    EXPECT_EQ(retried.Binaries().keys(), QStringList{"LinuxBinary"});
    EXPECT_EQ(retried.Binaries().value("LinuxBinary")->Hash, "h");
    withList.Extras.remove("list");
    withList.Extras.insert("map", QVariantMap{{"n", 1}});
    // A map in Extras clones and compares equal to the source.
    EXPECT_EQ(Album(withList).Extras, withList.Extras);
}

// The release notes start with an address, so the record begins fetching them when it is built.
// While that fetch is pending, the notes' socket member refuses to be cloned.
TEST(RecordCloning, ARecordWhoseNotesAreOnTheirWayCannotBeCloned)
{
    ScopedTestCa ca;
    LocalUrlServer web{true};
    // Hang keeps the request open, so the fetch is still under way when the copy is attempted.
    web.Hang("/notes");
    const UpdateInformation fetching(QJsonObject{{"ReleaseNotes", web.Url("/notes") + "\n<p>Own</p>"}});
    try {
        UpdateInformation copy(fetching);
        ADD_FAILURE() << "no exception";
    } catch (const RuvoException &error) {
        EXPECT_EQ(error.Message(), "Can't clone property (ReleaseNotesSocket)");
    }
}

} // namespace
