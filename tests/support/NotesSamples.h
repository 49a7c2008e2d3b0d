#pragma once

// Release notes for the notes view's tests and benchmark: ordinary notes
// in three scripts, and notes that cost the text engine far more than their
// size, each with what the view is to show of them.

#include <QChar>
#include <QList>
#include <QString>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>

#include <algorithm>
#include <ostream>
#include <vector>

namespace NotesSamples {

enum class Shown { Page, Text, Notice };

struct Sample
{
    const char *name;
    QString html;
    Shown shown;
};

inline void PrintTo(const Sample &sample, std::ostream *out)
{
    *out << sample.name;
}

// A few KB as release notes are written: headings, lists with links and
// code, a small table, a link that opens a new window.
inline QString Ordinary(const QString &title, const QString &item, const QString &fixed, const QString &table,
                        const QString &guide, const QString &direction = QStringLiteral("ltr"))
{
    QString html = QStringLiteral("<div dir=\"%1\"><h2>%2</h2><ul>").arg(direction, title);
    for (int i = 1; i <= 12; ++i)
        html += QStringLiteral("<li>%1 <a href=\"https://example.com/issues/%2\">#%2</a> <code>Screen%2</code></li>")
                    .arg(item)
                    .arg(i);
    html += QStringLiteral("</ul><ol>");
    for (int i = 1; i <= 8; ++i)
        html += QStringLiteral("<li>%1 %2</li>").arg(fixed).arg(i);
    html += QStringLiteral("</ol><table border=\"1\" cellpadding=\"3\"><tr><th>%1</th><th>px</th></tr>").arg(table);
    for (int i = 1; i <= 5; ++i)
        html += QStringLiteral("<tr><td>%1 %2</td><td>%3 x 480</td></tr>").arg(table).arg(i).arg(600 + 40 * i);
    html += QStringLiteral("</table><p><a href=\"https://example.com/guide\" target=\"_blank\">%1</a></p></div>")
                .arg(guide);
    return html;
}

inline QString English()
{
    return Ordinary(QStringLiteral("What's new in Kelvora 1.1"),
                    QStringLiteral("Screens with many panels now refresh twice as fast, and the designer keeps "
                                   "the grid while you drag."),
                    QStringLiteral("Fixed a crash when a picture was deleted while it was being drawn."),
                    QStringLiteral("Panel"), QStringLiteral("Read the guide"));
}

inline QString Chinese()
{
    return Ordinary(QStringLiteral("Kelvora 1.1 的新功能"),
                    QStringLiteral("多面板的屏幕现在刷新速度提高了一倍，拖动时设计器会保留网格。"),
                    QStringLiteral("修复了删除正在绘制的图片时程序崩溃的问题。"), QStringLiteral("面板"),
                    QStringLiteral("阅读指南"));
}

inline QString Arabic()
{
    return Ordinary(QStringLiteral("ما الجديد في Kelvora 1.1"),
                    QStringLiteral("أصبحت الشاشات ذات اللوحات الكثيرة تتحدث بسرعة مضاعفة، ويحتفظ المصمم بالشبكة أثناء السحب."),
                    QStringLiteral("إصلاح توقف البرنامج عند حذف صورة أثناء رسمها."), QStringLiteral("لوحة"),
                    QStringLiteral("اقرأ الدليل"), QStringLiteral("rtl"));
}

inline QString Repeated(const QString &piece, qsizetype times)
{
    return piece.repeated(times);
}

inline QString Marks(const QString &base, char16_t mark, int count)
{
    return base + QString(count, QChar(mark));
}

// The notes that kept the interface thread busy for seconds, and others of
// their kinds, that the view's allow-list, bounds and cuts turn into a page
// or text whatever the machine: spans spelled with entities (once a grid of
// 20480 columns), ampersands, clusters of tens of thousands of marks in
// several scripts, hundreds of font weights, blocks made by line breaks
// alone, bidirectional overrides, isolates and marks.
inline std::vector<Sample> Costly()
{
    const QString rows = Repeated(QStringLiteral("<tr><td>b</td></tr>"), 120);
    QString weights;
    for (int weight = 1; weight <= 990; ++weight)
        weights += QStringLiteral("<span style='font-weight:%1'>w</span>").arg(weight);
    const QString man = QString::fromUtf8("\xF0\x9F\x91\xA8"); // U+1F468
    return {
        {"SpanWithASignedEntity", "<table><tr><td col&#+115;pan=20480>a</td></tr>" + rows + "</table>", Shown::Page},
        {"SpanWithASignedHexEntity", "<table><tr><td col&#x+73;pan=20480>a</td></tr>" + rows + "</table>", Shown::Page},
        {"SpanWithAPrefixedHexEntity", "<table><tr><td col&#X0X73;pan=20480>a</td></tr>" + rows + "</table>",
         Shown::Page},
        {"SpanValueWithAnEntity", "<table><tr><td colspan=&#43;20480>a</td></tr>" + rows + "</table>", Shown::Page},
        {"OneClusterOf90000Marks", Marks(QStringLiteral("a"), 0x0301, 90000), Shown::Page},
        {"ClustersOf900Marks", Repeated(Marks(QStringLiteral("a"), 0x0301, 899) + ' ', 100), Shown::Page},
        {"DevanagariVowelSigns", Marks(QString(QChar(0x0915)), 0x093E, 90000), Shown::Page},
        {"HangulJamo", Marks(QString(), 0x1100, 90000), Shown::Page},
        {"VariationSelectors", Marks(QStringLiteral("a"), 0xFE00, 90000), Shown::Page},
        {"JoinedEmoji", Repeated(man + QChar(0x200D), 20000) + man, Shown::Page},
        {"MarksInATable", "<table><tr><td>" + Marks(QStringLiteral("a"), 0x0301, 60000) + "</td></tr></table>",
         Shown::Page},
        {"FontWeights990", weights, Shown::Page},
        {"PreOf96000LineBreaks", "<pre>" + QString(96000, QChar(u'\n')), Shown::Text},
        {"PreOf48000EntityLineBreaks", "<pre>" + Repeated(QStringLiteral("&#10;"), 19000), Shown::Text},
        {"Overrides", Repeated(QStringLiteral("\u202Ea\u202C\u202Db\u202C"), 16000), Shown::Text},
        {"Isolates", Repeated(QStringLiteral("\u2067a\u2069"), 32000), Shown::Text},
        {"DirectionMarks", Repeated(QStringLiteral("\u200Fa"), 48000), Shown::Text},
        {"AmpersandsInALinkAddress",
         "<p><a href=\"" + QString(90000, QChar(u'&')) + "\" target=\"_blank\">x</a></p>", Shown::Page},
        {"AmpersandsInAStyleSheetPage", "<style>p{color:red}</style><p>" + QString(90000, QChar(u'&')),
         Shown::Text},
    };
}

// Notes that cost laying out many times the trial's budget as a page and as
// text: changes of direction and of script in every character.
inline std::vector<Sample> BeyondTheBudget()
{
    return {
        {"DirectionChanges", Repeated(QStringLiteral("a\u05D0"), 48000), Shown::Notice},
        {"ScriptChanges", Repeated(QStringLiteral("a\u0431"), 48000), Shown::Notice},
    };
}


// The longest cluster of the text, in code points, as the text engine reads
// it: a plain text is laid out block by block, each of its lines read alone
// (a line ends at "\n", "\r", U+2029, U+FDD0 or U+FDD1).
inline qsizetype LongestCluster(const QString &text)
{
    const auto endsLine = [](QChar c) {
        return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == QChar(0xFDD0) || c == QChar(0xFDD1);
    };
    qsizetype longest = 0;
    qsizetype lineStart = 0;
    for (qsizetype lineEnd = 0; lineEnd <= text.size(); ++lineEnd) {
        if (lineEnd < text.size() && !endsLine(text[lineEnd]))
            continue;
        const QString line = text.sliced(lineStart, lineEnd - lineStart);
        QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, line);
        qsizetype from = 0;
        for (qsizetype to = clusters.toNextBoundary(); to > 0; to = clusters.toNextBoundary()) {
            longest = std::max(longest, qsizetype(QStringView(line).sliced(from, to - from).toUcs4().size()));
            from = to;
        }
        lineStart = lineEnd + 1;
    }
    return longest;
}

// The longest cluster of the document, block by block, as its layout reads
// each block.
inline qsizetype LongestCluster(const QTextDocument &document)
{
    qsizetype longest = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        longest = std::max(longest, LongestCluster(block.text()));
    return longest;
}

// Text, not markup (U+FFFC stands for a picture).
struct Shape
{
    const char *name;
    QString text;
};

inline void PrintTo(const Shape &shape, std::ostream *out)
{
    *out << shape.name;
}

inline QString Point(char32_t c, qsizetype times = 1)
{
    return QString::fromUcs4(&c, 1).repeated(times);
}

// Clusters far longer than the engine needs, each beside what joins it
// when only its first code points are kept: prepended concatenation marks
// (they join the space, letter or picture after them), Hangul jamo, emoji
// joined by ZWJ, regional indicators (they join in pairs), marks between
// line ends, emoji under Myanmar signs in a Latin run (read alone, signs
// of a script Qt breaks into syllables; in the run, marks that join), and
// all of them in turn.
inline std::vector<Shape> JoiningClusters()
{
    const QString prepends = Point(0x0600, 40);
    const QString man = Point(0x1F468);
    const QString zwj = Point(0x200D);
    const QString marks = Point(0x0301, 40);
    const std::vector<Shape> units{
        {"PrependsThenASpace", prepends + ' '},
        {"PrependsBeforeLetters", Point(0x0601, 40) + "ab"},
        {"PrependsBeforeAPicture", Point(0x0602, 40) + Point(0xFFFC) + ' '},
        {"JamoLVT", Point(0x1100, 200) + Point(0x1161, 200) + Point(0x11A8, 200)},
        {"JamoLThenLV", Point(0x1100, 100) + Point(0xAC00)},
        {"JamoLThenLVTAndT", Point(0x1100, 100) + Point(0xAC01) + Point(0x11A8, 40)},
        {"JoinedEmoji", Repeated(man + zwj, 99) + man},
        {"JoinedEmojiWithASkinTone", man + Point(0x1F3FB) + zwj + Repeated(man + zwj, 98) + man},
        {"EmojiUnderMarksThenAJoiner", man + marks + Point(0x1B04) + zwj},
        {"EmojiUnderMarksThenMarksAndAJoiner", man + marks + Point(0x1B04) + Point(0x0301, 5) + zwj},
        {"RegionalIndicatorsAfterPrepends", prepends + Point(0x1F1E9) + Point(0x1F1EA) + Point(0x1F1EB)},
        {"MarksBetweenLineEnds", prepends + "\r\n" + marks},
    };
    std::vector<Shape> shapes;
    QString mixed;
    for (const Shape &unit : units) {
        shapes.push_back({unit.name, Repeated(unit.text, 50)});
        mixed += unit.text;
    }
    shapes.push_back({"LetterUnder90000Marks", "a" + Point(0x0301, 90000)});
    const QString signs = Point(0xA9) + Point(0x1039, 40) + zwj + zwj;
    shapes.push_back({"EmojiUnderMyanmarSignsInALatinRun", "x" + Repeated(signs + signs + Point(0xA9) + zwj + zwj, 50)});
    shapes.push_back({"Mixed", Repeated(mixed, 20)});
    return shapes;
}

} // namespace NotesSamples
