/*
 * Runs the CONNECT-only proxy the header declares. The constructor binds a listener on a free
 * loopback port and starts the acceptor thread. The acceptor starts one tunnel thread for each
 * accepted client. Each tunnel reads the request head and records the target under the mutex, then
 * either answers 502 or relays bytes both ways to the mapped loopback port. Every wait is a poll
 * of PollMs, so each thread sees mStopping within about 50 ms; the destructor sets it, joins the
 * acceptor and then every tunnel, and closes the listener last.
 */
#include "tests/support/TunnelProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace {

// How long a thread waits before it looks whether the proxy is stopping.
constexpr int PollMs = 50;

// Loops because send may take only part of the buffer. MSG_NOSIGNAL makes a write to a closed peer
// return an error instead of raising SIGPIPE, so a vanished peer ends only its own tunnel. Returns
// false on the first failed or zero-byte send; an empty buffer returns true at once.
bool sendAll(int socket, const char *bytes, qsizetype size)
{
    while (size > 0) {
        const ssize_t sent = ::send(socket, bytes, size_t(size), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        bytes += sent;
        size -= sent;
    }
    return true;
}

// Returns a connected socket that the caller must close, or -1 when no socket can be made or
// nothing accepts on the port.
int connectToLoopback(int port)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (socket >= 0 && ::connect(socket, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
        return socket;
    if (socket >= 0)
        ::close(socket);
    return -1;
}

} // namespace

TunnelProxy::TunnelProxy(const QMap<QByteArray, int> &targets) : mTargets(targets)
{
    mListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 in the zeroed address lets the kernel choose a free port, and getsockname reads back
    // which one. Any failing step closes the socket and throws before a thread exists.
    socklen_t length = sizeof address;
    if (mListener < 0 || ::bind(mListener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(mListener, 16) != 0
        || ::getsockname(mListener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        if (mListener >= 0)
            ::close(mListener);
        throw std::runtime_error("the tunnel proxy cannot listen");
    }
    mPort = ntohs(address.sin_port);
    mAcceptor = std::thread([this] { Accept(); });
}

TunnelProxy::~TunnelProxy()
{
    mStopping = true;
    mAcceptor.join();
    // No tunnel starts once the acceptor has ended.
    for (std::thread &tunnel : mTunnels)
        tunnel.join();
    ::close(mListener);
}

QList<QByteArray> TunnelProxy::Asked() const
{
    std::lock_guard lock(mMutex);
    return mAsked;
}

void TunnelProxy::Accept()
{
    while (!mStopping) {
        pollfd waiting{mListener, POLLIN, 0};
        if (::poll(&waiting, 1, PollMs) <= 0)
            continue;
        // A failed accept is dropped and the loop polls again. Only this thread appends to
        // mTunnels, which is why the destructor joins it before walking the list.
        const int client = ::accept4(mListener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0)
            mTunnels.emplace_back([this, client] { Tunnel(client); });
    }
}

void TunnelProxy::Tunnel(int client)
{
    // The request's head: "CONNECT host:port HTTP/1.1" and its headers.
    QByteArray head;
    // Stops at the blank line that ends the head, at 16 KiB, at end of stream, or when stopping.
    // Bytes after the blank line may already belong to the tunnelled stream.
    while (!mStopping && !head.contains("\r\n\r\n") && head.size() < 16 * 1024) {
        pollfd waiting{client, POLLIN, 0};
        if (::poll(&waiting, 1, PollMs) <= 0)
            continue;
        char bytes[4096];
        const ssize_t read = ::recv(client, bytes, sizeof bytes, 0);
        if (read <= 0)
            break;
        head.append(bytes, read);
    }
    const qsizetype headEnd = head.indexOf("\r\n\r\n");
    // Only the first line is split, so "CONNECT localhost:8443 HTTP/1.1" gives three words with
    // the target second. A head cut off before its blank line, or any other method, is no CONNECT.
    const QList<QByteArray> words = head.left(head.indexOf("\r\n")).split(' ');
    const bool connect = headEnd >= 0 && words.size() == 3 && words[0] == "CONNECT";
    if (connect) {
        // Every CONNECT is recorded, whether its target is known or not.
        std::lock_guard lock(mMutex);
        mAsked.append(words[1]);
    }
    const int server = connect && mTargets.contains(words[1]) ? connectToLoopback(mTargets.value(words[1])) : -1;
    if (server < 0) {
        const QByteArray refusal = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        sendAll(client, refusal.constData(), refusal.size());
        ::close(client);
        return;
    }
    const QByteArray established = "HTTP/1.1 200 Connection established\r\n\r\n";
    // Whatever the client sent right after the head is passed to the server before relaying
    // starts, so none of it is lost.
    const QByteArray early = head.mid(headEnd + 4);
    if (sendAll(client, established.constData(), established.size())
        && sendAll(server, early.constData(), early.size())) {
        // Both ways until either side closes.
        pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        bool open = true;
        while (open && !mStopping) {
            if (::poll(ends, 2, PollMs) <= 0)
                continue;
            // ends[1 - from] is the other socket (0 client, 1 server). A hang-up or error makes
            // recv return 0 or less, which ends both directions.
            for (int from = 0; from < 2 && open; ++from) {
                if (!(ends[from].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                char bytes[16 * 1024];
                const ssize_t read = ::recv(ends[from].fd, bytes, sizeof bytes, 0);
                open = read > 0 && sendAll(ends[1 - from].fd, bytes, read);
            }
        }
    }
    ::close(server);
    ::close(client);
}
