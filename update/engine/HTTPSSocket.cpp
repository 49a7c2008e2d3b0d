/*
 * Fetches an address over HTTPS into memory. SetSecure decides whether the address counts as
 * secure, picks the default port and moves any user:password@ credentials out of the address into
 * mUsername and mPassword. Get then upgrades http to https when secure, refuses other schemes, and
 * performs one no-cache request through HttpClient. mStatus holds the response status, staying 0
 * when Get throws.
 */
#include "update/engine/HTTPSSocket.h"

#include "core/HttpClient.h"
#include "update/engine/RuvoException.h"
#include "update/engine/URLCredentials.h"

#include <QRegularExpression>
#include <QUrl>

namespace Ruvo {

void HTTPSSocket::SetSecure(QString &url)
{
    mSecure = ForceSecure || url.trimmed().left(8).compare(QLatin1String("https://"), Qt::CaseInsensitive) == 0;
    mPort = mSecure ? 443 : 80;

    static const QRegularExpression credentials(QStringLiteral("^(https?://)([^:/\\x20@]+):([^:/\\x20@]*)@(.*)"),
                                                QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = credentials.match(url);
    if (!match.hasMatch()) {
        mUsername.clear();
        mPassword.clear();
        return;
    }
    mUsername = QUrl::fromPercentEncoding(match.captured(2).toUtf8());
    mPassword = QUrl::fromPercentEncoding(match.captured(3).toUtf8());
    url = match.captured(1) + match.captured(4);
}

QByteArray HTTPSSocket::Get(const QString &url, int timeoutSeconds)
{
    QString address = url;
    SetSecure(address);
    mStatus = 0;
    address = address.trimmed();
    QUrl parsed(address, QUrl::StrictMode);
    if (mSecure && parsed.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0)
        parsed.setScheme(QStringLiteral("https"));
    // Only a valid https address gets past here, so credentials are stripped from the message.
    if (!parsed.isValid() || parsed.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        throw RuvoException(QStringLiteral("Only https addresses can be fetched: ") + StripURLCredentials(url),
                            QStringLiteral("Ruvo.HTTPSSocket.Get"));
    if (parsed.port() < 0)
        parsed.setPort(mPort);
    mSentURL = parsed.toString(QUrl::FullyEncoded);

    HttpRequest request;
    request.url = mSentURL;
    request.headers = {{"Cache-Control", "private, no-cache, max-age=0"}, {"Pragma", "no-cache"}};
    request.connectTimeoutMs = timeoutSeconds * 1000;
    request.totalTimeoutMs = timeoutSeconds * 1000;
    request.maxBodyBytes = 64 * 1024 * 1024;
    request.webOnly = true;
    QString name = mUsername, password = mPassword;
    // A set AuthenticationRequired callback may fill in name and password; credentials are sent
    // when it returns true or the address supplied a name.
    if ((AuthenticationRequired && AuthenticationRequired(name, password)) || !name.isEmpty()) {
        request.userName = name;
        request.password = password;
    }
    const HttpResponse response = HttpClient::Perform(request);
    if (!response.completed)
        throw RuvoException(StripURLCredentials(response.errorMessage), QStringLiteral("Ruvo.HTTPSSocket.Get"));
    mStatus = response.status;
    return response.body;
}

} // namespace Ruvo
