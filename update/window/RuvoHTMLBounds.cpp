#include "update/window/RuvoHTMLBounds.h"

#include "core/Saturating.h"
#include "update/window/RuvoHTMLClamp.h"
#include "update/window/RuvoHTMLTokenizer.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QHash>
#include <QSet>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <algorithm>

namespace {

// The most columns the engine gives a cell, whatever its span says.
constexpr qint64 kMostColumns = 20480;

bool IsWhiteSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// What a tag may build, as far as the bounds care.
enum class Name { Other, Picture, Table, Row, Cell, StyleSheet, Any };

// The name of the tag that the '<' at html[at] opens, as the engine may
// read it: after white space, and within quotes when a quote opens it. A
// name holding '&' may be any name (the engine decodes entities in names).
// End tags build nothing.
Name NameAt(QStringView html, qsizetype at)
{
    const qsizetype size = html.size();
    qsizetype i = at + 1;
    while (i < size && html[i].isSpace())
        ++i;
    if (i < size && html[i] == u'/')
        return Name::Other;
    if (i < size && (html[i] == u'"' || html[i] == u'\''))
        ++i;
    const qsizetype start = i;
    while (i < size && html[i].isLetterOrNumber())
        ++i;
    if (i < size && html[i] == u'&')
        return Name::Any;
    const QStringView name = html.sliced(start, i - start);
    const auto is = [&](QStringView known) { return name.compare(known, Qt::CaseInsensitive) == 0; };
    if (is(u"img"))
        return Name::Picture;
    if (is(u"table") || is(u"thead") || is(u"tbody") || is(u"tfoot"))
        return Name::Table;
    if (is(u"tr"))
        return Name::Row;
    if (is(u"td") || is(u"th"))
        return Name::Cell;
    if (is(u"style"))
        return Name::StyleSheet;
    return Name::Other;
}

// The columns beyond the first that the span written at html[at] (just
// after "colspan") may give its cell: its number when it is written as
// plain digits, the most the engine gives otherwise.
qint64 SpanAt(QStringView html, qsizetype at)
{
    const qsizetype size = html.size();
    qsizetype i = at;
    while (i < size && html[i].isSpace())
        ++i;
    if (i >= size || html[i] != u'=')
        return kMostColumns - 1;
    ++i;
    while (i < size && html[i].isSpace())
        ++i;
    QChar quote;
    if (i < size && (html[i] == u'"' || html[i] == u'\''))
        quote = html[i++];
    qint64 value = 0;
    const qsizetype digits = i;
    while (i < size && html[i] >= u'0' && html[i] <= u'9' && value <= kMostColumns)
        value = value * 10 + (html[i++].unicode() - u'0');
    const bool ended = i >= size || html[i].isSpace() || html[i] == u'>' || html[i] == u'/'
        || (!quote.isNull() && html[i] == quote);
    if (i == digits || !ended)
        return kMostColumns - 1;
    return std::clamp<qint64>(value, 1, kMostColumns) - 1;
}

// True when the numbered entity at html[at] ("&#") stands for a letter,
// which may spell "colspan" where no scan sees it.
bool LetterEntityAt(QStringView html, qsizetype at)
{
    qsizetype i = at + 2;
    const bool hex = i < html.size() && (html[i] == u'x' || html[i] == u'X');
    i += hex ? 1 : 0;
    uint value = 0;
    for (; i < html.size() && value < 0x110000; ++i) {
        const char16_t c = html[i].toLower().unicode();
        const int digit = c >= u'0' && c <= u'9' ? c - u'0' : (hex && c >= u'a' && c <= u'f' ? c - u'a' + 10 : -1);
        if (digit < 0)
            break;
        value = value * (hex ? 16 : 10) + uint(digit);
    }
    return (value >= u'A' && value <= u'Z') || (value >= u'a' && value <= u'z');
}

// The height one line of the block may take: its tallest character (font
// or picture) under the block's line height.
qreal LineHeight(const QTextBlock &block, const QFont &defaultFont, QHash<int, qreal> &fontHeights)
{
    const auto heightOf = [&](const QTextCharFormat &format, int index) {
        auto found = fontHeights.constFind(index);
        if (found != fontHeights.constEnd())
            return *found;
        qreal height = QFontMetricsF(format.font().resolve(defaultFont)).height();
        if (format.isImageFormat())
            height = std::max(height, format.toImageFormat().height());
        return *fontHeights.insert(index, height);
    };
    qreal tallest = heightOf(block.charFormat(), block.charFormatIndex());
    for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment)
        tallest = std::max(tallest, heightOf(fragment.fragment().charFormat(), fragment.fragment().charFormatIndex()));
    const QTextBlockFormat format = block.blockFormat();
    const qreal value = format.lineHeight();
    switch (format.lineHeightType()) {
    case QTextBlockFormat::ProportionalHeight:
        return tallest * std::max<qreal>(value, 100) / 100;
    case QTextBlockFormat::FixedHeight:
    case QTextBlockFormat::MinimumHeight:
        return std::max(tallest, value);
    case QTextBlockFormat::LineDistanceHeight:
        return tallest + std::max<qreal>(value, 0);
    default:
        return tallest;
    }
}

// The longest run of the text between two places where a line may break.
qsizetype LongestRun(const QString &text)
{
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    qsizetype longest = 0;
    qsizetype previous = 0;
    for (qsizetype at = breaks.toNextBoundary(); at >= 0; at = breaks.toNextBoundary()) {
        longest = std::max(longest, at - previous);
        previous = at;
    }
    return std::max(longest, text.size() - previous);
}

// What a frame adds to the height around what it holds: its margins,
// padding and border, a height of its own, and for a table the spacing,
// padding and borders of each row.
qreal FrameHeight(const QTextFrame *frame)
{
    const QTextFrameFormat format = frame->frameFormat();
    qreal height = format.topMargin() + format.bottomMargin() + 2 * (format.padding() + format.border());
    if (format.height().type() == QTextLength::FixedLength)
        height += format.height().rawValue();
    if (const auto *table = qobject_cast<const QTextTable *>(frame)) {
        const QTextTableFormat tableFormat = table->format();
        // A cell's own padding and borders, clamped, at most.
        const qreal cellExtra = 2 * (RuvoHTMLClamp::MaxCellPadding + RuvoHTMLClamp::MaxCellBorder);
        height += table->rows() * (tableFormat.cellSpacing() + 2 * tableFormat.cellPadding() + cellExtra);
    }
    return height;
}

// The plain text of a page, line by line.
class PlainText
{
public:
    QString Of(QStringView html)
    {
        RuvoHTMLTokenizer tokens(html);
        for (auto token = tokens.Next(); token.kind != RuvoHTMLTokenizer::Kind::End && !mFull; token = tokens.Next()) {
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
        return mText;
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
    // Elements whose text the page does not show.
    static bool HidesText(const QString &name)
    {
        return name == u"head" || name == u"script" || name == u"style" || name == u"title";
    }

    void Start(const RuvoHTMLTokenizer::Token &token)
    {
        if (!mHiddenUntil.isEmpty()) {
            // A body ends a head left open.
            if (mHiddenUntil == u"head" && token.name == u"body")
                mHiddenUntil.clear();
            return;
        }
        if (HidesText(token.name) && !token.closed) {
            mHiddenUntil = token.name;
            return;
        }
        if (token.name == u"pre" && !token.closed)
            ++mPre;
        if (BreaksLine(token.name))
            LineBreak();
    }

    void End(const RuvoHTMLTokenizer::Token &token)
    {
        if (!mHiddenUntil.isEmpty()) {
            if (token.name == mHiddenUntil)
                mHiddenUntil.clear();
            return;
        }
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
        if (!mHiddenUntil.isEmpty())
            return;
        for (qsizetype i = 0; i < text.size() && !mFull; ++i) {
            if (text[i] == u'&') {
                const QString character = RuvoHTMLTokenizer::Entity(text, &i);
                if (!character.isEmpty()) {
                    for (const QChar c : character)
                        Character(c);
                    continue;
                }
            }
            Character(text[i]);
        }
    }

    // White space outside pre becomes one space between words; a run
    // longer than the bound is broken where the view may wrap it.
    void Character(QChar c)
    {
        if (IsWhiteSpace(c)) {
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
        mRun = IsWhiteSpace(c) || c == QChar(0x200B) ? 0 : mRun + 1;
    }

    QString mText;
    QString mHiddenUntil; // the element whose end shows text again
    int mPre = 0;
    bool mSpace = false;
    bool mFull = false;
    qsizetype mRun = 0;
    qint64 mLines = 0;
};

} // namespace

bool RuvoHTMLBounds::Markup::WithinBounds() const
{
    return characters <= MaxCharacters && tags <= MaxTags && pictures <= MaxPictures && commas <= MaxCommas
        && gridEstimate <= MaxGridEstimate && !styleSheet;
}

bool RuvoHTMLBounds::Shape::WithinBounds() const
{
    return frameNesting <= MaxFrameNesting && tableWork <= MaxTableWork && blocks <= MaxBlocks
        && longestRun <= MaxRunLength && height <= MaxHeight;
}

RuvoHTMLBounds::Markup RuvoHTMLBounds::Count(QStringView html)
{
    Markup markup;
    markup.characters = html.size();
    if (markup.characters > MaxCharacters)
        return markup; // beyond the bounds, whatever else it holds
    qint64 rows = 0;
    qint64 columns = 0;
    qint64 hiddenSpans = 0; // letters written as entities, which may spell a span
    for (qsizetype at = 0; at < html.size(); ++at) {
        const QChar c = html[at];
        if (c == u',') {
            ++markup.commas;
        } else if (c == u'&' && at + 1 < html.size() && html[at + 1] == u'#') {
            hiddenSpans += LetterEntityAt(html, at) ? 1 : 0;
        } else if ((c == u'c' || c == u'C') && html.sliced(at).startsWith(u"colspan", Qt::CaseInsensitive)) {
            columns = Saturating::Add(columns, SpanAt(html, at + 7));
        } else if (c == u'<') {
            ++markup.tags;
            const Name name = NameAt(html, at);
            const bool any = name == Name::Any;
            markup.pictures += any || name == Name::Picture ? 1 : 0;
            markup.styleSheet = markup.styleSheet || any || name == Name::StyleSheet;
            // A row, and a cell outside any row, makes a row of a table
            // (and a table outside any); a cell makes columns.
            rows += any || name == Name::Table || name == Name::Row || name == Name::Cell ? 1 : 0;
            columns += any || name == Name::Cell ? 1 : 0;
        }
    }
    if (rows > 0) {
        columns = Saturating::Add(columns, Saturating::Multiply(hiddenSpans, kMostColumns));
        markup.gridEstimate = Saturating::Multiply(rows, std::max<qint64>(columns, 1));
    }
    return markup;
}

bool RuvoHTMLBounds::MarkupFits(QStringView html)
{
    return Count(html).WithinBounds();
}

RuvoHTMLBounds::Shape RuvoHTMLBounds::Measure(const QTextDocument &document)
{
    Shape shape;
    shape.blocks = document.blockCount();
    if (shape.blocks > MaxBlocks)
        return shape;

    QList<std::pair<QTextFrame *, int>> frames{{document.rootFrame(), 0}};
    while (!frames.isEmpty()) {
        const auto [frame, nesting] = frames.takeLast();
        shape.frameNesting = std::max(shape.frameNesting, nesting);
        shape.height += FrameHeight(frame);
        if (const auto *table = qobject_cast<const QTextTable *>(frame)) {
            // The layout goes through a table's cells and their text several
            // times, and again for each frame around the table.
            const qint64 cells = qint64(table->rows()) * table->columns();
            const qint64 text = table->lastPosition() - table->firstPosition();
            const qint64 weight = qint64(1) << std::clamp(nesting - 1, 0, 40);
            shape.tableWork = Saturating::Add(shape.tableWork, Saturating::Multiply(cells + text / 32, weight));
        }
        for (QTextFrame *child : frame->childFrames())
            frames.append({child, nesting + 1});
    }

    QHash<int, qreal> fontHeights;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        shape.longestRun = std::max(shape.longestRun, LongestRun(text));
        // Each character may take a line of its own where the layout has
        // hardly any width left.
        const QTextBlockFormat format = block.blockFormat();
        shape.height += format.topMargin() + format.bottomMargin()
            + (text.size() + 1) * LineHeight(block, document.defaultFont(), fontHeights);
    }
    return shape;
}

bool RuvoHTMLBounds::DocumentFits(const QTextDocument &document)
{
    return Measure(document).WithinBounds();
}

QString RuvoHTMLBounds::PlainText(QStringView html)
{
    return ::PlainText().Of(html);
}
