#include "tests/support/LoopbackHttpServer.h"

#include "tests/support/TestDevService.h"
#include "tools/dev-service/CertificateAuthority.h"

#include <httplib.h>

#include <chrono>
#include <stdexcept>

LoopbackHttpServer::LoopbackHttpServer(bool https, Handler handler)
    : https(https)
{
    if (https) {
        // the process-wide test CA, made by its first user
        const CertificateAuthority ca(TestDevService::CertificateFolder());
        // Certificate and key are passed as file paths in the local 8-bit encoding.
        server = std::make_unique<httplib::SSLServer>(ca.CertificateFile().toLocal8Bit().constData(),
                                                      ca.KeyFile().toLocal8Bit().constData());
    } else {
        server = std::make_unique<httplib::Server>();
    }
    server->set_keep_alive_max_count(1); // no idle connection delays the stop
    server->set_tcp_nodelay(true);       // small replies are not held back
    if (!server->is_valid())
        throw std::runtime_error("loopback server could not be set up");

    // Runs before routing for each request; returning Unhandled lets the request reach the
    // handler. The probe runs under the mutex, so it must not call Requests, ClearRequests or
    // SetProbe of this server.
    server->set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &) {
        LoggedRequest logged;
        logged.method = QString::fromStdString(req.method);
        logged.path = QString::fromStdString(req.path);
        logged.target = QString::fromStdString(req.target);
        for (const auto &[name, value] : req.params)
            logged.query.insert(QString::fromStdString(name), QString::fromStdString(value));
        for (const auto &[name, value] : req.headers)
            logged.headers.insert(QString::fromStdString(name).toLower(), QString::fromStdString(value));
        std::lock_guard lock(mutex);
        if (probe)
            logged.probe = probe();
        requests.append(logged);
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server->Get(".*", [handler](const httplib::Request &req, httplib::Response &res) { handler(req, res); });
    server->Post(".*", [this, handler](const httplib::Request &req, httplib::Response &res) {
        {
            std::lock_guard lock(mutex);
            // The body is only available here, so it is added to the newest entry the hook logged.
            if (!requests.isEmpty())
                requests.last().body = QByteArray::fromStdString(req.body);
        }
        handler(req, res);
    });

    port = server->bind_to_any_port("127.0.0.1");
    if (port <= 0)
        throw std::runtime_error("loopback server found no free port");
    // listen_after_bind blocks on this thread until stop is called.
    thread = std::thread([this] { server->listen_after_bind(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polls every 1 ms for up to 5 s; on timeout the thread is stopped and joined before throwing,
    // since no destructor runs after a failed constructor and a joinable std::thread would
    // terminate the program.
    while (!server->is_running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            stopping = true;
            server->stop();
            thread.join();
            throw std::runtime_error("loopback server did not start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // Set before stop so handlers waiting in Pause or hang loops return, letting stop and join
    // finish.
    stopping = true;
    server->stop();
    if (thread.joinable())
        thread.join();
}

QString LoopbackHttpServer::BaseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(https ? QStringLiteral("https") : QStringLiteral("http")).arg(port);
}

QString LoopbackHttpServer::CaFile()
{
    return CertificateAuthority(TestDevService::CertificateFolder()).CaFile();
}

QList<LoggedRequest> LoopbackHttpServer::Requests() const
{
    std::lock_guard lock(mutex);
    // Returns a copy, so later requests do not change it.
    return requests;
}

void LoopbackHttpServer::SetProbe(std::function<QString()> newProbe)
{
    std::lock_guard lock(mutex);
    probe = std::move(newProbe);
}

void LoopbackHttpServer::ClearRequests()
{
    std::lock_guard lock(mutex);
    requests.clear();
}

void LoopbackHttpServer::Pause(int ms) const
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Sleeps in 5 ms steps, so it may overshoot by about that; ms of 0 or less returns at once.
    while (!stopping && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}
