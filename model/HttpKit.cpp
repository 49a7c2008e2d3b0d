/*
 * Runs one GET through HttpClient with the object's headers, credentials, time-outs and body cap,
 * and records whether it succeeded.
 */
#include "model/HttpKit.h"

#include "core/HttpClient.h"
#include "model/KVApi.h"

void HttpKit::SetRequestHeader(const QString &name, const QString &value)
{
    // Headers accumulate; setting the same name twice sends both.
    headers.append({name.toUtf8(), value.toUtf8()});
}

QString HttpKit::QuickGetStr(const QString &url)
{
    return QString::fromUtf8(Get(url));
}

QByteArray HttpKit::QuickGet(const QString &url)
{
    return Get(url);
}

QByteArray HttpKit::Get(const QString &url)
{
    // Reset first, so a reused object reports a later failure as a failure.
    lastSuccess = false;
    HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.headers = headers;
    if (BasicAuth) {
        // HttpClient sends credentials only with a user name, so a bare
        // password sends nothing.
        request.userName = Login;
        request.password = Password;
    }
    // Seconds become milliseconds; 0 or less leaves the client's default.
    request.connectTimeoutMs = ConnectTimeout > 0 ? ConnectTimeout * 1000 : 0;
    request.totalTimeoutMs = KVApi::TotalTimeoutMs();
    request.maxBodyBytes = MaxBody;
    request.followRedirects = true;
    request.webOnly = true;

    const HttpResponse response = HttpClient::Perform(request);
    // Anything short of a completed 2xx response returns an empty body, so QuickGetStr cannot tell
    // a failure from an empty success.
    if (!response.completed || response.status < 200 || response.status > 299)
        return {};
    lastSuccess = true;
    return response.body;
}
