#include "core/Config.h"
#include "core/HttpClient.h"
#include "core/RemoteApi.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QSet>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A plain HTTP service on loopback that keeps connections alive and, for the
// request numbers it is told (counted from 1 over all connections), reads
// the request and closes the connection without answering. Every other
// request is answered {"error":0,"id":<its number>}.
class DroppingServer
{
public:
    explicit DroppingServer(QSet<int> drop) : dropped(std::move(drop))
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(listener, 16) != 0
            || ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            throw std::runtime_error("no loopback port");
        port = ntohs(address.sin_port);
        acceptor = std::thread([this] { Accept(); });

        saved = Config::Current();
        Config::Values values = saved;
        values.serviceUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
        Config::OverrideForTests(values);
        HttpClient::ResetConnections(); // start without a kept connection
    }

    ~DroppingServer()
    {
        HttpClient::ResetConnections();
        Config::OverrideForTests(saved);
        stopping = true;
        acceptor.join();
        for (std::thread &t : connections)
            t.join();
        ::close(listener);
    }

    // The action of each request received, in order, joined by blanks.
    std::string Actions() const
    {
        std::lock_guard lock(mutex);
        return actions.join(QLatin1Char(' ')).toStdString();
    }
    int Connections() const { return connectionCount.load(); }

private:
    void Accept()
    {
        while (!stopping) {
            pollfd p{listener, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int socket = ::accept(listener, nullptr, nullptr);
            if (socket < 0)
                continue;
            ++connectionCount;
            connections.emplace_back([this, socket] { Serve(socket); });
        }
    }

    // Reads until `wanted` bytes are buffered; false when the peer closed
    // or the server stops.
    bool Fill(int socket, std::string &buffer, size_t wanted)
    {
        while (buffer.size() < wanted) {
            pollfd p{socket, POLLIN, 0};
            if (stopping)
                return false;
            if (::poll(&p, 1, 20) <= 0)
                continue;
            char chunk[4096];
            const ssize_t n = ::recv(socket, chunk, sizeof chunk, 0);
            if (n <= 0)
                return false;
            buffer.append(chunk, size_t(n));
        }
        return true;
    }

    void Serve(int socket)
    {
        std::string buffer;
        for (;;) {
            size_t headerEnd = std::string::npos;
            while ((headerEnd = buffer.find("\r\n\r\n")) == std::string::npos)
                if (!Fill(socket, buffer, buffer.size() + 1))
                    return (void)::close(socket);
            const std::string head = buffer.substr(0, headerEnd);
            size_t bodyLength = 0;
            const size_t at = QByteArray::fromStdString(head).toLower().indexOf("content-length:");
            if (at != std::string::npos)
                bodyLength = std::stoul(head.substr(at + 15));
            if (!Fill(socket, buffer, headerEnd + 4 + bodyLength))
                return (void)::close(socket);
            const QByteArray body = QByteArray::fromStdString(buffer.substr(headerEnd + 4, bodyLength));
            buffer.erase(0, headerEnd + 4 + bodyLength);

            int number = 0;
            {
                std::lock_guard lock(mutex);
                actions.append(QJsonDocument::fromJson(body).object().value("action").toString());
                number = int(actions.size());
            }
            if (dropped.contains(number))
                return (void)::close(socket); // read, never answered
            const std::string reply = "{\"error\":0,\"id\":" + std::to_string(number) + "}";
            const std::string response = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                                         + std::to_string(reply.size()) + "\r\n\r\n" + reply;
            if (::send(socket, response.data(), response.size(), MSG_NOSIGNAL) != ssize_t(response.size()))
                return (void)::close(socket);
        }
    }

    const QSet<int> dropped;
    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::atomic<int> connectionCount{0};
    std::thread acceptor;
    std::vector<std::thread> connections;
    mutable std::mutex mutex;
    QStringList actions;
    Config::Values saved;
};

const QStringList WriteActions = {"SetProject", "SetControl",  "DeleteAllControl", "SetPicture",
                                  "DeletePicture", "DeleteProject", "SetScreen", "SetProfil"};

TEST(RemoteApiResend, ActionsThatChangeDataAreTheOnesSentAtMostOnce)
{
    for (const QString &action : WriteActions)
        EXPECT_TRUE(RemoteApi::ChangesData(action)) << action.toStdString();
    for (const char *action : {"GetPing", "GetProfil", "ExistProfil", "GetProject", "ListProject", "ListControl",
                               "GetPicture", "ListScreen", "GetScreen"})
        EXPECT_FALSE(RemoteApi::ChangesData(QString::fromLatin1(action))) << action;
}

TEST(RemoteApiResend, ARequestReadAndDroppedOnAFreshConnectionFailsOnce)
{
    DroppingServer server({1});
    RemoteApi api;
    RemoteApi::Fields fields{{"client", 7}, {"name", "Hall"}};
    const JSONApi reply = api.Get("SetProject", fields);
    EXPECT_TRUE(reply.IsFailure());
    EXPECT_FALSE(reply.ValString("error").isEmpty());
    EXPECT_EQ(server.Actions(), "SetProject");
}

TEST(RemoteApiResend, AChangeDroppedOnAKeptConnectionIsNeverSentAgain)
{
    // Each action changing data: the first request is answered on a kept
    // connection, the second is read and the connection closed. libcurl would
    // send it again on a new connection (and the copy would be answered).
    for (const QString &action : WriteActions) {
        DroppingServer server({2});
        RemoteApi api;
        RemoteApi::Fields first{{"project", 3}, {"id", 0}};
        ASSERT_TRUE(api.Get(action, first).IsSuccess()) << action.toStdString();
        RemoteApi::Fields second{{"project", 3}, {"id", 0}};
        const JSONApi reply = api.Get(action, second);
        EXPECT_TRUE(reply.IsFailure()) << action.toStdString() << " " << reply.ValString("id").toStdString();
        EXPECT_EQ(server.Actions(), QStringList({action, action}).join(' ').toStdString());
    }
}

TEST(RemoteApiResend, FailRetryFailAgainThenSucceedSendsOneCopyPerAsking)
{
    // A save's requests on one kept connection; the service drops the third
    // and, when the user retries, the retry as well; the next retry works.
    DroppingServer server({3, 4});
    RemoteApi api;
    RemoteApi::Fields fields{{"project", 3}, {"id", 0}, {"name", "lbl"}};
    EXPECT_TRUE(api.Get("SetProject", fields).IsSuccess());
    EXPECT_TRUE(api.Get("SetControl", fields).IsSuccess());
    EXPECT_TRUE(api.Get("SetControl", fields).IsFailure()); // dropped on the kept connection
    EXPECT_TRUE(api.Get("SetControl", fields).IsFailure()); // the user's retry, dropped on a new one
    const JSONApi last = api.Get("SetControl", fields);     // the user's second retry
    EXPECT_TRUE(last.IsSuccess());
    EXPECT_EQ(last.ValInt("id"), 5);
    EXPECT_EQ(server.Actions(), "SetProject SetControl SetControl SetControl SetControl");
}

TEST(RemoteApiResend, ConnectionsStayKeptWithinABurstAndAfterAPauseOnlyForReads)
{
    DroppingServer server({});
    RemoteApi api;
    RemoteApi::Fields fields{{"project", 3}, {"id", 0}};
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(api.Get("SetControl", fields).IsSuccess());
    EXPECT_TRUE(api.Get("GetPing").IsSuccess());
    EXPECT_EQ(server.Connections(), 1);

    QThread::msleep(1100); // idle for over a second
    EXPECT_TRUE(api.Get("GetPing").IsSuccess());
    EXPECT_EQ(server.Connections(), 1); // a read takes the kept connection
    QThread::msleep(1100);
    ASSERT_TRUE(api.Get("DeleteAllControl", fields).IsSuccess());
    EXPECT_EQ(server.Connections(), 2); // a change after a pause opens a new one
}

} // namespace
