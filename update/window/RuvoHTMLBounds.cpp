#include "update/window/RuvoHTMLBounds.h"

#include "core/Saturating.h"
#include "update/window/RuvoHTMLTokenizer.h"

#include <QHash>
#include <QList>

#include <algorithm>

namespace {

using Token = RuvoHTMLTokenizer::Token;
using TokenKind = RuvoHTMLTokenizer::Kind;

enum class Kind : quint8 {
    Other,
    Table,
    Section, // thead, tbody, tfoot
    Row,
    Cell, // td
    HeaderCell,
    Caption,
    Paragraph,
    ListItem,
    DefinitionList,
    DefinitionItem, // dd, dt
    Body,
    Head,
    Style,
};

struct Element
{
    Kind kind = Kind::Other;
    bool block = false;      // laid out as a block of its own
    bool hidden = false;     // not shown, nor anything inside it
    bool empty = false;      // holds nothing: closed at once
    bool breaksLine = false; // no word runs over its start or end
    bool hidesText = false;  // its text is no part of the page's plain text
};

// The elements whose placement, display or content the engine treats apart;
// any other name is an element shown inline that may hold anything.
const QHash<QString, Element> &Elements()
{
    static const QHash<QString, Element> elements = [] {
        QHash<QString, Element> known;
        const auto block = [&](const char *name, Kind kind = Kind::Other) {
            known.insert(QLatin1String(name), {kind, true, false, false, true, false});
        };
        const auto hidden = [&](const char *name, Kind kind = Kind::Other, bool hidesText = true) {
            known.insert(QLatin1String(name), {kind, false, true, false, false, hidesText});
        };
        for (const char *name : {"blockquote", "center", "div", "h1", "h2", "h3", "h4", "h5", "h6", "ol", "pre", "ul"})
            block(name);
        block("body", Kind::Body);
        block("qt", Kind::Body);
        block("caption", Kind::Caption);
        block("dl", Kind::DefinitionList);
        block("dd", Kind::DefinitionItem);
        block("dt", Kind::DefinitionItem);
        block("li", Kind::ListItem);
        block("p", Kind::Paragraph);
        block("td", Kind::Cell);
        block("th", Kind::HeaderCell);
        hidden("head", Kind::Head);
        hidden("script");
        hidden("style", Kind::Style);
        hidden("title");
        hidden("link", Kind::Other, false);
        known.insert(QStringLiteral("meta"), {Kind::Other, false, true, true, false, false});
        known.insert(QStringLiteral("br"), {Kind::Other, false, false, true, true, false});
        known.insert(QStringLiteral("hr"), {Kind::Other, true, false, true, true, false});
        known.insert(QStringLiteral("img"), {Kind::Other, false, false, true, false, false});
        known.insert(QStringLiteral("table"), {Kind::Table, false, false, false, true, false});
        for (const char *name : {"thead", "tbody", "tfoot"})
            known.insert(QLatin1String(name), {Kind::Section, false, false, false, true, false});
        known.insert(QStringLiteral("tr"), {Kind::Row, false, false, false, true, false});
        return known;
    }();
    return elements;
}

Element Lookup(const QString &name)
{
    return Elements().value(name);
}

// Whether an element of the kind may be a child of one of the parent kind;
// one that may not goes further up.
bool Allowed(Kind kind, Kind parent)
{
    switch (kind) {
    case Kind::DefinitionItem:
        return parent == Kind::DefinitionList;
    case Kind::Row:
        return parent == Kind::Table || parent == Kind::Section;
    case Kind::Cell:
    case Kind::HeaderCell:
        return parent == Kind::Row;
    case Kind::Section:
    case Kind::Caption:
        return parent == Kind::Table;
    case Kind::Body:
        return parent != Kind::Head;
    default:
        return true;
    }
}

bool IsWhiteSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// The part of the markup the engine reads: between "<!--StartFragment-->"
// and "<!--EndFragment-->" when the page marks a fragment so.
QStringView ReadPart(QStringView html)
{
    const qsizetype start = html.indexOf(u"<!--StartFragment-->");
    if (start < 0)
        return html;
    const qsizetype end = html.indexOf(u"<!--EndFragment-->");
    return start < end ? html.sliced(start, end - start) : html.sliced(start);
}

// Whether style text may turn a table into a plain frame, which the engine
// fills in another order: it names the table type, or may name it through
// an escape or a numbered entity.
bool MayChangeTableType(QStringView style)
{
    return style.contains(u"table-type", Qt::CaseInsensitive) || style.contains(u'\\') || style.contains(u"&#");
}

// Hands the reader each tag and piece of text of the markup in turn, until
// it has read enough.
template <typename Reader>
void Read(QStringView html, Reader &reader)
{
    RuvoHTMLTokenizer tokens(html);
    for (Token token = tokens.Next(); token.kind != TokenKind::End && !reader.Done(); token = tokens.Next()) {
        switch (token.kind) {
        case TokenKind::StartTag:
            reader.Start(token);
            break;
        case TokenKind::EndTag:
            reader.End(token);
            break;
        case TokenKind::Text:
            reader.Text(token.text);
            break;
        default:
            break;
        }
    }
}

// One pass over the markup, keeping the open elements as the engine keeps
// them and counting what its layout will face.
//
// The engine puts each table where its cursor stands when it meets the
// table: in the cell it last entered. Entering a cell moves the cursor
// there; ending a table moves it back into the cell of the table around
// it, or out of all tables when none is left, but not when the table
// around it has no cell left to enter (the table stood between its cells,
// not in one): the cursor then stays in the table that ended, and a table
// after it nests inside that one. The scan keeps the deepest the cursor
// may stand and nests each table one below it.
class Scan
{
    using Counts = QList<std::pair<int, qint64>>; // table, times

public:
    Scan(QStringView html, bool stopAtBounds)
        : mStop(stopAtBounds)
    {
        mShape.characters = html.size();
        Read(ReadPart(html), *this);
    }

    RuvoHTMLBounds::Shape Shape() const { return mShape; }

    bool Done() const { return mStop && !mShape.WithinBounds(); }

private:
    struct Open
    {
        QString name;
        Kind kind = Kind::Other;
        bool block = false;
        bool hidden = false;
        bool inStyle = false;
        bool inCell = false; // tables: inside a cell of the table around them
        int table = -1;      // tables, sections and rows: the table they belong to
        // Sections: the tables that read their rows, each as many times as it
        // reads the section; rows: the tables that count them, as many times.
        Counts counts;
        qint64 cells = 0; // rows: the columns of their cells so far
        int id = 0;
    };

    struct Table
    {
        int nesting = 1;
        qint64 rows = 0;
        qint64 widest = 0;
        qint64 spanning = 0; // columns of cells that reach into the rows below
        qint64 text = 0;     // characters of text in it (outside the tables in it)
        qint64 cells = 0;    // of its grid, counted so far
        qint64 work = 0;     // counted so far
    };

    bool Has(Kind kind) const
    {
        return std::any_of(mOpen.cbegin(), mOpen.cend(), [kind](const Open &open) { return open.kind == kind; });
    }

    // The nearest open table below the given position, or -1.
    qsizetype TableBelow(qsizetype at) const
    {
        while (at >= 0 && mOpen[at].kind != Kind::Table)
            --at;
        return at;
    }

    // An element is made at the given depth (itself counted): each style
    // rule read so far is matched against it and each element around it, a
    // match looking through the elements around that one.
    void Made(int depth)
    {
        ++mShape.elements;
        mShape.depth = std::max(mShape.depth, depth);
        const qint64 matching = Saturating::Multiply(qint64(depth) * depth, mShape.styleRules);
        mShape.styleWork = Saturating::Add(mShape.styleWork, matching);
    }

    Open Child(const QString &name, Kind kind)
    {
        Open open;
        open.name = name;
        open.kind = kind;
        open.id = ++mMade;
        if (!mOpen.isEmpty()) {
            open.hidden = mOpen.last().hidden;
            open.inStyle = mOpen.last().inStyle;
        }
        return open;
    }

    // A new table, nested below the cell the cursor may stand in.
    Open NewTable(const QString &name)
    {
        Open open = Child(name, Kind::Table);
        for (qsizetype at = mOpen.size() - 1; at >= 0 && mOpen[at].kind != Kind::Table; --at)
            open.inCell = open.inCell || mOpen[at].kind == Kind::Cell || mOpen[at].kind == Kind::HeaderCell;
        Table table;
        table.nesting = mCursor + 1;
        mShape.tableNesting = std::max(mShape.tableNesting, table.nesting);
        mTables.append(table);
        open.table = int(mTables.size() - 1);
        return open;
    }

    // The table and row the engine makes for a row or cell outside any,
    // where the tag stands (shown even inside an element that is not).
    void OpenImplicit(Kind kind)
    {
        Open open = kind == Kind::Table ? NewTable(QStringLiteral("table")) : Child(QStringLiteral("tr"), Kind::Row);
        open.hidden = false;
        if (kind == Kind::Row) {
            open.table = mOpen.last().table;
            open.counts = {{open.table, 1}};
            StartRow(open);
        }
        mOpen.append(open);
        Made(int(mOpen.size()));
    }

    // Ends the open elements from the given position on, innermost first.
    void CloseFrom(qsizetype from)
    {
        while (mOpen.size() > from) {
            const Open closed = mOpen.takeLast();
            if (closed.kind != Kind::Table)
                continue;
            const qsizetype around = TableBelow(mOpen.size() - 1);
            if (around < 0)
                mCursor = 0;
            else if (closed.inCell)
                mCursor = mTables[mOpen[around].table].nesting;
            else
                mCursor = std::max(mCursor, mTables[mOpen[around].table].nesting);
        }
    }

    void StartRow(const Open &row)
    {
        for (const auto &[index, times] : row.counts) {
            mTables[index].rows += times;
            Recount(mTables[index]);
        }
    }

    // A cell's columns and whether it reaches into the rows below.
    std::pair<qint64, bool> Span(const QList<RuvoHTMLTokenizer::Attribute> &attributes)
    {
        qint64 columns = 1;
        bool down = false;
        for (const auto &attribute : attributes) {
            const bool colspan = attribute.name == u"colspan";
            if (!colspan && attribute.name != u"rowspan")
                continue;
            if (attribute.value.contains(u'&'))
                mShape.unreadable = true;
            bool ok = false;
            const int value = attribute.value.toInt(&ok);
            if (ok && colspan)
                columns = std::clamp(value, 1, 20480);
            else if (ok)
                down = value > 1;
        }
        return {columns, down};
    }

    // Columns in a row of the table, which has one row at least that wide;
    // columns that reach down are counted for each time the row is.
    void Widen(int index, qint64 width, qint64 columns, bool down, qint64 times)
    {
        Table &table = mTables[index];
        table.widest = std::max(table.widest, width);
        if (down)
            table.spanning = Saturating::Add(table.spanning, Saturating::Multiply(columns, times));
        Recount(table);
    }

    void AddColumns(Open &row, qint64 columns, bool down)
    {
        row.cells += columns;
        for (const auto &[index, times] : row.counts)
            Widen(index, row.cells, columns, down, times);
    }

    // The table's grid: its rows, each as wide as the widest row and the
    // cells reaching down from the rows above. The layout of a table goes
    // through its cells and their text several times (a character of text
    // costs it about a thirtieth of a cell), and is repeated for each table
    // around it.
    void Recount(Table &table)
    {
        const qint64 cells = Saturating::Multiply(table.rows, Saturating::Add(table.widest, table.spanning));
        const qint64 weight = qint64(1) << std::min(table.nesting - 1, 40);
        const qint64 work = Saturating::Multiply(Saturating::Add(cells, (table.text + 31) / 32), weight);
        mShape.tableCells = Saturating::Add(mShape.tableCells, cells - table.cells);
        mShape.tableWork = Saturating::Add(mShape.tableWork, work - table.work);
        table.cells = cells;
        table.work = work;
    }

    // A table written closed ("<table/>") ends at once.
    void CloseTable(const Open &table)
    {
        mOpen.append(table);
        CloseFrom(mOpen.size() - 1);
    }

public:
    void Start(const Token &token)
    {
        if (token.entityInName) {
            mShape.unreadable = true;
            return;
        }
        const Element element = Lookup(token.name);
        const Kind kind = element.kind;
        if (element.breaksLine)
            mWord = 0;
        for (const auto &attribute : token.attributes) {
            if (attribute.name == u"style" && MayChangeTableType(attribute.value))
                mShape.unreadable = true;
        }

        if (kind == Kind::Cell && !Has(Kind::Row)) {
            OpenImplicit(Kind::Table);
            OpenImplicit(Kind::Row);
        } else if (kind == Kind::Row && !Has(Kind::Table)) {
            OpenImplicit(Kind::Table);
        }
        qsizetype parent = mOpen.size() - 1;
        if (kind == Kind::Paragraph) {
            // A paragraph inside text elements of another paragraph ends it.
            qsizetype enclosing = parent;
            while (enclosing >= 0 && !mOpen[enclosing].block)
                --enclosing;
            if (enclosing >= 0 && mOpen[enclosing].kind == Kind::Paragraph)
                parent = enclosing;
        }
        if ((kind == Kind::Paragraph || kind == Kind::ListItem) && parent >= 0 && mOpen[parent].kind == kind)
            --parent;
        while (parent >= 0 && !Allowed(kind, mOpen[parent].kind))
            --parent;
        CloseFrom(parent + 1);

        Open open = kind == Kind::Table ? NewTable(token.name) : Child(token.name, kind);
        open.hidden = open.hidden || element.hidden;
        open.block = element.block && !open.hidden;
        open.inStyle = open.inStyle || kind == Kind::Style;
        // The engine makes no table in what it does not show, yet counts the
        // end of one as the end of the table around it.
        if (kind == Kind::Table && open.hidden)
            mShape.unreadable = true;
        Made(int(mOpen.size()) + 1);
        Open *holder = mOpen.isEmpty() ? nullptr : &mOpen.last();
        const bool rowHolder =
            holder && holder->table >= 0 && (holder->kind == Kind::Table || holder->kind == Kind::Section);
        switch (kind) {
        case Kind::Section:
            if (holder && holder->kind == Kind::Table) {
                open.table = holder->table;
                open.counts.append({holder->table, 1});
            }
            for (const Reused &reused : std::as_const(mReused)) {
                if (reused.kind == Kind::Table)
                    open.counts += reused.counts;
            }
            break;
        case Kind::Row:
            if (rowHolder) {
                open.table = holder->table;
                open.counts = holder->kind == Kind::Table ? Counts{{holder->table, 1}} : holder->counts;
                for (const Reused &reused : std::as_const(mReused)) {
                    if (reused.kind == Kind::Table || reused.kind == Kind::Section)
                        open.counts += reused.counts;
                }
                StartRow(open);
            }
            break;
        case Kind::Cell:
        case Kind::HeaderCell: {
            const auto [columns, down] = Span(token.attributes);
            if (holder && holder->kind == Kind::Row && holder->table >= 0) {
                AddColumns(*holder, columns, down);
                // The cursor enters the cell.
                mCursor = mTables[holder->table].nesting;
            }
            for (const Reused &reused : std::as_const(mReused)) {
                if (reused.kind != Kind::Row)
                    continue;
                const auto row =
                    std::find_if(mOpen.begin(), mOpen.end(), [&](const Open &open) { return open.id == reused.id; });
                if (row != mOpen.end()) {
                    AddColumns(*row, columns, down);
                    continue;
                }
                for (const auto &[index, times] : reused.counts)
                    Widen(index, mTables[index].widest + columns, columns, down, times);
            }
            break;
        }
        default:
            break;
        }

        // A tag without a name makes an element that holds nothing, whose
        // place the next element takes while it is still empty: the element
        // in that place then counts in what held the nameless one as well.
        if (!token.name.isEmpty())
            mReused.clear();
        else if (holder && holder->table >= 0 && (rowHolder || holder->kind == Kind::Row))
            mReused.append({holder->kind, holder->id,
                            holder->kind == Kind::Table ? Counts{{holder->table, 1}} : holder->counts});

        if (token.name.isEmpty())
            return;
        if (!element.empty && !token.closed)
            mOpen.append(open);
        else if (kind == Kind::Table)
            CloseTable(open);
    }

    void End(const Token &token)
    {
        if (token.entityInName) {
            mShape.unreadable = true;
            return;
        }
        const Element element = Lookup(token.name);
        if (element.breaksLine)
            mWord = 0;
        // The end of an element that holds nothing may take the engine back
        // into the element that held it, even one ended since.
        if (element.empty)
            mShape.unreadable = true;
        if (token.name.isEmpty())
            return;
        for (qsizetype i = mOpen.size() - 1; i >= 0; --i) {
            if (mOpen[i].name == token.name) {
                CloseFrom(i);
                return;
            }
        }
    }

    void Text(QStringView text)
    {
        // Text fills the place of a nameless element, unless it may be no
        // more than one white space character (an entity may stand for one).
        const QStringView trimmed = text.trimmed();
        if (!trimmed.isEmpty() && !(trimmed.startsWith(u'&') && trimmed.size() <= 10))
            mReused.clear();
        const bool shown = mOpen.isEmpty() || !mOpen.last().hidden;
        const bool style = !mOpen.isEmpty() && mOpen.last().inStyle;
        if (const qsizetype table = TableBelow(mOpen.size() - 1); shown && table >= 0) {
            Table &holder = mTables[mOpen[table].table];
            holder.text = Saturating::Add(holder.text, text.size());
            Recount(holder);
        }
        if (style && MayChangeTableType(text))
            mShape.unreadable = true;
        QChar previous;
        for (const QChar c : text) {
            // A rule per block of declarations and per selector in a list;
            // an entity may stand for either.
            if (style && (c == u'{' || c == u',' || c == u'&'))
                ++mShape.styleRules;
            if (!shown)
                continue;
            if (c == u'\n' || c == QChar::ParagraphSeparator || (c == u'#' && previous == u'&'))
                ++mShape.lines;
            previous = c;
            if (IsWhiteSpace(c)) {
                mWord = 0;
            } else {
                ++mWord;
                mShape.longestWord = std::max(mShape.longestWord, mWord);
            }
        }
    }

private:
    const bool mStop;
    RuvoHTMLBounds::Shape mShape;
    struct Reused
    {
        Kind kind; // a table, section or row that counts the element taking the place
        int id;
        Counts counts; // what it counts for (a table: itself, once)
    };

    QList<Open> mOpen;
    QList<Table> mTables;
    QList<Reused> mReused; // what holds the empty place of a nameless element
    int mMade = 0;
    int mCursor = 0; // the deepest table whose cell the engine's cursor may stand in
    qsizetype mWord = 0;
};

// The plain text of a page, line by line.
class PlainText
{
public:
    QString Of(QStringView html)
    {
        Read(html, *this);
        while (mText.endsWith(u'\n') || (!mText.isEmpty() && mText.back().isHighSurrogate()))
            mText.chop(1);
        if (mFull)
            mText += QStringLiteral("\n…");
        return mText;
    }

    bool Done() const { return mFull; }

    void Start(const Token &token)
    {
        if (!mHiddenUntil.isEmpty()) {
            // A body ends a head left open.
            if (mHiddenUntil == u"head" && token.name == u"body")
                mHiddenUntil.clear();
            return;
        }
        const Element element = Lookup(token.name);
        if (element.hidesText && !token.closed) {
            mHiddenUntil = token.name;
            return;
        }
        if (token.name == u"pre" && !token.closed)
            ++mPre;
        if (element.breaksLine)
            LineBreak();
    }

    void End(const Token &token)
    {
        if (!mHiddenUntil.isEmpty()) {
            if (token.name == mHiddenUntil)
                mHiddenUntil.clear();
            return;
        }
        if (token.name == u"pre" && mPre > 0)
            --mPre;
        if (Lookup(token.name).breaksLine)
            LineBreak();
    }

    void LineBreak()
    {
        if (!mText.isEmpty() && !mText.endsWith(u'\n'))
            Append(u'\n');
        mSpace = false;
    }

    void Text(QStringView text)
    {
        if (!mHiddenUntil.isEmpty())
            return;
        for (qsizetype i = 0; i < text.size() && !mFull; ++i) {
            if (text[i] == u'&') {
                const QString character = RuvoHTMLTokenizer::Entity(text, &i);
                if (!character.isEmpty()) {
                    for (const QChar c : character)
                        Character(c);
                    continue;
                }
            }
            Character(text[i]);
        }
    }

private:
    // White space outside pre becomes one space between words; a word
    // longer than the bound is broken where the view may wrap it.
    void Character(QChar c)
    {
        if (IsWhiteSpace(c)) {
            if (mPre == 0)
                mSpace = true;
            else if (c != u'\r')
                Append(c);
            return;
        }
        if (mSpace && !mText.isEmpty() && !mText.endsWith(u'\n'))
            Append(u' ');
        mSpace = false;
        if (mWord >= RuvoHTMLBounds::MaxWordLength && !c.isLowSurrogate())
            Append(QChar(0x200B));
        Append(c);
    }

    void Append(QChar c)
    {
        if (mText.size() >= RuvoHTMLBounds::MaxCharacters || (c == u'\n' && mLines + 1 >= RuvoHTMLBounds::MaxLines)) {
            mFull = true;
            return;
        }
        mLines += c == u'\n' ? 1 : 0;
        mText += c;
        mWord = IsWhiteSpace(c) || c == QChar(0x200B) ? 0 : mWord + 1;
    }

    QString mText;
    QString mHiddenUntil; // the element whose end shows text again
    int mPre = 0;
    bool mSpace = false;
    bool mFull = false;
    qsizetype mWord = 0;
    qint64 mLines = 0;
};

} // namespace

bool RuvoHTMLBounds::Shape::WithinBounds() const
{
    return !unreadable && characters <= MaxCharacters && elements <= MaxElements && depth <= MaxDepth
        && tableNesting <= MaxTableNesting && tableWork <= MaxTableWork && styleWork <= MaxStyleWork
        && longestWord <= MaxWordLength && lines <= MaxLines;
}

RuvoHTMLBounds::Shape RuvoHTMLBounds::Measure(QStringView html, bool stopAtBounds)
{
    return Scan(html, stopAtBounds).Shape();
}

bool RuvoHTMLBounds::Fits(QStringView html)
{
    return Measure(html, true).WithinBounds();
}

QString RuvoHTMLBounds::PlainText(QStringView html)
{
    return ::PlainText().Of(html);
}
