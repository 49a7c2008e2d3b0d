/*
 * Checks KVApi::GetJsonValue against a local HTTP server. Each test serves a JSON body at a path,
 * fetches it through the API and compares the text that comes back. The JsonValue fixture owns one
 * LocalUrlServer per test, and its Fetch helper serves a document at /doc and reads one key path
 * from it. Tests that shorten the total time-out rely on TearDown to set it back to 10000, so the
 * next test starts with that value.
 */
#include "core/Config.h"
#include "model/KVApi.h"
#include "tests/support/LocalUrlServer.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

class JsonValue : public ::testing::Test
{
protected:
    // Runs after each test in the fixture, so a test that shortened the total time-out (the hang
    // test sets 300) cannot carry that limit into the next one.
    void TearDown() override { KVApi::SetTotalTimeoutForTests(10000); }

    // Serves the given bytes at /doc on this fixture's server, then reads the key path with an
    // empty user name and an empty password.
    QString Fetch(const QByteArray &document, const QString &path)
    {
        web.ServeJson(QStringLiteral("/doc"), document);
        return KVApi().GetJsonValue(web.Url(QStringLiteral("/doc")), path, {}, {});
    }

    LocalUrlServer web;
};

} // namespace

TEST_F(JsonValue, WalksTheKeyPath)
{
    struct Case
    {
        const char *document;
        const char *path;
        const char *expected;
    };
    // Each row is a document, a path and the expected text. Keys are split on "->", and case and
    // spaces matter. A value that is not an object ends the walk and comes back as text. A path
    // that ends on an object has its last key looked up once more inside it, so {"a":{"a":7}} with
    // path a gives 7. A zero fraction is dropped (2.0 gives 2), booleans come back capitalised and
    // arrays as compact JSON. Null, a missing key, an empty path and a top level that is not an
    // object all give empty text.
    const Case cases[] = {
        {R"({"data":{"price":12.5}})", "data->price", "12.5"},
        {R"({"a":"x"})", "a", "x"},
        {R"({"a":5})", "a->b", "5"},                 // stops at the first value that is no object
        {R"({"a":{"b":1}})", "a", ""},               // the last key is looked up again inside
        {R"({"a":{"a":7}})", "a", "7"},
        {R"({"a":{"b":1}})", "a->c", ""},
        {R"({"a":null})", "a", ""},
        {R"({"a":true})", "a", "True"},
        {R"({"a":2.0})", "a", "2"},
        {R"({"a":12345678901})", "a", "12345678901"},
        {R"({"a":[1,2]})", "a", "[1,2]"},
        {R"({"a b":{"c ":"spaced"}})", "a b->c ", "spaced"}, // nothing is trimmed
        {R"({"A":"upper"})", "a", ""},
        {R"({"a":"x"})", "", ""},
        {R"({"d":{"e":{"f":"deep"}}})", "d->e->f", "deep"},
        {R"([{"a":"x"}])", "a", ""},                 // top level must be an object
        {"not json", "a", ""},
        {"", "a", ""},
    };
    // Streaming the document and path names the failing row in the gtest output.
    for (const Case &c : cases)
        EXPECT_EQ(Fetch(c.document, QString::fromUtf8(c.path)), QString::fromUtf8(c.expected))
            << c.document << " / " << c.path;
}

TEST_F(JsonValue, ADocumentOverOneMiBFailsAndALongValueIsCutWhole)
{
    // {"v":"…"} padded to an exact size with the value's characters.
    const auto padded = [](qint64 size, const QString &start = QString()) {
        // The result is exactly size bytes: the head, then size - head.size() - 2 filler bytes,
        // then the two closing bytes. For example, size 20 with no start gives a 6-byte head, 12
        // x's and the 2-byte tail.
        const QByteArray head = R"({"v":")" + start.toUtf8();
        return head + QByteArray(size - head.size() - 2, 'x') + R"("})";
    };
    const qint64 limit = KVApi::MaxLiveValueBytes;
    // The rows below are built from this limit, so the assertion pins it to 1 MiB before they are
    // read.
    ASSERT_EQ(limit, 1024 * 1024);
    // A value of up to cut characters comes back whole. A longer one comes back as cut - 1
    // characters plus an ellipsis, so the result is still cut characters long.
    const int cut = KVApi::MaxShownChars;
    const QString ellipsis(QChar(0x2026));
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two UTF-16 units
    struct Case
    {
        const char *what;
        QByteArray document;
        QString expected;
    };
    // The framing takes 8 bytes, so padded(cut + 8) holds exactly cut value characters and
    // padded(cut + 9) holds one too many. In the last row the emoji fills UTF-16 positions cut - 2
    // and cut - 1, so a cut after cut - 1 units would split it. The expected result drops the
    // whole character and keeps cut - 2 letters.
    const Case cases[] = {
        {"exactly 1 MiB: read, value cut", padded(limit), QString(cut - 1, QLatin1Char('x')) + ellipsis},
        {"one byte more: a failed fetch", padded(limit + 1), QString()},
        {"30 MiB: a failed fetch", padded(30 * limit), QString()},
        {"a value of the longest length shown whole", padded(cut + 8), QString(cut, QLatin1Char('x'))},
        {"one character longer: cut", padded(cut + 9), QString(cut - 1, QLatin1Char('x')) + ellipsis},
        {"never cut inside a character",
         padded(cut + 100, QString(cut - 2, QLatin1Char('a')) + smile),
         QString(cut - 2, QLatin1Char('a')) + ellipsis},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Fetch(c.document, QStringLiteral("v")), c.expected) << c.what;
}

TEST_F(JsonValue, SendsTheJsonHeaderAndTreatsErrorStatusesAsNoData)
{
    // The 404 reply carries a JSON body that has the key, but the fetch still returns empty text,
    // so an error status counts as no data.
    web.ServeJson(QStringLiteral("/missing"), R"({"a":"error body"})", 404);
    EXPECT_EQ(KVApi().GetJsonValue(web.Url(QStringLiteral("/missing")), QStringLiteral("a"), {}, {}), "");
    // One request reaches the server, and it is a GET carrying a Content-type of application/json.
    ASSERT_EQ(web.Requests().size(), 1);
    EXPECT_EQ(web.Requests().at(0).Header(QStringLiteral("Content-type")), "application/json");
    EXPECT_EQ(web.Requests().at(0).method, "GET");
}

TEST_F(JsonValue, BasicAuthenticationOnlyWithAUserName)
{
    // Requests 0 and 1 use the right and the wrong password. The header checks look only at the
    // last two requests.
    web.ServeJson(QStringLiteral("/private"), R"({"a":"secret"})");
    web.RequireBasicAuth(QStringLiteral("/private"), QStringLiteral("ann"), QStringLiteral("pw"));
    const QString url = web.Url(QStringLiteral("/private"));

    EXPECT_EQ(KVApi().GetJsonValue(url, QStringLiteral("a"), QStringLiteral("ann"), QStringLiteral("pw")), "secret");
    EXPECT_EQ(KVApi().GetJsonValue(url, QStringLiteral("a"), QStringLiteral("ann"), QStringLiteral("bad")), "");
    // a user without a password: authentication with an empty password
    KVApi().GetJsonValue(url, QStringLiteral("a"), QStringLiteral("ann"), {});
    // a password without a user sends no credentials at all
    KVApi().GetJsonValue(url, QStringLiteral("a"), {}, QStringLiteral("pw"));

    const auto requests = web.Requests();
    // Four requests, in this order: right password, wrong password, user alone, password alone.
    ASSERT_EQ(requests.size(), 4);
    // With a user name and no password, the header still holds Basic credentials for "ann:" with
    // an empty password part.
    EXPECT_EQ(requests.at(2).Header(QStringLiteral("Authorization")),
              "Basic " + QByteArray("ann:").toBase64());
    EXPECT_TRUE(requests.at(3).Header(QStringLiteral("Authorization")).isEmpty());
}

TEST_F(JsonValue, SlowRepliesArriveButAHangGivesUpAtTheTotalTimeOut)
{
    // the one-second time-out bounds only the connection
    web.ServeJson(QStringLiteral("/slow"), R"({"a":"late"})");
    // The 1200 ms delay is longer than the one-second connection time-out, yet the value arrives.
    web.SetDelay(QStringLiteral("/slow"), 1200);
    EXPECT_EQ(KVApi().GetJsonValue(web.Url(QStringLiteral("/slow")), QStringLiteral("a"), {}, {}), "late");

    web.Hang(QStringLiteral("/never"));
    // With a 300 ms total time-out, the hung request returns empty text well inside the loose 3000
    // ms bound checked below.
    KVApi::SetTotalTimeoutForTests(300);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(KVApi().GetJsonValue(web.Url(QStringLiteral("/never")), QStringLiteral("a"), {}, {}), "");
    EXPECT_LT(timer.elapsed(), 3000);
}

TEST_F(JsonValue, FetchesOnlyOverHttpAndHttps)
{
    // A file URL, unparseable text and an empty string each give empty text, and no server takes
    // part.
    EXPECT_EQ(KVApi().GetJsonValue(QStringLiteral("file:///etc/hostname"), QStringLiteral("a"), {}, {}), "");
    EXPECT_EQ(KVApi().GetJsonValue(QStringLiteral("not a url"), QStringLiteral("a"), {}, {}), "");
    EXPECT_EQ(KVApi().GetJsonValue(QString(), QStringLiteral("a"), {}, {}), "");

    // The true argument makes this server the HTTPS case. Pointing the configured CA bundle at the
    // loopback server's certificate authority lets the fetch verify its certificate.
    LocalUrlServer secure(true);
    secure.ServeJson(QStringLiteral("/doc"), R"({"a":"tls"})");
    Config::Values saved = Config::Current();
    Config::Values values = saved;
    values.caBundle = LoopbackHttpServer::CaFile();
    Config::OverrideForTests(values);
    EXPECT_EQ(KVApi().GetJsonValue(secure.Url(QStringLiteral("/doc")), QStringLiteral("a"), {}, {}), "tls");
    // Puts the saved configuration back so later tests see the original CA bundle. The checks
    // above are EXPECT, which do not return early, so this line is reached.
    Config::OverrideForTests(saved);
}
