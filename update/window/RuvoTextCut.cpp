/*
 * Shortens grapheme clusters longer than RuvoTextCut::MaxClusterLength code units to their first
 * MaxClusterLength code points, in a plain string or in each block of a QTextDocument. CutRanges
 * finds the stretches to drop; the string form copies the text around them, and the document form
 * deletes them from the end. IsBidiControl tells apart the Unicode bidirectional formatting
 * characters.
 */
#include "update/window/RuvoTextCut.h"

#include <QList>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>

#include <utility>

namespace {

// The stretches [from, to) of the text that cutting its clusters removes,
// in order.
QList<std::pair<qsizetype, qsizetype>> CutRanges(const QString &text)
{
    QList<std::pair<qsizetype, qsizetype>> ranges;
    // A text no longer than the limit cannot hold a cluster over it, so the boundary search is
    // skipped.
    if (text.size() <= RuvoTextCut::MaxClusterLength)
        return ranges;
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    qsizetype from = 0;
    for (qsizetype to = clusters.toNextBoundary(); to > 0; to = clusters.toNextBoundary()) {
        if (to - from > RuvoTextCut::MaxClusterLength) {
            // The end of the cluster's first MaxClusterLength code points.
            qsizetype kept = from;
            for (qsizetype points = 0; points < RuvoTextCut::MaxClusterLength && kept < to; ++points)
                kept += text[kept].isHighSurrogate() && kept + 1 < to && text[kept + 1].isLowSurrogate() ? 2 : 1;
            if (kept < to)
                ranges.append({kept, to});
        }
        from = to;
    }
    return ranges;
}

} // namespace

QString RuvoTextCut::Clusters(const QString &text)
{
    const auto ranges = CutRanges(text);
    if (ranges.isEmpty())
        return text;
    QString cut;
    cut.reserve(text.size());
    qsizetype at = 0;
    for (const auto &[from, to] : ranges) {
        cut += QStringView(text).sliced(at, from - at);
        at = to;
    }
    cut += QStringView(text).sliced(at);
    return cut;
}

void RuvoTextCut::Clusters(QTextDocument &document)
{
    QList<std::pair<int, int>> ranges; // in the document
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (const auto &[from, to] : CutRanges(block.text()))
            ranges.append({block.position() + int(from), block.position() + int(to)});
    }
    if (ranges.isEmpty())
        return;
    QTextCursor cursor(&document);
    // One edit block makes all the removals a single undo step.
    cursor.beginEditBlock();
    // From the end, so that each range still stands where it was found.
    for (auto range = ranges.crbegin(); range != ranges.crend(); ++range) {
        cursor.setPosition(range->first);
        cursor.setPosition(range->second, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    cursor.endEditBlock();
}

bool RuvoTextCut::IsBidiControl(char32_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}
