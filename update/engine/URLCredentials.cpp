#include "update/engine/URLCredentials.h"

#include <QStringView>
#include <QUrl>

namespace Ruvo {

namespace {

// The end of the authority that starts at start: its first "/", "?" or "#",
// with blankEnds its first white space too, or the end of the text.
qsizetype authorityEnd(QStringView text, qsizetype start, bool blankEnds)
{
    qsizetype end = start;
    while (end < text.size()) {
        const QChar c = text[end];
        if (c == u'/' || c == u'?' || c == u'#' || (blankEnds && c.isSpace()))
            break;
        ++end;
    }
    return end;
}

// The last "@" in [from, to), or -1.
qsizetype lastAt(QStringView text, qsizetype from, qsizetype to)
{
    const qsizetype at = text.first(to).lastIndexOf(u'@');
    return at >= from ? at : -1;
}

bool isPort(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// Whether the "//" at index opens an authority: at the start of the text,
// after a scheme's ":", or after a character that does not continue a path
// (a blank, a quote, a bracket ...). A "//" inside a path opens none.
bool opensAuthority(QStringView text, qsizetype index)
{
    if (index == 0)
        return true;
    const QChar before = text[index - 1];
    return before == u':' || !(before.isLetterOrNumber() || QStringView(u"/.-_~%@+").contains(before));
}

// Just past the "@" that ends the user information of the authority that
// starts at start, or -1 when it has none. In a valid address that is the
// last "@" ahead of the first "/", "?", "#" or blank. When no "@" stands
// there but "name:something" does, and the something is no port number,
// the address is malformed and its password may hold the character that
// ended the authority: the user information then runs to the last "@"
// before the next "/".
qsizetype userInfoEnd(QStringView text, qsizetype start)
{
    const qsizetype end = authorityEnd(text, start, true);
    if (const qsizetype at = lastAt(text, start, end); at >= 0)
        return at + 1;
    const qsizetype colon = text.first(end).indexOf(u':', start);
    if (colon < 0 || isPort(text.sliced(colon + 1, end - colon - 1)) || end >= text.size())
        return -1;
    qsizetype next = text.indexOf(u'/', end + 1);
    if (next < 0)
        next = text.size();
    const qsizetype at = lastAt(text, end, next);
    return at >= 0 ? at + 1 : -1;
}

} // namespace

QString StripURLCredentials(const QString &text)
{
    QString stripped;
    qsizetype copied = 0;
    const auto drop = [&](qsizetype from, qsizetype to) {
        stripped += QStringView(text).sliced(copied, from - copied);
        copied = to;
    };

    // "name:password@" at the very start of the text, the name holding no
    // ":" or "@".
    const qsizetype startAt = lastAt(text, 0, authorityEnd(text, 0, true));
    if (startAt > 0) {
        const qsizetype colon = QStringView(text).first(startAt).indexOf(u':');
        if (colon > 0 && !QStringView(text).first(colon).contains(u'@'))
            drop(0, startAt + 1);
    }

    for (qsizetype slashes = text.indexOf(QLatin1String("//"), copied); slashes >= 0;) {
        const qsizetype start = slashes + 2;
        qsizetype next = start;
        if (opensAuthority(text, slashes)) {
            if (const qsizetype end = userInfoEnd(text, start); end > 0) {
                drop(start, end);
                next = end;
            }
        }
        slashes = text.indexOf(QLatin1String("//"), next);
    }
    stripped += QStringView(text).sliced(copied);
    return stripped;
}

bool TakeURLCredentials(QString &url, QString &name, QString &password)
{
    // "scheme://" after any leading white space.
    qsizetype scheme = 0;
    while (scheme < url.size() && url[scheme].isSpace())
        ++scheme;
    qsizetype colon = scheme;
    while (colon < url.size() && url[colon].isLetter())
        ++colon;
    if (colon == scheme || !QStringView(url).sliced(colon).startsWith(QLatin1String("://")))
        return false;
    const qsizetype start = colon + 3;
    const qsizetype at = lastAt(url, start, authorityEnd(url, start, false));
    if (at < 0)
        return false;

    // QUrl splits the user information at its first "@": the ones it holds
    // go to it escaped.
    QUrl information;
    information.setUserInfo(url.sliced(start, at - start).replace(u'@', QLatin1String("%40")), QUrl::TolerantMode);
    name = information.userName(QUrl::FullyDecoded);
    password = information.password(QUrl::FullyDecoded);
    url.remove(start, at + 1 - start);
    return true;
}

} // namespace Ruvo
