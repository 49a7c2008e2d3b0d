#include "update/engine/network/URLCredentials.h"

#include <QStringView>
#include <QUrl>

#include <algorithm>

namespace Ruvo {

namespace {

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

// White space as libcurl reads an address: the ASCII blanks, which it
// refuses. What else Unicode counts as white space (U+0085, U+00A0, U+2028,
// U+3000 ...) reaches libcurl as UTF-8 bytes that belong to a name or a
// password like any other.
bool isBlank(QChar c)
{
    return c.unicode() < 0x80 && c.isSpace();
}

bool isSlash(QChar c)
{
    return c == u'/' || c == u'\\';
}

// Whether c ends an authority: "/", "?" or "#". A "\" does not: libcurl
// reads it as part of the user information ("https://u:1234\pw@h" sends
// the password "1234\pw"), whatever the scheme.
bool endsAuthority(QChar c)
{
    return c == u'/' || c == u'?' || c == u'#';
}

// The end of the authority that starts at start: its first "/", "?" or "#",
// or the end of the text.
qsizetype authorityEnd(QStringView text, qsizetype start)
{
    qsizetype end = start;
    while (end < text.size() && !endsAuthority(text[end]))
        ++end;
    return end;
}

// Whether c ends the name of a word of the text that could be
// "name:password@": the name's ":", an ASCII blank, or what ends an
// authority.
// Anything else belongs to the name, as libcurl reads such a word as an
// address: quotes, symbols, control characters, U+FFFD, surrogates.
bool endsName(QChar c)
{
    return c == u':' || isBlank(c) || endsAuthority(c);
}

// Whether c may stand in a well-formed authority (its user information, host
// and port). Punctuation that surrounds addresses in a text (blanks, quotes,
// brackets, "=", ",", ";") and the characters that end an authority do not.
bool inAuthority(QChar c)
{
    if (c.unicode() >= 0x80)
        return c.isLetterOrNumber() || c.isMark();
    return isAsciiLetter(c) || isDigit(c) || QStringView(u"-._~%!$&*+:@[]").contains(c);
}

bool inHost(QChar c)
{
    return inAuthority(c) && !QStringView(u":@[]").contains(c);
}

bool inScheme(QChar c)
{
    return isAsciiLetter(c) || isDigit(c) || QStringView(u"+-.").contains(c);
}

// Whether a word of the text starts at index: at the start of the text, or
// after a character that neither an authority nor a path continues with.
bool startsWord(QStringView text, qsizetype index)
{
    return index == 0 || (!inAuthority(text[index - 1]) && !isSlash(text[index - 1]));
}

// Whether the "//" at index opens an authority: where a word could start or
// after an "@". A "//" inside a path opens none.
bool opensAuthority(QStringView text, qsizetype index)
{
    return startsWord(text, index) || text[index - 1] == u'@';
}

// Just past the ":" that ends the scheme starting at index, or -1 when no
// scheme starts there. A scheme may start inside a word ("x/abc:/...").
qsizetype schemeEnd(QStringView text, qsizetype index)
{
    if (!isAsciiLetter(text[index]) || (index > 0 && inScheme(text[index - 1])))
        return -1;
    qsizetype at = index + 1;
    while (at < text.size() && inScheme(text[at]))
        ++at;
    return at < text.size() && text[at] == u':' ? at + 1 : -1;
}

// Schemes whose addresses browsers read with any number of slashes or
// backslashes after the ":", none included.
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

// Where removed user information found at start begins, when the slashes
// before it begin at slashes: at its first backslash, if any. A browser reads
// a "\" there as a slash, libcurl as the first character of the user
// information ("https:\\u:pw@h" has the password "\\u:pw" in libcurl's
// reading, "pw" in a browser's), so it goes along.
qsizetype removalStart(QStringView text, qsizetype slashes, qsizetype start)
{
    while (slashes < start && text[slashes] != u'\\')
        ++slashes;
    return slashes;
}

// Whether authority, which holds no "@", is a host with a port or none: a
// name, or an address in brackets, then ":" and digits (or nothing). It
// reads the authority only up to its first character that no host and port
// hold.
bool isHostAndPort(QStringView authority)
{
    qsizetype at = 0;
    if (authority.startsWith(u'[')) {
        at = 1;
        while (at < authority.size() && inAuthority(authority[at]) && authority[at] != u'[' && authority[at] != u']'
               && authority[at] != u'@')
            ++at;
        if (at == authority.size() || authority[at] != u']')
            return false;
        ++at;
    } else {
        while (at < authority.size() && inHost(authority[at]))
            ++at;
    }
    if (at < authority.size() && authority[at] == u':') {
        ++at;
        while (at < authority.size() && isDigit(authority[at]))
            ++at;
    }
    return at == authority.size();
}

// The first index at or after from whose character matches, or the text's
// size. found keeps the last answer: asked with from never decreasing, it
// reads each character of the text once.
template <typename Matches>
qsizetype nextMatching(QStringView text, qsizetype from, qsizetype &found, Matches matches)
{
    if (found < from) {
        found = from;
        while (found < text.size() && !matches(text[found]))
            ++found;
    }
    return found;
}

// Whether a word of the text that could be "name:password@" starts at index:
// a name, possibly empty, then a ":" followed by something other than a
// space (a label such as "Error: " is none) or a "/" (a scheme's). The name
// runs to the first character that ends it: nameEnd keeps the last answer,
// so that asked with index never decreasing it reads each character once.
bool startsName(QStringView text, qsizetype index, qsizetype &nameEnd)
{
    const qsizetype at = nextMatching(text, index, nameEnd, endsName);
    return at + 1 < text.size() && text[at] == u':' && text[at + 1] != u' ' && text[at + 1] != u'/';
}

// Finds the user information of the authorities of one text, asked for in
// the order of their starts, reading each character of the text a bounded
// number of times.
struct UserInformation
{
    QStringView text;
    qsizetype lastAtOfText;
    qsizetype endFound = -1;
    qsizetype scannedForAt = 0;
    qsizetype lastAtBeforeEnd = -1;
    qsizetype colonFound = -1;
    qsizetype blankFound = -1;
    // The last "@" before the blank atBeforeBlankFor, looked for from the
    // first start that met that blank on.
    qsizetype atBeforeBlankFor = -1;
    qsizetype atBeforeBlank = -1;

    // Just past the user information of the authority that starts at start,
    // or -1 when it has none. The authority runs to its first "/", "?" or
    // "#", or the end of the text, and its user information to its last
    // "@", whatever stands between: a password may hold any character. When
    // it holds no "@" and is no host with a port, the password held one of
    // the characters that end an authority, and the user information runs to
    // the last "@" of the text. User information is removed when it holds a
    // password (a ":"), or is a name without white space; a word of the text
    // (word) has it only as "name:password@". A name that white space follows
    // before that "@" runs to the last "@" before the white space: what
    // follows it is text, with its own addresses.
    qsizetype endFrom(qsizetype start, bool word)
    {
        const qsizetype end = nextMatching(text, start, endFound, endsAuthority);
        for (; scannedForAt < end; ++scannedForAt) {
            if (text[scannedForAt] == u'@')
                lastAtBeforeEnd = scannedForAt;
        }
        qsizetype at = lastAtBeforeEnd;
        if (at < start) {
            if (lastAtOfText < end || isHostAndPort(text.sliced(start, end - start)))
                return -1;
            at = lastAtOfText;
        }
        if (nextMatching(text, start, colonFound, [](QChar c) { return c == u':'; }) < at)
            return at + 1;
        if (word)
            return -1;
        const qsizetype blank = nextMatching(text, start, blankFound, isBlank);
        if (blank > at)
            return at + 1;
        // Starts never decrease and a new blank lies past the one before, so
        // each character is looked at once here.
        if (atBeforeBlankFor != blank) {
            atBeforeBlankFor = blank;
            atBeforeBlank = blank;
            while (--atBeforeBlank >= start && text[atBeforeBlank] != u'@') {
            }
        }
        return atBeforeBlank >= start ? atBeforeBlank + 1 : -1;
    }
};

} // namespace

QString StripURLCredentials(const QString &text)
{
    const QStringView view(text);
    const qsizetype lastAt = view.lastIndexOf(u'@');
    if (lastAt < 0)
        return text;
    UserInformation userInformation{view, lastAt};
    qsizetype nameEnd = -1;
    QString stripped;
    qsizetype copied = 0;
    bool afterRemoval = false;
    // Each authority start found lies at or after the one before, as the
    // user information's search requires.
    for (qsizetype at = 0; at < view.size();) {
        // Where an authority may start here, if anywhere, and where the
        // slashes before it begin.
        qsizetype start = -1;
        qsizetype slashes = -1;
        bool word = false;
        if (afterRemoval) {
            slashes = at;
            start = pastSlashes(view, at);
        } else if (view[at] == u':' && at + 1 < view.size() && isSlash(view[at + 1])
                   && !(startsWord(view, at) && startsName(view, at, nameEnd))) {
            // A ":" that starts a word ends an empty name (":\pw@h"); any
            // other is a scheme's.
            slashes = at + 1;
            start = pastSlashes(view, slashes);
        } else if (view.sliced(at).startsWith(u"//") && opensAuthority(view, at)) {
            slashes = at;
            start = pastSlashes(view, at);
        } else {
            // A scheme followed by slashes has its authority opened by its
            // ":"; backslashes stand for slashes after the schemes browsers
            // read so, and otherwise may start a password ("C:\x@h").
            const qsizetype scheme = schemeEnd(view, at);
            const bool slash = scheme > 0 && scheme < view.size() && view[scheme] == u'/';
            const bool special = scheme > 0 && !slash && isSpecialScheme(view.sliced(at, scheme - 1 - at));
            const bool slashes = slash || (special && scheme < view.size() && view[scheme] == u'\\');
            if (special && !slashes) {
                start = scheme;
            } else if (!slashes && startsWord(view, at) && startsName(view, at, nameEnd)) {
                start = at;
                word = true;
            }
        }
        afterRemoval = false;
        const qsizetype end = start < 0 ? -1 : userInformation.endFrom(start, word);
        if (end > start) {
            const qsizetype from = slashes < 0 ? start : removalStart(view, slashes, start);
            stripped += view.sliced(copied, from - copied);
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
