#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>

#include <atomic>
#include <list>
#include <mutex>
#include <thread>

// An HTTP proxy on 127.0.0.1 and a free port that only tunnels (CONNECT),
// on threads of its own: each target ("host:port", as the client asks for
// it) leads to a loopback port. So a client can be sent to an address that
// names no port, or the https port written out, while the server listens
// on a free one. A target it does not know is answered 502.
class TunnelProxy
{
public:
    // Throws std::runtime_error when it cannot listen.
    explicit TunnelProxy(const QMap<QByteArray, int> &targets);
    ~TunnelProxy();
    TunnelProxy(const TunnelProxy &) = delete;
    TunnelProxy &operator=(const TunnelProxy &) = delete;

    int Port() const { return mPort; }
    // The targets clients asked for, in order.
    QList<QByteArray> Asked() const;

private:
    void Accept();
    void Tunnel(int client);

    const QMap<QByteArray, int> mTargets;
    int mListener = -1;
    int mPort = 0;
    std::atomic_bool mStopping{false};
    mutable std::mutex mMutex;
    QList<QByteArray> mAsked;
    std::list<std::thread> mTunnels;
    std::thread mAcceptor;
};
