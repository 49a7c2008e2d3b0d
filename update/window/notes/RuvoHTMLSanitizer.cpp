/*
 * Rewrites release notes as a restricted markup. Writer pulls shown tokens from RuvoHTMLTokenizer
 * one at a time, drops any element that is not in the Elements table, and filters each attribute
 * through KindOf and a check for its kind before appending it to Result::markup. Text and
 * attribute values are decoded once by the tokenizer and escaped again by Escaped. A RuvoHTMLTree
 * of the written elements and a per-name count of dropped starts keep start and end tags paired
 * while nesting is limited. Cancellation and the length limit are checked after every token, and
 * either one empties the markup and the link list.
 */
#include "update/window/notes/RuvoHTMLSanitizer.h"

#include "update/window/notes/RuvoHTMLTokenizer.h"
#include "update/window/notes/RuvoHTMLTree.h"

#include <QHash>

#include <algorithm>
#include <optional>

namespace {

// The attributes an element may keep.
enum Attribute : unsigned {
    // Each kind is one bit, so an element's allowed set and the kinds already written are both
    // plain masks tested with &.
    Align = 1u << 0,
    Dir = 1u << 1,
    Style = 1u << 2,
    Href = 1u << 3,
    Target = 1u << 4,
    ListType = 1u << 5,
    Border = 1u << 6,
    CellPadding = 1u << 7,
    CellSpacing = 1u << 8,
    Width = 1u << 9,
    Height = 1u << 10,
    Span = 1u << 11,
    VAlign = 1u << 12,
    RowSpan = 1u << 13,
};

// What Elements keeps for each element name: the attributes it may carry and whether it is a void
// element.
struct Element
{
    // Mask of Attribute bits; KindOf treats any attribute outside it as unknown.
    unsigned attributes = 0;
    bool empty = false; // no end tag and nothing inside: br, hr, img
};

// The elements kept, by name.
const QHash<QString, Element> &Elements()
{
    // Built once on first use. Names are in lower case, as the tokenizer gives them, so lookups
    // ignore the case of the notes.
    static const QHash<QString, Element> elements = [] {
        QHash<QString, Element> kept;
        for (const char *name : {"p", "div", "h1", "h2", "h3", "h4", "h5", "h6"})
            kept.insert(QString::fromLatin1(name), {Align | Dir | Style});
        for (const char *name : {"b", "strong", "i", "em", "u", "s", "strike", "del", "ins", "code", "tt", "kbd",
                                 "samp", "var", "cite", "sub", "sup", "span", "li", "dt", "dd"})
            kept.insert(QString::fromLatin1(name), {Style});
        // Kept without attributes, so their tags are written bare.
        for (const char *name : {"pre", "thead", "tbody", "tfoot", "tr", "caption"})
            kept.insert(QString::fromLatin1(name), {});
        kept.insert(QStringLiteral("blockquote"), {Dir | Style});
        kept.insert(QStringLiteral("ul"), {ListType});
        kept.insert(QStringLiteral("ol"), {ListType});
        kept.insert(QStringLiteral("dl"), {});
        kept.insert(QStringLiteral("a"), {Href | Target | Style});
        kept.insert(QStringLiteral("table"), {Border | CellPadding | CellSpacing | Width | Align | Dir});
        kept.insert(QStringLiteral("td"), {Span | RowSpan | Align | VAlign | Width | Style});
        kept.insert(QStringLiteral("th"), {Span | RowSpan | Align | VAlign | Width | Style});
        // Void elements: Start never writes an end tag for them, and End ignores theirs.
        kept.insert(QStringLiteral("br"), {0, true});
        kept.insert(QStringLiteral("hr"), {0, true});
        kept.insert(QStringLiteral("img"), {Width | Height, true});
        return kept;
    }();
    return elements;
}

// Strips only the ASCII white space that RuvoHTMLTokenizer::IsWhiteSpace names, so a no-break
// space at either end stays.
QStringView Trimmed(QStringView text)
{
    while (!text.isEmpty() && RuvoHTMLTokenizer::IsWhiteSpace(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && RuvoHTMLTokenizer::IsWhiteSpace(text.back()))
        text.chop(1);
    return text;
}

// False on empty text, so an empty value never passes as all digits or all letters.
bool AllOf(QStringView text, bool (*test)(QChar))
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), test);
}

bool IsDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Lower case only; Colour lower-cases its text before testing it.
bool IsHexDigit(QChar c)
{
    return IsDigit(c) || (c >= u'a' && c <= u'f');
}

bool IsLetter(QChar c)
{
    return c >= u'a' && c <= u'z';
}

// A number written as digits alone, clamped to [min, max].
std::optional<int> Number(QStringView value, int min, int max)
{
    // Signs, spaces and units fail here, so "-5" or "12px" gives no number rather than a clamped
    // one.
    if (!AllOf(value, IsDigit))
        return std::nullopt;
    // Leading zeros do not count towards the length.
    while (value.size() > 1 && value.front() == u'0')
        value = value.sliced(1);
    // More than nine digits could overflow int, so such a number counts as max: "0000012" is read
    // as 12, and "1234567890" as max.
    const int number = value.size() > 9 ? max : value.toInt();
    return std::clamp(number, min, max);
}

// One of the words, in lower case.
std::optional<QString> OneOf(QStringView value, std::initializer_list<const char *> words)
{
    // Compared without regard to case and returned lower-cased, so "BOLD" comes back as "bold".
    const QString word = value.toString().toLower();
    for (const char *allowed : words) {
        if (word == QLatin1String(allowed))
            return word;
    }
    return std::nullopt;
}

// A colour as "#rgb", "#rrggbb", "rgb(r, g, b)" or a name of letters.
std::optional<QString> Colour(QStringView value)
{
    const QString colour = value.toString().toLower();
    // Hex form: "#ABC" is kept as "#abc", while "#abcd" fails on its length.
    if (colour.startsWith(u'#') && (colour.size() == 4 || colour.size() == 7) && AllOf(QStringView(colour).sliced(1), IsHexDigit))
        return colour;
    // Any run of up to 24 letters passes as a colour name; it is not checked against a list.
    if (colour.size() <= 24 && AllOf(colour, IsLetter))
        return colour;
    if (colour.startsWith(QLatin1String("rgb(")) && colour.endsWith(u')')) {
        // The text between "rgb(" and ")" must split into exactly three parts, each of which is
        // digits alone after trimming, so percentages fail.
        const QList<QStringView> parts = QStringView(colour).sliced(4, colour.size() - 5).split(u',');
        if (parts.size() != 3)
            return std::nullopt;
        QStringList numbers;
        for (const QStringView part : parts) {
            const std::optional<int> number = Number(Trimmed(part), 0, 255);
            if (!number)
                return std::nullopt;
            // Rewritten from the parsed numbers: "rgb( 10 , 300 ,005)" becomes "rgb(10,255,5)".
            numbers.append(QString::number(*number));
        }
        return QStringLiteral("rgb(") + numbers.join(u',') + u')';
    }
    return std::nullopt;
}

// The declarations of an inline style that are kept, written back.
QString StyleOf(QStringView style)
{
    // A declaration of more than this is no colour, weight or decoration.
    constexpr qsizetype kLongestDeclaration = 64;
    // Each declaration is judged on its own. One that fails is dropped and the rest are kept, so
    // an unknown property never empties the whole style.
    QStringList kept;
    for (const QStringView declaration : style.split(u';')) {
        const qsizetype colon = declaration.indexOf(u':');
        // A declaration with no colon, or longer than the cap, is skipped before any parsing.
        if (colon < 0 || declaration.size() > kLongestDeclaration)
            continue;
        const QString name = Trimmed(declaration.first(colon)).toString().toLower();
        const QStringView value = Trimmed(declaration.sliced(colon + 1));
        std::optional<QString> written;
        if (name == u"color") {
            written = Colour(value);
        } else if (name == u"font-weight") {
            // Weights fold to bold or normal: "bolder" and 700 give bold, while "lighter" and 500
            // give normal. Numbers are clamped to 1–1000 first.
            if (const auto weight = OneOf(value, {"bold", "bolder", "normal", "lighter"}))
                written = *weight == u"bold" || *weight == u"bolder" ? QStringLiteral("bold") : QStringLiteral("normal");
            else if (const auto number = Number(value, 1, 1000))
                written = *number >= 600 ? QStringLiteral("bold") : QStringLiteral("normal");
        } else if (name == u"font-style") {
            // "oblique" is written back as "italic".
            if (const auto slant = OneOf(value, {"italic", "oblique", "normal"}))
                written = *slant == u"normal" ? *slant : QStringLiteral("italic");
        } else if (name == u"text-decoration") {
            QStringList lines;
            // Every word must be a known line, or the whole declaration is dropped: "underline
            // blink" keeps nothing.
            for (const QStringView word : value.split(u' ', Qt::SkipEmptyParts)) {
                const auto line = OneOf(word, {"none", "underline", "line-through", "overline"});
                if (!line) {
                    lines.clear();
                    break;
                }
                lines.append(*line);
            }
            if (!lines.isEmpty())
                written = lines.join(u' ');
        } else if (name == u"text-align") {
            written = OneOf(value, {"left", "right", "center", "justify"});
        }
        // Names are written lower-cased, and values in their rewritten form.
        if (written)
            kept.append(name + u':' + *written);
    }
    // Empty when nothing passed; Attributes then leaves the style attribute out.
    return kept.join(QStringLiteral("; "));
}

// Writes notes out as markup of the view's own.
class Writer
{
public:
    // cancel is held by reference and must outlive the Writer, which serves a single Write.
    Writer(qsizetype limit, const std::atomic_bool &cancel)
        : mLimit(limit)
        , mCancel(cancel)
    {
    }

    RuvoHTMLSanitizer::Result Write(QStringView html)
    {
        RuvoHTMLTokenizer tokens(html);
        // Hidden tokens and comments match none of the branches and write nothing.
        for (auto token = tokens.NextShown(); token.kind != RuvoHTMLTokenizer::Kind::End; token = tokens.NextShown()) {
            if (mCancel.load(std::memory_order_relaxed)) {
                mResult.cancelled = true;
                break;
            }
            if (token.kind == RuvoHTMLTokenizer::Kind::StartTag)
                Start(token);
            else if (token.kind == RuvoHTMLTokenizer::Kind::EndTag)
                End(token.name);
            else if (token.kind == RuvoHTMLTokenizer::Kind::Text)
                Escaped(RuvoHTMLTokenizer::Decoded(token.text), false);
            // Checked after the whole token, so a start tag and its attributes are finished before
            // the limit stops reading.
            if (mResult.markup.size() > mLimit) {
                mResult.beyondLimit = true;
                break;
            }
        }
        // Partial markup is never returned: a stop for either reason leaves both the markup and
        // the links empty.
        if (mResult.cancelled || mResult.beyondLimit) {
            mResult.markup.clear();
            mResult.newWindowLinks.clear();
        }
        return mResult;
    }

private:
    void Start(const RuvoHTMLTokenizer::Token &token)
    {
        // Unknown names are dropped, but only the tag; their text tokens still reach Escaped.
        const auto found = Elements().constFind(token.name);
        if (found == Elements().constEnd())
            return;
        // Void elements never count towards nesting. The dropped count lets End swallow the
        // matching end tag, so a dropped start leaves no stray end in the markup.
        const Element &element = *found;
        // Nested as the engine will nest it, with the elements it closes
        // itself: an element that would be nested beyond the nesting is
        // dropped.
        if (!element.empty && mOpen.IndentsOf(token.name) > RuvoHTMLSanitizer::MaxIndentNesting) {
            // Closed at once, it holds nothing and leaves no end to drop.
            if (!token.closed)
                ++mDropped[token.name];
            return;
        }
        QString &out = mResult.markup;
        out += u'<';
        out += token.name;
        // A picture gets the placeholder name as its src before anything else. Because src is not
        // among the kinds, the notes' own address is never written.
        if (token.name == u"img")
            Write(u"src", RuvoHTMLSanitizer::PictureName());
        Attributes(token, element.attributes);
        out += u'>';
        // An element closed at once is written with its end tag; the end
        // closes the element just written, never one open around it.
        const bool closed = token.closed && !element.empty;
        // mOpen learns of the element, and of whether it ends at once, so that later depth checks
        // and End see what was written.
        mOpen.Start(token.name, closed);
        if (closed)
            out += QStringLiteral("</") + token.name + u'>';
    }

    void End(const QString &name)
    {
        // Ends of unknown and void elements write nothing.
        const auto found = Elements().constFind(name);
        if (found == Elements().constEnd() || found->empty)
            return;
        // An end that matches a start dropped for depth is consumed here first, one end for each
        // dropped start.
        if (int &dropped = mDropped[name]; dropped > 0) {
            --dropped;
            return;
        }
        // An end of a list, quotation or definition that ends nothing open
        // is dropped.
        if (RuvoHTMLTree::Indents(name) && mOpen.Innermost(name) < 0)
            return;
        // Other ends are written even when nothing open matches them.
        mOpen.End(name);
        mResult.markup += QStringLiteral("</") + name + u'>';
    }

    // Writes each allowed attribute of the start tag in the tag's own order, after cleaning its
    // value, and records the address of a link that names a target.
    void Attributes(const RuvoHTMLTokenizer::Token &token, unsigned allowed)
    {
        // A kind is marked only when its value passes, so an invalid first value lets a later
        // attribute of the same kind count: align="x" align="left" writes left.
        unsigned written = 0;
        QString href;
        bool target = false;
        for (const RuvoHTMLTokenizer::Attribute &attribute : token.attributes) {
            const std::optional<Attribute> kind = KindOf(attribute.name, allowed);
            // The first of each kind counts.
            if (!kind || (written & *kind))
                continue;
            // Values are decoded here, once, and escaped again by Write.
            const QString value = RuvoHTMLTokenizer::Decoded(attribute.value);
            const QStringView trimmed = Trimmed(value);
            std::optional<QString> kept;
            switch (*kind) {
            case Align:
                // Tables take no justify.
                kept = token.name == u"table" ? OneOf(trimmed, {"left", "center", "right"})
                                              : OneOf(trimmed, {"left", "center", "right", "justify"});
                break;
            case VAlign:
                kept = OneOf(trimmed, {"top", "middle", "bottom"});
                break;
            case Dir:
                kept = OneOf(trimmed, {"ltr", "rtl"});
                break;
            // Bulleted lists take a named marker. Ordered lists take only one of the characters 1,
            // a, A, i or I, kept exactly as written.
            case ListType:
                // An ordered list's markers are told apart by letter case.
                if (token.name == u"ul")
                    kept = OneOf(trimmed, {"disc", "circle", "square"});
                else if (trimmed.size() == 1 && QStringLiteral("1aAiI").contains(trimmed[0]))
                    kept = trimmed.toString();
                break;
            case Border:
                // Out-of-range numbers are clamped, not dropped: border="99" is written as
                // MaxBorder.
                kept = Written(Number(trimmed, 0, RuvoHTMLSanitizer::MaxBorder));
                break;
            case CellPadding:
                kept = Written(Number(trimmed, 0, RuvoHTMLSanitizer::MaxCellPadding));
                break;
            case CellSpacing:
                kept = Written(Number(trimmed, 0, RuvoHTMLSanitizer::MaxCellSpacing));
                break;
            case Width:
            case Height:
                // Pictures take pixels only, while other elements take pixels or a percentage:
                // "150%" becomes "100%", "0%" becomes "1%", and "50px" is dropped.
                if (token.name == u"img")
                    kept = Written(Number(trimmed, 1, RuvoHTMLSanitizer::MaxPictureSide));
                else if (trimmed.endsWith(u'%'))
                    kept = Written(Number(trimmed.chopped(1), 1, 100), QStringLiteral("%"));
                else
                    kept = Written(Number(trimmed, 1, RuvoHTMLSanitizer::MaxWidth));
                break;
            case Span:
            case RowSpan:
                kept = Written(Number(trimmed, 1, RuvoHTMLSanitizer::MaxSpan));
                break;
            case Style:
                kept = StyleOf(trimmed);
                // A style with nothing left is not written at all.
                if (kept->isEmpty())
                    kept.reset();
                break;
            case Href:
                // The address is kept as written apart from trimming. An empty or over-long
                // address, or one holding a control character, drops the attribute.
                if (!trimmed.isEmpty() && trimmed.size() <= RuvoHTMLSanitizer::MaxAddressLength
                    && std::none_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c.category() == QChar::Other_Control; })) {
                    kept = trimmed.toString();
                    href = *kept;
                }
                break;
            case Target:
                // Whatever window it names, the view opens the link in the browser.
                if (!trimmed.isEmpty()) {
                    kept = QStringLiteral("_blank");
                    target = true;
                }
                break;
            }
            if (!kept)
                continue;
            written |= *kind;
            Write(attribute.name, *kept);
        }
        // Recorded only when both a target and an address were kept, whatever their order in the
        // tag.
        if (target && !href.isEmpty())
            mResult.newWindowLinks.append(href);
    }

    // The kind of the attribute, when the element keeps it.
    static std::optional<Attribute> KindOf(const QString &name, unsigned allowed)
    {
        // Attribute names, already lower-cased by the tokenizer, mapped to kinds; "type" is a
        // list's marker, and "colspan" maps to Span.
        static const QHash<QString, Attribute> kinds{
            {QStringLiteral("align"), Align},       {QStringLiteral("dir"), Dir},
            {QStringLiteral("style"), Style},       {QStringLiteral("href"), Href},
            {QStringLiteral("target"), Target},     {QStringLiteral("type"), ListType},
            {QStringLiteral("border"), Border},     {QStringLiteral("cellpadding"), CellPadding},
            {QStringLiteral("cellspacing"), CellSpacing}, {QStringLiteral("width"), Width},
            {QStringLiteral("height"), Height},     {QStringLiteral("colspan"), Span},
            {QStringLiteral("rowspan"), RowSpan},   {QStringLiteral("valign"), VAlign}};
        const auto found = kinds.constFind(name);
        // A known name that the element does not allow counts as unknown.
        if (found == kinds.constEnd() || !(allowed & *found))
            return std::nullopt;
        return *found;
    }

    // Turns a checked number into text with an optional unit; no number gives no value.
    static std::optional<QString> Written(std::optional<int> number, const QString &unit = {})
    {
        if (!number)
            return std::nullopt;
        return QString::number(*number) + unit;
    }

    // The name is written as the tokenizer gave it, in lower case. The value is escaped with its
    // quotes, so it cannot leave the double-quoted string.
    void Write(QStringView name, const QString &value)
    {
        QString &out = mResult.markup;
        out += u' ';
        out += name;
        out += QStringLiteral("=\"");
        Escaped(value, true);
        out += u'"';
    }

    // Writes the text escaped, as far as the limit.
    void Escaped(QStringView text, bool attribute)
    {
        // Only &, <, > and, inside attribute values, the double quote are escaped; every other
        // character, decoded entities included, is written as is.
        QString &out = mResult.markup;
        for (const QChar c : text) {
            // Checked for each character, so a long text stops just past the limit, and Write then
            // reports the limit as exceeded.
            if (out.size() > mLimit)
                return;
            if (c == u'&')
                out += QStringLiteral("&amp;");
            else if (c == u'<')
                out += QStringLiteral("&lt;");
            else if (c == u'>')
                out += QStringLiteral("&gt;");
            else if (c == u'"' && attribute)
                out += QStringLiteral("&quot;");
            else
                out += c;
        }
    }

    // Compared with the markup's length in characters, both in Escaped and after each token.
    const qsizetype mLimit;
    const std::atomic_bool &mCancel;
    RuvoHTMLSanitizer::Result mResult;
    RuvoHTMLTree mOpen;           // what the engine will hold open of what was written
    QHash<QString, int> mDropped; // elements beyond the nesting, by name
};

} // namespace

// One Writer per call, so no state carries over from one set of notes to the next.
RuvoHTMLSanitizer::Result RuvoHTMLSanitizer::Sanitize(QStringView html, qsizetype limit, const std::atomic_bool &cancel)
{
    return Writer(limit, cancel).Write(html);
}

// A single shared name, built on first use.
const QString &RuvoHTMLSanitizer::PictureName()
{
    static const QString name = QStringLiteral("ruvo-notes-placeholder");
    return name;
}
