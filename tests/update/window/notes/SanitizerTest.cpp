// The markup the notes view writes of release notes, from its allow-list:
// what ordinary notes use stays, written back plainly; what reaches past
// the page (floats, tool tips, resources, fonts, styles sheets, positions,
// spellings read in more than one way) goes, its text kept.

#include "update/window/notes/RuvoHTMLSanitizer.h"
#include "update/window/notes/RuvoHTMLTokenizer.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

namespace {

struct Case
{
    const char *name;
    QString notes;
    QString written;
};

void PrintTo(const Case &row, std::ostream *out)
{
    *out << row.name;
}

class SanitizerTest : public ::testing::TestWithParam<Case>
{
};

RuvoHTMLSanitizer::Result Sanitized(const QString &notes, qsizetype limit = 1 << 20)
{
    const std::atomic_bool never = false;
    return RuvoHTMLSanitizer::Sanitize(notes, limit, never);
}

TEST_P(SanitizerTest, WritesWhatTheAllowListKeeps)
{
    const RuvoHTMLSanitizer::Result result = Sanitized(GetParam().notes);
    EXPECT_EQ(result.markup, GetParam().written);
    EXPECT_FALSE(result.beyondLimit);
    EXPECT_FALSE(result.cancelled);
    // What it writes is plain: written again, it stays as it is.
    EXPECT_EQ(Sanitized(result.markup).markup, result.markup);
}

const QString kPicture = QStringLiteral("<img src=\"ruvo-notes-placeholder\"");

INSTANTIATE_TEST_SUITE_P(
    Notes, SanitizerTest,
    ::testing::Values(
        Case{"OrdinaryNotes",
             "<h2>What's new</h2><p align=center dir=rtl>Faster <b>screens</b>, <i>grids</i> and <code>x</code>.</p>"
             "<ul type=square><li>One<li>Two</ul><ol type=i><li>Three</ol><blockquote>Quoted</blockquote>"
             "<pre>a\n  b</pre><hr><p>Line<br>break <u>u</u> <s>s</s> <sub>2</sub><sup>3</sup></p>",
             "<h2>What's new</h2><p align=\"center\" dir=\"rtl\">Faster <b>screens</b>, <i>grids</i> and "
             "<code>x</code>.</p><ul type=\"square\"><li>One<li>Two</ul><ol type=\"i\"><li>Three</ol>"
             "<blockquote>Quoted</blockquote><pre>a\n  b</pre><hr><p>Line<br>break <u>u</u> <s>s</s> "
             "<sub>2</sub><sup>3</sup></p>"},
        Case{"PicturesStayInTheLine",
             "<h2>Version 2.4</h2><p><img src=\"logo.png\" align=\"left\" width=\"64\" height=\"64\">Screens</p>"
             "<p><img src=/dev/zero style=\"float: right\" width=20000000 height=0 alt=\"logo\">x",
             "<h2>Version 2.4</h2><p>" + kPicture + " width=\"64\" height=\"64\">Screens</p><p>" + kPicture
                 + " width=\"1000\" height=\"1\">x"},
        Case{"NoToolTips", "<span title=\"<img src=/dev/zero>\">x</span><a href=\"https://e.org/\" title=\"<b>t</b>\">y</a>",
             "<span>x</span><a href=\"https://e.org/\">y</a>"},
        Case{"StylesKeepColourWeightSlantDecorationAlignment",
             "<p style=\"float:right; color:#F00; font-weight:700; font-style:oblique; text-decoration:underline "
             "line-through; text-align:justify; margin-top:9px; font-family:Wingdings; font-size:300pt; "
             "position:absolute; background-image:url(/dev/zero)\">x</p><span style='color: RGB(1, 2, 300); "
             "font-weight: 400; color: teal'>y</span><span style=\"color:expression(x); font-weight:heavy\">z</span>",
             "<p style=\"color:#f00; font-weight:bold; font-style:italic; text-decoration:underline line-through; "
             "text-align:justify\">x</p><span style=\"color:rgb(1,2,255); font-weight:normal; color:teal\">y</span>"
             "<span>z</span>"},
        Case{"LinksKeepTheirAddressAndANewWindow",
             "<a href=\" https://e.org/?a=1&amp;b=2&quot; \" target=_top onclick=\"x()\" name=n>y</a>"
             "<a href=\"https://e.org/2\">z</a><a target=_blank>w</a>",
             "<a href=\"https://e.org/?a=1&amp;b=2&quot;\" target=\"_blank\">y</a><a href=\"https://e.org/2\">z</a>"
             "<a target=\"_blank\">w</a>"},
        Case{"TablesKeepSpansAndPlainSizes",
             "<table border=20000000 cellpadding=50 cellspacing=-3 width=\"150%\" style=\"float:left\" "
             "background=\"/dev/zero\" align=right><tr bgcolor=red><th colspan=20480 width=64>h<td rowspan=\"&#50;\" "
             "valign=top nowrap col&#115;pan=9>x<td colspan=+3 width=30%>y</table>",
             "<table border=\"4\" cellpadding=\"20\" width=\"100%\" align=\"right\"><tr><th colspan=\"64\" "
             "width=\"64\">h<td rowspan=\"2\" valign=\"top\">x<td width=\"30%\">y</table>"},
        Case{"WhatAPageDoesNotShowGoes",
             "<html><head><title>T</title><style>p{color:red}</style><link rel=stylesheet href=/dev/zero>"
             "<script>alert(1)</script></head><body background=/dev/zero>text<!--StartFragment-->"
             "<!-- <p>hidden</p> --><!x></body></html>",
             "text"},
        Case{"OtherElementsGoTheirTextStays",
             "<font face=Wingdings size=7 color=red>x</font><big>y</big><center>z</center><nobr>w</nobr>"
             "<i&#109;g src=a>v<object data=/dev/zero>u</object><qt>t</qt><form><input value=s>r</form>",
             "xyzwvutr"},
        Case{"EntitiesAreDecodedOnceAndWrittenPlainly",
             "a &lt;b&gt; &amp;amp; &eacute;&Eacute;&thetasym;&hearts; &#x263A;&#9731; &unknown; &#+115; & <",
             "a &lt;b&gt; &amp;amp; \u00E9\u00C9\u03D1\u2665 \u263A\u2603 &amp;unknown; &amp;#+115; &amp; "},
        Case{"ListsAndQuotationsNestOnlySoDeep",
             QStringLiteral("<ul>").repeated(6) + QStringLiteral("<blockquote>").repeated(6) + "x"
                 + QStringLiteral("</blockquote>").repeated(6) + QStringLiteral("</ul>").repeated(6) + "<ul><li>y</ul>",
             QStringLiteral("<ul>").repeated(6) + QStringLiteral("<blockquote>").repeated(2) + "x"
                 + QStringLiteral("</blockquote>").repeated(2) + QStringLiteral("</ul>").repeated(6)
                 + "<ul><li>y</ul>"},
        Case{"EndsOfWhatIsNotOpenGo", "</ul></blockquote><ul><blockquote>x</ul></blockquote>y",
             "<ul><blockquote>x</ul>y"},
        Case{"ElementsClosedAtOnce", "<p/><br/><img/><td/><script/>x", "<p></p><br>" + kPicture + "><td></td>x"},
        Case{"QuotesInValues", "<a href='say \"hi\"'>x</a><p dir=\" RTL \">y", "<a href=\"say &quot;hi&quot;\">x</a>"
                                                                               "<p dir=\"rtl\">y"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Sanitizer, KnowsTheLinksThatOpenANewWindow)
{
    const RuvoHTMLSanitizer::Result result =
        Sanitized("<a href=\"https://e.org/?a=1&amp;b=2\" target=x>a</a><a href=\"https://e.org/same\">b</a>"
                  "<a href=\"" + QString(RuvoHTMLSanitizer::MaxAddressLength + 1, 'h') + "\" target=_blank>c</a>");
    EXPECT_EQ(result.newWindowLinks, QStringList{QStringLiteral("https://e.org/?a=1&b=2")});
}

TEST(Sanitizer, StopsBeyondItsLimitAndWhenCancelled)
{
    const QString notes = QStringLiteral("<p>") + QString(1000, '&');
    const RuvoHTMLSanitizer::Result beyond = Sanitized(notes, 4000);
    EXPECT_TRUE(beyond.beyondLimit);
    EXPECT_TRUE(beyond.markup.isEmpty());
    EXPECT_EQ(Sanitized(notes, 5003).markup.size(), 5003);

    const std::atomic_bool cancelled = true;
    const RuvoHTMLSanitizer::Result result = RuvoHTMLSanitizer::Sanitize(notes, 1 << 20, cancelled);
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.markup.isEmpty());
}

// Every list, quotation and definition list the notes open counts towards
// the nesting, however the notes close them: one closed at once closes
// nothing open around it. Measured on what the engine builds of the
// markup: how deep its lists go, and how far quotations and definitions
// indent (40 and 30 pixels a level).
TEST(Sanitizer, NestsListsAndQuotationsNoDeeperThanItCounts)
{
    const int most = RuvoHTMLSanitizer::MaxIndentNesting;
    const auto deepest = [](const QString &markup) {
        QTextDocument document;
        document.setHtml(markup);
        int levels = 0;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            const QTextBlockFormat format = block.blockFormat();
            const int lists = block.textList() ? block.textList()->format().indent() : 0;
            const int quotations = int(format.rightMargin() / 40);
            const int definitions = int((format.leftMargin() - format.rightMargin()) / 30);
            levels = std::max(levels, lists + format.indent() + quotations + definitions);
        }
        return levels;
    };
    const QList<std::pair<const char *, QString>> cases{
        {"lists", QStringLiteral("<ul><ul/>").repeated(12) + "<li>deep"},
        {"ordered lists", QStringLiteral("<ol><li><ol/>").repeated(12) + "<li>deep"},
        {"quotations", QStringLiteral("<blockquote><blockquote/>").repeated(12) + "deep"},
        {"definitions", QStringLiteral("<dl><dd><dl/>").repeated(12) + "deep"},
        {"in turn", QStringLiteral("<ul><blockquote/><blockquote><dl/><dl><dd><ul/>").repeated(12) + "<li>deep"},
        {"many", QStringLiteral("<ul><ul/>").repeated(650) + "<li>deep"},
    };
    for (const auto &[name, notes] : cases) {
        const int levels = deepest(Sanitized(notes).markup);
        // Definitions close what is open inside their list: in turn, fewer.
        EXPECT_LE(levels, most) << name;
        EXPECT_GE(levels, QLatin1String(name) == "in turn" ? most / 2 : most) << name;
    }
}

TEST(Sanitizer, ReadsEveryEntityHtml4Names)
{
    // The 252 of HTML 4 and "apos", each read as its character.
    const QList<std::pair<const char *, char32_t>> samples{
        {"nbsp", 0xA0},   {"yuml", 0xFF},   {"fnof", 0x192},    {"Alpha", 0x391},  {"Omega", 0x3A9},
        {"alpha", 0x3B1}, {"sigmaf", 0x3C2}, {"omega", 0x3C9},  {"thetasym", 0x3D1}, {"piv", 0x3D6},
        {"bull", 0x2022}, {"alefsym", 0x2135}, {"hArr", 0x21D4}, {"sdot", 0x22C5}, {"rang", 0x232A},
        {"diams", 0x2666}, {"OElig", 0x152}, {"zwj", 0x200D},   {"euro", 0x20AC},  {"apos", 0x27}};
    for (const auto &[name, code] : samples) {
        const QString entity = QStringLiteral("&%1;").arg(QLatin1String(name));
        qsizetype at = 0;
        EXPECT_EQ(RuvoHTMLTokenizer::Entity(entity, &at), QString::fromUcs4(&code, 1)) << name;
        EXPECT_EQ(at, entity.size() - 1);
    }
    for (const char *unknown : {"&Sigmaf;", "&ALPHA;", "&eacute", "&#;", "&#x;", "&#0;", "&#xD800;", "&#1114112;"}) {
        qsizetype at = 0;
        EXPECT_TRUE(RuvoHTMLTokenizer::Entity(QString::fromLatin1(unknown), &at).isEmpty()) << unknown;
        EXPECT_EQ(at, 0);
    }
}

} // namespace
