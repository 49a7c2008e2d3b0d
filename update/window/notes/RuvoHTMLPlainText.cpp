#include "update/window/notes/RuvoHTMLPlainText.h"

#include "update/window/notes/RuvoHTMLBounds.h"
#include "update/window/notes/RuvoHTMLTokenizer.h"
#include "update/window/notes/RuvoTextCut.h"

#include <QSet>

namespace {

// Whether the character is a bidirectional formatting character
// (embeddings, overrides, isolates and the invisible marks): each starts
// another run of the engine's bidirectional algorithm.
bool IsBidiControl(char32_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Writes the plain text of a page, line by line.
class Writer
{
public:
    QString Of(QStringView html, const std::atomic_bool &cancel)
    {
        RuvoHTMLTokenizer tokens(html);
        for (auto token = tokens.NextShown(); token.kind != RuvoHTMLTokenizer::Kind::End && !mFull;
             token = tokens.NextShown()) {
            if (cancel.load(std::memory_order_relaxed))
                return {};
            if (token.kind == RuvoHTMLTokenizer::Kind::StartTag)
                Start(token);
            else if (token.kind == RuvoHTMLTokenizer::Kind::EndTag)
                End(token);
            else if (token.kind == RuvoHTMLTokenizer::Kind::Text)
                Text(token.text);
        }
        while (mText.endsWith(u'\n') || (!mText.isEmpty() && mText.back().isHighSurrogate()))
            mText.chop(1);
        if (mFull)
            mText += QStringLiteral("\n…");
        return RuvoTextCut::Clusters(mText);
    }

private:
    // Elements whose start and end begin a new line.
    static bool BreaksLine(const QString &name)
    {
        static const QSet<QString> names{
            "blockquote", "body", "br", "caption", "center", "dd", "div", "dl", "dt",   "h1",    "h2", "h3",
            "h4",         "h5",   "h6", "hr",      "li",     "ol", "p",   "pre", "qt", "table", "td", "th",
            "tr",         "ul"};
        return names.contains(name);
    }
    void Start(const RuvoHTMLTokenizer::Token &token)
    {
        if (token.name == u"pre" && !token.closed)
            ++mPre;
        if (BreaksLine(token.name))
            LineBreak();
    }

    void End(const RuvoHTMLTokenizer::Token &token)
    {
        if (token.name == u"pre" && mPre > 0)
            --mPre;
        if (BreaksLine(token.name))
            LineBreak();
    }

    void LineBreak()
    {
        if (!mText.isEmpty() && !mText.endsWith(u'\n'))
            Append(u'\n');
        mSpace = false;
    }

    void Text(QStringView text)
    {
        const QString decoded = RuvoHTMLTokenizer::Decoded(text);
        for (qsizetype i = 0; i < decoded.size() && !mFull; ++i)
            Character(decoded[i]);
    }

    // White space outside pre becomes one space between words; a run
    // longer than the bound is broken where the view may wrap it.
    // Bidirectional formatting characters go, and every other character
    // that breaks a line, or starts a block in the text engine, is a line
    // break.
    void Character(QChar c)
    {
        if (IsBidiControl(c.unicode()))
            return;
        if (c == QChar::LineSeparator || (RuvoTextCut::EndsBlock(c) && !RuvoHTMLTokenizer::IsWhiteSpace(c))) {
            if (mPre == 0)
                LineBreak();
            else
                Append(u'\n');
            return;
        }
        if (RuvoHTMLTokenizer::IsWhiteSpace(c)) {
            if (mPre == 0)
                mSpace = true;
            else if (c != u'\r')
                Append(c);
            return;
        }
        if (mSpace && !mText.isEmpty() && !mText.endsWith(u'\n'))
            Append(u' ');
        mSpace = false;
        if (mRun >= RuvoHTMLBounds::MaxRunLength && !c.isLowSurrogate())
            Append(QChar(0x200B));
        Append(c);
    }

    void Append(QChar c)
    {
        if (mText.size() >= RuvoHTMLBounds::MaxCharacters || (c == u'\n' && mLines + 1 >= RuvoHTMLBounds::MaxBlocks)) {
            mFull = true;
            return;
        }
        mLines += c == u'\n' ? 1 : 0;
        mText += c;
        mRun = RuvoHTMLTokenizer::IsWhiteSpace(c) || c == QChar(0x200B) ? 0 : mRun + 1;
    }

    QString mText;
    int mPre = 0;
    bool mSpace = false;
    bool mFull = false;
    qsizetype mRun = 0;
    qint64 mLines = 0;
};

} // namespace

QString RuvoHTMLPlainText::Of(QStringView html, const std::atomic_bool &cancel)
{
    return Writer().Of(html, cancel);
}
