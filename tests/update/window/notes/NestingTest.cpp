// How deep the notes view lets lists, quotations and definitions nest: the
// markup it writes is read as the text engine reads it, with the elements
// the engine closes itself (RuvoHTMLTree), and nests no deeper than
// RuvoHTMLSanitizer::MaxIndentNesting whatever the notes. Measured on what
// the engine builds.

#include "update/window/notes/RuvoHTMLBounds.h"
#include "update/window/notes/RuvoHTMLSanitizer.h"
#include "update/window/notes/RuvoHTMLTokenizer.h"
#include "update/window/notes/RuvoHTMLTree.h"

#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

QString Sanitized(const QString &notes)
{
    const std::atomic_bool never = false;
    return RuvoHTMLSanitizer::Sanitize(notes, 1 << 20, never).markup;
}

// Each word of the markup's text (each word in a span of its own, and told
// apart from the others) with how many lists, quotations and definitions
// hold it, as the engine reads it, up to levels: a style sheet gives a span
// the engine reads inside k of them the colour k, as the engine matches
// selectors against the elements it has read (those it opens itself too).
QHash<QString, int> ParsedNesting(QString markup, int levels)
{
    QString styleSheet;
    for (int k = 0; k <= levels; ++k)
        styleSheet += QStringList(k, QStringLiteral(".n")).join(u' ') + QStringLiteral(" .m { color: rgb(0, 0, %1) }").arg(k);
    static const QRegularExpression indenting(QStringLiteral("<(ul|ol|blockquote|dd)\\b"));
    markup.replace(indenting, QStringLiteral("<\\1 class=n"));
    markup.replace(QStringLiteral("<span"), QStringLiteral("<span class=m"));
    QTextDocument document;
    document.setDefaultStyleSheet(styleSheet);
    document.setHtml(markup);
    QHash<QString, int> nesting;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const int blue = fragment.fragment().charFormat().foreground().color().blue();
            for (const QString &word : fragment.fragment().text().split(u' ', Qt::SkipEmptyParts))
                nesting.insert(word, blue);
        }
    }
    return nesting;
}

// Each word of the markup's text with how many lists, quotations and
// definitions the tree counts open around it; with most, also the most the
// tree counts an element at as it reads the markup (each one closed at once
// included).
QHash<QString, int> CountedNesting(const QString &markup, int *most = nullptr)
{
    RuvoHTMLTree tree;
    QHash<QString, int> nesting;
    RuvoHTMLTokenizer tokens(markup);
    for (auto token = tokens.Next(); token.kind != RuvoHTMLTokenizer::Kind::End; token = tokens.Next()) {
        if (token.kind == RuvoHTMLTokenizer::Kind::StartTag) {
            if (most)
                *most = std::max(*most, tree.IndentsOf(token.name));
            tree.Start(token.name, token.closed);
        } else if (token.kind == RuvoHTMLTokenizer::Kind::EndTag) {
            tree.End(token.name);
        } else if (token.kind == RuvoHTMLTokenizer::Kind::Text) {
            for (const QStringView word : token.text.split(u' ', Qt::SkipEmptyParts))
                nesting.insert(word.toString(), tree.Indents());
        }
    }
    return nesting;
}

// How far the engine indents the most indented block it builds of the
// markup, in pixels: its lists (40 pixels a level), its own margins, and
// the margins of the tables around it.
qreal BuiltIndentation(const QTextDocument &document)
{
    qreal deepest = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        qreal indentation = ((block.textList() ? block.textList()->format().indent() : 0) + format.indent())
                * document.indentWidth()
            + std::max(format.leftMargin(), format.rightMargin());
        for (const QTextFrame *frame = QTextCursor(block).currentFrame(); frame != document.rootFrame();
             frame = frame->parentFrame())
            indentation += std::max(frame->frameFormat().leftMargin(), frame->frameFormat().rightMargin());
        deepest = std::max(deepest, indentation);
    }
    return deepest;
}

// Markup of the elements that nest, indent, or make the engine close
// others itself: lists, quotations, definitions and their terms, tables,
// their sections, rows and cells, paragraphs and inline elements, left
// open, closed out of order or closed at once, with words between them,
// each word of its own. A third of the pieces open what nests, so that
// the markup often nests deeper than the view allows.
QString RandomNesting(QRandomGenerator &random, int most)
{
    static const QStringList openers{"<ul>", "<ol>", "<li>", "<blockquote>", "<dl>", "<dd>"};
    static const QStringList pieces{
        "<ul>", "</ul>", "<ol>", "</ol>", "<li>", "</li>", "<ul/>", "<blockquote>", "</blockquote>",
        "<blockquote/>", "<dl>", "</dl>", "<dt>", "</dt>", "<dd>", "</dd>", "<dd/>", "<dl/>", "<table>",
        "</table>", "<tr>", "</tr>", "<td>", "</td>", "<td/>", "<th>", "</th>", "<thead>", "</thead>", "<tbody>",
        "<caption>", "</caption>", "<p>", "</p>", "<div>", "</div>", "<b>", "</b>", "<span>", "<pre>", "</pre>",
        "<h2>", "<br>", "<img src=x>", "<hr>", "<span>%1</span> ", "<span>%1</span>"};
    QString html;
    const int count = random.bounded(1, most + 1);
    for (int i = 0; i < count; ++i) {
        const QStringList &from = random.bounded(3) == 0 ? openers : pieces;
        const QString &piece = from[random.bounded(int(from.size()))];
        html += piece.contains(u'%') ? piece.arg(QStringLiteral("w%1").arg(i)) : piece;
    }
    return html + QStringLiteral("<span>end</span>");
}

// The tree holds open what the engine holds open: every word of the markup
// is nested in as many lists, quotations and definitions as the engine
// reads around it, however the markup closes them and wherever the engine
// closes them itself.
TEST(NotesNesting, TheTreeCountsWhatTheEngineReadsAroundEachWord)
{
    QRandomGenerator random(107);
    for (int i = 0; i < 3000; ++i) {
        const QString html = RandomNesting(random, 60);
        int most = 0;
        const QHash<QString, int> counted = CountedNesting(html, &most);
        // One level more than the tree counts shows where it counts less.
        const QHash<QString, int> parsed = ParsedNesting(html, most + 1);
        for (auto word = counted.constBegin(); word != counted.constEnd(); ++word) {
            if (parsed.contains(word.key())) {
                ASSERT_EQ(word.value(), parsed.value(word.key()))
                    << word.key().toStdString() << " in " << html.toStdString();
            }
        }
    }
}

// Whatever the notes, the markup written of them nests no deeper than the
// view allows, as the tree counts it and as the engine reads it; and a page
// built of it is indented no further than the bounds allow, or does not
// fit them.
TEST(NotesNesting, TheMarkupWrittenNestsNoDeeperThanTheViewAllows)
{
    const int most = RuvoHTMLSanitizer::MaxIndentNesting;
    QRandomGenerator random(108);
    for (int i = 0; i < 3000; ++i) {
        const QString html = Sanitized(RandomNesting(random, 120));
        int counted = 0;
        CountedNesting(html, &counted);
        ASSERT_LE(counted, most) << html.toStdString();
        const QHash<QString, int> parsed = ParsedNesting(html, most + 1);
        ASSERT_LE(*std::max_element(parsed.constBegin(), parsed.constEnd()), most) << html.toStdString();
        QTextDocument document;
        document.setHtml(html);
        ASSERT_TRUE(BuiltIndentation(document) <= RuvoHTMLBounds::MaxIndentation
                    || !RuvoHTMLBounds::DocumentFits(document))
            << html.toStdString();
    }
}

// Every list, quotation and definition the notes open counts towards the
// nesting, however the notes close them, and wherever the engine closes
// elements itself: one closed at once closes nothing open around it; a
// cell or a definition outside its row or list closes what stands between
// (an end tag of what it closed then ends nothing); a definition outside
// any definition list closes everything and still indents. Measured on the
// word "deep" and on what the engine builds.
TEST(NotesNesting, ListsQuotationsAndDefinitionsNestAsTheEngineNestsThem)
{
    const int most = RuvoHTMLSanitizer::MaxIndentNesting;
    const QString kDeep = QStringLiteral("<span>deep</span>");
    const QList<std::tuple<const char *, QString, int>> cases{
        {"lists", QStringLiteral("<ul><ul/>").repeated(12) + "<li>" + kDeep, most},
        {"ordered lists", QStringLiteral("<ol><li><ol/>").repeated(12) + "<li>" + kDeep, most},
        {"quotations", QStringLiteral("<blockquote><blockquote/>").repeated(12) + kDeep, most},
        {"definitions", QStringLiteral("<dl><dd>d<dl/>").repeated(12) + kDeep, most},
        {"in turn", QStringLiteral("<ul><blockquote/><blockquote><dl/><dl><dd>d<ul/>").repeated(12) + "<li>" + kDeep, most},
        {"many", QStringLiteral("<ul><ul/>").repeated(650) + "<li>" + kDeep, most},
        {"a definition closes the list", QStringLiteral("<dl><ul><dd><blockquote></ul>").repeated(4)
                                             + QStringLiteral("<dl>").repeated(4) + "<dd>" + kDeep + " text",
         most},
        {"definitions closing lists", QStringLiteral("<dl><dd><ul><dd><blockquote></ul>").repeated(12) + kDeep,
         most},
        {"data cells closing lists", QStringLiteral("<table><tr><td><ul><td><blockquote></ul>").repeated(12) + kDeep,
         most},
        {"header cells closing lists", QStringLiteral("<table><tr><th><ol><th><blockquote></ol>").repeated(12) + kDeep,
         most},
        {"a definition outside any definition list", "<dd>" + QStringLiteral("<dl><dd>").repeated(8) + kDeep, most},
        {"a header cell outside any row",
         QStringLiteral("<ul><li><blockquote>a<th>b").repeated(12) + "<ul><li><blockquote>" + kDeep, 2},
    };
    for (const auto &[name, notes, nesting] : cases) {
        const QString markup = Sanitized(notes);
        EXPECT_EQ(ParsedNesting(markup, most + 1).value(QStringLiteral("deep")), nesting) << name;
        EXPECT_EQ(CountedNesting(markup).value(QStringLiteral("deep")), nesting) << name;
        QTextDocument document;
        document.setHtml(markup);
        EXPECT_LE(BuiltIndentation(document), RuvoHTMLBounds::MaxIndentation) << name;
    }
}

} // namespace
