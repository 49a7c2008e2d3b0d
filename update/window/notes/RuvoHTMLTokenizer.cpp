/*
 * Splits notes markup into tokens on demand. Next reads one text run, comment, end tag or start
 * tag from mPos and advances it, and NextShown wraps Next to hide everything inside a head,
 * script, style or title. Token texts, names and attribute values can refer to the markup passed
 * in, so that markup must outlive the tokens taken from it. Entities are left in the text; Decoded
 * turns them into characters when a caller asks, reading each one with Entity against the
 * NamedEntities table.
 */
#include "update/window/notes/RuvoHTMLTokenizer.h"

#include <QHash>

#include <algorithm>
#include <utility>

namespace {

// The name in lower case; one already in lower case stays in the markup.
QString LowerCase(QStringView name)
{
    // Only a name holding an upper-case ASCII letter or a non-ASCII character is copied; any other
    // shares the markup's buffer through fromRawData.
    for (const QChar c : name) {
        if (c.unicode() >= 0x80 || (c >= u'A' && c <= u'Z'))
            return name.toString().toLower();
    }
    return QString::fromRawData(name.data(), name.size());
}

// The entities HTML 4 names, and "apos": what release notes written for a
// browser use.
const QHash<QString, char32_t> &NamedEntities()
{
    // Built once. The tables below are placed by position, so an entry that moves or goes missing
    // shifts every code after it.
    static const QHash<QString, char32_t> entities = [] {
        QHash<QString, char32_t> named;
        // Latin-1, U+00A0 to U+00FF in order.
        static const char *const latin1[] = {
            "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",
            "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",
            "acute",  "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12",
            "frac34", "iquest", "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil",
            "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde",
            "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",
            "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",
            "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",
            "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave",
            "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};
        // latin1 holds one name for each code, 96 in all, indexed by the code minus 0xA0.
        for (char32_t code = 0xA0; code <= 0xFF; ++code)
            named.insert(QString::fromLatin1(latin1[code - 0xA0]), code);
        // Greek, U+0391 to U+03A9 and U+03B1 to U+03C9 in order (U+03A2 has none).
        static const char *const greek[] = {"Alpha", "Beta", "Gamma",   "Delta", "Epsilon", "Zeta", "Eta",
                                            "Theta", "Iota", "Kappa",   "Lambda", "Mu",     "Nu",   "Xi",
                                            "Omicron", "Pi", "Rho",     nullptr, "Sigma",   "Tau",  "Upsilon",
                                            "Phi",   "Chi",  "Psi",     "Omega"};
        // Each capital's name in lower case names the small letter 0x20 above it, so "Sigma" also
        // gives "sigma".
        for (char32_t code = 0x391; code <= 0x3A9; ++code) {
            if (const char *name = greek[code - 0x391]) {
                named.insert(QString::fromLatin1(name), code);
                named.insert(QString::fromLatin1(name).toLower(), code + 0x20);
            }
        }
        static const std::pair<const char *, char32_t> others[] = {
            {"quot", 0x22},      {"amp", 0x26},       {"apos", 0x27},     {"lt", 0x3C},       {"gt", 0x3E},
            {"OElig", 0x152},    {"oelig", 0x153},    {"Scaron", 0x160},  {"scaron", 0x161},  {"Yuml", 0x178},
            {"fnof", 0x192},     {"circ", 0x2C6},     {"tilde", 0x2DC},   {"sigmaf", 0x3C2},  {"thetasym", 0x3D1},
            {"upsih", 0x3D2},    {"piv", 0x3D6},      {"ensp", 0x2002},   {"emsp", 0x2003},   {"thinsp", 0x2009},
            {"zwnj", 0x200C},    {"zwj", 0x200D},     {"lrm", 0x200E},    {"rlm", 0x200F},    {"ndash", 0x2013},
            {"mdash", 0x2014},   {"lsquo", 0x2018},   {"rsquo", 0x2019},  {"sbquo", 0x201A},  {"ldquo", 0x201C},
            {"rdquo", 0x201D},   {"bdquo", 0x201E},   {"dagger", 0x2020}, {"Dagger", 0x2021}, {"bull", 0x2022},
            {"hellip", 0x2026},  {"permil", 0x2030},  {"prime", 0x2032},  {"Prime", 0x2033},  {"lsaquo", 0x2039},
            {"rsaquo", 0x203A},  {"oline", 0x203E},   {"frasl", 0x2044},  {"euro", 0x20AC},   {"image", 0x2111},
            {"weierp", 0x2118},  {"real", 0x211C},    {"trade", 0x2122},  {"alefsym", 0x2135}, {"larr", 0x2190},
            {"uarr", 0x2191},    {"rarr", 0x2192},    {"darr", 0x2193},   {"harr", 0x2194},   {"crarr", 0x21B5},
            {"lArr", 0x21D0},    {"uArr", 0x21D1},    {"rArr", 0x21D2},   {"dArr", 0x21D3},   {"hArr", 0x21D4},
            {"forall", 0x2200},  {"part", 0x2202},    {"exist", 0x2203},  {"empty", 0x2205},  {"nabla", 0x2207},
            {"isin", 0x2208},    {"notin", 0x2209},   {"ni", 0x220B},     {"prod", 0x220F},   {"sum", 0x2211},
            {"minus", 0x2212},   {"lowast", 0x2217},  {"radic", 0x221A},  {"prop", 0x221D},   {"infin", 0x221E},
            {"ang", 0x2220},     {"and", 0x2227},     {"or", 0x2228},     {"cap", 0x2229},    {"cup", 0x222A},
            {"int", 0x222B},     {"there4", 0x2234},  {"sim", 0x223C},    {"cong", 0x2245},   {"asymp", 0x2248},
            {"ne", 0x2260},      {"equiv", 0x2261},   {"le", 0x2264},     {"ge", 0x2265},     {"sub", 0x2282},
            {"sup", 0x2283},     {"nsub", 0x2284},    {"sube", 0x2286},   {"supe", 0x2287},   {"oplus", 0x2295},
            {"otimes", 0x2297},  {"perp", 0x22A5},    {"sdot", 0x22C5},   {"lceil", 0x2308},  {"rceil", 0x2309},
            {"lfloor", 0x230A},  {"rfloor", 0x230B},  {"lang", 0x2329},   {"rang", 0x232A},   {"loz", 0x25CA},
            {"spades", 0x2660},  {"clubs", 0x2663},   {"hearts", 0x2665}, {"diams", 0x2666}};
        // Names are case-sensitive: "Dagger" and "dagger" are different entries.
        for (const auto &[name, code] : others)
            named.insert(QString::fromLatin1(name), code);
        return named;
    }();
    return entities;
}

// Whether a page shows none of the text of the element (its name in lower
// case): a head, script, style sheet or title.
bool HidesText(const QString &name)
{
    // Matches lower-case names only.
    return name == u"head" || name == u"script" || name == u"style" || name == u"title";
}

} // namespace

RuvoHTMLTokenizer::RuvoHTMLTokenizer(QStringView html)
    : mHtml(html)
{
}

// Returns a default Token, of kind End, once mPos reaches the end. Otherwise each call consumes at
// least one character, so a loop over Next always ends.
RuvoHTMLTokenizer::Token RuvoHTMLTokenizer::Next()
{
    Token token;
    const qsizetype size = mHtml.size();
    if (mPos >= size)
        return token;

    if (mHtml[mPos] != u'<') {
        // Text runs to the next '<', whatever follows it, and is returned undecoded.
        qsizetype end = mHtml.indexOf(u'<', mPos);
        if (end < 0)
            end = size;
        token.kind = Kind::Text;
        token.text = mHtml.sliced(mPos, end - mPos);
        mPos = end;
        return token;
    }

    // Space after '<' is skipped, so "< p>" reads as a p start tag.
    ++mPos;
    SkipSpace();
    if (At(u'!')) {
        // A comment runs from "<!--" to the next "-->" (or to the end of the
        // page), a declaration to the next '>'.
        token.kind = Kind::Comment;
        ++mPos;
        // An unterminated comment swallows the rest of the markup.
        if (mHtml.sliced(mPos).startsWith(u"--")) {
            const qsizetype end = mHtml.indexOf(u"-->", mPos + 2);
            mPos = end < 0 ? size : end + 3;
        } else {
            SkipPast(u'>');
        }
        return token;
    }

    if (At(u'/')) {
        ++mPos;
        token.kind = Kind::EndTag;
        const QStringView name = Word();
        // Anything between the name and the '>' is read over.
        token.name = LowerCase(name).trimmed();
        SkipPast(u'>');
        return token;
    }

    token.kind = Kind::StartTag;
    const QStringView name = Word();
    token.name = LowerCase(name);
    // Attributes follow white space only.
    if (mPos < size && mHtml[mPos].isSpace())
        ReadAttributes(token);
    // Whatever the attributes left before '>' is read over. A '/' anywhere in it marks the tag
    // closed, as in "<br/>" or "<p />".
    while (mPos < size && mHtml[mPos] != u'>') {
        if (mHtml[mPos] == u'/')
            token.closed = true;
        ++mPos;
    }
    // An unterminated tag ends at the end of the markup.
    if (mPos < size)
        ++mPos;
    return token;
}

void RuvoHTMLTokenizer::SkipSpace()
{
    // Stops at U+2029, although QChar::isSpace counts it as space.
    while (mPos < mHtml.size() && mHtml[mPos].isSpace() && mHtml[mPos] != QChar::ParagraphSeparator)
        ++mPos;
}

void RuvoHTMLTokenizer::SkipPast(QChar c)
{
    const qsizetype found = mHtml.indexOf(c, mPos);
    // When the character is missing, the rest of the markup is consumed.
    mPos = found < 0 ? mHtml.size() : found + 1;
}

QStringView RuvoHTMLTokenizer::Word()
{
    const qsizetype size = mHtml.size();
    // Double-quoted: the word runs to the next '"', or to the end when unclosed, and the quotes
    // are not part of it.
    if (At(u'"')) {
        const qsizetype start = ++mPos;
        const qsizetype end = mHtml.indexOf(u'"', start);
        mPos = end < 0 ? size : end + 1;
        return mHtml.sliced(start, (end < 0 ? size : end) - start);
    }
    if (At(u'\'')) {
        // A single quote after a backslash does not close the word.
        const qsizetype start = ++mPos;
        while (mPos < size) {
            const qsizetype at = mPos++;
            // at is at least start, one past the opening quote, so at - 1 is always in range.
            if (mHtml[at] == u'\'' && mHtml[at - 1] != u'\\')
                return mHtml.sliced(start, at - start);
        }
        return mHtml.sliced(start);
    }
    const qsizetype start = mPos;
    while (mPos < size) {
        const QChar c = mHtml[mPos];
        // A '/' ends an unquoted word only before '>', so "a/b" stays whole while "x/>" gives "x".
        const bool closing = c == u'/' && mPos + 1 < size && mHtml[mPos + 1] == u'>';
        if (c == u'>' || c == u'<' || c == u'=' || c.isSpace() || closing)
            break;
        ++mPos;
    }
    return mHtml.sliced(start, mPos - start);
}

void RuvoHTMLTokenizer::ReadAttributes(Token &token)
{
    // Reads name[=value] pairs until '>', '/' or an empty name, and Next then scans the rest up to
    // '>'. Empty values, as in href="", are read but not kept, and past MaxAttributes the rest are
    // read over.
    while (mPos < mHtml.size()) {
        SkipSpace();
        if (At(u'>') || At(u'/'))
            return;
        const QStringView name = Word();
        if (name.isEmpty())
            return;
        SkipSpace();
        QStringView value = u"1"; // an attribute without a value
        if (At(u'=')) {
            ++mPos;
            SkipSpace();
            value = Word();
        }
        // The rest of a tag of very many attributes is read over.
        if (!value.isEmpty() && token.attributes.size() < MaxAttributes)
            token.attributes.append({LowerCase(name), value});
    }
}

// Reads the entity whose '&' is at text[*at]. On success it returns the character and moves *at to
// the ';', so the ++i in Decoded steps past it. On failure it returns an empty string and leaves
// *at as it was.
QString RuvoHTMLTokenizer::Entity(QStringView text, qsizetype *at)
{
    // The ';' is looked for only as far as the longest entity reaches, and
    // not over white space, as the engine reads entities: each '&' costs a
    // few characters, however long the rest of the text.
    qsizetype end = -1;
    for (qsizetype i = *at + 1; i < text.size() && i <= *at + MaxEntityLength && !text[i].isSpace(); ++i) {
        if (text[i] == u';') {
            end = i;
            break;
        }
    }
    // No ';' within reach, or "&;" with an empty name.
    if (end <= *at + 1)
        return {};
    const QStringView name = text.sliced(*at + 1, end - *at - 1);
    char32_t code = 0;
    if (name.startsWith(u'#')) {
        // Digits only: "&#65;" or "&#x41;".
        const bool hex = name.size() > 1 && (name[1] == u'x' || name[1] == u'X');
        const QStringView digits = name.sliced(hex ? 2 : 1);
        const auto isDigit = [hex](QChar c) {
            return (c >= u'0' && c <= u'9') || (hex && ((c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')));
        };
        // A sign, a space or a letter outside the base fails, as in "&#x4G;".
        if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), isDigit))
            return {};
        const uint value = digits.toUInt(nullptr, hex ? 16 : 10);
        // toUInt gives 0 on overflow, which is refused along with NUL; surrogates and values past
        // U+10FFFF cannot form a character.
        if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return {};
        code = value;
    } else {
        // Names match case-sensitively, so "&AMP;" is not decoded.
        const auto found = NamedEntities().constFind(name.toString());
        if (found == NamedEntities().constEnd())
            return {};
        code = *found;
    }
    *at = end;
    // A code point above U+FFFF comes out as a surrogate pair of two QChars.
    return QString::fromUcs4(&code, 1);
}

// Each '&' that does not open a known entity is kept as a literal character, so "a & b" and
// "&unknown;" pass through. The output is not read again: "&amp;lt;" gives "&lt;".
QString RuvoHTMLTokenizer::Decoded(QStringView text)
{
    QString decoded;
    decoded.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            const QString character = Entity(text, &i);
            if (!character.isEmpty()) {
                decoded += character;
                continue;
            }
        }
        decoded += text[i];
    }
    return decoded;
}

// Once a hiding start tag is seen, every token up to and including the end tag of the same name is
// Hidden, and a head also ends at a body start tag. End is never hidden, so a loop still stops on
// an unclosed script.
RuvoHTMLTokenizer::Token RuvoHTMLTokenizer::NextShown()
{
    Token token = Next();
    if (!mHiddenUntil.isEmpty()) {
        if ((token.kind == Kind::EndTag && token.name == mHiddenUntil)
            || (token.kind == Kind::StartTag && mHiddenUntil == u"head" && token.name == u"body"))
            mHiddenUntil.clear();
        if (token.kind != Kind::End)
            token.kind = Kind::Hidden;
    } else if (token.kind == Kind::StartTag && HidesText(token.name)) {
        // A self-closed "<script/>" hides only itself.
        if (!token.closed)
            mHiddenUntil = token.name;
        token.kind = Kind::Hidden;
    }
    return token;
}

// HTML's ASCII white space only, narrower than the QChar::isSpace that Next uses: a no-break space
// is not white space here.
bool RuvoHTMLTokenizer::IsWhiteSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}
