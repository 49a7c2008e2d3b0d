/*
 * Caps each length, size and count a text format carries at a fixed bound, and drops or renames
 * the pictures it names, throughout a built QTextDocument. Clamped rewrites a single format; Apply
 * uses it everywhere. Apply first walks the frame tree, then each block, doing its block format,
 * block character format, list and text fragments in turn. A per-document Cache keyed by format
 * index means each distinct format is clamped once, however many blocks or fragments share it.
 * Text fragment changes are collected during the walk and written only after it ends.
 */
#include "update/window/RuvoHTMLClamp.h"

#include "update/window/RuvoHTMLBounds.h"

#include <QBrush>
#include <QHash>
#include <QPen>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// One format property id and the inclusive bounds its value is kept within; kRanges lists one per
// clamped property.
struct Range
{
    int property;
    qreal min;
    qreal max;
};

// Pixels unless said otherwise; lengths in percent keep within 0 to 100.
constexpr Range kRanges[] = {
    {QTextFormat::BlockTopMargin, 0, 200},
    {QTextFormat::BlockBottomMargin, 0, 200},
    {QTextFormat::BlockLeftMargin, 0, 200},
    {QTextFormat::BlockRightMargin, 0, 200},
    {QTextFormat::TextIndent, -200, 200},
    {QTextFormat::BlockIndent, 0, 8}, // levels of the document's indent width
    {QTextFormat::LineHeight, 0, 300}, // pixels or percent, as its type says
    {QTextFormat::BlockTrailingHorizontalRulerWidth, 0, 2000},
    {QTextFormat::BlockQuoteLevel, 0, 8},
    {QTextFormat::FontPointSize, 1, 48},
    {QTextFormat::FontPixelSize, 1, 64},
    {QTextFormat::FontLetterSpacing, 0, 200}, // pixels or percent, as its type says
    {QTextFormat::FontWordSpacing, 0, 50},
    {QTextFormat::FontStretch, 50, 200}, // percent
    {QTextFormat::TextBaselineOffset, -100, 100}, // percent of the font's height
    {QTextFormat::TextSuperScriptBaseline, 0, 100},
    {QTextFormat::TextSubScriptBaseline, 0, 100},
    {QTextFormat::ListIndent, 0, 8}, // levels of the document's indent width
    {QTextFormat::FrameBorder, 0, 10},
    {QTextFormat::FrameMargin, 0, 200},
    {QTextFormat::FrameTopMargin, 0, 200},
    {QTextFormat::FrameBottomMargin, 0, 200},
    {QTextFormat::FrameLeftMargin, 0, 200},
    {QTextFormat::FrameRightMargin, 0, 200},
    {QTextFormat::FramePadding, 0, 50},
    {QTextFormat::FrameWidth, 0, 2000},
    {QTextFormat::FrameHeight, 0, 1000},
    {QTextFormat::TableColumnWidthConstraints, 0, 2000},
    {QTextFormat::TableCellSpacing, 0, 20},
    {QTextFormat::TableCellPadding, 0, RuvoHTMLClamp::MaxCellPadding},
    {QTextFormat::TableHeaderRowCount, 0, 8},
    {QTextFormat::TableCellTopPadding, 0, RuvoHTMLClamp::MaxCellPadding},
    {QTextFormat::TableCellBottomPadding, 0, RuvoHTMLClamp::MaxCellPadding},
    {QTextFormat::TableCellLeftPadding, 0, RuvoHTMLClamp::MaxCellPadding},
    {QTextFormat::TableCellRightPadding, 0, RuvoHTMLClamp::MaxCellPadding},
    {QTextFormat::TableCellTopBorder, 0, RuvoHTMLClamp::MaxCellBorder},
    {QTextFormat::TableCellBottomBorder, 0, RuvoHTMLClamp::MaxCellBorder},
    {QTextFormat::TableCellLeftBorder, 0, RuvoHTMLClamp::MaxCellBorder},
    {QTextFormat::TableCellRightBorder, 0, RuvoHTMLClamp::MaxCellBorder},
    {QTextFormat::ImageWidth, 0, 1000},
    {QTextFormat::ImageHeight, 0, 1000},
};

// The most families a font list keeps: the font is looked for in each.
constexpr int kMostFamilies = 4;
// The most characters of a list's number prefix or suffix.
constexpr int kMostAffixCharacters = 16;
// The widest outline of text, in pixels.
constexpr qreal kWidestOutline = 4;

// std::clamp passes NaN through because every comparison with it is false, so NaN is mapped to min
// explicitly.
qreal Clamp(qreal value, qreal min, qreal max)
{
    return std::isnan(value) ? min : std::clamp(value, min, max);
}

// A fixed length is clamped to the range, and a percentage always to 0..100 whatever the range
// says. For example, with 0..2000, fixed 5000 becomes 2000 and 150% becomes 100%. Variable lengths
// carry no size and are returned as they are.
QTextLength Clamp(const QTextLength &length, qreal min, qreal max)
{
    switch (length.type()) {
    case QTextLength::FixedLength:
        return QTextLength(QTextLength::FixedLength, Clamp(length.rawValue(), min, max));
    case QTextLength::PercentageLength:
        return QTextLength(QTextLength::PercentageLength, Clamp(length.rawValue(), 0, 100));
    default:
        return length;
    }
}

// Clamps by the variant's stored type. A Float comes back as a double variant, and an Int stays an
// int, truncated after clamping. Any other type, such as a string or bool, is returned unchanged.
QVariant Clamp(const QVariant &value, qreal min, qreal max)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return Clamp(value.toDouble(), min, max);
    case QMetaType::Int:
        return int(Clamp(value.toInt(), min, max));
    default:
        break;
    }
    // QTextLength and its list are registered metatypes whose ids are known only at run time, so
    // they cannot be switch cases.
    if (value.typeId() == qMetaTypeId<QTextLength>())
        return QVariant::fromValue(Clamp(value.value<QTextLength>(), min, max));
    // A list, such as table column width constraints, has each entry clamped against the same
    // range.
    if (value.typeId() == qMetaTypeId<QList<QTextLength>>()) {
        QList<QTextLength> lengths = value.value<QList<QTextLength>>();
        for (QTextLength &length : lengths)
            length = Clamp(length, min, max);
        return QVariant::fromValue(lengths);
    }
    return value;
}

// The clamped format when clamping changes it.
std::optional<QTextFormat> Changed(const QTextFormat &format, const QString &pictureName)
{
    // Comparing with the original lets callers skip writing formats that clamping leaves as they
    // are, so unchanged text is never touched.
    QTextFormat clamped = RuvoHTMLClamp::Clamped(format, pictureName);
    if (clamped == format)
        return std::nullopt;
    return clamped;
}

// Formats by their index in the document, each clamped once.
class Cache
{
public:
    explicit Cache(const QString &pictureName) : mPictureName(pictureName) {}

    // Clamps the format under this document index on first request and returns the stored result
    // afterwards, nullopt included. The reference should be read before the next call, because a
    // QHash insert may move stored values.
    const std::optional<QTextFormat> &Changed(int index, const QTextFormat &format)
    {
        auto found = mChanged.find(index);
        if (found == mChanged.end())
            found = mChanged.insert(index, ::Changed(format, mPictureName));
        return *found;
    }

private:
    QString mPictureName;
    // Keyed by the document's format index. An unchanged format is stored as nullopt, so it is not
    // compared again.
    QHash<int, std::optional<QTextFormat>> mChanged;
};

void ApplyToFrames(QTextDocument &document, const QString &pictureName)
{
    // Depth-first walk over an explicit stack, starting at the root frame, so nested tables and
    // frames of any depth are all reached.
    QList<QTextFrame *> frames{document.rootFrame()};
    while (!frames.isEmpty()) {
        QTextFrame *frame = frames.takeLast();
        if (const auto clamped = Changed(frame->frameFormat(), pictureName)) {
            // A table's format is set through QTextTable so that it stays a table format. Any
            // other frame takes a plain frame format.
            if (auto *table = qobject_cast<QTextTable *>(frame))
                table->setFormat(clamped->toTableFormat());
            else
                frame->setFrameFormat(clamped->toFrameFormat());
        }
        // Children are queued after their parent's own format is handled.
        frames += frame->childFrames();
    }
}

} // namespace

// Works on a copy in two passes over the original properties: first the fixed ranges, then every
// brush and pen wherever it appears. After that come the picture, font family and list affix
// rules. For example, FontPointSize 500 becomes 48 and TextIndent -500 becomes -200.
QTextFormat RuvoHTMLClamp::Clamped(const QTextFormat &format, const QString &pictureName)
{
    QTextFormat clamped = format;
    const QMap<int, QVariant> properties = format.properties();
    // Only properties the format actually sets are written, so no bound adds a property the format
    // did not have.
    for (const Range &range : kRanges) {
        const auto found = properties.constFind(range.property);
        if (found != properties.constEnd())
            clamped.setProperty(range.property, Clamp(*found, range.min, range.max));
    }
    // Brushes and pens can sit under any property id, such as background, foreground or outline,
    // so every property is inspected by its value type.
    for (auto property = properties.constBegin(); property != properties.constEnd(); ++property) {
        const QVariant &value = *property;
        if (value.typeId() == QMetaType::QBrush) {
            // A brush drawn from a picture (a background image) goes.
            const QBrush brush = value.value<QBrush>();
            // A texture brush, or one holding a texture image, is removed entirely rather than
            // clamped.
            if (brush.style() == Qt::TexturePattern || !brush.textureImage().isNull())
                clamped.clearProperty(property.key());
        } else if (value.typeId() == QMetaType::QPen) {
            QPen pen = value.value<QPen>();
            // A text outline pen of width 12 is drawn at 4, and NaN becomes 0.
            pen.setWidthF(Clamp(pen.widthF(), 0, kWidestOutline));
            clamped.setProperty(property.key(), pen);
        }
    }
    // Cleared whether or not it was set, so no format keeps a background picture address.
    clamped.clearProperty(QTextFormat::BackgroundImageUrl);
    if (properties.contains(QTextFormat::FontFamilies)) {
        const QStringList families = format.property(QTextFormat::FontFamilies).toStringList();
        // Six families keep only the first four, in order. Four or fewer are left as they are.
        if (families.size() > kMostFamilies)
            clamped.setProperty(QTextFormat::FontFamilies, families.mid(0, kMostFamilies));
    }
    // A list's number prefix and suffix each keep at most their first 16 characters.
    for (const int affix : {QTextFormat::ListNumberPrefix, QTextFormat::ListNumberSuffix}) {
        if (properties.contains(affix))
            clamped.setProperty(affix, format.stringProperty(affix).left(kMostAffixCharacters));
    }
    // Every picture is renamed to the one given name, whatever it named before.
    if (format.isImageFormat())
        clamped.setProperty(QTextFormat::ImageName, pictureName);
    return clamped;
}

// Frames go first, in their own walk, because table cell formats live in the text's character
// formats and are handled in the block walk below.
void RuvoHTMLClamp::Apply(QTextDocument &document, const QString &pictureName)
{
    ApplyToFrames(document, pictureName);

    struct TextChange
    {
        int from;
        int to;
        QTextCharFormat format;
    };
    // Fragment ranges with their clamped formats, written after the walk. Format changes do not
    // move text, so the stored positions stay valid.
    QList<TextChange> textChanges;
    Cache blockFormats(pictureName);
    Cache charFormats(pictureName);
    QSet<QTextList *> lists;
    QTextCursor cursor(&document);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // setBlockFormat and setBlockCharFormat act on the block holding the cursor, so the cursor
        // is moved into each block first.
        cursor.setPosition(block.position());
        const std::optional<QTextFormat> &blockFormat =
            blockFormats.Changed(block.blockFormatIndex(), block.blockFormat());
        // The block format is copied whether or not it changed, since the non-breaking rule below
        // may still alter it.
        QTextBlockFormat format = blockFormat ? blockFormat->toBlockFormat() : block.blockFormat();
        // A long line that may not break would be as wide as its text.
        const bool unbreakable = format.nonBreakableLines() && block.length() > RuvoHTMLBounds::MaxRunLength;
        // A block no longer than RuvoHTMLBounds::MaxRunLength keeps nonBreakableLines. A longer
        // one loses it even when clamping changed nothing else.
        if (unbreakable)
            format.setNonBreakableLines(false);
        // The block format is written only when something changed, so untouched blocks keep their
        // format index.
        if (blockFormat || unbreakable)
            cursor.setBlockFormat(format);
        // The block's own character format, such as a table cell's, is clamped separately from its
        // fragments.
        if (const auto &charFormat = charFormats.Changed(block.charFormatIndex(), block.charFormat()))
            cursor.setBlockCharFormat(charFormat->toCharFormat());
        // Many blocks share one list, so the set ensures each list's format is clamped and written
        // once.
        if (QTextList *list = block.textList(); list && !lists.contains(list)) {
            lists.insert(list);
            if (const auto clamped = Changed(list->format(), pictureName))
                list->setFormat(clamped->toListFormat());
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int from = fragment.position();
            // A fragment whose format clamps to itself adds nothing to textChanges.
            if (const auto &charFormat = charFormats.Changed(fragment.charFormatIndex(), fragment.charFormat()))
                textChanges.append({from, from + fragment.length(), charFormat->toCharFormat()});
        }
    }
    // Apart from the walk: a changed format may join fragments it walks.
    for (const TextChange &change : std::as_const(textChanges)) {
        // Each change selects exactly one fragment's former range, from its first character up to
        // its end.
        cursor.setPosition(change.from);
        cursor.setPosition(change.to, QTextCursor::KeepAnchor);
        cursor.setCharFormat(change.format);
    }
}
