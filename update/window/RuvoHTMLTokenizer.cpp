/*
 * Splits an HTML string into text, start tag, end tag and comment tokens by walking a single
 * position through the markup. Each Next call reads one token and advances the position past it.
 * Word reads tag and attribute names and values, ReadAttributes collects name and value pairs, and
 * SkipSpace and SkipPast move the position. Entity and Decoded are static and separate: they turn
 * "&...;" sequences into characters for text a caller has read from tokens.
 */
#include "update/window/RuvoHTMLTokenizer.h"

#include <QHash>

namespace {

// The name in lower case; one already in lower case stays in the markup.
QString LowerCase(QStringView name)
{
    // Any uppercase ASCII letter or any character at 0x80 or above forces a lowercased copy.
    // Non-ASCII characters can lowercase in ways the simple range test does not cover.
    for (const QChar c : name) {
        if (c.unicode() >= 0x80 || (c >= u'A' && c <= u'Z'))
            return name.toString().toLower();
    }
    // A name already in lowercase shares the markup's characters without copying, which is why the
    // markup must outlive the tokens.
    return QString::fromRawData(name.data(), name.size());
}

} // namespace

RuvoHTMLTokenizer::RuvoHTMLTokenizer(QStringView html)
    : mHtml(html)
{
}

RuvoHTMLTokenizer::Token RuvoHTMLTokenizer::Next()
{
    Token token;
    const qsizetype size = mHtml.size();
    // Once the position reaches the end, every call returns a token of kind End.
    if (mPos >= size)
        return token;

    // Text runs to the next '<' or to the end of the markup, and is reported as written, entities
    // undecoded.
    if (mHtml[mPos] != u'<') {
        qsizetype end = mHtml.indexOf(u'<', mPos);
        if (end < 0)
            end = size;
        token.kind = Kind::Text;
        token.text = mHtml.sliced(mPos, end - mPos);
        mPos = end;
        return token;
    }

    // White space is allowed between '<' and the tag name.
    ++mPos;
    SkipSpace();
    if (At(u'!')) {
        // A comment runs from "<!--" to the next "-->" (or to the end of the
        // page), a declaration to the next '>'.
        token.kind = Kind::Comment;
        ++mPos;
        // The search for "-->" starts past the opening dashes, so "<!-->" does not close itself.
        // An unclosed comment consumes the rest of the page.
        if (mHtml.sliced(mPos).startsWith(u"--")) {
            const qsizetype end = mHtml.indexOf(u"-->", mPos + 2);
            mPos = end < 0 ? size : end + 3;
        } else {
            SkipPast(u'>');
        }
        return token;
    }

    // The end tag's name is trimmed, and anything after it up to '>' is ignored.
    if (At(u'/')) {
        ++mPos;
        token.kind = Kind::EndTag;
        const QStringView name = Word();
        token.entityInName = name.contains(u'&');
        token.name = LowerCase(name).trimmed();
        SkipPast(u'>');
        return token;
    }

    token.kind = Kind::StartTag;
    const QStringView name = Word();
    token.entityInName = name.contains(u'&');
    token.name = LowerCase(name);
    // Attributes follow white space only.
    if (mPos < size && mHtml[mPos].isSpace())
        ReadAttributes(token);
    // Any '/' left before '>' counts, even one that is not adjacent to it. A start tag without '>'
    // runs to the end.
    while (mPos < size && mHtml[mPos] != u'>') {
        if (mHtml[mPos] == u'/')
            token.closed = true;
        ++mPos;
    }
    if (mPos < size)
        ++mPos;
    return token;
}

void RuvoHTMLTokenizer::SkipSpace()
{
    // U+2029, though white space to QChar::isSpace, is not skipped.
    while (mPos < mHtml.size() && mHtml[mPos].isSpace() && mHtml[mPos] != QChar::ParagraphSeparator)
        ++mPos;
}

void RuvoHTMLTokenizer::SkipPast(QChar c)
{
    // Without c, the position moves to the end of the markup.
    const qsizetype found = mHtml.indexOf(c, mPos);
    mPos = found < 0 ? mHtml.size() : found + 1;
}

QStringView RuvoHTMLTokenizer::Word()
{
    const qsizetype size = mHtml.size();
    // A double-quoted word has no escapes. Without a closing quote, it runs to the end.
    if (At(u'"')) {
        const qsizetype start = ++mPos;
        const qsizetype end = mHtml.indexOf(u'"', start);
        mPos = end < 0 ? size : end + 1;
        return mHtml.sliced(start, (end < 0 ? size : end) - start);
    }
    // In 'it\'s' the word is it\'s, with the backslash kept. An empty '' ends at once, because the
    // character before its closing quote is the opening one.
    if (At(u'\'')) {
        // A single quote after a backslash does not close the word.
        const qsizetype start = ++mPos;
        while (mPos < size) {
            const qsizetype at = mPos++;
            // at is never below start, which is at least 1, so at - 1 stays inside the markup.
            if (mHtml[at] == u'\'' && mHtml[at - 1] != u'\\')
                return mHtml.sliced(start, at - start);
        }
        return mHtml.sliced(start);
    }
    // An unquoted word stops before '>', '<', '=', white space or "/>". A lone '/' stays in it, as
    // in href=a/b.
    const qsizetype start = mPos;
    while (mPos < size) {
        const QChar c = mHtml[mPos];
        const bool closing = c == u'/' && mPos + 1 < size && mHtml[mPos + 1] == u'>';
        if (c == u'>' || c == u'<' || c == u'=' || c.isSpace() || closing)
            break;
        ++mPos;
    }
    return mHtml.sliced(start, mPos - start);
}

void RuvoHTMLTokenizer::ReadAttributes(Token &token)
{
    // Reads name=value pairs until '>' or '/', or until a name comes back empty, for example at a
    // stray '=' or '<'.
    while (mPos < mHtml.size()) {
        SkipSpace();
        if (At(u'>') || At(u'/'))
            return;
        const QStringView name = Word();
        if (name.isEmpty())
            return;
        token.entityInName = token.entityInName || name.contains(u'&');
        SkipSpace();
        // A bare name such as "checked" gets the value "1".
        QStringView value = u"1"; // an attribute without a value
        if (At(u'=')) {
            ++mPos;
            SkipSpace();
            value = Word();
        }
        // An empty value, such as alt="", drops the attribute entirely.
        if (!value.isEmpty())
            token.attributes.append({LowerCase(name), value});
    }
}

QString RuvoHTMLTokenizer::Entity(QStringView text, qsizetype *at)
{
    // The ';' is looked for only as far as the longest entity reaches, and
    // not over white space, as the engine reads entities: each '&' costs a
    // few characters, however long the rest of the text.
    qsizetype end = -1;
    // With MaxEntityLength 9, "&#1114111;" has its ';' at *at + 9 and is still found, while a ';'
    // further away, or one after white space, is not.
    for (qsizetype i = *at + 1; i < text.size() && i <= *at + MaxEntityLength && !text[i].isSpace(); ++i) {
        if (text[i] == u';') {
            end = i;
            break;
        }
    }
    // No ';' in reach, or an immediate "&;", means there is no entity.
    if (end <= *at + 1)
        return {};
    const QStringView name = text.sliced(*at + 1, end - *at - 1);
    char32_t code = 0;
    if (name.startsWith(u'#')) {
        bool ok = false;
        // "&#x;" leaves an empty number, which toUInt rejects.
        const bool hex = name.size() > 1 && (name[1] == u'x' || name[1] == u'X');
        const uint value = name.sliced(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
        // Zero, values above the Unicode range and surrogate halves are refused.
        if (!ok || value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return {};
        code = value;
    } else {
        static const QHash<QString, char16_t> named{
            {QStringLiteral("amp"), u'&'},      {QStringLiteral("lt"), u'<'},      {QStringLiteral("gt"), u'>'},
            {QStringLiteral("quot"), u'"'},     {QStringLiteral("apos"), u'\''},   {QStringLiteral("nbsp"), 0x00A0},
            {QStringLiteral("copy"), 0x00A9},   {QStringLiteral("reg"), 0x00AE},   {QStringLiteral("trade"), 0x2122},
            {QStringLiteral("hellip"), 0x2026}, {QStringLiteral("ndash"), 0x2013}, {QStringLiteral("mdash"), 0x2014},
            {QStringLiteral("lsquo"), 0x2018},  {QStringLiteral("rsquo"), 0x2019}, {QStringLiteral("ldquo"), 0x201C},
            {QStringLiteral("rdquo"), 0x201D},  {QStringLiteral("bull"), 0x2022},  {QStringLiteral("middot"), 0x00B7},
            {QStringLiteral("laquo"), 0x00AB},  {QStringLiteral("raquo"), 0x00BB}, {QStringLiteral("times"), 0x00D7},
            {QStringLiteral("euro"), 0x20AC},   {QStringLiteral("deg"), 0x00B0}};
        // The lookup is case-sensitive, so "&AMP;" is not decoded.
        const auto found = named.constFind(name.toString());
        if (found == named.constEnd())
            return {};
        code = *found;
    }
    *at = end;
    // Code points above 0xFFFF come back as a surrogate pair of two QChars.
    return QString::fromUcs4(&code, 1);
}

QString RuvoHTMLTokenizer::Decoded(QStringView text)
{
    QString decoded;
    // Decoding only shortens text, so the input's size is enough capacity.
    decoded.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            // Entity leaves i on the ';' and the loop's ++i steps past it. An unknown '&' is
            // copied and scanning resumes at the next character, so "&&amp;" gives "&&".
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
