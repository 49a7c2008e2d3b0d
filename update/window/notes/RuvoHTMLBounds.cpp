#include "update/window/notes/RuvoHTMLBounds.h"

#include "core/Saturating.h"
#include "update/window/notes/RuvoHTMLSanitizer.h"
#include "update/window/notes/RuvoHTMLTokenizer.h"
#include "update/window/notes/RuvoTextCut.h"

#include <QAbstractTextDocumentLayout>
#include <QFont>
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

// What a tag may build, as far as the bounds care.
enum class Name { Other, Picture, Table, Row, Cell };

Name NameOf(const QString &name)
{
    if (name == u"img")
        return Name::Picture;
    if (name == u"table" || name == u"thead" || name == u"tbody" || name == u"tfoot")
        return Name::Table;
    if (name == u"tr")
        return Name::Row;
    if (name == u"td" || name == u"th")
        return Name::Cell;
    return Name::Other;
}

// The columns beyond the first that a span of the value gives its cell (the
// markup writes spans as plain digits).
qint64 SpanOf(QStringView value)
{
    return std::max(value.toLongLong(), qint64(1)) - 1;
}

// Whether the character is a bidirectional formatting character
// (embeddings, overrides, isolates and the invisible marks): each starts
// another run of the engine's bidirectional algorithm.
bool IsBidiControl(char32_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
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
        // A cell's own borders, at most.
        const qreal cellExtra = 2 * RuvoHTMLSanitizer::MaxBorder;
        height += table->rows() * (tableFormat.cellSpacing() + 2 * tableFormat.cellPadding() + cellExtra);
    }
    return height;
}

// The fonts the formats draw with, as the engine looks them up: decoration
// and spacing draw with the font they decorate.
qsizetype DistinctFonts(const QTextDocument &document, const QSet<int> &formats)
{
    const QList<QTextFormat> all = document.allFormats();
    QSet<QString> fonts;
    for (const int index : formats) {
        if (index < 0 || index >= all.size() || !all[index].isCharFormat())
            continue;
        QFont font = all[index].toCharFormat().font().resolve(document.defaultFont());
        font.setUnderline(false);
        font.setOverline(false);
        font.setStrikeOut(false);
        font.setLetterSpacing(QFont::PercentageSpacing, 100);
        font.setWordSpacing(0);
        fonts.insert(font.families().join(u',') + u';' + font.key());
    }
    return fonts.size();
}

// The plain text of a page, line by line.
class PlainText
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
    // Bidirectional formatting characters go.
    void Character(QChar c)
    {
        if (IsBidiControl(c.unicode()))
            return;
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

bool RuvoHTMLBounds::Markup::WithinBounds() const
{
    return characters <= MaxCharacters && tags <= MaxTags && pictures <= MaxPictures
        && blockBreaks <= MaxBlockBreaks && gridEstimate <= MaxGridEstimate;
}

bool RuvoHTMLBounds::Shape::WithinBounds() const
{
    return frameNesting <= MaxFrameNesting && tableWork <= MaxTableWork && blocks <= MaxBlocks
        && longestRun <= MaxRunLength && height <= MaxHeight && fonts <= MaxFonts;
}

RuvoHTMLBounds::Markup RuvoHTMLBounds::Count(QStringView html)
{
    Markup markup;
    markup.characters = html.size();
    if (markup.characters > MaxCharacters)
        return markup; // beyond the bounds, whatever else it holds
    for (const QChar c : html) {
        if (c == u'<') {
            ++markup.tags;
            ++markup.blockBreaks;
        } else if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
            ++markup.blockBreaks;
        }
    }
    // A row, and a cell outside any row, makes a row of a table (and a
    // table outside any); a cell makes columns, and its span more: more
    // than the grids of all tables together.
    qint64 rows = 0;
    qint64 columns = 0;
    RuvoHTMLTokenizer tokens(html);
    for (auto token = tokens.Next(); token.kind != RuvoHTMLTokenizer::Kind::End; token = tokens.Next()) {
        if (token.kind != RuvoHTMLTokenizer::Kind::StartTag)
            continue;
        const Name name = NameOf(token.name);
        markup.pictures += name == Name::Picture ? 1 : 0;
        rows += name == Name::Table || name == Name::Row || name == Name::Cell ? 1 : 0;
        if (name != Name::Cell)
            continue;
        columns = Saturating::Add(columns, 1);
        for (const RuvoHTMLTokenizer::Attribute &attribute : std::as_const(token.attributes)) {
            if (attribute.name == u"colspan")
                columns = Saturating::Add(columns, SpanOf(attribute.value));
        }
    }
    if (rows > 0)
        markup.gridEstimate = Saturating::Multiply(rows, std::max<qint64>(columns, 1));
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

    // The fonts first: measuring heights looks each of them up.
    QSet<int> formats;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        formats.insert(block.charFormatIndex());
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment)
            formats.insert(fragment.fragment().charFormatIndex());
    }
    shape.fonts = DistinctFonts(document, formats);
    if (shape.fonts > MaxFonts)
        return shape;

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

QString RuvoHTMLBounds::PlainText(QStringView html, const std::atomic_bool &cancel)
{
    return ::PlainText().Of(html, cancel);
}

QString RuvoHTMLBounds::PlainText(QStringView html)
{
    const std::atomic_bool never = false;
    return PlainText(html, never);
}
