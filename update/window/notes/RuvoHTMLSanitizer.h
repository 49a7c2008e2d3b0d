#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <atomic>

// Writes release notes out again as markup of the view's own, from an
// allow-list, so that the text engine reads nothing the notes were never
// meant to use: no spelling it reads its own way, no float, tool tip, font,
// position, style sheet or resource.
//
// The notes are read with RuvoHTMLTokenizer. Of their elements only those
// release notes use are kept: headings, paragraphs, divisions, line breaks
// and rules, lists, emphasis, code and preformatted text, quotations,
// links, plain tables and pictures (each shown as the view's placeholder,
// in the line). Of their attributes only a few: a link's address and
// whether it opens a new window, alignment and direction, a list's marker,
// a table's border, padding, spacing and width, a cell's spans and
// alignment, a picture's size; and of inline styles only colour, weight,
// slant, decoration and alignment. Each value is written back plainly, with
// numbers clamped to what ordinary notes use. Every other element is
// dropped and its text kept; the text of a head, script, style sheet or
// title goes with it. Entities are decoded once, and the text written back
// escaped.
//
// Reading the notes takes time in proportion to their length, and a set
// cancel flag ends it within a moment.
class RuvoHTMLSanitizer
{
public:
    // Lists, quotations and definitions inside one another, as the text
    // engine nests them, with the elements it closes itself (RuvoHTMLTree):
    // each indents what it holds. Deeper ones are dropped, their text kept.
    static constexpr int MaxIndentNesting = 8;
    // Columns or rows a cell spans.
    static constexpr int MaxSpan = 64;
    // A table's border, and the padding and spacing of its cells, in pixels.
    static constexpr int MaxBorder = 4;
    static constexpr int MaxCellPadding = 20;
    static constexpr int MaxCellSpacing = 20;
    // The width of a table or a cell, in pixels (or percent, up to 100).
    static constexpr int MaxWidth = 2000;
    // The width and height of a picture, in pixels.
    static constexpr int MaxPictureSide = 1000;
    // Characters of a link's address; a longer one is dropped.
    static constexpr qsizetype MaxAddressLength = 2048;

    struct Result
    {
        QString markup;             // empty when cancelled or beyond the limit
        QStringList newWindowLinks; // the addresses of links that open a new window
        bool beyondLimit = false;   // the markup would be longer than the limit
        bool cancelled = false;
    };

    // The notes as markup of the view's own, when it is no longer than limit
    // characters.
    static Result Sanitize(QStringView html, qsizetype limit, const std::atomic_bool &cancel);

    // The name every picture of the markup is given.
    static const QString &PictureName();
};
