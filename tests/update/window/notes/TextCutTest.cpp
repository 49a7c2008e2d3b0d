// The cut of long grapheme clusters, in text and in documents: what it
// keeps never joins its neighbours into a cluster longer than the bound (as
// the text engine reads the result back), and text without such clusters
// stays as it was.

#include "tests/support/NotesSamples.h"
#include "update/window/notes/RuvoTextCut.h"

#include <QRandomGenerator>
#include <QStringList>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using NotesSamples::LongestCluster;
using NotesSamples::Point;

constexpr qsizetype Bound = RuvoTextCut::MaxClusterLength;

QStringList BlockTexts(const QTextDocument &document)
{
    QStringList texts;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        texts.append(block.text());
    return texts;
}

// The document cut as a whole cuts each of its blocks as text alone.
void ExpectCutAsText(const QStringList &before, const QTextDocument &document)
{
    const QStringList after = BlockTexts(document);
    ASSERT_EQ(after.size(), before.size());
    for (qsizetype i = 0; i < after.size(); ++i)
        EXPECT_EQ(after[i], RuvoTextCut::Clusters(before[i])) << "block " << i;
}

// The code units of the text, to tell what failed.
std::string Hex(const QString &text)
{
    std::string hex;
    for (const QChar c : text)
        hex += QString::number(c.unicode(), 16).toStdString() + ' ';
    return hex;
}

// A page that holds the text in a paragraph, a list item and a table cell.
// In the list item the format changes every seven code points, so that
// clusters span fragments; U+FFFC stands for a picture.
QString Page(const QString &text)
{
    const auto html = [](const QString &piece) {
        return piece.toHtmlEscaped().replace(QChar(0xFFFC), QStringLiteral("<img src=\"p.png\">"));
    };
    static const std::pair<QString, QString> formats[] = {
        {"<b>", "</b>"}, {"<i>", "</i>"}, {"<span style=\"font-size:15pt\">", "</span>"}};
    QString fragments;
    qsizetype from = 0;
    int points = 0;
    for (qsizetype at = 0; at < text.size();) {
        at += text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate() ? 2 : 1;
        if (++points % 7 == 0 || at == text.size()) {
            const auto &[open, close] = formats[points / 7 % 3];
            fragments += open + html(text.sliced(from, at - from)) + close;
            from = at;
        }
    }
    return "<p>" + html(text) + "</p><ul><li>" + fragments + "</li></ul><table><tr><td>" + html(text) +
        "</td><td>x</td></tr></table>";
}

class NotesJoiningClustersTest : public ::testing::TestWithParam<NotesSamples::Shape>
{
};

TEST_P(NotesJoiningClustersTest, TextKeepsNoLongCluster)
{
    const QString &text = GetParam().text;
    ASSERT_GT(LongestCluster(text), Bound);
    const QString cut = RuvoTextCut::Clusters(text);
    EXPECT_LE(LongestCluster(cut), Bound);
    EXPECT_LT(cut.size(), text.size());
}

TEST_P(NotesJoiningClustersTest, PageKeepsNoLongCluster)
{
    QTextDocument document;
    document.setHtml(Page(GetParam().text));
    ASSERT_GT(LongestCluster(document), Bound);
    const QStringList before = BlockTexts(document);
    RuvoTextCut::Clusters(document);
    EXPECT_LE(LongestCluster(document), Bound);
    ExpectCutAsText(before, document);
}

INSTANTIATE_TEST_SUITE_P(Shapes, NotesJoiningClustersTest, ::testing::ValuesIn(NotesSamples::JoiningClusters()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(NotesTextCutTest, OrdinaryTextStaysAsItWas)
{
    const QString zwj = Point(0x200D);
    const QStringList texts{
        QStringLiteral("Kelvora 1.1: panels refresh twice as fast.\r\nFixed a crash."),
        QStringLiteral("한국어 업데이트 \u1112\u1161\u11AB\u1100\u1173\u11AF"),
        QStringLiteral("क्षत्रिय ภาษาไทย ما الجديد \u0600\u0661\u0662\u0663"),
        Point(0x1F1E9) + Point(0x1F1EA) + Point(0x1F1EF) + Point(0x1F1F5) + Point(0x1F1EB),
        Point(0x1F468) + zwj + Point(0x1F469) + zwj + Point(0x1F467) + zwj + Point(0x1F466) + Point(0x1F44D) +
            Point(0x1F3FD) + QStringLiteral("1\uFE0F\u20E3"),
        // Clusters of the bound itself.
        "a" + Point(0x0301, Bound - 1) + "b",
        Point(0x0600, Bound - 1) + "a " + Point(0x0600, Bound - 1) + "\uFFFC",
        Point(0x1100, 15) + Point(0x1161, 16) + Point(0x1100, 15) + Point(0x1161, 15) + Point(0x11A8),
        NotesSamples::Repeated(Point(0x1F468) + zwj, 15) + Point(0x1F468),
        Point(0x0600, Bound - 2) + Point(0x1F1E9) + Point(0x1F1EA) + Point(0x1F1EB),
    };
    for (const QString &text : texts) {
        EXPECT_EQ(RuvoTextCut::Clusters(text), text) << Hex(text);
        QTextDocument document;
        document.setHtml(Page(text));
        const QString html = document.toHtml();
        RuvoTextCut::Clusters(document);
        EXPECT_EQ(document.toHtml(), html) << Hex(text);
    }
    for (const QString &notes : {NotesSamples::English(), NotesSamples::Chinese(), NotesSamples::Arabic()}) {
        QTextDocument document;
        document.setHtml(notes);
        const QString html = document.toHtml();
        RuvoTextCut::Clusters(document);
        EXPECT_EQ(document.toHtml(), html);
        EXPECT_EQ(RuvoTextCut::Clusters(document.toPlainText()), document.toPlainText());
    }
}

// A plain text is laid out block by block, each line read apart from the
// lines around it, and so each line is cut. Read whole, a Devanagari letter
// on the line before makes the marks under the emoji syllables of their
// own, and nothing would be cut; read alone, the emoji and its marks are
// one cluster.
TEST(NotesTextCutTest, EachLineOfAPlainTextIsCutAsItsBlockIsRead)
{
    const QString underMarks = Point(0x1F600) + Point(0x0301, 990);
    for (const QString &lineEnd : {QStringLiteral("\n"), QStringLiteral("\r"), QStringLiteral("\r\n"), Point(0x2029),
                                   Point(0xFDD0), Point(0xFDD1)}) {
        const QString text = NotesSamples::Repeated(Point(0x0915) + lineEnd + underMarks, 90);
        const QString cut = RuvoTextCut::Clusters(text);
        QTextDocument document;
        document.setPlainText(cut);
        EXPECT_EQ(document.blockCount(), 91) << Hex(lineEnd);
        EXPECT_LE(LongestCluster(document), Bound) << Hex(lineEnd);
        EXPECT_EQ(cut.count(lineEnd), 90) << Hex(lineEnd);
    }
}

// A long cluster keeps its first code points and what parts it from the
// next one: the space or letter after prepended marks, the syllable after
// jamo, the pair of regional indicators; a joiner that would join the next
// emoji is parted from it.
TEST(NotesTextCutTest, KeepsTheFirstCodePointsAndTheEnd)
{
    const QString marks = Point(0x0301, 40);
    const QString man = Point(0x1F468);
    const QString flags = Point(0x1F1E9) + Point(0x1F1EA) + Point(0x1F1EB);
    const struct
    {
        const char *name;
        QString text;
        QString kept;
    } cases[] = {
        {"OneOverTheBound", "a" + Point(0x0301, Bound) + "b", "a" + Point(0x0301, Bound - 1) + "b"},
        {"PrependsAndTheirSpace", Point(0x0600, 40) + " b", Point(0x0600, 30) + " b"},
        {"JamoAndTheirSyllable", Point(0x1100, 40) + Point(0xAC00) + Point(0x1100, 2),
         Point(0x1100, 30) + Point(0xAC00) + Point(0x1100, 2)},
        {"RegionalIndicatorsAndTheirPair", Point(0x0600, 40) + flags, Point(0x0600, 29) + flags},
        {"AJoinerAfterMarks", man + marks + Point(0x1B04) + Point(0x0301, 5) + Point(0x200D) + man,
         man + Point(0x0301, 29) + Point(0x200B) + man},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Hex(RuvoTextCut::Clusters(c.text)), Hex(c.kept)) << c.name;
        QTextDocument document;
        document.setPlainText(c.text);
        RuvoTextCut::Clusters(document);
        EXPECT_EQ(Hex(document.toPlainText()), Hex(c.kept)) << c.name;
    }
}

// Code points of every class the grapheme rules tell apart, and of the
// scripts whose clusters Qt finds by their syllables instead (Indic, Thai,
// Tibetan, Myanmar, Khmer) where a run of one script begins.
enum Class { Prepend, Extend, ZWJ, SpacingMark, L, V, T, LV, LVT, RegionalIndicator, Pictographic, Control, CR, LF,
             Letter, Space, Consonant, Virama, VowelSign, Classes };

const std::vector<char32_t> &PointsOf(int cls)
{
    static const std::vector<char32_t> points[Classes] = {
        {0x0600, 0x0605, 0x06DD, 0x070F, 0x0D4E, 0x110BD},
        {0x0301, 0x093C, 0x200C, 0xFE0F, 0x1F3FB, 0xE0061},
        {0x200D},
        {0x0903, 0x093E, 0x0E33, 0x0EB3, 0x1B04},
        {0x1100, 0x115F},
        {0x1160, 0x11A7},
        {0x11A8, 0x11FF},
        {0xAC00},
        {0xAC01},
        {0x1F1E6, 0x1F1FF},
        {0x1F468, 0x2764, 0x00A9},
        {0x0001, 0x00AD, 0x200B, 0x2028},
        {'\r'},
        {'\n'},
        {'a', 0x05D0, 0x0627, 0x4E2D, 0xFFFC},
        {' ', 0x00A0, 0x3000},
        {0x0915, 0x0D15, 0x0E01, 0x0F40, 0x1000, 0x1780},
        {0x094D, 0x0D4D, 0x0F90, 0x1039, 0x17D2},
        {0x093E, 0x0D3E, 0x0E48, 0x0F72, 0x102C, 0x17B6},
    };
    return points[cls];
}

// Runs of code points, each of one class or of two in turn (emoji and
// joiners, consonants and viramas), short and long.
QStringList RandomRuns(QRandomGenerator &random)
{
    static const std::pair<Class, Class> turns[] = {{Pictographic, ZWJ}, {Consonant, Virama}};
    QStringList runs;
    for (int run = random.bounded(1, 40); run > 0; --run) {
        const int length = random.bounded(2) ? random.bounded(1, 4) : random.bounded(1, 80);
        const int kind = random.bounded(Classes + 2);
        QString text;
        for (int i = 0; i < length; ++i) {
            const auto &points = PointsOf(kind < Classes ? kind
                                              : i % 2  ? turns[kind - Classes].second
                                                       : turns[kind - Classes].first);
            text += Point(points[random.bounded(int(points.size()))]);
        }
        runs.append(text);
    }
    return runs;
}

TEST(NotesTextCutTest, RandomTextKeepsNoLongCluster)
{
    for (quint32 seed = 1; seed <= 3000; ++seed) {
        QRandomGenerator random(seed);
        const QString text = RandomRuns(random).join(QString());
        const QString cut = RuvoTextCut::Clusters(text);
        ASSERT_LE(LongestCluster(cut), Bound) << "seed " << seed << ": " << Hex(text);
        if (LongestCluster(text) <= Bound) {
            ASSERT_EQ(cut, text) << "seed " << seed;
        }
    }
}

// Each run a fragment of its own format; pictures in between.
TEST(NotesTextCutTest, RandomDocumentsKeepNoLongCluster)
{
    QTextCharFormat formats[3];
    formats[1].setFontWeight(QFont::Bold);
    formats[2].setFontItalic(true);
    formats[2].setForeground(Qt::red);
    QTextImageFormat picture;
    picture.setName(QStringLiteral("p.png"));
    for (quint32 seed = 1; seed <= 400; ++seed) {
        QRandomGenerator random(seed);
        const QStringList runs = RandomRuns(random);
        QTextDocument document;
        QTextCursor cursor(&document);
        for (qsizetype run = 0; run < runs.size(); ++run) {
            const QStringList pieces = runs[run].split(QChar(0xFFFC));
            for (qsizetype piece = 0; piece < pieces.size(); ++piece) {
                if (piece > 0)
                    cursor.insertImage(picture);
                cursor.insertText(pieces[piece], formats[run % 3]);
            }
        }
        const QStringList before = BlockTexts(document);
        RuvoTextCut::Clusters(document);
        ASSERT_LE(LongestCluster(document), Bound) << "seed " << seed << ": " << Hex(runs.join(QString()));
        ExpectCutAsText(before, document);
    }
}

} // namespace
