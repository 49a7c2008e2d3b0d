#pragma once

#include <QString>

class QTextDocument;
class QTextFormat;

// Clamps what the formats of a page built for the notes view turn into
// distance, size or repetition when it is laid out: margins, paddings,
// indents, line heights, font sizes, letter and word spacing, cell spacing
// and padding, borders, the widths and heights of pictures, tables and
// frames. The layout adds such lengths up in fixed-point numbers that end
// at about 33 million pixels, and a page beyond them is never laid out; a
// font of thousands of points costs the drawing as much. Each is kept to
// what ordinary notes use and a little more.
//
// Pictures are given one name, which the document answers with a picture
// of its own, and backgrounds drawn from pictures are dropped: the notes
// are the only thing the view loads.
class RuvoHTMLClamp
{
public:
    // The widest padding and border of a table cell on each side, in pixels.
    static constexpr qreal MaxCellPadding = 50;
    static constexpr qreal MaxCellBorder = 10;

    // Clamps every format the document uses: its frames and tables, its
    // blocks (lines that may not break lose that where they are long), its
    // lists and its text, whose formats hold those of table cells too.
    static void Apply(QTextDocument &document, const QString &pictureName);
    // The format with each length and size clamped and its picture named so.
    static QTextFormat Clamped(const QTextFormat &format, const QString &pictureName);
};
