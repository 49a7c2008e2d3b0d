#pragma once

#include <QString>
#include <QStringView>

// What laying out a page of HTML would cost the notes view, read from the
// markup in one pass without building the page; the bounds within which
// the view lays a page out; and the plain text it shows of a page beyond
// them.
//
// The text engine builds and lays out a page on the interface thread, and
// some pages cost it far more than their size: every table nested in a
// table doubles the time of its layout (twenty levels, 661 bytes, take
// seconds), three thousand nested tables overflow the stack of its
// recursion, a table's grid has as many columns as its widest row (a cell
// may span 20480) in each of its rows, and the text in its cells is laid out
// several times over; the engine's work on every element grows with the
// element's depth and with every rule of the page's style sheets, every line
// break kept (pre) makes a block of its own, and a word wider than the view
// takes longer to wrap than the same text in words.
//
// The scan reads the markup where the engine reads it (RuvoHTMLTokenizer)
// and keeps the open elements as the engine keeps them, so that an unclosed
// tag deepens the page for the scan as it does for the engine: an end tag
// ends the nearest open element of its name and all inside it, and one that
// ends nothing is ignored; br, hr, img and meta hold nothing, nor does a tag
// written with a '/'; a new p or li ends a p or li that directly holds it
// (a p also ends the inline elements between it and an enclosing p); a cell
// goes into the nearest open row and a row into the nearest table or table
// section, ending whatever lies between, and a cell outside any row or a
// row outside any table opens the table (and row) it needs; dd and dt go
// into the nearest definition list, sections and captions into the nearest
// table; body leaves head. A table is nested where the engine puts it:
// below the cell its cursor last entered, which for a table standing
// between the cells of another is the last cell of the table before it.
// A tag without a name (as in "a <= b") leaves a place that the next
// element takes, which then counts twice in the table or row that held the
// nameless one. A page the scan cannot follow as far is beyond the bounds:
// names of tags or attributes, or spans, written with entities; a table
// inside an element that is not shown; an end tag of br, hr, img or meta
// (which can take the engine back into an element already ended); style
// text that may turn a table into a plain frame. Only the part between
// "<!--StartFragment-->" and "<!--EndFragment-->" counts when the page marks
// one, as the engine then reads only that part.
class RuvoHTMLBounds
{
public:
    // A page is laid out when each of these holds. Together they keep the
    // layout of any page, and of the text shown instead, under about a tenth
    // of a second (bench/NotesLayoutBench.cpp), and ordinary release notes
    // (lists, a table or two, a few hundred elements) come nowhere near them.
    // Characters of the markup, and of the text shown instead.
    static constexpr qsizetype MaxCharacters = 96 * 1024;
    // Elements, those the engine makes for missing tables and rows too.
    static constexpr qint64 MaxElements = 1500;
    // Elements inside one another.
    static constexpr int MaxDepth = 64;
    // Tables inside one another.
    static constexpr int MaxTableNesting = 4;
    // Cells of the tables' grids and every 32 characters of text in them,
    // each counted twice for each table around their table.
    static constexpr qint64 MaxTableWork = 800;
    // Style rules times the squared depth of each element made after them.
    static constexpr qint64 MaxStyleWork = 4000000;
    // Characters of text without white space or a line break between them.
    static constexpr qsizetype MaxWordLength = 200;
    // Line breaks in the text (pre keeps them), and lines of the text shown instead.
    static constexpr qint64 MaxLines = 5000;

    struct Shape
    {
        qsizetype characters = 0;
        qint64 elements = 0;
        int depth = 0;
        int tableNesting = 0;
        qint64 tableCells = 0; // the cells of the tables' grids
        qint64 tableWork = 0;
        qint64 styleRules = 0;
        qint64 styleWork = 0;
        qsizetype longestWord = 0;
        qint64 lines = 0; // line breaks in the text, written or as numbered entities
        // The page holds what the scan cannot follow as the engine would.
        bool unreadable = false;

        bool WithinBounds() const;
    };

    // The shape of the whole page (stopAtBounds: of the page up to the point
    // where it passes a bound, so that the scan ends early).
    static Shape Measure(QStringView html, bool stopAtBounds = false);
    // True when the view may lay out the page.
    static bool Fits(QStringView html);
    // The text of the page as lines, without its markup and what the page
    // does not show (head, script, style, title): at most MaxCharacters
    // characters in MaxLines lines, followed by a line "…" when the text is
    // longer, and no word longer than MaxWordLength (a zero-width space
    // breaks longer ones).
    static QString PlainText(QStringView html);
};
