/*
 * Runs cpp-httplib servers on loopback and drives HttpClient::Perform with HttpRequest settings.
 * The tests check the HttpResponse fields completed, status, body, timedOut and errorMessage. They
 * cover POST bodies, Basic authentication across redirects, scheme limits, the body size cap, the
 * total timeout and the reuse of reply buffers. Each test builds its own PlainServer, whose
 * destructor also drops the client's kept connections.
 */
#include "core/HttpClient.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include <QElapsedTimer>

#include <thread>

namespace {

// A plain HTTP server on loopback that answers a few paths.
class PlainServer
{
public:
    PlainServer()
    {
        server.Get("/echo-auth", [](const httplib::Request &req, httplib::Response &res) {
            res.set_content(req.get_header_value("Authorization"), "text/plain");
        });
        server.Get("/big", [](const httplib::Request &, httplib::Response &res) {
            res.set_content(std::string(100000, 'x'), "text/plain");
        });
        // The first capture gives the length and the second gives the fill character, so
        // "/sized/300000/a" answers with 300000 letters a.
        server.Get(R"(/sized/(\d+)/(\w))", [](const httplib::Request &req, httplib::Response &res) {
            res.set_content(std::string(std::stoul(req.matches[1].str()), req.matches[2].str().at(0)), "text/plain");
        });
        server.Get("/slow", [](const httplib::Request &, httplib::Response &res) {
            // The 600 ms delay is three times the 200 ms total timeout that the slow test sets.
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            res.set_content("late", "text/plain");
        });
        server.Get("/to-other-host", [this](const httplib::Request &, httplib::Response &res) {
            res.set_redirect("http://localhost:" + std::to_string(port) + "/echo-auth");
        });
        server.Get("/to-file", [](const httplib::Request &, httplib::Response &res) {
            res.set_redirect("file:///etc/passwd");
        });
        server.Post("/echo", [](const httplib::Request &req, httplib::Response &res) {
            // The 201 status and the "|"-joined echo let the test check the body and both headers.
            // An empty middle part means no Expect header arrived.
            res.status = 201;
            res.set_content(req.body + "|" + req.get_header_value("Expect") + "|" + req.get_header_value("X-Extra"),
                            "text/plain");
        });
        // bind_to_any_port returns the chosen port, which Url and the /to-other-host handler both
        // read afterwards.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
    }
    ~PlainServer()
    {
        // Kept connections are dropped first, so no connection the client keeps outlives this
        // server into the next test.
        HttpClient::ResetConnections();
        server.stop();
        thread.join();
    }
    QString Url(const char *path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path); }

    httplib::Server server;
    int port = 0;
    std::thread thread;
};

TEST(HttpClient, PostsTheBodyAsIsWithoutExpectContinue)
{
    PlainServer server;
    HttpRequest request;
    request.method = "POST";
    request.url = server.Url("/echo");
    request.body = QByteArray(5000, 'b'); // large enough for curl to consider Expect
    request.headers.append(qMakePair(QByteArray("X-Extra"), QByteArray("yes")));
    const HttpResponse response = HttpClient::Perform(request);
    ASSERT_TRUE(response.completed) << response.errorMessage.toStdString();
    EXPECT_EQ(response.status, 201);
    // The trailing "||yes" means the 5000 bytes arrived unchanged, no Expect header was sent and
    // the extra header was.
    EXPECT_EQ(response.body, QByteArray(5000, 'b') + "||yes");
}

TEST(HttpClient, BasicAuthenticationOnlyWithAUserNameAndNeverToAnotherHost)
{
    PlainServer server;
    HttpRequest request;
    request.url = server.Url("/echo-auth");
    // With no user name set, no Authorization header is sent, so the echo is empty.
    EXPECT_EQ(HttpClient::Perform(request).body, "");

    request.userName = "ann";
    request.password = "pw";
    // The header must be "Basic " followed by the Base64 of "user:password".
    EXPECT_EQ(HttpClient::Perform(request).body, "Basic " + QByteArray("ann:pw").toBase64());

    request.url = server.Url("/to-other-host");
    request.followRedirects = true;
    const HttpResponse redirected = HttpClient::Perform(request);
    ASSERT_TRUE(redirected.completed) << redirected.errorMessage.toStdString();
    EXPECT_EQ(redirected.status, 200);
    EXPECT_EQ(redirected.body, ""); // localhost is another host than 127.0.0.1
}

TEST(HttpClient, WebOnlyRefusesOtherSchemesAlsoOnRedirect)
{
    PlainServer server;
    HttpRequest request;
    request.webOnly = true;
    request.url = "file:///etc/hostname";
    // A file URL must fail outright when webOnly is set.
    EXPECT_FALSE(HttpClient::Perform(request).completed);

    request.url = server.Url("/to-file");
    request.followRedirects = true;
    const HttpResponse response = HttpClient::Perform(request);
    // The redirect target's scheme is checked too: the exchange fails and no body leaks into the
    // response.
    EXPECT_FALSE(response.completed);
    EXPECT_TRUE(response.body.isEmpty());
}

TEST(HttpClient, BodySizeCapAndTimeOutFailTheExchange)
{
    PlainServer server;
    HttpRequest request;
    request.url = server.Url("/big");
    request.maxBodyBytes = 1000;
    HttpResponse response = HttpClient::Perform(request);
    EXPECT_FALSE(response.completed);
    EXPECT_TRUE(response.body.isEmpty());
    EXPECT_FALSE(response.errorMessage.isEmpty());
    // A cap equal to the body's 100000 bytes lets it through, so only a larger body breaks the
    // cap.
    request.maxBodyBytes = 100000;
    EXPECT_EQ(HttpClient::Perform(request).body.size(), 100000);

    request.url = server.Url("/slow");
    request.totalTimeoutMs = 200;
    QElapsedTimer clock;
    clock.start();
    response = HttpClient::Perform(request);
    // 550 ms sits below the server's 600 ms delay, so the exchange must have stopped on the
    // timeout, not on a late answer.
    EXPECT_LT(clock.elapsed(), 550);
    EXPECT_FALSE(response.completed);
    EXPECT_TRUE(response.timedOut);
}

// Reply bodies land in buffers the thread keeps: one is used again only
// once every reader of its last reply has let go of it, so no reply ever
// sees another's bytes, also after a failed exchange.
TEST(HttpClient, ReplyBuffersAreReusedOnlyOnceTheirReadersLetGo)
{
    PlainServer server;
    // A cap of 0 is passed by default. The first two requests show that it lets 300000 bytes
    // through.
    const auto get = [&](const char *path, qint64 cap = 0) {
        HttpRequest request;
        request.url = server.Url(path);
        request.maxBodyBytes = cap;
        return HttpClient::Perform(request);
    };
    HttpResponse first = get("/sized/300000/a");
    const HttpResponse second = get("/sized/200000/b");
    ASSERT_TRUE(first.completed && second.completed);
    EXPECT_EQ(first.body, QByteArray(300000, 'a'));
    EXPECT_EQ(second.body, QByteArray(200000, 'b'));

    const HttpResponse refused = get("/sized/5000/c", 1000); // fails, its buffer is dropped
    EXPECT_FALSE(refused.completed);
    EXPECT_TRUE(refused.body.isEmpty());

    first = HttpResponse(); // its reader lets go: the next reply may use its buffer
    const HttpResponse third = get("/sized/1000/d");
    EXPECT_EQ(third.body, QByteArray(1000, 'd'));
    // Only the first reply's buffer, released above, can hold 300000 bytes: the second reply's
    // buffer is still held, and the refused reply's buffer was dropped.
    EXPECT_GE(third.body.capacity(), 300000) << "the kept buffer of the first reply";
    // The fourth reply must not reuse the buffers still held by the second and third replies,
    // which the checks below confirm are unchanged.
    const HttpResponse fourth = get("/sized/250000/e");
    EXPECT_EQ(fourth.body, QByteArray(250000, 'e'));
    EXPECT_EQ(second.body, QByteArray(200000, 'b'));
    EXPECT_EQ(third.body, QByteArray(1000, 'd'));
}

} // namespace
