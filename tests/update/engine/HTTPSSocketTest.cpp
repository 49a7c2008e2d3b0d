#include "tests/support/LocalUrlServer.h"
#include "tests/update/engine/EngineTestSupport.h"
#include "update/engine/HTTPSSocket.h"
#include "update/engine/HTTPSocketAsync.h"
#include "update/engine/RuvoException.h"
#include "update/engine/URLCredentials.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace {

TEST(StripURLCredentials, RemovesOnlyWordCredentials)
{
    EXPECT_EQ(Ruvo::StripURLCredentials("https://user:pw1@h/x"), "https://h/x");
    EXPECT_EQ(Ruvo::StripURLCredentials("user:@h/x"), "h/x");
    EXPECT_EQ(Ruvo::StripURLCredentials("https://us.er:pw@h/x"), "https://us.er:pw@h/x");
    EXPECT_EQ(Ruvo::StripURLCredentials("https://user:p-w@h/x"), "https://user:p-w@h/x");
    EXPECT_EQ(Ruvo::StripURLCredentials("https://h/x"), "https://h/x");
}

class Sockets : public ::testing::Test
{
protected:
    ScopedTestCa ca;
    LocalUrlServer web{true};
};

TEST_F(Sockets, TheSynchronousSocketSendsURLCredentialsOverTLSOnly)
{
    web.Serve("/feed", "body", "text/plain");
    web.RequireBasicAuth("/feed", "user", "p@ss");
    Ruvo::HTTPSSocket socket;
    const QString withCredentials = web.BaseUrl().replace("https://", "https://user:p%40ss@") + "/feed";
    EXPECT_EQ(socket.Get(withCredentials, 5), "body");
    EXPECT_EQ(socket.HTTPStatusCode(), 200);
    EXPECT_TRUE(socket.IsSecure());
    EXPECT_EQ(socket.SentURL(), web.Url("/feed"));
    EXPECT_EQ(socket.Username(), "user");
    const LoggedRequest request = web.Requests().last();
    EXPECT_EQ(request.Header("Cache-Control"), "private, no-cache, max-age=0");
    EXPECT_EQ(request.Header("Pragma"), "no-cache");

    // The next request without credentials sends none.
    socket.Get(web.Url("/feed"), 5);
    EXPECT_EQ(socket.HTTPStatusCode(), 401);
    EXPECT_EQ(socket.Username(), "");

    // Plain http is refused unless forced onto TLS.
    const QString plain = web.Url("/feed").replace("https://", "http://user:p%40ss@");
    EXPECT_THROW(socket.Get(plain, 5), RuvoException);
    socket.ForceSecure = true;
    EXPECT_EQ(socket.Get(plain, 5), "body");
    EXPECT_EQ(socket.SentURL(), web.Url("/feed"));
}

TEST_F(Sockets, TheSynchronousSocketReportsRedirectsAndFailures)
{
    web.Redirect("/moved", web.Url("/feed"));
    Ruvo::HTTPSSocket socket;
    socket.Get(web.Url("/moved"), 5);
    EXPECT_EQ(socket.HTTPStatusCode(), 302);
    EXPECT_THROW(socket.Get("https://127.0.0.1:1/feed", 5), RuvoException);
}

TEST_F(Sockets, TheAsynchronousSocketRefusesRedirectsUnlessAllowed)
{
    web.Serve("/feed", "content", "text/plain");
    web.Redirect("/moved", web.Url("/feed"));
    Ruvo::HTTPSocketAsync socket;
    QSignalSpy received(&socket, &Ruvo::HTTPSocketAsync::ContentReceived);
    socket.SetValidateCertificate(false);
    socket.Get(web.Url("/moved"), false);
    EXPECT_TRUE(socket.ValidateCertificate());
    ASSERT_TRUE(WaitFor([&] { return received.size() == 1; }));
    EXPECT_EQ(received.last().at(0).toString(), web.Url("/feed"));
    EXPECT_EQ(received.last().at(1).toInt(), 302);
    EXPECT_EQ(received.last().at(2).toByteArray(), "");
    EXPECT_EQ(web.Requests().size(), 1);

    socket.Get(web.Url("/moved"), true);
    ASSERT_TRUE(WaitFor([&] { return received.size() == 2; }));
    EXPECT_EQ(received.last().at(1).toInt(), 200);
    EXPECT_EQ(received.last().at(2).toByteArray(), "content");

    EXPECT_EQ(socket.GetSync(web.Url("/moved"), 5), "content");
    EXPECT_EQ(socket.HTTPStatusCode(), 200);
}

TEST_F(Sockets, TheAsynchronousSocketReportsFailuresButNotItsOwnAborts)
{
    web.Hang("/slow");
    Ruvo::HTTPSocketAsync socket;
    QSignalSpy failed(&socket, &Ruvo::HTTPSocketAsync::Error);
    QSignalSpy received(&socket, &Ruvo::HTTPSocketAsync::ContentReceived);
    socket.Get(web.Url("/slow"), false);
    ASSERT_TRUE(WaitFor([&] { return web.Requests().size() == 1; }));
    socket.Get(web.Url("/slow"), false); // ends the first transfer
    socket.Disconnect();
    WaitFor([] { return false; }, 300);
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_TRUE(received.isEmpty());

    socket.Get(web.Url("/feed").replace("https://", "http://"), false);
    ASSERT_TRUE(WaitFor([&] { return failed.size() == 1; }));
    socket.Get("https://127.0.0.1:1/feed", false);
    ASSERT_TRUE(WaitFor([&] { return failed.size() == 2; }));
    EXPECT_FALSE(failed.last().at(0).value<Ruvo::TransferError>().message.isEmpty());
    socket.SetTimeoutSeconds(1);
    socket.Get(web.Url("/slow"), false);
    ASSERT_TRUE(WaitFor([&] { return failed.size() == 3; }, 5000));
    EXPECT_EQ(failed.last().at(0).value<Ruvo::TransferError>().message, "The transfer timed out.");
}

} // namespace
