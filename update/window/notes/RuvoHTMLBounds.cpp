#include "update/window/notes/RuvoHTMLBounds.h"

#include "core/Saturating.h"
#include "update/window/notes/RuvoHTMLSanitizer.h"
#include "update/window/notes/RuvoHTMLTokenizer.h"
#include "update/window/notes/RuvoHTMLTree.h"

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QSet>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

#include <algorithm>

namespace {

// The columns a cell spans, or the rows (the markup writes spans as plain
// digits).
qint64 SpanOf(const RuvoHTMLTokenizer::Token &tag, QStringView name)
{
    for (const RuvoHTMLTokenizer::Attribute &attribute : tag.attributes) {
        if (attribute.name == name)
            return std::max(attribute.value.toLongLong(), qint64(1));
    }
    return 1;
}

// The grids of the tables the text engine builds of markup, read as the
// engine reads markup into elements inside one another (RuvoHTMLTree). A
// table's grid is its rows times its widest row; cells spanning rows may
// push a row's cells to the right by as many columns as they span.
class Grids
{
public:
    void Start(const RuvoHTMLTokenizer::Token &tag)
    {
        const QString &name = tag.name;
        const RuvoHTMLTree::Place place = mTree.PlaceOf(name);
        mOpen.resize(place.parent + 1);
        if (place.table)
            Open(QStringLiteral("table"));
        if (place.row)
            Open(QStringLiteral("tr"));
        if ((name == u"td" || name == u"th") && !mOpen.isEmpty() && mOpen.last().row) {
            Element &row = mOpen.last();
            Table &table = mTables[row.table];
            const qint64 columns = SpanOf(tag, u"colspan");
            row.columns = Saturating::Add(row.columns, columns);
            table.widest = std::max(table.widest, row.columns);
            if (SpanOf(tag, u"rowspan") > 1)
                table.pushed = Saturating::Add(table.pushed, columns);
        }
        mTree.Start(name, tag.closed);
        if (!RuvoHTMLTree::HoldsNothing(name))
            Open(name);
        mOpen.resize(mTree.Depth());
    }

    void End(const QString &name)
    {
        mTree.End(name);
        mOpen.resize(mTree.Depth());
    }

    // The cells of all grids.
    qint64 Cells() const
    {
        qint64 cells = 0;
        for (const Table &table : mTables)
            cells = Saturating::Add(cells, Saturating::Multiply(table.rows, Saturating::Add(table.widest, table.pushed)));
        return cells;
    }

private:
    struct Table
    {
        qint64 rows = 0;
        qint64 widest = 0; // the columns of its widest row
        qint64 pushed = 0; // the columns of its cells that span rows
    };

    // What an open element holds of the tables, beside the tree.
    struct Element
    {
        qsizetype table = -1; // a table, its sections and rows: the table
        qint64 columns = 0;   // a row: the columns of its cells
        bool row = false;
    };

    // Opens the element inside the innermost open one.
    void Open(const QString &name)
    {
        Element element;
        if (name == u"table") {
            element.table = mTables.size();
            mTables.append(Table());
        } else if (name == u"tr" || name == u"thead" || name == u"tbody" || name == u"tfoot") {
            element.table = mOpen.isEmpty() ? -1 : mOpen.last().table;
            if (name == u"tr") {
                // A row stands in a table or in one of its sections.
                if (element.table < 0) {
                    element.table = mTables.size();
                    mTables.append(Table());
                }
                element.row = true;
                ++mTables[element.table].rows;
            }
        }
        mOpen.append(element);
    }

    RuvoHTMLTree mTree;
    QList<Table> mTables;
    QList<Element> mOpen; // beside the tree's open elements, outermost first
};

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

// How far the block is indented within its frame: by the lists it is in,
// its own indent and its margins (quotations and definitions indent with
// margins).
qreal Indentation(const QTextBlock &block, qreal indentWidth)
{
    const QTextBlockFormat format = block.blockFormat();
    const int lists = block.textList() ? block.textList()->format().indent() : 0;
    return (qreal(lists) + format.indent()) * indentWidth + std::max(format.leftMargin(), format.rightMargin());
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

} // namespace

bool RuvoHTMLBounds::Markup::WithinBounds() const
{
    return characters <= MaxCharacters && tags <= MaxTags && pictures <= MaxPictures
        && blockBreaks <= MaxBlockBreaks && grids <= MaxGridCells;
}

bool RuvoHTMLBounds::Shape::WithinBounds() const
{
    return frameNesting <= MaxFrameNesting && tableWork <= MaxTableWork && blocks <= MaxBlocks
        && longestRun <= MaxRunLength && height <= MaxHeight && fonts <= MaxFonts && indentation <= MaxIndentation;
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
    // Beyond the tags, the markup is beyond the bounds whatever it builds.
    if (markup.tags > MaxTags)
        return markup;
    Grids grids;
    RuvoHTMLTokenizer tokens(html);
    for (auto token = tokens.Next(); token.kind != RuvoHTMLTokenizer::Kind::End; token = tokens.Next()) {
        if (token.kind == RuvoHTMLTokenizer::Kind::StartTag) {
            markup.pictures += token.name == u"img" ? 1 : 0;
            grids.Start(token);
        } else if (token.kind == RuvoHTMLTokenizer::Kind::EndTag) {
            grids.End(token.name);
        }
    }
    markup.grids = grids.Cells();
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

    // How far each frame is indented, with the frames around it: a table
    // inside lists and quotations is moved in as far as they go.
    QHash<const QTextFrame *, qreal> frameIndentation{{document.rootFrame(), 0}};
    QList<std::pair<QTextFrame *, int>> frames{{document.rootFrame(), 0}};
    while (!frames.isEmpty()) {
        const auto [frame, nesting] = frames.takeLast();
        shape.frameNesting = std::max(shape.frameNesting, nesting);
        if (QTextFrame *parent = frame->parentFrame()) {
            const QTextFrameFormat format = frame->frameFormat();
            frameIndentation.insert(frame, frameIndentation.value(parent) + std::max(format.leftMargin(), format.rightMargin()));
        }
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
        const QTextBlockFormat format = block.blockFormat();
        shape.indentation = std::max(shape.indentation, frameIndentation.value(document.frameAt(block.position()))
                                         + Indentation(block, document.indentWidth()));
        // Each character may take a line of its own where the layout has
        // hardly any width left.
        shape.height += format.topMargin() + format.bottomMargin()
            + (text.size() + 1) * LineHeight(block, document.defaultFont(), fontHeights);
    }
    return shape;
}

bool RuvoHTMLBounds::DocumentFits(const QTextDocument &document)
{
    return Measure(document).WithinBounds();
}
