/*
 * Reads an address given as text into a FetchAddress, whose url and user information AnswerFrom
 * later compares against an asking server. Read strips the user information first, then trims and
 * strictly parses the rest. It keeps the url only when the result is https with a host.
 */
#include "update/engine/network/FetchAddress.h"

#include "update/engine/RuvoLocale.h"
#include "update/engine/network/URLCredentials.h"

namespace Ruvo {

namespace {

// The port an address reaches, its scheme's own when it names none.
int portOf(const QUrl &url)
{
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
        return url.port(443);
    if (url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0)
        return url.port(80);
    // Any other scheme uses the port the address names, or -1 when it names none.
    return url.port();
}

bool sameOrigin(const QUrl &one, const QUrl &other)
{
    return one.isValid() && other.isValid() && one.scheme().compare(other.scheme(), Qt::CaseInsensitive) == 0
           && one.host(QUrl::FullyEncoded).compare(other.host(QUrl::FullyEncoded), Qt::CaseInsensitive) == 0
           && portOf(one) == portOf(other);
}

} // namespace

FetchAddress FetchAddress::Read(const QString &address, bool forceSecure)
{
    FetchAddress read;
    QString rest = address;
    TakeURLCredentials(rest, read.name, read.password);
    QUrl url(rest.trimmed(), QUrl::StrictMode);
    if (forceSecure && url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0)
        url.setScheme(QStringLiteral("https"));
    if (url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
        && !url.host().isEmpty())
        read.url = url;
    return read;
}

bool FetchAddress::AnswerFrom(const QUrl &asking, QString &name, QString &password) const
{
    if (this->name.isEmpty() || !sameOrigin(url, asking))
        return false;
    name = this->name;
    password = this->password;
    return true;
}

QString FetchAddress::Refusal(const QString &address)
{
    return RuvoLocale::kErrorOnlyHttps().replace(QStringLiteral("<<Address>>"), StripURLCredentials(address));
}

} // namespace Ruvo
