// The markup the notes view writes of release notes, from its allow-list:
// what ordinary notes use stays, written back plainly; what reaches past
// the page (floats, tool tips, resources, fonts, styles sheets, positions,
// spellings read in more than one way) goes, its text kept.

#include "update/window/notes/RuvoHTMLSanitizer.h"
#include "update/window/notes/RuvoHTMLTokenizer.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// One row of the table: a named piece of release-notes markup and the exact markup the sanitizer
// must write for it.
struct Case
{
    // Used as the suffix of the generated test name and as all that PrintTo shows, so each row
    // needs a distinct name made only of letters and digits.
    const char *name;
    // The markup handed to Sanitize.
    QString notes;
    // The expected markup, compared character for character, so quoting, letter case and spacing
    // inside tags all matter.
    QString written;
};

// Googletest finds this through argument-dependent lookup, so a failing row is printed by its name
// instead of as the bytes of the struct.
void PrintTo(const Case &row, std::ostream *out)
{
    *out << row.name;
}

// Holds no state; it only ties TEST_P to rows of type Case.
class SanitizerTest : public ::testing::TestWithParam<Case>
{
};

// Runs Sanitize with a flag that is never set, so only the limit can stop it; the default of 1 <<
// 20 (1,048,576) characters is far above what any row here writes.
RuvoHTMLSanitizer::Result Sanitized(const QString &notes, qsizetype limit = 1 << 20)
{
    // Sanitize reads cancellation from this flag; held false, each call runs to its end.
    const std::atomic_bool never = false;
    return RuvoHTMLSanitizer::Sanitize(notes, limit, never);
}

// Each row is checked twice: against its expected markup, and for coming back unchanged when its
// own output is sanitized again.
TEST_P(SanitizerTest, WritesWhatTheAllowListKeeps)
{
    // Uses the default limit, so a row fails on the limit only if its output passes a million
    // characters.
    const RuvoHTMLSanitizer::Result result = Sanitized(GetParam().notes);
    // An exact comparison: for example, align=center must come back as align="center", with every
    // kept value in double quotes.
    EXPECT_EQ(result.markup, GetParam().written);
    EXPECT_FALSE(result.beyondLimit);
    // Neither flag may be set on a run that finished within its limit, since either would mean the
    // markup is empty or partial.
    EXPECT_FALSE(result.cancelled);
    // What it writes is plain: written again, it stays as it is.
    EXPECT_EQ(Sanitized(result.markup).markup, result.markup);
}

// Every kept img gets this fixed src in place of its own, and its align, style and alt are
// dropped; rows append width, height or the closing '>' after it, so width=20000000 height=0 comes
// back as width="1000" height="1".
const QString kPicture = QStringLiteral("<img src=\"ruvo-notes-placeholder\"");

// The rows cover kept tags and attributes, dropped elements whose text stays, clamped numbers
// (border 20000000 becomes 4, colspan 20480 becomes 64), entities, and nesting depth (blockquotes
// inside six lists keep two levels); the lambda names each instance by Case::name.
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

// newWindowLinks collects the decoded addresses of the links that are written with a target.
TEST(Sanitizer, KnowsTheLinksThatOpenANewWindow)
{
    // Only the first link counts: the second has no target, and the third's address is one
    // character longer than MaxAddressLength, so it is left out of the list even with
    // target=_blank.
    const RuvoHTMLSanitizer::Result result =
        Sanitized("<a href=\"https://e.org/?a=1&amp;b=2\" target=x>a</a><a href=\"https://e.org/same\">b</a>"
                  "<a href=\"" + QString(RuvoHTMLSanitizer::MaxAddressLength + 1, 'h') + "\" target=_blank>c</a>");
    // target=x still counts, as target=_top does in the links row, and &amp; is decoded, so the
    // list holds a=1&b=2 rather than the markup form.
    EXPECT_EQ(result.newWindowLinks, QStringList{QStringLiteral("https://e.org/?a=1&b=2")});
}

// The limit bounds the markup written, not the notes read: the input here is only 1,003 characters
// long.
TEST(Sanitizer, StopsBeyondItsLimitAndWhenCancelled)
{
    // Each bare & is written as &amp;, five characters, so the output is 3 + 1000 × 5 = 5003
    // characters.
    const QString notes = QStringLiteral("<p>") + QString(1000, '&');
    // 4000 is below 5003, so the run stops short.
    const RuvoHTMLSanitizer::Result beyond = Sanitized(notes, 4000);
    EXPECT_TRUE(beyond.beyondLimit);
    // Once the limit is passed, nothing partial comes back.
    EXPECT_TRUE(beyond.markup.isEmpty());
    // A limit equal to the written size is still within it.
    EXPECT_EQ(Sanitized(notes, 5003).markup.size(), 5003);

    // The flag is already set when Sanitize starts.
    const std::atomic_bool cancelled = true;
    // Sanitize is called directly because Sanitized always passes a flag that is clear.
    const RuvoHTMLSanitizer::Result result = RuvoHTMLSanitizer::Sanitize(notes, 1 << 20, cancelled);
    // Result is marked cancelled, and its markup is empty rather than cut short.
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.markup.isEmpty());
}

// Calls the tokenizer's entity reader directly, outside the sanitizer.
TEST(Sanitizer, ReadsEveryEntityHtml4Names)
{
    // The 252 of HTML 4.01's entity sets (Latin-1, symbols, special), and
    // "apos", each read as its character.
    const QList<std::pair<const char *, char32_t>> samples{
        {"quot", 0x22}, {"amp", 0x26}, {"lt", 0x3C}, {"gt", 0x3E}, {"nbsp", 0xA0}, {"iexcl", 0xA1}, {"cent", 0xA2},
        {"pound", 0xA3}, {"curren", 0xA4}, {"yen", 0xA5}, {"brvbar", 0xA6}, {"sect", 0xA7}, {"uml", 0xA8},
        {"copy", 0xA9}, {"ordf", 0xAA}, {"laquo", 0xAB}, {"not", 0xAC}, {"shy", 0xAD}, {"reg", 0xAE}, {"macr", 0xAF},
        {"deg", 0xB0}, {"plusmn", 0xB1}, {"sup2", 0xB2}, {"sup3", 0xB3}, {"acute", 0xB4}, {"micro", 0xB5},
        {"para", 0xB6}, {"middot", 0xB7}, {"cedil", 0xB8}, {"sup1", 0xB9}, {"ordm", 0xBA}, {"raquo", 0xBB},
        {"frac14", 0xBC}, {"frac12", 0xBD}, {"frac34", 0xBE}, {"iquest", 0xBF}, {"Agrave", 0xC0}, {"Aacute", 0xC1},
        {"Acirc", 0xC2}, {"Atilde", 0xC3}, {"Auml", 0xC4}, {"Aring", 0xC5}, {"AElig", 0xC6}, {"Ccedil", 0xC7},
        {"Egrave", 0xC8}, {"Eacute", 0xC9}, {"Ecirc", 0xCA}, {"Euml", 0xCB}, {"Igrave", 0xCC}, {"Iacute", 0xCD},
        {"Icirc", 0xCE}, {"Iuml", 0xCF}, {"ETH", 0xD0}, {"Ntilde", 0xD1}, {"Ograve", 0xD2}, {"Oacute", 0xD3},
        {"Ocirc", 0xD4}, {"Otilde", 0xD5}, {"Ouml", 0xD6}, {"times", 0xD7}, {"Oslash", 0xD8}, {"Ugrave", 0xD9},
        {"Uacute", 0xDA}, {"Ucirc", 0xDB}, {"Uuml", 0xDC}, {"Yacute", 0xDD}, {"THORN", 0xDE}, {"szlig", 0xDF},
        {"agrave", 0xE0}, {"aacute", 0xE1}, {"acirc", 0xE2}, {"atilde", 0xE3}, {"auml", 0xE4}, {"aring", 0xE5},
        {"aelig", 0xE6}, {"ccedil", 0xE7}, {"egrave", 0xE8}, {"eacute", 0xE9}, {"ecirc", 0xEA}, {"euml", 0xEB},
        {"igrave", 0xEC}, {"iacute", 0xED}, {"icirc", 0xEE}, {"iuml", 0xEF}, {"eth", 0xF0}, {"ntilde", 0xF1},
        {"ograve", 0xF2}, {"oacute", 0xF3}, {"ocirc", 0xF4}, {"otilde", 0xF5}, {"ouml", 0xF6}, {"divide", 0xF7},
        {"oslash", 0xF8}, {"ugrave", 0xF9}, {"uacute", 0xFA}, {"ucirc", 0xFB}, {"uuml", 0xFC}, {"yacute", 0xFD},
        {"thorn", 0xFE}, {"yuml", 0xFF}, {"OElig", 0x152}, {"oelig", 0x153}, {"Scaron", 0x160}, {"scaron", 0x161},
        {"Yuml", 0x178}, {"fnof", 0x192}, {"circ", 0x2C6}, {"tilde", 0x2DC}, {"Alpha", 0x391}, {"Beta", 0x392},
        {"Gamma", 0x393}, {"Delta", 0x394}, {"Epsilon", 0x395}, {"Zeta", 0x396}, {"Eta", 0x397}, {"Theta", 0x398},
        {"Iota", 0x399}, {"Kappa", 0x39A}, {"Lambda", 0x39B}, {"Mu", 0x39C}, {"Nu", 0x39D}, {"Xi", 0x39E},
        {"Omicron", 0x39F}, {"Pi", 0x3A0}, {"Rho", 0x3A1}, {"Sigma", 0x3A3}, {"Tau", 0x3A4}, {"Upsilon", 0x3A5},
        {"Phi", 0x3A6}, {"Chi", 0x3A7}, {"Psi", 0x3A8}, {"Omega", 0x3A9}, {"alpha", 0x3B1}, {"beta", 0x3B2},
        {"gamma", 0x3B3}, {"delta", 0x3B4}, {"epsilon", 0x3B5}, {"zeta", 0x3B6}, {"eta", 0x3B7}, {"theta", 0x3B8},
        {"iota", 0x3B9}, {"kappa", 0x3BA}, {"lambda", 0x3BB}, {"mu", 0x3BC}, {"nu", 0x3BD}, {"xi", 0x3BE},
        {"omicron", 0x3BF}, {"pi", 0x3C0}, {"rho", 0x3C1}, {"sigmaf", 0x3C2}, {"sigma", 0x3C3}, {"tau", 0x3C4},
        {"upsilon", 0x3C5}, {"phi", 0x3C6}, {"chi", 0x3C7}, {"psi", 0x3C8}, {"omega", 0x3C9}, {"thetasym", 0x3D1},
        {"upsih", 0x3D2}, {"piv", 0x3D6}, {"ensp", 0x2002}, {"emsp", 0x2003}, {"thinsp", 0x2009}, {"zwnj", 0x200C},
        {"zwj", 0x200D}, {"lrm", 0x200E}, {"rlm", 0x200F}, {"ndash", 0x2013}, {"mdash", 0x2014}, {"lsquo", 0x2018},
        {"rsquo", 0x2019}, {"sbquo", 0x201A}, {"ldquo", 0x201C}, {"rdquo", 0x201D}, {"bdquo", 0x201E},
        {"dagger", 0x2020}, {"Dagger", 0x2021}, {"bull", 0x2022}, {"hellip", 0x2026}, {"permil", 0x2030},
        {"prime", 0x2032}, {"Prime", 0x2033}, {"lsaquo", 0x2039}, {"rsaquo", 0x203A}, {"oline", 0x203E},
        {"frasl", 0x2044}, {"euro", 0x20AC}, {"image", 0x2111}, {"weierp", 0x2118}, {"real", 0x211C},
        {"trade", 0x2122}, {"alefsym", 0x2135}, {"larr", 0x2190}, {"uarr", 0x2191}, {"rarr", 0x2192},
        {"darr", 0x2193}, {"harr", 0x2194}, {"crarr", 0x21B5}, {"lArr", 0x21D0}, {"uArr", 0x21D1}, {"rArr", 0x21D2},
        {"dArr", 0x21D3}, {"hArr", 0x21D4}, {"forall", 0x2200}, {"part", 0x2202}, {"exist", 0x2203},
        {"empty", 0x2205}, {"nabla", 0x2207}, {"isin", 0x2208}, {"notin", 0x2209}, {"ni", 0x220B}, {"prod", 0x220F},
        {"sum", 0x2211}, {"minus", 0x2212}, {"lowast", 0x2217}, {"radic", 0x221A}, {"prop", 0x221D},
        {"infin", 0x221E}, {"ang", 0x2220}, {"and", 0x2227}, {"or", 0x2228}, {"cap", 0x2229}, {"cup", 0x222A},
        {"int", 0x222B}, {"there4", 0x2234}, {"sim", 0x223C}, {"cong", 0x2245}, {"asymp", 0x2248}, {"ne", 0x2260},
        {"equiv", 0x2261}, {"le", 0x2264}, {"ge", 0x2265}, {"sub", 0x2282}, {"sup", 0x2283}, {"nsub", 0x2284},
        {"sube", 0x2286}, {"supe", 0x2287}, {"oplus", 0x2295}, {"otimes", 0x2297}, {"perp", 0x22A5},
        {"sdot", 0x22C5}, {"lceil", 0x2308}, {"rceil", 0x2309}, {"lfloor", 0x230A}, {"rfloor", 0x230B},
        {"lang", 0x2329}, {"rang", 0x232A}, {"loz", 0x25CA}, {"spades", 0x2660}, {"clubs", 0x2663},
        {"hearts", 0x2665}, {"diams", 0x2666},
        {"apos", 0x27}};
    // Guards the table itself: 252 names from the three HTML 4.01 sets plus apos.
    ASSERT_EQ(samples.size(), 253);
    // Each name is read as a complete reference, on its own, starting at index 0.
    for (const auto &[name, code] : samples) {
        // Builds, for example, "&amp;" from "amp".
        const QString entity = QStringLiteral("&%1;").arg(QLatin1String(name));
        // On entry, at points at the '&'.
        qsizetype at = 0;
        // Entity reads the reference that begins at index at and returns its decoded character as
        // a string.
        EXPECT_EQ(RuvoHTMLTokenizer::Entity(entity, &at), QString::fromUcs4(&code, 1)) << name;
        // On success, at is left on the closing ';', the last character consumed, not one past it;
        // for "&amp;" that index is 4.
        EXPECT_EQ(at, entity.size() - 1);
    }
    // Names are case-sensitive (Sigmaf, ALPHA), and the semicolon is required; a numeric reference
    // needs digits, and it may not name zero, a surrogate such as 0xD800, or anything past
    // U+10FFFF (decimal 1114112).
    for (const char *unknown : {"&Sigmaf;", "&ALPHA;", "&eacute", "&#;", "&#x;", "&#0;", "&#xD800;", "&#1114112;"}) {
        qsizetype at = 0;
        // An empty result means the text is not an entity.
        EXPECT_TRUE(RuvoHTMLTokenizer::Entity(QString::fromLatin1(unknown), &at).isEmpty()) << unknown;
        // at is left on the '&', so the caller writes that '&' as text; this is how &unknown;
        // becomes &amp;unknown; in the entities row.
        EXPECT_EQ(at, 0);
    }
}

} // namespace
