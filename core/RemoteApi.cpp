#include "core/RemoteApi.h"

#include "core/Config.h"
#include "core/HttpClient.h"
#include "core/KelvoraException.h"

#include <QJsonDocument>

#include <atomic>

namespace {

std::atomic<int> timeoutOverrideMs{0};

} // namespace

void RemoteApi::SetTimeoutForTests(int milliseconds)
{
    timeoutOverrideMs = milliseconds > 0 ? milliseconds : 0;
}

int RemoteApi::TimeoutMs()
{
    const int overridden = timeoutOverrideMs.load();
    return overridden > 0 ? overridden : DefaultTimeoutMs;
}

void RemoteApi::SetAuthentification(Fields *fields)
{
    if (!fields)
        throw KelvoraException(QStringLiteral("Nil object: no field dictionary"), 1);
    fields->insert(QStringLiteral("guid"), QString::fromLatin1(Config::ApplicationGuid));
}

JSONApi RemoteApi::Get(const QString &action)
{
    Fields fields;
    return Get(action, fields);
}

JSONApi RemoteApi::Get(const QString &action, Fields &fields)
{
    SetAuthentification(&fields);
    fields.insert(QStringLiteral("action"), action);

    HttpRequest request;
    request.method = "POST";
    request.url = Config::ServiceUrl();
    request.body = QJsonDocument(fields).toJson(QJsonDocument::Compact);
    request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/x-www-form-urlencoded")));
    request.totalTimeoutMs = TimeoutMs();
    request.webOnly = true;
    request.sendOnce = ChangesData(action);

    const HttpResponse response = HttpClient::Perform(request);
    mSent = true;
    mLastStatus = response.completed ? response.status : 0;
    mRequestSent = response.requestSent;
    if (!response.completed)
        return JSONApi::Failure(response.errorMessage);
    if (response.status != 200)
        return JSONApi::Failure(QString::number(response.status));

    // A body that is not a JSON object cannot carry the envelope: it comes
    // back as a failure rather than an exception that would end the program
    // from inside an event handler.
    JSONApi reply;
    QString parseError;
    if (!JSONApi::Parse(response.body, &reply, &parseError))
        return JSONApi::Failure(QStringLiteral("Invalid reply from the server: %1").arg(parseError));
    if (reply.IsArray())
        return JSONApi::Failure(QStringLiteral("Invalid reply from the server: not a JSON object"));
    return reply;
}

bool RemoteApi::ChangesData(const QString &action)
{
    // Reads may go out again on a new connection when a kept one died under
    // them; everything else is sent at most once.
    for (const char *read : {"Get", "List", "Exist"}) {
        if (action.startsWith(QLatin1String(read)))
            return false;
    }
    return true;
}

bool RemoteApi::GetPIng()
{
    const JSONApi reply = Get(QStringLiteral("GetPing"));
    return reply.ValString(QStringLiteral("GetPing")).compare(QStringLiteral("OK"), Qt::CaseInsensitive) == 0;
}
