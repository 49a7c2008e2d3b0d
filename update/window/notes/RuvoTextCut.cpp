#include "update/window/notes/RuvoTextCut.h"

#include <QList>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>

#include <utility>

namespace {

constexpr qsizetype MaxLength = RuvoTextCut::MaxClusterLength;

// Passes that cut; the pass after them parts what is still too long.
constexpr int CutPasses = 2;

// ZERO WIDTH SPACE. The grapheme rules take it for a control, and the
// syllable rules Qt follows for some scripts (Indic, Thai, Tibetan,
// Myanmar, Khmer) for a character of no syllable: either way a cluster ends
// before it and another starts after it, whatever surrounds it. It belongs
// to no script, so it does not change where the text's runs of one script
// begin, which decide where those syllable rules apply.
constexpr char16_t Parting = u'\u200B';

// The stretch [from, to) of a text, replaced by nothing or by Parting.
struct Edit
{
    qsizetype from;
    qsizetype to;
    bool parting;
};

// Where `points` code points read forward from `at` end, not past `end`.
qsizetype Forward(QStringView text, qsizetype at, qsizetype end, qsizetype points)
{
    for (; points > 0 && at < end; --points)
        at += text[at].isHighSurrogate() && at + 1 < end && text[at + 1].isLowSurrogate() ? 2 : 1;
    return at;
}

// Where the last `points` code points before `at` start, not before `begin`.
qsizetype Backward(QStringView text, qsizetype begin, qsizetype at, qsizetype points)
{
    for (; points > 0 && at > begin; --points)
        at -= text[at - 1].isLowSurrogate() && at - 2 >= begin && text[at - 2].isHighSurrogate() ? 2 : 1;
    return at;
}

// Whether, read on their own, head and tail end a cluster when `next`
// follows them.
bool EndsBefore(QStringView head, QStringView tail, QStringView next)
{
    if (next.isEmpty())
        return true;
    QString joined;
    joined.reserve(head.size() + tail.size() + next.size());
    joined.append(head).append(tail).append(next);
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, joined);
    clusters.setPosition(head.size() + tail.size());
    return clusters.isAtBoundary();
}

// The cut of the cluster [from, to) of more than MaxLength code points. It
// keeps the first 30 and the last: the last decided, with the code point
// after the cluster, that the next cluster starts there. Regional
// indicators (in pairs) and emoji joined by ZWJ (an emoji, marks, a ZWJ)
// look further back, so the cut is read again with that code point: if
// they would join, the first 29 and the last two are kept (a pair stays a
// pair), and failing that the first 30 and Parting.
Edit Cut(QStringView text, qsizetype from, qsizetype to)
{
    const QStringView next = text.sliced(to, Forward(text, to, text.size(), 1) - to);
    for (qsizetype last = 1; last <= 2; ++last) {
        const qsizetype head = Forward(text, from, to, MaxLength - last);
        const qsizetype tail = Backward(text, head, to, last);
        if (EndsBefore(text.sliced(from, head - from), text.sliced(tail, to - tail), next))
            return {head, tail, false};
    }
    return {Forward(text, from, to, MaxLength - 1), to, true};
}

// The edits of one pass over the text, in order: the cut of every cluster
// of more than MaxLength code points or, parting, Parting after every
// MaxLength code points of it and at its end. Parting removes nothing, so
// where the runs of one script begin stays as it was, and every cluster it
// leaves stays within Partings or as it was.
QList<Edit> Edits(const QString &text, bool parting)
{
    QList<Edit> edits;
    if (text.size() <= MaxLength)
        return edits;
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    qsizetype from = 0;
    for (qsizetype to = clusters.toNextBoundary(); to > 0; to = clusters.toNextBoundary()) {
        if (to - from > MaxLength && Forward(text, from, to, MaxLength) < to) {
            if (parting) {
                for (qsizetype at = Forward(text, from, to, MaxLength); at < to; at = Forward(text, at, to, MaxLength))
                    edits.append({at, at, true});
                edits.append({to, to, true});
            } else {
                edits.append(Cut(text, from, to));
            }
        }
        from = to;
    }
    return edits;
}

QString Edited(const QString &text, const QList<Edit> &edits)
{
    QString edited;
    edited.reserve(text.size() + edits.size());
    qsizetype at = 0;
    for (const Edit &edit : edits) {
        edited += QStringView(text).sliced(at, edit.from - at);
        if (edit.parting)
            edited += QChar(Parting);
        at = edit.to;
    }
    edited += QStringView(text).sliced(at);
    return edited;
}

// The text of one block, cut.
QString BlockCut(const QString &text)
{
    QString cut = text;
    for (int pass = 0; pass <= CutPasses; ++pass) {
        const QList<Edit> edits = Edits(cut, pass == CutPasses);
        if (edits.isEmpty())
            break;
        cut = Edited(cut, edits);
    }
    return cut;
}

} // namespace

QString RuvoTextCut::Clusters(const QString &text)
{
    // Block by block, as the engine reads them: read whole, the text around
    // a line break could make the cut find clusters other than those the
    // layout of a block finds.
    QString cut;
    cut.reserve(text.size());
    qsizetype from = 0;
    for (qsizetype at = 0; at <= text.size(); ++at) {
        if (at < text.size() && !RuvoTextCut::EndsBlock(text[at]))
            continue;
        cut += BlockCut(text.sliced(from, at - from));
        if (at < text.size())
            cut += text[at];
        from = at + 1;
    }
    return cut;
}

void RuvoTextCut::Clusters(QTextDocument &document)
{
    for (int pass = 0; pass <= CutPasses; ++pass) {
        QList<std::pair<int, Edit>> edits; // each with the position of its block
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            for (const Edit &edit : Edits(block.text(), pass == CutPasses))
                edits.append({block.position(), edit});
        }
        if (edits.isEmpty())
            return;
        QTextCursor cursor(&document);
        cursor.beginEditBlock();
        // From the end, so that each edit still stands where it was found.
        for (auto edit = edits.crbegin(); edit != edits.crend(); ++edit) {
            const auto &[block, stretch] = *edit;
            cursor.setPosition(block + int(stretch.from));
            cursor.setPosition(block + int(stretch.to), QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            if (stretch.parting)
                cursor.insertText(QString(QChar(Parting)));
        }
        cursor.endEditBlock();
    }
}

bool RuvoTextCut::EndsBlock(QChar c)
{
    // setPlainText starts a block at each of them; each block is laid out
    // on its own.
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == QChar(0xFDD0) || c == QChar(0xFDD1);
}
