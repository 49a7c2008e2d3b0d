/*
 * Checks RemoteApi against a TestDevService running in the same process: each test sends an action
 * through Get or GetPIng, then inspects what the service recorded (method, path, headers, body) or
 * the JSONApi reply handed back. The cases cover the request envelope, how the error field and
 * non-object bodies become failures, time-outs, an unreachable host and TLS certificate checks.
 * LastStatus, LastUnanswered and LastOutcomeUnknown describe the most recent call only, so they
 * are read right after the call they judge. The network tests that save Config::Current restore it
 * right after the request, before asserting, so a failed expectation cannot leave the override in
 * place.
 */
#include "core/Config.h"
#include "core/KelvoraException.h"
#include "core/RemoteApi.h"
#include "tests/support/TestDevService.h"
#include "tools/dev-service/CertificateAuthority.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTemporaryDir>

namespace {

// Every request body is expected to carry this value under "guid"; the tests compare it with what
// the service received, byte for byte.
const QByteArray Guid = "4b2c7a10-d5e3-4f81-a9c6-0e3f5d8b2c47";

class RemoteApiTest : public ::testing::Test
{
protected:
    // Runs before each test body, so every RemoteApi created there sends to this service instance.
    void SetUp() override { service.UseForConfig(); }

    TestDevService service;
};

TEST_F(RemoteApiTest, PingSendsExactlyGuidAndActionAsCompactJson)
{
    RemoteApi api;
    EXPECT_TRUE(api.GetPIng());

    const DevServiceRequest request = service.LastRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/");
    // An exact match pins the format: keys in sorted order ("action" before "guid") and no
    // whitespace between tokens.
    EXPECT_EQ(request.body, "{\"action\":\"GetPing\",\"guid\":\"" + Guid + "\"}");
    // The content type stays form-urlencoded even though the body is JSON; the test holds the
    // client to it.
    EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_FALSE(request.HasHeader("Expect"));
    EXPECT_FALSE(request.HasHeader("Authorization"));
    EXPECT_FALSE(request.HasHeader("Cookie"));
    // Only the two envelope keys may be present when no fields are given.
    EXPECT_EQ(request.json.keys(), QStringList({"action", "guid"}));
}

TEST_F(RemoteApiTest, FieldsKeepTheirJsonTypesAndTravelAsUtf8)
{
    RemoteApi api;
    // "big" is 2^53 + 1, which a double cannot hold exactly, so the later check proves it
    // travelled as a 64-bit integer; "numeric_text" proves a digit string stays a string.
    RemoteApi::Fields fields{{"id", 12},
                             {"big", qint64(9007199254740993LL)},
                             {"name", QStringLiteral("Zoë ✓ \"quoted\"")},
                             {"numeric_text", "12"},
                             {"flag", true},
                             {"off", false}};
    api.Get("SetControl", fields);

    const DevServiceRequest request = service.LastRequest();
    ASSERT_TRUE(request.jsonValid);
    EXPECT_FALSE(request.body.contains('\n'));
    EXPECT_TRUE(request.body.contains("\"id\":12,"));
    EXPECT_TRUE(request.body.contains("\"big\":9007199254740993"));
    EXPECT_TRUE(request.body.contains("\"numeric_text\":\"12\""));
    EXPECT_TRUE(request.body.contains("\"flag\":true"));
    EXPECT_TRUE(request.body.contains("\"off\":false"));
    EXPECT_TRUE(request.body.contains(QStringLiteral("Zoë ✓ \\\"quoted\\\"").toUtf8()));
    EXPECT_EQ(request.json.value("action").toString(), "SetControl");
    EXPECT_EQ(request.json.value("guid").toString(), Guid);
}

TEST_F(RemoteApiTest, GuidAndActionAreWrittenIntoTheCallersDictionary)
{
    RemoteApi api;
    // The caller's own "guid" and "action" are overwritten in place, because Fields is taken by
    // reference.
    RemoteApi::Fields fields{{"email", "a@b.org"}, {"guid", "forged"}, {"action", "old"}};
    api.Get("ExistProfil", fields);
    EXPECT_EQ(fields.value("guid").toString(), Guid);
    EXPECT_EQ(fields.value("action").toString(), "ExistProfil");

    // The second call reuses the already rewritten map, so exactly three keys go out and the
    // action is the new one.
    api.Get("GetProfil", fields);
    const QJsonObject sent = service.LastRequest().json;
    EXPECT_EQ(sent.keys(), QStringList({"action", "email", "guid"}));
    EXPECT_EQ(sent.value("action").toString(), "GetProfil");
    EXPECT_EQ(sent.value("email").toString(), "a@b.org");
}

TEST_F(RemoteApiTest, ServiceErrorsAreFailuresByTheEnvelope)
{
    struct Case
    {
        QJsonValue error;
        bool failure;
        qint64 asInteger;
    };
    // Zero as a number or as the text "0" means success; 3 is a failure whose ValInt is 3; a text
    // error is a failure whose ValInt is 0, so only IsFailure can judge it.
    const Case cases[] = {
        {QJsonValue(0), false, 0},
        {QJsonValue("0"), false, 0},
        {QJsonValue(3), true, 3},
        {QJsonValue("Access denied"), true, 0},
    };
    RemoteApi api;
    for (const Case &c : cases) {
        service.SetErrorFault("GetProject", c.error);
        const JSONApi reply = api.Get("GetProject");
        EXPECT_EQ(reply.IsFailure(), c.failure) << reply.ToJson().constData();
        EXPECT_EQ(reply.ValInt("error"), c.asInteger);
    }
}

TEST_F(RemoteApiTest, StatusOtherThan200GivesTheStatusTextAsError)
{
    service.SetStatusFault("GetPing", 404);
    RemoteApi api;
    const JSONApi reply = api.Get("GetPing");
    EXPECT_TRUE(reply.IsFailure());
    // The whole reply is replaced by the status as a string, yet ValInt still reads it as 404.
    EXPECT_EQ(reply.Object(), QJsonObject({{"error", "404"}}));
    EXPECT_EQ(reply.ValInt("error"), 404);
    EXPECT_EQ(api.LastStatus(), 404);
    EXPECT_FALSE(api.GetPIng());
}

TEST_F(RemoteApiTest, BodiesThatAreNotAJsonObjectComeBackAsFailures)
{
    DevServiceFault notJson;
    notJson.nonJsonBody = true;
    DevServiceFault array;
    array.jsonArray = true;
    DevServiceFault truncated;
    truncated.replyBody = "{\"error\":0,";
    RemoteApi api;
    // The three faults are a body that is not JSON, a JSON array, and an object cut off mid-way;
    // each must give the same "Invalid reply" prefix.
    for (const DevServiceFault &fault : {notJson, array, truncated}) {
        service.SetFault("GetPing", fault);
        const JSONApi reply = api.Get("GetPing");
        EXPECT_TRUE(reply.IsFailure());
        EXPECT_TRUE(reply.ValString("error").startsWith("Invalid reply from the server")) << reply.ToJson().constData();
        // GetPIng must turn these replies into false, never into an exception.
        EXPECT_NO_THROW(EXPECT_FALSE(api.GetPIng()));
    }
}

TEST_F(RemoteApiTest, PingIsTrueOnlyForOkInAnyLetterCase)
{
    // Only a "GetPing" string equal to "ok" in any letter case counts; "KO", a missing key and the
    // number 1 do not.
    const QList<QPair<QByteArray, bool>> cases = {
        {"{\"GetPing\":\"OK\"}", true},
        {"{\"GetPing\":\"ok\",\"error\":0}", true},
        {"{\"GetPing\":\"KO\"}", false},
        {"{\"error\":0}", false},
        {"{\"GetPing\":1}", false},
    };
    RemoteApi api;
    for (const auto &[body, reachable] : cases) {
        DevServiceFault fault;
        fault.replyBody = body;
        service.SetFault("GetPing", fault);
        EXPECT_EQ(api.GetPIng(), reachable) << body.constData();
    }
}

TEST_F(RemoteApiTest, ReplyValuesAreReadWithTheirDefaults)
{
    DevServiceFault fault;
    // The rows sit under the keys "0" and "1"; asking for "2" throws, while the scalar readers
    // below return empty defaults for missing keys.
    fault.replyBody = "{\"error\":0,\"id\":12,\"count\":2,\"0\":{\"name\":\"a\"},\"1\":{\"name\":\"b\"}}";
    service.SetFault("ListProject", fault);
    RemoteApi api;
    const JSONApi reply = api.Get("ListProject");
    EXPECT_TRUE(reply.IsSuccess());
    EXPECT_EQ(reply.ValInt("id"), 12);
    // A number can also be read as text: 12 becomes "12".
    EXPECT_EQ(reply.ValString("id"), "12");
    EXPECT_EQ(reply.ValInt("missing"), 0);
    EXPECT_EQ(reply.ValString("missing"), "");
    EXPECT_FALSE(reply.ValBool("missing"));
    EXPECT_EQ(reply.ValInt("count"), 2);
    EXPECT_EQ(reply.ValJSON("1").ValString("name"), "b");
    EXPECT_THROW(reply.ValJSON("2"), KelvoraException);
}

TEST_F(RemoteApiTest, TimeOutComesBackAsAFailureWithinTheTimeOut)
{
    // Client limit 300 ms against a 5000 ms delay; the 3000 ms bound leaves slack yet proves the
    // call did not wait for the reply.
    service.SetClientTimeout(300);
    service.SetDelayFault("GetPing", 5000);
    RemoteApi api;
    QElapsedTimer clock;
    clock.start();
    const JSONApi reply = api.Get("GetPing");
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_TRUE(reply.IsFailure());
    EXPECT_EQ(reply.Object().keys(), QStringList({"error"}));
    EXPECT_FALSE(reply.ValString("error").isEmpty());
    // The request arrived; whether the service acted on it is unknown.
    EXPECT_TRUE(api.LastUnanswered());
    EXPECT_TRUE(api.LastOutcomeUnknown());

    // A reply, even a refusal, settles it; it comes within the usual time-out.
    service.SetClientTimeout(0);
    service.ClearFaults();
    service.SetStatusFault("GetPing", 503);
    EXPECT_TRUE(api.Get("GetPing").IsFailure());
    EXPECT_FALSE(api.LastUnanswered());
    EXPECT_FALSE(api.LastOutcomeUnknown());
}

TEST(RemoteApiTimeout, DefaultsToFifteenSeconds)
{
    // Zero also discards any limit an earlier test set.
    RemoteApi::SetTimeoutForTests(0);
    EXPECT_EQ(RemoteApi::TimeoutMs(), 15000);
}

TEST(RemoteApiNetwork, UnreachableServiceGivesOnlyAnErrorMessage)
{
    const Config::Values saved = Config::Current();
    Config::Values values = saved;
    // Nothing listens at this URL, so the connection itself fails.
    values.serviceUrl = TestDevService::ClosedPortUrl();
    Config::OverrideForTests(values);

    RemoteApi api;
    const JSONApi reply = api.Get("GetPing");
    Config::OverrideForTests(saved);

    EXPECT_TRUE(reply.IsFailure());
    EXPECT_EQ(reply.Object().keys(), QStringList({"error"}));
    EXPECT_FALSE(reply.ValString("error").isEmpty());
    EXPECT_EQ(reply.ValInt("error"), 0); // why the envelope test, not ValInt, must judge it
    // No HTTP exchange took place, so there is no status to report.
    EXPECT_EQ(api.LastStatus(), 0);
    // Nothing went out: the service cannot have acted on it.
    EXPECT_TRUE(api.LastUnanswered());
    EXPECT_FALSE(api.LastOutcomeUnknown());
}

TEST(RemoteApiTls, UntrustedCertificateIsRefused)
{
    TestDevService service;
    service.UseForConfig();

    // A CA that did not sign the server's certificate.
    QTemporaryDir otherFolder;
    // A second, freshly generated CA in a temporary folder; making its file the bundle means the
    // dev server's certificate cannot be verified.
    CertificateAuthority other(otherFolder.path());
    ASSERT_TRUE(other.Ensure());
    Config::Values values = Config::Current();
    values.caBundle = other.CaFile();
    Config::OverrideForTests(values);

    RemoteApi api;
    const JSONApi reply = api.Get("GetPing");
    EXPECT_TRUE(reply.IsFailure());
    EXPECT_TRUE(api.LastUnanswered());
    EXPECT_FALSE(api.LastOutcomeUnknown()); // the request never left the handshake
    EXPECT_FALSE(api.GetPIng());
    // The handshake failed before any request was recorded by the service.
    EXPECT_TRUE(service.Requests().isEmpty()); // nothing reached the handler

    // The system store does not know the development CA either.
    values.caBundle.clear();
    Config::OverrideForTests(values);
    EXPECT_TRUE(api.Get("GetPing").IsFailure());
}

TEST(RemoteApiTls, HostNameMustMatchTheCertificate)
{
    // A trusted CA, but a server certificate for another host name.
    QTemporaryDir certificates;
    CertificateAuthority authority(certificates.path());
    // The CA signs a server certificate for "elsewhere.invalid" only, so a client that checks host
    // names must refuse 127.0.0.1.
    ASSERT_TRUE(authority.Ensure({QStringLiteral("elsewhere.invalid")}, {}));
    QTemporaryDir data;
    DevService service(data.path());
    // The client's URL is read from BaseUrl after Start instead of being built from these
    // arguments.
    ASSERT_TRUE(service.Start(QStringLiteral("127.0.0.1"), 0, nullptr, certificates.path()));

    const Config::Values saved = Config::Current();
    Config::Values values = saved;
    values.serviceUrl = service.BaseUrl();
    values.caBundle = authority.CaFile();
    Config::OverrideForTests(values);
    RemoteApi api;
    const JSONApi reply = api.Get("GetPing");
    Config::OverrideForTests(saved);

    EXPECT_TRUE(reply.IsFailure());
    EXPECT_TRUE(service.Requests().isEmpty());
}

} // namespace
