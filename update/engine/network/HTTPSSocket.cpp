/*
 * Performs blocking HTTPS exchanges through HttpClient::Perform and wraps them in forms that run
 * on the next event-loop turn and report through signals. Every form ends in Exchange, which reads
 * the address, performs the request and, on a 401 with a basic challenge, asks once for
 * credentials and repeats it within the same deadline. SetSecure must run first in each exchange,
 * because AuthenticationRequest answers from the FetchAddress it stores. The file forms remove the
 * file whenever the exchange throws or the flush fails.
 */
#include "update/engine/network/HTTPSSocket.h"

#include "core/HttpClient.h"
#include "update/engine/RuvoException.h"
#include "update/engine/network/FetchAddress.h"
#include "update/engine/network/URLCredentials.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <limits>

namespace Ruvo {

namespace {

constexpr int DefaultTimeoutSeconds = 60;

// The realm of a basic challenge among the headers of a 401 reply ("" when
// it names none); a null text when the server asks for no basic credentials.
QString basicRealm(const HttpHeaders &headers)
{
    // Only a double-quoted realm is captured; an unquoted one leaves the realm empty but not null.
    static const QRegularExpression realm(QStringLiteral("\\brealm\\s*=\\s*\"([^\"]*)\""),
                                          QRegularExpression::CaseInsensitiveOption);
    // Only the first WWW-Authenticate header that starts with basic counts: 'Basic realm="up"'
    // gives "up", and 'Basic charset=UTF-8' gives an empty, non-null text that still asks for
    // credentials.
    for (const auto &[name, value] : headers) {
        if (name.compare("WWW-Authenticate", Qt::CaseInsensitive) != 0
            || !value.trimmed().toLower().startsWith("basic"))
            continue;
        const QRegularExpressionMatch match = realm.match(QString::fromUtf8(value));
        return match.hasMatch() ? match.captured(1) : QStringLiteral("");
    }
    return {};
}

} // namespace

HTTPSSocket::HTTPSSocket(QObject *parent)
    : QObject(parent)
{
}

FetchAddress HTTPSSocket::SetSecure(const QString &url)
{
    mSecure = ForceSecure || url.trimmed().left(8).compare(QLatin1String("https://"), Qt::CaseInsensitive) == 0;
    mPort = mSecure ? 443 : 80;

    // The address goes out without its user information, so that nothing
    // sends it before the server asks for credentials.
    mAddress = FetchAddress::Read(url, ForceSecure);
    return mAddress;
}

HttpResponse HTTPSSocket::Exchange(const QByteArray &method, const QString &url, int timeoutSeconds, QFile *file)
{
    const FetchAddress address = SetSecure(url);
    mStatus = 0;
    mHeaders.clear();
    if (address.Refused())
        throw RuvoException(FetchAddress::Refusal(url), QStringLiteral("Ruvo.HTTPSSocket.Get"));
    QUrl parsed = address.url;
    if (parsed.port() < 0)
        parsed.setPort(mPort);
    mSentURL = parsed.toString(QUrl::FullyEncoded);

    // The time-out bounds the whole exchange, the answer to a request for
    // credentials included.
    const QDeadlineTimer deadline = timeoutSeconds > 0 ? QDeadlineTimer(qint64(timeoutSeconds) * 1000)
                                                       : QDeadlineTimer(QDeadlineTimer::Forever);
    HttpRequest request;
    request.method = method;
    request.url = mSentURL;
    request.headers = {{"Cache-Control", "private, no-cache, max-age=0"}, {"Pragma", "no-cache"}};
    request.maxBodyBytes = mContentLimit;
    request.bodyDevice = file;
    request.webOnly = true;
    const auto perform = [&] {
        if (!deadline.isForever()) {
            // Each attempt gets what is left of the deadline, at least 1 ms. For example, 60 s
            // with 45 s spent on the first attempt leaves the retry 15000 ms.
            const int left = int(std::clamp<qint64>(deadline.remainingTime(), 1, std::numeric_limits<int>::max()));
            request.connectTimeoutMs = left;
            request.totalTimeoutMs = left;
        }
        return HttpClient::Perform(request);
    };
    HttpResponse response = perform();

    // A request for basic credentials is answered once.
    const QString realm = response.completed && response.status == 401 ? basicRealm(response.headers) : QString();
    QString name, password;
    if (!realm.isNull() && AuthenticationRequest(parsed, realm, response.headers, name, password)) {
        // The file is rewound and emptied so that it keeps only the retried reply's body, not the
        // 401 body.
        if (file && (!file->seek(0) || !file->resize(0)))
            throw RuvoException(file->errorString(), QStringLiteral("Ruvo.HTTPSSocket.Get"));
        request.userName = name;
        request.password = password;
        response = perform();
    }
    // The error text may quote the address, so its user information is stripped.
    if (!response.completed)
        throw RuvoException(StripURLCredentials(response.errorMessage), QStringLiteral("Ruvo.HTTPSSocket.Get"));
    mStatus = response.status;
    mHeaders = response.headers;
    return response;
}

bool HTTPSSocket::AuthenticationRequest(const QUrl &asking, const QString &realm, const HttpHeaders &headers,
                                        QString &name, QString &password)
{
    // The caller's handler is asked first; only when it is unset or declines do the address's own
    // credentials answer.
    return (AuthenticationRequired && AuthenticationRequired(realm, headers, name, password))
           || mAddress.AnswerFrom(asking, name, password);
}

bool HTTPSSocket::ExchangeIntoFile(const QByteArray &method, const QString &url, const QString &file,
                                   int timeoutSeconds)
{
    mStatus = 0;
    QFile output(file);
    // NewOnly fails on an existing file, which is then left as it was.
    if (!output.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    try {
        Exchange(method, url, timeoutSeconds, &output);
        if (output.flush())
            return true;
    } catch (const RuvoException &) {
    }
    output.remove();
    // Reset so that HTTPStatusCode reports 0 after any failure, including a reply that arrived but
    // could not be flushed.
    mStatus = 0;
    return false;
}

void HTTPSSocket::Later(std::function<void()> work)
{
    // The work runs with this as its context, so it is dropped if the socket is destroyed first.
    // Only RuvoException and std::exception become Error.
    QTimer::singleShot(0, this, [this, work = std::move(work)] {
        try {
            work();
        } catch (const RuvoException &error) {
            emit Error(error.Message());
        } catch (const std::exception &error) {
            emit Error(QString::fromUtf8(error.what()));
        }
    });
}

QByteArray HTTPSSocket::Get(const QString &url, int timeoutSeconds)
{
    return Exchange("GET", url, timeoutSeconds, nullptr).body;
}

bool HTTPSSocket::Get(const QString &url, const QString &file, int timeoutSeconds)
{
    return ExchangeIntoFile("GET", url, file, timeoutSeconds);
}

void HTTPSSocket::Get(const QString &url)
{
    SendRequest("GET", url);
}

void HTTPSSocket::Get(const QString &url, const QString &file)
{
    SendRequest("GET", url, file);
}

HttpHeaders HTTPSSocket::GetHeaders(const QString &url, int timeoutSeconds)
{
    return Exchange("HEAD", url, timeoutSeconds, nullptr).headers;
}

void HTTPSSocket::GetHeaders(const QString &url)
{
    Later([this, url] {
        const HttpHeaders headers = GetHeaders(url, DefaultTimeoutSeconds);
        // The address is stripped of its user information so that receivers of the signal never
        // see the password.
        emit HeadersReceived(StripURLCredentials(url), mStatus, headers);
    });
}

QByteArray HTTPSSocket::SendRequest(const QByteArray &method, const QString &url, int timeoutSeconds)
{
    return Exchange(method, url, timeoutSeconds, nullptr).body;
}

bool HTTPSSocket::SendRequest(const QByteArray &method, const QString &url, const QString &file, int timeoutSeconds)
{
    return ExchangeIntoFile(method, url, file, timeoutSeconds);
}

void HTTPSSocket::SendRequest(const QByteArray &method, const QString &url)
{
    Later([this, method, url] {
        const QByteArray content = SendRequest(method, url, DefaultTimeoutSeconds);
        emit PageReceived(StripURLCredentials(url), mStatus, content);
    });
}

void HTTPSSocket::SendRequest(const QByteArray &method, const QString &url, const QString &file)
{
    Later([this, method, url, file] {
        // A false return becomes a RuvoException, which Later emits as Error in place of
        // DownloadComplete.
        if (!SendRequest(method, url, file, DefaultTimeoutSeconds))
            throw RuvoException(QStringLiteral("Cannot fetch into the file ") + file,
                                QStringLiteral("Ruvo.HTTPSSocket.SendRequest"));
        emit DownloadComplete(StripURLCredentials(url), mStatus, file);
    });
}

} // namespace Ruvo
