#include "update/engine/URLCredentials.h"

#include <QStringView>
#include <QUrl>

#include <algorithm>

namespace Ruvo {

namespace {

// The end of the authority that starts at start in a URL: its first "/",
// "?" or "#", or the end of the text.
qsizetype authorityEnd(QStringView text, qsizetype start)
{
    qsizetype end = start;
    while (end < text.size() && text[end] != u'/' && text[end] != u'?' && text[end] != u'#')
        ++end;
    return end;
}

// The last "@" in [from, to), or -1.
qsizetype lastAt(QStringView text, qsizetype from, qsizetype to)
{
    const qsizetype at = text.first(to).lastIndexOf(u'@');
    return at >= from ? at : -1;
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isSlash(QChar c)
{
    return c == u'/' || c == u'\\';
}

// Whether c may stand in an address's authority (its user information, host
// and port). Punctuation that surrounds addresses in a text (blanks, quotes,
// brackets, "=", ",", ";") and the characters that end an authority ("/",
// "\", "?", "#") do not.
bool inAuthority(QChar c)
{
    if (c.unicode() >= 0x80)
        return c.isLetterOrNumber() || c.isMark();
    return isAsciiLetter(c) || isDigit(c) || QStringView(u"-._~%!$&*+:@[]").contains(c);
}

// Whether a word of the text starts at index: at the start of the text, or
// after a character that neither an authority nor a path continues with.
bool startsWord(QStringView text, qsizetype index)
{
    return index == 0 || (!inAuthority(text[index - 1]) && !isSlash(text[index - 1]));
}

// Whether the "//" at index opens an authority: at the start of the text,
// after a scheme's ":" or an "@", or where a word could start. A "//" inside
// a path opens none.
bool opensAuthority(QStringView text, qsizetype index)
{
    return startsWord(text, index) || text[index - 1] == u':' || text[index - 1] == u'@';
}

// Just past the ":" that ends the scheme the word at index starts with, or
// -1 when it has none.
qsizetype schemeEnd(QStringView text, qsizetype index)
{
    if (!isAsciiLetter(text[index]))
        return -1;
    qsizetype at = index + 1;
    while (at < text.size() && (isAsciiLetter(text[at]) || isDigit(text[at]) || QStringView(u"+-.").contains(text[at])))
        ++at;
    return at < text.size() && text[at] == u':' ? at + 1 : -1;
}

// Schemes whose addresses browsers read with any number of slashes after the
// ":", none included.
bool isSpecialScheme(QStringView scheme)
{
    for (const QStringView special : {u"http", u"https", u"ws", u"wss", u"ftp"}) {
        if (scheme.compare(special, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

qsizetype pastSlashes(QStringView text, qsizetype at)
{
    while (at < text.size() && isSlash(text[at]))
        ++at;
    return at;
}

// Whether authority, which holds no "@", is a host with a port or none: a
// name, or an address in brackets, then ":" and digits (or nothing).
bool isHostAndPort(QStringView authority)
{
    qsizetype colon = authority.indexOf(u':');
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        if (close < 0)
            return colon < 0;
        colon = close + 1;
        if (colon == authority.size())
            return true;
        if (authority[colon] != u':')
            return false;
    }
    if (colon < 0)
        return true;
    for (const QChar c : authority.sliced(colon + 1)) {
        if (!isDigit(c))
            return false;
    }
    return true;
}

// Just past the user information of the authority that starts at start, or
// -1 when it has none. lastAt is the text's last "@"; a word of the text
// (colonNeeded) has user information only as "name:password@".
qsizetype userInformationEnd(QStringView text, qsizetype start, qsizetype lastAt, bool colonNeeded)
{
    qsizetype stop = start;
    while (stop < text.size() && inAuthority(text[stop]))
        ++stop;
    const QStringView authority = text.sliced(start, stop - start);
    // A well-formed authority: the user information runs to its last "@".
    if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0)
        return !colonNeeded || authority.first(at).contains(u':') ? start + at + 1 : -1;
    // "name:" followed by more than a port: the password held a character
    // that ended the authority early, and may hold any other, "@" included.
    if (isHostAndPort(authority) || lastAt < stop)
        return -1;
    return lastAt + 1;
}

} // namespace

QString StripURLCredentials(const QString &text)
{
    const QStringView view(text);
    const qsizetype lastAt = view.lastIndexOf(u'@');
    if (lastAt < 0)
        return text;
    QString stripped;
    qsizetype copied = 0;
    bool afterRemoval = false;
    for (qsizetype at = 0; at < view.size();) {
        // Where an authority may start here, if anywhere.
        qsizetype start = -1;
        bool colonNeeded = false;
        if (afterRemoval) {
            start = pastSlashes(view, at);
        } else if (view.sliced(at).startsWith(u"//") && opensAuthority(view, at)) {
            start = pastSlashes(view, at);
        } else if (startsWord(view, at)) {
            const qsizetype scheme = schemeEnd(view, at);
            if (scheme > 0 && scheme < view.size() && isSlash(view[scheme])) {
                start = pastSlashes(view, scheme);
            } else if (scheme > 0 && isSpecialScheme(view.sliced(at, scheme - 1 - at))) {
                start = scheme;
            } else {
                start = at;
                colonNeeded = true;
            }
        }
        afterRemoval = false;
        const qsizetype end = start < 0 ? -1 : userInformationEnd(view, start, lastAt, colonNeeded);
        if (end > start) {
            stripped += view.sliced(copied, start - copied);
            copied = end;
            at = end;
            afterRemoval = true;
        } else {
            at = std::max(at + 1, start);
        }
    }
    stripped += view.sliced(copied);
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
    const qsizetype at = lastAt(url, start, authorityEnd(url, start));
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
