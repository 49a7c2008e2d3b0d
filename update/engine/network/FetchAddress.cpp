#include "update/engine/network/FetchAddress.h"

#include "update/engine/RuvoLocale.h"
#include "update/engine/network/URLCredentials.h"

namespace Ruvo {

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

QString FetchAddress::Refusal(const QString &address)
{
    return RuvoLocale::kErrorOnlyHttps().replace(QStringLiteral("<<Address>>"), StripURLCredentials(address));
}

} // namespace Ruvo
