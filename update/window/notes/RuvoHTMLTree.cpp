/*
 * Tracks the elements the text engine holds open as tags are read, one Start or End call per tag.
 * PlaceOf decides where a start tag lands. Start closes everything inside that place, opens any
 * table and row a cell needs, and then opens the element itself. End closes the innermost open
 * element of its name. mOpen and mByName change only in Open and CloseFrom, which keep them in
 * step, so lookups need not walk the open elements.
 */
#include "update/window/notes/RuvoHTMLTree.h"

#include <QSet>

namespace {

// Elements the engine lays out as blocks (tables and their rows and
// sections are not).
bool IsBlock(const QString &name)
{
    static const QSet<QString> blocks{"blockquote", "body", "caption", "center", "dd", "div", "dl", "dt", "h1",
                                      "h2",         "h3",   "h4",      "h5",     "h6", "hr",  "li", "ol", "p",
                                      "pre",        "td",   "th",      "ul"};
    return blocks.contains(name);
}

bool IsSection(const QString &name)
{
    return name == u"thead" || name == u"tbody" || name == u"tfoot";
}

} // namespace

bool RuvoHTMLTree::Indents(const QString &name)
{
    return name == u"ul" || name == u"ol" || name == u"blockquote" || name == u"dd";
}

bool RuvoHTMLTree::HoldsNothing(const QString &name)
{
    return name == u"img" || name == u"br" || name == u"hr";
}

RuvoHTMLTree::Place RuvoHTMLTree::PlaceOf(const QString &name) const
{
    const Element *innermost = mOpen.isEmpty() ? nullptr : &mOpen.last();
    // Each field of the innermost element already names the innermost element of its kind at or
    // around it, because Open copies those fields forward; with nothing open, -1.
    const auto around = [&](qsizetype Element::*what) { return innermost ? innermost->*what : -1; };
    Place place;
    place.parent = mOpen.size() - 1;
    // A data cell outside any row stays in the innermost element, with a table and row opened for
    // it; a th there falls through to parent -1, closing everything.
    if (name == u"td" && around(&Element::row) < 0) {
        place.table = place.row = true;
        return place;
    }
    if (name == u"tr" && around(&Element::table) < 0) {
        place.table = true;
        return place;
    }
    if (name == u"tr")
        place.parent = around(&Element::rowHolder);
    else if (name == u"td" || name == u"th")
        place.parent = around(&Element::row);
    else if (IsSection(name) || name == u"caption")
        place.parent = around(&Element::table);
    else if (name == u"dd" || name == u"dt")
        place.parent = around(&Element::definitionList);
    // Example: with body, p and b open, b's block is 1; a new p takes parent 1, and the check
    // below drops it to 0, closing both the p and the b.
    if (name == u"p" && place.parent >= 0) {
        const qsizetype block = mOpen[place.parent].block;
        if (block >= 0 && mOpen[block].name == u"p")
            place.parent = block;
    }
    // Only a direct parent of the same name counts: a li inside a ul inside a li nests.
    if ((name == u"p" || name == u"li") && place.parent >= 0 && mOpen[place.parent].name == name)
        --place.parent;
    return place;
}

int RuvoHTMLTree::IndentsOf(const QString &name) const
{
    // The table and row a cell may open first indent nothing.
    return IndentsAt(PlaceOf(name).parent) + (Indents(name) ? 1 : 0);
}

void RuvoHTMLTree::Start(const QString &name, bool closed)
{
    const Place place = PlaceOf(name);
    // Closing first means the table and row opened for a cell stand inside the place's parent.
    CloseFrom(place.parent + 1);
    if (place.table)
        Open(QStringLiteral("table"));
    if (place.row)
        Open(QStringLiteral("tr"));
    if (HoldsNothing(name))
        return;
    Open(name);
    if (closed)
        CloseFrom(mOpen.size() - 1);
}

void RuvoHTMLTree::End(const QString &name)
{
    const qsizetype open = Innermost(name);
    if (open >= 0)
        CloseFrom(open);
}

qsizetype RuvoHTMLTree::Innermost(const QString &name) const
{
    const auto found = mByName.constFind(name);
    // A name whose elements have all closed keeps an empty list, hence the isEmpty check;
    // constFind adds no entry.
    return found == mByName.constEnd() || found->isEmpty() ? -1 : found->last();
}

void RuvoHTMLTree::Open(const QString &name)
{
    const qsizetype at = mOpen.size();
    // Starting from a copy of the innermost element carries its indents and kind indices inward,
    // so the new element's fields name the innermost of each kind around it.
    Element element = at > 0 ? mOpen.last() : Element();
    element.name = name;
    element.indents += Indents(name) ? 1 : 0;
    if (IsBlock(name))
        element.block = at;
    if (name == u"table")
        element.table = at;
    if (name == u"table" || IsSection(name))
        element.rowHolder = at;
    if (name == u"tr")
        element.row = at;
    if (name == u"dl")
        element.definitionList = at;
    mOpen.append(element);
    mByName[name].append(at);
}

void RuvoHTMLTree::CloseFrom(qsizetype at)
{
    while (mOpen.size() > at) {
        // The element removed is always the last in its name's list, since each list holds
        // positions innermost last.
        mByName[mOpen.last().name].removeLast();
        mOpen.removeLast();
    }
}
