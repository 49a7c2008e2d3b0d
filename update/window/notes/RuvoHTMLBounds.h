#pragma once

#include "update/window/notes/RuvoHTMLSanitizer.h"

#include <QString>
#include <QStringView>

class QTextDocument;

// The bounds within which the notes view builds a page, and within which
// it writes the plain text it shows of a page beyond them
// (RuvoHTMLPlainText).
//
// A page is built from markup the view wrote itself (RuvoHTMLSanitizer).
// Building it cannot be cut short, and it grows faster than the markup in
// places: with the depth of elements, with the grid of a table (every row
// as wide as the widest), with pictures in one paragraph, and with blocks.
// So before anything is built, the markup is counted (Count): every element
// needs a '<', every block a tag or a line break, and the tables' grids are
// counted as the engine reads the tags into elements inside one another.
//
// What the engine built is then measured (DocumentFits): how far its lists,
// quotations and the tables around them indent its blocks (the markup nests
// them at most RuvoHTMLSanitizer::MaxIndentNesting deep, whatever the
// engine makes of it), the nesting of its frames and tables (each level doubles the layout
// of what is inside), the grids of its tables and the text in them, its
// blocks, the longest text the layout can break nowhere, its distinct fonts
// (each is looked up the first time it is drawn, on the thread that draws
// it), and the height its blocks may add up to: the layout's fixed-point
// numbers end at about 33 million pixels, and a page beyond them is never
// laid out.
//
// These are the first, cheap filter. Whether a page is shown is decided on
// what laying it out costs (RuvoHTMLTrial).
class RuvoHTMLBounds
{
public:
    // Together these keep building any page within about a tenth of a
    // second (bench/NotesLayoutBench.cpp); ordinary release notes (lists,
    // links, a table or two, a few hundred elements) come nowhere near them.

    // Characters of the markup, and of the text shown instead.
    static constexpr qsizetype MaxCharacters = 96 * 1024;
    // '<' in the markup: no element is built without one.
    static constexpr qsizetype MaxTags = 2000;
    // Pictures.
    static constexpr qsizetype MaxPictures = 256;
    // Tags and line breaks, each of which may start a block.
    static constexpr qsizetype MaxBlockBreaks = 20000;
    // The cells of the grids of all tables together: each table's rows
    // times its widest row (more, where cells span rows).
    static constexpr qint64 MaxGridCells = 32768;

    // Frames and tables inside one another.
    static constexpr int MaxFrameNesting = 4;
    // The cells of each table's grid and every 32 characters of text in it,
    // counted twice for each frame around the table.
    static constexpr qint64 MaxTableWork = 1200;
    // Blocks (paragraphs, list items, lines of pre, cells), and lines of the
    // text shown instead.
    static constexpr qint64 MaxBlocks = 5000;
    // Characters of text between two places where a line may break.
    static constexpr qsizetype MaxRunLength = 1000;
    // Pixels the blocks may add up to, each line as tall as it may be.
    static constexpr qreal MaxHeight = 8e6;
    // Distinct fonts of the text (families, size, weight and style).
    static constexpr qsizetype MaxFonts = 48;
    // How far a block is indented, in pixels: as far as lists, quotations
    // and definitions nested as deep as the markup may nest them take it
    // (each indents by at most 40 pixels).
    static constexpr qreal MaxIndentation = 40 * RuvoHTMLSanitizer::MaxIndentNesting;

    struct Markup
    {
        qsizetype characters = 0;
        qsizetype tags = 0;
        qsizetype pictures = 0;
        qsizetype blockBreaks = 0;
        qint64 grids = 0; // cells, at least as many as the engine builds

        bool WithinBounds() const;
    };

    struct Shape
    {
        int frameNesting = 0;
        qint64 tableWork = 0;
        qint64 blocks = 0;
        qsizetype longestRun = 0;
        qreal height = 0; // the blocks' heights at most, in pixels
        qsizetype fonts = 0;
        qreal indentation = 0; // pixels

        bool WithinBounds() const;
    };

    // What the markup (written by RuvoHTMLSanitizer) may make the engine
    // build, read without building it.
    static Markup Count(QStringView html);
    static bool MarkupFits(QStringView html);
    // What the engine built of such markup, as it will be laid out.
    static Shape Measure(const QTextDocument &document);
    static bool DocumentFits(const QTextDocument &document);
};
