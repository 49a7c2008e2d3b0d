#include "update/window/RuvoHTMLTokenizer.h"

namespace {

// The name in lower case; one already in lower case stays in the markup.
QString LowerCase(QStringView name)
{
    for (const QChar c : name) {
        if (c.unicode() >= 0x80 || (c >= u'A' && c <= u'Z'))
            return name.toString().toLower();
    }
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
    if (mPos >= size)
        return token;

    if (mHtml[mPos] != u'<') {
        qsizetype end = mHtml.indexOf(u'<', mPos);
        if (end < 0)
            end = size;
        token.kind = Kind::Text;
        token.text = mHtml.sliced(mPos, end - mPos);
        mPos = end;
        return token;
    }

    ++mPos;
    SkipSpace();
    if (At(u'!')) {
        // A comment runs from "<!--" to the next "-->" (or to the end of the
        // page), a declaration to the next '>'.
        token.kind = Kind::Comment;
        ++mPos;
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
    while (mPos < mHtml.size() && mHtml[mPos].isSpace() && mHtml[mPos] != QChar::ParagraphSeparator)
        ++mPos;
}

void RuvoHTMLTokenizer::SkipPast(QChar c)
{
    const qsizetype found = mHtml.indexOf(c, mPos);
    mPos = found < 0 ? mHtml.size() : found + 1;
}

QStringView RuvoHTMLTokenizer::Word()
{
    const qsizetype size = mHtml.size();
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
            if (mHtml[at] == u'\'' && mHtml[at - 1] != u'\\')
                return mHtml.sliced(start, at - start);
        }
        return mHtml.sliced(start);
    }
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
    while (mPos < mHtml.size()) {
        SkipSpace();
        if (At(u'>') || At(u'/'))
            return;
        const QStringView name = Word();
        if (name.isEmpty())
            return;
        token.entityInName = token.entityInName || name.contains(u'&');
        SkipSpace();
        QStringView value = u"1"; // an attribute without a value
        if (At(u'=')) {
            ++mPos;
            SkipSpace();
            value = Word();
        }
        if (!value.isEmpty())
            token.attributes.append({LowerCase(name), value});
    }
}
