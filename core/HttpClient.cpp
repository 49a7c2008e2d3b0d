#include "core/HttpClient.h"

#include "core/Config.h"

#include <QIODevice>

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

namespace {

std::atomic<bool> reuseConnections{true};

void initialiseCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One easy handle per thread keeps its connection cache, TLS session cache
// and DNS cache between requests; curl_easy_reset() clears the options only.
// The thread also keeps the last few reply bodies' buffers: once their
// readers have let go of them they receive the next replies, so a series of
// large replies does not fault in fresh memory for each.
struct CachedHandle
{
    static constexpr qsizetype MaxKeptCapacity = 4 * 1024 * 1024;

    CURL *handle = nullptr;
    std::array<QByteArray, 4> buffers;

    ~CachedHandle()
    {
        if (handle)
            curl_easy_cleanup(handle);
    }
    // An empty buffer that nobody else reads, with the capacity it had.
    QByteArray TakeBuffer()
    {
        for (QByteArray &kept : buffers) {
            if (!kept.isNull() && kept.isDetached()) {
                // The last reader may have let go on another thread: what it
                // read comes before what the next reply writes.
                std::atomic_thread_fence(std::memory_order_acquire);
                QByteArray buffer = std::move(kept);
                kept = QByteArray();
                buffer.resize(0);
                return buffer;
            }
        }
        return {};
    }
    void KeepBuffer(const QByteArray &body)
    {
        if (body.capacity() == 0 || body.capacity() > MaxKeptCapacity)
            return;
        for (QByteArray &kept : buffers) {
            if (kept.isNull()) {
                kept = body; // shared with the reply until its reader lets go
                return;
            }
        }
    }
};

struct Transfer
{
    CURL *curl = nullptr;
    QByteArray *body = nullptr;
    QIODevice *device = nullptr; // instead of body
    qint64 written = 0;
    bool deviceFailed = false;
    HttpHeaders *headers = nullptr;
    bool sized = false;
    qint64 maxBodyBytes = 0;
    bool tooLarge = false;
    int sendings = 0;          // times the request was about to go out
    bool resendRefused = false;
};

// Called each time the request is about to go out on a connection: once,
// unless libcurl sends it again after a kept connection died under it.
int refuseSecondSending(void *userData, char *, char *, int, int)
{
    auto *transfer = static_cast<Transfer *>(userData);
    if (++transfer->sendings == 1)
        return CURL_PREREQFUNC_OK;
    transfer->resendRefused = true;
    return CURL_PREREQFUNC_ABORT;
}

size_t writeBody(char *data, size_t size, size_t count, void *userData)
{
    auto *transfer = static_cast<Transfer *>(userData);
    const size_t bytes = size * count;
    if (!transfer->sized && !transfer->device) {
        // One buffer of the announced size, rather than one that grows a
        // block at a time; an announced size is trusted only up to the cap,
        // or up to 64 MiB.
        transfer->sized = true;
        curl_off_t announced = -1;
        if (curl_easy_getinfo(transfer->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK
            && announced > 0) {
            const qint64 limit = transfer->maxBodyBytes > 0 ? transfer->maxBodyBytes : qint64(64) * 1024 * 1024;
            transfer->body->reserve(qsizetype(std::min<qint64>(announced, limit)));
        }
    }
    if (transfer->maxBodyBytes > 0 && transfer->written + qint64(bytes) > transfer->maxBodyBytes) {
        transfer->tooLarge = true;
        return 0; // aborts the transfer with CURLE_WRITE_ERROR
    }
    if (transfer->device) {
        if (transfer->device->write(data, qint64(bytes)) != qint64(bytes)) {
            transfer->deviceFailed = true;
            return 0;
        }
    } else {
        transfer->body->append(data, qsizetype(bytes));
    }
    transfer->written += qint64(bytes);
    return bytes;
}

// One header line; a status line starts the headers of a further response
// (after a redirect or an interim 1xx answer).
size_t readHeader(char *data, size_t size, size_t count, void *userData)
{
    auto *transfer = static_cast<Transfer *>(userData);
    const size_t bytes = size * count;
    const QByteArray line = QByteArray(data, qsizetype(bytes)).trimmed();
    if (line.startsWith("HTTP/")) {
        transfer->headers->clear();
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
        transfer->headers->append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return bytes;
}

} // namespace

void HttpClient::SetConnectionReuse(bool on)
{
    reuseConnections = on;
}

namespace {

CachedHandle &cachedHandle()
{
    thread_local CachedHandle cached;
    return cached;
}

} // namespace

void HttpClient::ResetConnections()
{
    CachedHandle &cached = cachedHandle();
    if (cached.handle) {
        curl_easy_cleanup(cached.handle);
        cached.handle = nullptr;
    }
}

HttpResponse HttpClient::Perform(const HttpRequest &request)
{
    initialiseCurl();
    HttpResponse response;

    CachedHandle &cached = cachedHandle();
    const bool reuse = reuseConnections.load();
    CURL *curl = nullptr;
    if (reuse) {
        if (!cached.handle)
            cached.handle = curl_easy_init();
        else
            curl_easy_reset(cached.handle);
        curl = cached.handle;
    } else {
        curl = curl_easy_init();
    }
    if (!curl) {
        response.errorMessage = QStringLiteral("Could not create an HTTP session");
        return response;
    }

    char errorBuffer[CURL_ERROR_SIZE] = {};
    Transfer transfer;
    transfer.curl = curl;
    if (reuse)
        response.body = cached.TakeBuffer();
    transfer.body = &response.body;
    transfer.device = request.bodyDevice;
    transfer.headers = &response.headers;
    transfer.maxBodyBytes = request.maxBodyBytes;

    const QByteArray url = request.url.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, readHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);

    // TLS: peer and host name are always verified. A configured CA bundle
    // is trusted besides the system's certificate folder (libcurl keeps its
    // default CA path), so public services stay reachable in a build that
    // trusts the development CA.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    const QByteArray caBundle = Config::CaBundle().toLocal8Bit();
    if (!caBundle.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caBundle.constData());

    if (request.webOnly) {
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    }
    if (request.followRedirects) {
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
        // Credentials go to the first host only.
        curl_easy_setopt(curl, CURLOPT_UNRESTRICTED_AUTH, 0L);
    }

    if (request.connectTimeoutMs > 0)
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(request.connectTimeoutMs));
    if (request.totalTimeoutMs > 0)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(request.totalTimeoutMs));
    if (request.maxBodyBytes > 0)
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(request.maxBodyBytes));

    const QByteArray userName = request.userName.toUtf8();
    const QByteArray password = request.password.toUtf8();
    if (!request.userName.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
        curl_easy_setopt(curl, CURLOPT_USERNAME, userName.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    }

    const QByteArray method = request.method.toUpper();
    if (method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.constData());
    } else if (method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (method != "GET") {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.constData());
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }

    curl_slist *headers = nullptr;
    headers = curl_slist_append(headers, "Expect:");
    for (const auto &header : request.headers) {
        const QByteArray line = header.first + ": " + header.second;
        headers = curl_slist_append(headers, line.constData());
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    if (!reuse) {
        curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    }
    if (request.sendOnce) {
        curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, refuseSecondSending);
        curl_easy_setopt(curl, CURLOPT_PREREQDATA, &transfer);
        curl_easy_setopt(curl, CURLOPT_MAXAGE_CONN, 0L); // idle under one second
    }

    const CURLcode code = curl_easy_perform(curl);
    long requestBytes = 0;
    curl_easy_getinfo(curl, CURLINFO_REQUEST_SIZE, &requestBytes);
    response.requestSent = requestBytes > 0 || transfer.sendings > 0;
    if (code == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        response.completed = true;
        response.status = int(status);
        if (reuse)
            cached.KeepBuffer(response.body);
    } else {
        response.timedOut = code == CURLE_OPERATION_TIMEDOUT;
        if (transfer.resendRefused) {
            response.errorMessage = QStringLiteral("The connection closed before a reply came; "
                                                   "the request was not sent again");
        } else if (transfer.deviceFailed) {
            response.errorMessage = QStringLiteral("Cannot write the response body: ") + request.bodyDevice->errorString();
        } else if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
            response.errorMessage = QStringLiteral("Response larger than %1 bytes").arg(request.maxBodyBytes);
        } else {
            response.errorMessage = errorBuffer[0] ? QString::fromUtf8(errorBuffer)
                                                   : QString::fromUtf8(curl_easy_strerror(code));
        }
        response.body.clear();
        response.headers.clear();
    }

    // Keep no pointers to this call's buffers in the cached handle.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, nullptr);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, nullptr);
    curl_slist_free_all(headers);
    if (!reuse)
        curl_easy_cleanup(curl);
    return response;
}
