/*
 * Tests the update record and its binaries as read from a feed. Members are taken only where known
 * and correctly typed, the stage comes from the version text, this platform's binary is chosen,
 * and safe download names and hash checks come from the binary. It also covers validity messages
 * and JSON writing. The fixture tests run a local server and check that release notes given by
 * address, and the picture, are fetched asynchronously. Each fetch is signalled once, bounded in
 * size and ended when the record is destroyed.
 */
#include "tests/support/LocalUrlServer.h"
#include "tests/update/engine/EngineTestSupport.h"
#include "update/engine/network/HTTPSocketAsync.h"
#include "update/engine/RuvoException.h"
#include "update/engine/feed/UpdateInformation.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

namespace {

QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

TEST(Records, AnUpdateRecordTakesOnlyItsDocumentedMembers)
{
    // Several members the record works out for itself are set in the feed, namely StageCode,
    // VersionAsDouble, the binary's FileName and IsExecutableNameRequired. An unknown key is set
    // too. The checks below show the record ignores these values.
    const Ruvo::UpdateInformation record(json(R"({
        "AppName": "Kelvora", "Version": "1.1.0", "MinimumRequiredVersion": "1.0.1",
        "RequiresPayment": true, "ImageURL": "https://example.invalid/p.png", "ImageScale": 2,
        "UseTransparency": false, "ReleaseNotes": "<p>New</p>", "Security Token": "abc",
        "StageCode": 0, "VersionAsDouble": 5, "mReleaseNotesFromURL": "x", "Unknown": 1,
        "LinuxBinary64bit": {"URL": "https://h/k.zip", "Hash": "0123456789abcdef0123456789ABCDEF",
                             "ExecutableName": "kelvora", "FileName": "evil", "IsExecutableNameRequired": false},
        "MacBinary": {"URL": "https://h/m.zip", "Hash": "x"}})"));
    EXPECT_EQ(record.AppName, "Kelvora");
    EXPECT_EQ(record.Version, "1.1.0");
    EXPECT_EQ(record.MinimumRequiredVersion, "1.0.1");
    EXPECT_TRUE(record.RequiresPayment);
    EXPECT_EQ(record.ImageScale, 2);
    EXPECT_FALSE(record.UseTransparency);
    EXPECT_EQ(record.ReleaseNotes(), "<p>New</p>");
    EXPECT_EQ(record.DisplayReleaseNotes(), "<p>New</p>");
    // Stage 3 is what a version without a letter gives, whatever StageCode the feed carried.
    EXPECT_EQ(record.StageCode(), 3);
    EXPECT_NEAR(record.VersionAsDouble(), 1001000.4, 1e-6);

    // The expectations take LinuxBinary64bit as this platform's pick for both same-bitness and
    // any. MacBinary is parsed but not chosen.
    const auto binary = record.PlatformBinarySameBitness();
    ASSERT_TRUE(binary);
    EXPECT_EQ(binary, record.PlatformBinary64bit());
    EXPECT_EQ(binary, record.PlatformBinaryAny());
    EXPECT_FALSE(record.PlatformBinary32bit());
    EXPECT_EQ(binary->URL, "https://h/k.zip");
    EXPECT_EQ(binary->ExecutableName, "kelvora");
    // Taken from the URL's last segment, not from the feed's FileName member.
    EXPECT_EQ(binary->FileName(), "k.zip");
    // The feed cannot switch off the executable-name requirement.
    EXPECT_TRUE(binary->IsExecutableNameRequired());
    // The requirement belongs to each binary, so the Mac entry lacks it.
    EXPECT_FALSE(record.Binaries().value("MacBinary")->IsExecutableNameRequired());
}

TEST(Records, MembersOfTheWrongKindAreBadUpdateData)
{
    // Nested objects and arrays are skipped, null leaves the default.
    const Ruvo::UpdateInformation skipped(json(R"({"Version": {"a": 1}, "AppName": ["x"], "ImageScale": null})"));
    EXPECT_EQ(skipped.Version, "");
    EXPECT_EQ(skipped.AppName, "");
    EXPECT_EQ(skipped.ImageScale, 1);
    EXPECT_EQ(skipped.ReleaseNotes(), "");

    // Each of these throws: a number or string where another type is expected, a non-integer
    // scale, a binary that is not an object, and a binary member of the wrong type.
    for (const char *bad : {R"({"Version": 1.2})", R"({"RequiresPayment": "yes"})", R"({"ImageScale": 1.5})",
                            R"({"LinuxBinary64bit": "https://h/k.zip"})", R"({"LinuxBinary": [1]})",
                            R"({"MacBinary": {"URL": 7}})"})
        EXPECT_THROW(Ruvo::UpdateInformation{json(bad)}, RuvoException) << bad;
}

TEST(Records, StageCodesAndThisPlatformsArchives)
{
    Ruvo::UpdateInformation record;
    const struct
    {
        const char *version;
        qint64 stage;
    } stages[] = {{"1.0", 3}, {"1.0 (12)", 3}, {"1.0a1", 1}, {"2.0b3", 2}, {"2.0d0", 0}, {"1.2D4", 0}, {"1.2B4", 2}};
    for (const auto &s : stages) {
        record.Version = s.version;
        EXPECT_EQ(record.StageCode(), s.stage) << s.version;
    }

    // Entries for other platforms only leave no pick.
    const Ruvo::UpdateInformation others(json(R"({"MacBinary": {}, "WindowsBinary64bit": {}})"));
    EXPECT_FALSE(others.PlatformBinarySameBitness());
    EXPECT_FALSE(others.PlatformBinaryAny());
    // With only a 32-bit entry, PlatformBinaryAny falls back to it while PlatformBinarySameBitness
    // stays empty.
    const Ruvo::UpdateInformation only32(json(R"({"LinuxBinary": {"URL": "u"}})"));
    EXPECT_FALSE(only32.PlatformBinarySameBitness());
    EXPECT_EQ(only32.PlatformBinaryAny(), only32.PlatformBinary32bit());
}

// The name is the percent-decoded last path segment, without query or fragment. An empty segment,
// a dot name, or a segment that decodes to a slash, backslash or NUL gives update.zip, and + is
// kept as it is.
TEST(Records, DownloadFileNamesAreSafePlainNames)
{
    const struct
    {
        const char *url;
        const char *name;
    } cases[] = {
        {"https://h/path/Kelvora%201.1.zip", "Kelvora 1.1.zip"},
        {"https://h/a/b.zip?token=x/y#frag", "b.zip"},
        {"just-a-name.zip", "just-a-name.zip"},
        {"https://h/dir/", "update.zip"},
        {"", "update.zip"},
        {"https://h/..", "update.zip"},
        {"https://h/%2E%2E", "update.zip"},
        {"https://h/.", "update.zip"},
        {"https://h/a%2F..%2Fevil", "update.zip"},
        {"https://h/a%5Cevil", "update.zip"},
        {"https://h/a%00b.zip", "update.zip"},
        {"https://h/a+b.zip", "a+b.zip"},
    };
    Ruvo::BinaryInformation binary;
    for (const auto &c : cases) {
        binary.URL = c.url;
        EXPECT_EQ(binary.FileName(), c.name) << c.url;
    }
}

// The 32-hex-digit hash matches in either letter case. The blank, short, overlong and non-hex
// values below match nothing, not even themselves.
TEST(Records, AHashMatchesOnlyAWellFormedDigest)
{
    Ruvo::BinaryInformation binary;
    const QString digest = "0123456789abcdef0123456789abcdef";
    binary.Hash = "0123456789ABCDEF0123456789ABCDEF";
    EXPECT_TRUE(binary.HashMatches(digest));
    EXPECT_FALSE(binary.HashMatches(""));
    EXPECT_FALSE(binary.HashMatches("0123456789abcdef0123456789abcdee"));
    for (const QString bad : {"", "   ", "0123", "0123456789abcdef0123456789abcdefXX", "g123456789abcdef0123456789abcdef"}) {
        binary.Hash = bad;
        EXPECT_FALSE(binary.HashMatches(bad)) << bad.toStdString();
        EXPECT_FALSE(binary.HashMatches(digest)) << bad.toStdString();
    }
}

TEST(Records, ValidityReasonsAndJSONWriting)
{
    Ruvo::UpdateInformation record;
    // InvalidReason stays empty until IsValid runs and fills it in.
    EXPECT_TRUE(record.InvalidReason().isEmpty());
    EXPECT_FALSE(record.IsValid());
    EXPECT_EQ(record.InvalidReason(),
              "Version must be in one of these forms: 1, 1.2, 1.2.3, 1.2d4, 1.2a4, 1.2b4, 1.2.4b4, 1.3.4 (232), etc.");
    // Rejected forms: four parts, an empty part, surrounding whitespace, a build number without a
    // space, a letter without a number, and a prefix.
    for (const char *version : {"1.2.3.4", "1..2", " 1.2", "1.2 ", "1.2\n", "1.2(3)", "1.2b", "v1.2"}) {
        record.Version = version;
        EXPECT_FALSE(record.IsValid()) << version;
    }
    record.Version = "1.2.3b4";
    // An app name of only spaces counts as missing.
    record.AppName = "   ";
    EXPECT_FALSE(record.IsValid());
    EXPECT_EQ(record.InvalidReason(), "Missing app name");
    record.AppName = "Kelvora";
    EXPECT_TRUE(record.IsValid());
    EXPECT_EQ(record.InvalidReason(), "");

    // FetchBinary creates the entry on first use and returns the same one afterwards.
    record.FetchBinary("LinuxBinary64bit")->Hash = "h";
    record.FetchBinary("LinuxBinary64bit")->URL = "https://h/k.zip";
    EXPECT_FALSE(record.IsValid());
    EXPECT_EQ(record.InvalidReason(), "Linux Binary information is not valid: Missing Executable Name");
    // Once an empty Mac entry is added, the reason reports that entry's missing hash.
    record.FetchBinary("MacBinary");
    EXPECT_FALSE(record.IsValid());
    EXPECT_EQ(record.InvalidReason(), "Mac Binary information is not valid: Missing Hash");
    record.RemoveBinary("MacBinary");
    // Removing a name that is not present is allowed.
    record.RemoveBinary("NoSuchBinary");
    record.FetchBinary("LinuxBinary64bit")->ExecutableName = "kelvora";
    EXPECT_TRUE(record.IsValid());

    const QJsonObject first = record.ToJSON();
    const QJsonObject second = record.ToJSON();
    // Every ToJSON call writes a fresh 12-character token.
    EXPECT_EQ(first.value("Security Token").toString().size(), 12);
    EXPECT_NE(first.value("Security Token"), second.value("Security Token"));
    // Only the binary's set members are written.
    EXPECT_EQ(first.value("LinuxBinary64bit").toObject(),
              json(R"({"Hash": "h", "URL": "https://h/k.zip", "ExecutableName": "kelvora"})"));
    EXPECT_EQ(first.value("Version").toString(), "1.2.3b4");
    EXPECT_TRUE(first.value("UseTransparency").toBool());
    // The computed stage is never written.
    EXPECT_FALSE(first.contains("StageCode"));
    // What is written reads back the same.
    const Ruvo::UpdateInformation copy(first);
    EXPECT_EQ(copy.ToJSON().value("LinuxBinary64bit"), first.value("LinuxBinary64bit"));
    EXPECT_EQ(copy.AppName, record.AppName);

    Ruvo::BinaryInformation binary;
    binary.Hash = "h";
    binary.URL = "u";
    // ToJSON leaves out the empty ExecutableName, while ConvertToJSON writes every member.
    // QJsonObject lists the keys sorted.
    EXPECT_EQ(binary.ToJSON().keys(), (QStringList{"Hash", "URL"}));
    EXPECT_EQ(binary.ConvertToJSON().keys(), (QStringList{"ExecutableName", "Hash", "URL"}));

    // SetByName converts the string "Yes" for a bool property.
    record.SetByName("RequiresPayment", QString("Yes"));
    EXPECT_TRUE(record.RequiresPayment);
    record.SetByName("AppName", QString("yes"));
    EXPECT_EQ(record.GetByName("AppName").toString(), "yes");
    EXPECT_THROW(record.GetByName("NoSuchProperty"), RuvoException);
}

// Each test gets a fresh local server, so request logs never carry over between tests.
class RecordFetches : public ::testing::Test
{
protected:
    ScopedTestCa ca;
    LocalUrlServer web{true};
};

TEST_F(RecordFetches, NotesGivenByAddressAreFetchedAndDecodedByTheirCharset)
{
    // The served body declares iso-8859-1. The expected text holds the same accented letter as one
    // Unicode character.
    web.Serve("/notes.html", "<meta charset='iso-8859-1'><p>Caf\xE9</p>", "text/html");
    const QString html = "<meta charset='iso-8859-1'><p>Caf\u00E9</p>";
    const struct
    {
        QString notes;
        QString own;
        bool fetched;
    } cases[] = {
        {"  " + web.Url("/notes.html") + "  \r\n<p>Own</p>", "<p>Own</p>", true},
        {"<!-- " + web.Url("/notes.html") + " --><p>Own</p>", "<p>Own</p>", true},
        {web.Url("/notes.html").replace("https", "HTTPS") + "\n<p>Own</p>", "<p>Own</p>", true},
        {"\t" + web.Url("/notes.html") + "\n<p>Own</p>", "\t" + web.Url("/notes.html") + "\n<p>Own</p>", false},
        {web.Url("/notes.html"), web.Url("/notes.html"), false},
        {"   ", "<b>NO UPDATE INFORMATION</b>", false},
    };
    for (const auto &c : cases) {
        web.ClearRequests();
        Ruvo::UpdateInformation record(QJsonObject{{"ReleaseNotes", c.notes}});
        QSignalSpy received(&record, &Ruvo::UpdateInformation::ReleaseNotesReceived);
        // Until the fetch ends, both getters return the record's own part. After
        // ReleaseNotesReceived only the display text becomes the fetched page.
        EXPECT_EQ(record.ReleaseNotes(), c.own) << c.notes.toStdString();
        EXPECT_EQ(record.DisplayReleaseNotes(), c.own);
        if (c.fetched) {
            ASSERT_TRUE(WaitFor([&] { return received.size() == 1; })) << c.notes.toStdString();
            EXPECT_EQ(record.DisplayReleaseNotes(), html);
            EXPECT_EQ(record.ReleaseNotes(), c.own);
            const LoggedRequest request = web.Requests().value(0);
            // The fetch asks that no cached copy be used.
            EXPECT_EQ(request.Header("Cache-Control"), "private, no-cache, max-age=0");
            EXPECT_EQ(request.Header("Pragma"), "no-cache");
        } else {
            // The condition is never true, so this is only a 100 ms pause that gives a mistaken
            // request time to show up.
            WaitFor([] { return false; }, 100);
            EXPECT_TRUE(web.Requests().isEmpty()) << c.notes.toStdString();
        }
    }
}

TEST_F(RecordFetches, OnlySuccessfulNonBlankRepliesBecomeNotes)
{
    web.Serve("/missing", "Not here", "text/html", 404);
    web.Serve("/broken", "<p>Server error page</p>", "text/html", 500);
    web.Serve("/blank", "  \n ", "text/html");
    web.Serve("/utf8", "<meta http-equiv='Content-Type' content='text/html; charset=iso-8859-1'>\xC3\xA9", "text/html");
    // Error statuses and whitespace-only bodies send no signal and keep the record's own notes.
    // Building the record alone starts the request.
    for (const char *path : {"/missing", "/broken", "/blank"}) {
        Ruvo::UpdateInformation record(QJsonObject{{"ReleaseNotes", web.Url(path) + "\n<p>Own</p>"}});
        QSignalSpy received(&record, &Ruvo::UpdateInformation::ReleaseNotesReceived);
        ASSERT_TRUE(WaitFor([&] { return !web.Requests().isEmpty(); }));
        WaitFor([] { return false; }, 200);
        EXPECT_TRUE(received.isEmpty()) << path;
        EXPECT_EQ(record.DisplayReleaseNotes(), "<p>Own</p>") << path;
        web.ClearRequests();
    }
    // The charset is declared only through http-equiv, yet the expected ending is a single é, so
    // these two bytes are read as UTF-8.
    Ruvo::UpdateInformation record(QJsonObject{{"ReleaseNotes", web.Url("/utf8") + "\n"}});
    QSignalSpy received(&record, &Ruvo::UpdateInformation::ReleaseNotesReceived);
    ASSERT_TRUE(WaitFor([&] { return received.size() == 1; }));
    EXPECT_TRUE(record.DisplayReleaseNotes().endsWith(QString(QChar(0xE9))));
}

TEST_F(RecordFetches, ThePictureIsFetchedOnceAtItsPixelDensity)
{
    QImage picture(1000, 600, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    web.ServePicture("/picture.png", picture, "PNG");
    // The spaces around the address are trimmed. ImageScale 2 becomes the image's pixel ratio, so
    // 1000×600 pixels measure 500×300.
    Ruvo::UpdateInformation record(QJsonObject{{"ImageURL", " " + web.Url("/picture.png") + " "}, {"ImageScale", 2}});
    QSignalSpy received(&record, &Ruvo::UpdateInformation::ImageReceived);
    // Image() starts the fetch and returns a null image until the picture arrives. A second call
    // does not send another request.
    EXPECT_TRUE(record.Image().isNull());
    EXPECT_TRUE(record.Image().isNull());
    ASSERT_TRUE(WaitFor([&] { return received.size() == 1; }));
    const QImage image = record.Image();
    EXPECT_EQ(image.size(), QSize(1000, 600));
    EXPECT_EQ(image.deviceIndependentSize(), QSizeF(500, 300));
    EXPECT_EQ(web.Requests().size(), 1);
    // Once the picture has arrived, Image() answers from the stored picture.
    record.Image();
    WaitFor([] { return false; }, 100);
    EXPECT_EQ(web.Requests().size(), 1);
    EXPECT_EQ(received.size(), 1);

    Ruvo::UpdateInformation blank(QJsonObject{{"ImageURL", "   "}});
    // A blank address means no fetch and a null image.
    EXPECT_TRUE(blank.Image().isNull());
}

TEST_F(RecordFetches, APictureThatDoesNotDecodeIsNotFetchedAgain)
{
    web.Serve("/broken.png", "this is not a picture", "image/png");
    Ruvo::UpdateInformation record(QJsonObject{{"ImageURL", web.Url("/broken.png")}});
    QSignalSpy received(&record, &Ruvo::UpdateInformation::ImageReceived);
    record.Image();
    ASSERT_TRUE(WaitFor([&] { return web.Requests().size() == 1; }));
    WaitFor([] { return false; }, 200);
    // A picture that failed to decode is remembered, so later calls send no new request and emit
    // no signal.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(record.Image().isNull());
    WaitFor([] { return false; }, 200);
    EXPECT_EQ(web.Requests().size(), 1);
    EXPECT_TRUE(received.isEmpty());
}

TEST_F(RecordFetches, ReleasingARecordEndsItsFetchesQuietly)
{
    web.Hang("/slow-notes");
    web.Hang("/slow-picture");
    auto record = std::make_unique<Ruvo::UpdateInformation>(
        QJsonObject{{"ReleaseNotes", web.Url("/slow-notes") + "\n"}, {"ImageURL", web.Url("/slow-picture")}});
    // The notes fetch starts when the record is built. The picture fetch waits for the first
    // Image() call, which makes two requests.
    record->Image();
    ASSERT_TRUE(WaitFor([&] { return web.Requests().size() == 2; }));
    record.reset();
    // The pause gives any stray reply a chance to reach the destroyed record.
    WaitFor([] { return false; }, 100); // nothing may arrive at a released record
}

// Notes and pictures from any host a feed names are bounded: an endless
// reply ends as a transfer error (the record then keeps its own notes and no
// picture), while a picture up to its own, larger bound arrives.
TEST_F(RecordFetches, NotesAndPicturesAreBoundedWhileTheyArrive)
{
    web.Flood("/endless-notes", QByteArray(64 * 1024, 'n'));
    web.Flood("/endless-picture", QByteArray(64 * 1024, 'p'));
    Ruvo::UpdateInformation record(
        QJsonObject{{"ReleaseNotes", web.Url("/endless-notes") + "\n<p>Own</p>"}, {"ImageURL", web.Url("/endless-picture")}});
    QSignalSpy notes(&record, &Ruvo::UpdateInformation::ReleaseNotesReceived);
    QSignalSpy pictures(&record, &Ruvo::UpdateInformation::ImageReceived);
    EXPECT_TRUE(record.Image().isNull());
    // Both fetches run as HTTPSocketAsync children of the record, so the test can connect to their
    // Error signals.
    const QList<Ruvo::HTTPSocketAsync *> sockets = record.findChildren<Ruvo::HTTPSocketAsync *>();
    ASSERT_EQ(sockets.size(), 2);
    QStringList errors;
    for (Ruvo::HTTPSocketAsync *socket : sockets)
        QObject::connect(socket, &Ruvo::HTTPSocketAsync::Error,
                         [&](const Ruvo::TransferError &error) { errors.append(error.message); });
    ASSERT_TRUE(WaitFor([&] { return errors.size() == 2; }, 20000));
    errors.sort();
    // After sorting, the notes' 4 MiB bound comes first and the picture's 8 MiB bound second.
    EXPECT_EQ(errors, (QStringList{"The server sent more than the 4 MiB allowed for this transfer.",
                                   "The server sent more than the 8 MiB allowed for this transfer."}));
    EXPECT_TRUE(notes.isEmpty());
    EXPECT_TRUE(pictures.isEmpty());
    EXPECT_EQ(record.DisplayReleaseNotes(), "<p>Own</p>");

    // A 6 MiB picture is beyond the notes' bound but within its own.
    QImage large(1280, 1280, QImage::Format_RGB32);
    large.fill(Qt::darkYellow);
    web.ServePicture("/large.bmp", large, "BMP");
    Ruvo::UpdateInformation withPicture(QJsonObject{{"ImageURL", web.Url("/large.bmp")}});
    QSignalSpy arrived(&withPicture, &Ruvo::UpdateInformation::ImageReceived);
    withPicture.Image();
    ASSERT_TRUE(WaitFor([&] { return arrived.size() == 1; }, 20000));
    EXPECT_EQ(withPicture.Image().size(), QSize(1280, 1280));
}

} // namespace
