#pragma once

#include <QHash>
#include <QList>
#include <QString>

// The elements the text engine holds open as it reads markup the view
// wrote (RuvoHTMLSanitizer), read tag by tag as the engine reads tags into
// elements inside one another, with the elements it closes itself:
// - an element opens inside the innermost open element it may stand in,
//   and what stands in between is closed: a row only in a table or one of
//   its sections, a cell only in a row, a section or caption only in a
//   table, a definition or its term only in a definition list; with none
//   open around it, such an element stands in the page itself, and
//   everything open is closed;
// - a data cell with no row open around it opens a table and a row of its
//   own first, and a row with no table open around it a table;
// - a paragraph closes the inline elements open inside another paragraph,
//   and that paragraph; a paragraph or list item directly in one of its own
//   kind closes that one;
// - pictures, line breaks and rules hold nothing, nor does a tag closed at
//   once; an end tag closes the innermost open element of its name and all
//   inside it, and one that ends nothing open is read over.
// Lists, quotations and definitions indent what they hold (a definition
// list itself does not); the tree counts how many of them are open around
// each element, whatever stands between (a table too: the engine moves a
// table as far in as what holds it).
//
// Each tag is read in a time that does not grow with how deep the elements
// are open.
class RuvoHTMLTree
{
public:
    // Where an element given now would stand.
    struct Place
    {
        qsizetype parent = -1; // the open element it stands in, closing what is open inside it; -1: the page
        bool table = false;    // a table opens there first
        bool row = false;      // and a row in that table
    };

    Place PlaceOf(const QString &name) const;
    // How deeply an element given now would be nested, counting itself:
    // how deeply what it holds is nested.
    int IndentsOf(const QString &name) const;
    // Reads a start tag (closed: written closed at once) and an end tag.
    void Start(const QString &name, bool closed = false);
    void End(const QString &name);

    // The elements open, outermost first.
    qsizetype Depth() const { return mOpen.size(); }
    const QString &NameAt(qsizetype at) const { return mOpen[at].name; }
    // How deeply the open element at at is nested, counting itself (at -1:
    // the page, 0).
    int IndentsAt(qsizetype at) const { return at < 0 ? 0 : mOpen[at].indents; }
    int Indents() const { return IndentsAt(Depth() - 1); }
    // The innermost open element of the name; -1 when none is open.
    qsizetype Innermost(const QString &name) const;

    // Whether an element of the name indents what it holds, and whether it
    // holds nothing.
    static bool Indents(const QString &name);
    static bool HoldsNothing(const QString &name);

private:
    // An open element, with the innermost open elements of some kinds at
    // it or around it (-1: none).
    struct Element
    {
        QString name;
        int indents = 0;
        qsizetype block = -1;
        qsizetype table = -1;
        qsizetype rowHolder = -1; // a table or one of its sections
        qsizetype row = -1;
        qsizetype definitionList = -1;
    };

    void Open(const QString &name);
    void CloseFrom(qsizetype at);

    QList<Element> mOpen;                     // outermost first
    QHash<QString, QList<qsizetype>> mByName; // where elements of each name are open, innermost last
};
