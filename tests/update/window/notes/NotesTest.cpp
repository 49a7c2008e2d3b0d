// Release notes the notes view cannot lay out as a page: tables nested
// twenty and more deep (each level doubles the layout time), three thousand
// nested tables (the layout's recursion overflows the stack) and notes of
// 4 MiB fetched from their address. They open at once as plain text, at
// every start, and ordinary notes still open as a page with guarded links.

#include "tests/update/window/UpdateWindowFixture.h"
#include "update/window/RuvoHTMLBounds.h"

#include <QAbstractTextDocumentLayout>
#include <QPointer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

#include <ostream>

namespace {

QString Nested(const QString &open, const QString &close, int levels, const QString &inside = QStringLiteral("x"))
{
    return open.repeated(levels) + inside + close.repeated(levels);
}

QString NestedTables(int levels)
{
    return Nested(QStringLiteral("<table><tr><td>"), QStringLiteral("</td></tr></table>"), levels);
}

// The tables the view holds, nested ones included.
int Tables(QTextEdit *view)
{
    int tables = 0;
    QList<QTextFrame *> frames{view->document()->rootFrame()};
    while (!frames.isEmpty()) {
        QTextFrame *frame = frames.takeLast();
        tables += qobject_cast<QTextTable *>(frame) ? 1 : 0;
        frames += frame->childFrames();
    }
    return tables;
}

// The notes as the user sees them: laid out to the view's width and painted.
QString Shown(RuvoUpdateWindow *window)
{
    EXPECT_FALSE(window->grab().isNull());
    EXPECT_GT(window->hvNotes->document()->documentLayout()->documentSize().height(), 0);
    return window->hvNotes->toPlainText();
}

// With KELVORA_SCREENSHOT_DIR set, saves the window there.
void SaveScreenshot(RuvoUpdateWindow *window, const QString &name)
{
    const QByteArray shots = qgetenv("KELVORA_SCREENSHOT_DIR");
    if (!shots.isEmpty())
        window->grab().save(QFile::decodeName(shots) + "/RuvoUpdateWindow-notes-" + name + ".png");
}

QJsonObject WithNotes(UpdateFeedServer &server, const QString &version, const QString &notes)
{
    QJsonObject record = server.Record(version, QStringLiteral("/Kelvora.zip"), "zip");
    record[QStringLiteral("ReleaseNotes")] = notes;
    return record;
}

struct Notes
{
    const char *name;
    QString html;
    QString shown; // the whole text the view shows
};

void PrintTo(const Notes &notes, std::ostream *out)
{
    *out << notes.name;
}

class NotesInTheFeedTest : public UpdateWindowTest, public ::testing::WithParamInterface<Notes>
{
};

TEST_P(NotesInTheFeedTest, OpenAtOnceAsTheirText)
{
    RuvoUpdateWindow *window = Offer({WithNotes(Server, QStringLiteral("1.1"), GetParam().html)});
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(Shown(window), GetParam().shown);
    EXPECT_EQ(Tables(window->hvNotes), 0);
}

// The two documents the layout cannot take: 661 bytes that stall it for
// seconds (25 levels: minutes), and nesting that crashes it.
INSTANTIATE_TEST_SUITE_P(Hostile, NotesInTheFeedTest,
                         ::testing::Values(Notes{"TwentyNestedTables", NestedTables(20), "x"},
                                           Notes{"TwentyFiveNestedTables", NestedTables(25), "x"},
                                           Notes{"ThreeThousandNestedTables", NestedTables(3000), "x"}),
                         [](const auto &info) { return std::string(info.param.name); });

struct Fetched
{
    const char *name;
    QByteArray body;   // 4 MiB, the most a reply of notes may hold
    QString beginning; // how the text shown begins
};

void PrintTo(const Fetched &fetched, std::ostream *out)
{
    *out << fetched.name;
}

// 4 MiB: head, piece after piece, and end.
QByteArray FourMiB(const QByteArray &piece, const QByteArray &end = {}, const QByteArray &head = {})
{
    const qsizetype size = 4 * 1024 * 1024 - head.size() - end.size();
    return head + piece.repeated(size / piece.size() + 1).left(size) + end;
}

class NotesFromTheirAddressTest : public UpdateWindowTest, public ::testing::WithParamInterface<Fetched>
{
};

TEST_P(NotesFromTheirAddressTest, ReplaceTheFeedNotesWithAShortenedText)
{
    Server.Serve(QStringLiteral("/notes.html"), GetParam().body, "text/html; charset=utf-8");
    RuvoUpdateWindow *window = Offer({WithNotes(
        Server, QStringLiteral("1.1"), Server.Url(QStringLiteral("/notes.html")) + "\n<p>Notes of the feed</p>")});
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitFor([&] { return window->hvNotes->toPlainText() != "Notes of the feed"; }, 30000));
    const QString shown = Shown(window);
    EXPECT_TRUE(shown.startsWith(GetParam().beginning)) << shown.left(200).toStdString();
    // A part of the text, not 4 MiB of it.
    EXPECT_LT(shown.size(), 512 * 1024);
    EXPECT_EQ(Tables(window->hvNotes), 0);
    EXPECT_EQ(Text(window, "lblMain"), "A new version of Kelvora is available!");
    SaveScreenshot(window, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    FourMiB, NotesFromTheirAddressTest,
    ::testing::Values(
        // One word: wrapping it at the view's width costs the layout time that
        // grows with the square of its length.
        Fetched{"OneWord", FourMiB("a"), QString(100, 'a')},
        Fetched{"Prose", FourMiB("<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit.\n"),
                "Lorem ipsum dolor sit amet, consectetur adipiscing elit.\nLorem ipsum"},
        // More than a million elements, each inside the one before.
        Fetched{"NestedElements", FourMiB("<b>", "x"), "x"},
        // Rows whose one cell spans the most columns a table takes: a grid
        // of a hundred thousand rows of 20480 columns.
        Fetched{"WideTable", FourMiB("<tr><td colspan=20480>w</td></tr>", "</table>", "<table>"), "w"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(UpdateWindowTest, OrdinaryNotesStillOpenAsAPageWithGuardedLinks)
{
    // A long changelog as release notes are written: items left open as HTML
    // allows, links, code, a table of panels and a table inside it.
    QString notes = QStringLiteral("<h2>What's new in 1.1</h2><ul>");
    for (int i = 1; i <= 200; ++i)
        notes += QStringLiteral("<li>Fixed <a href=\"https://example.com/issues/%1\">issue %1</a> in <code>Screen%1</code>")
                     .arg(i);
    notes += QStringLiteral("</ul><p>Read the <a href=\"https://example.com/guide\" target=\"_blank\">guide</a>."
                            "<p>Panels:<table border=1><tr><th>Panel<th>Pixels");
    for (int i = 1; i <= 30; ++i)
        notes += QStringLiteral("<tr><td>Panel %1<td>%2 x 480").arg(i).arg(640 + i);
    notes += QStringLiteral("<tr><td colspan=2><table><tr><td>Both sides</td></tr></table></table>");

    RuvoUpdateWindow *window = Offer({WithNotes(Server, QStringLiteral("1.1"), notes)});
    ASSERT_NE(window, nullptr);
    const QString shown = Shown(window);
    EXPECT_TRUE(shown.startsWith("What's new in 1.1\nFixed issue 1 in Screen1\nFixed issue 2 in Screen2\n"))
        << shown.left(200).toStdString();
    EXPECT_TRUE(shown.contains("Panel 30")) << shown.right(200).toStdString();
    EXPECT_EQ(Tables(window->hvNotes), 2);
    int items = 0;
    for (QTextBlock block = window->hvNotes->document()->begin(); block.isValid(); block = block.next())
        items += block.textList() ? 1 : 0;
    EXPECT_EQ(items, 200);
    SaveScreenshot(window, QStringLiteral("Ordinary"));

    // Links are still guarded: the view does not navigate, and a link with
    // a target opens in the browser.
    window->hvNotes->FollowLink(QUrl(QStringLiteral("https://example.com/issues/7")));
    window->hvNotes->FollowLink(QUrl(QStringLiteral("https://example.com/guide")));
    EXPECT_EQ(Opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/guide"))});
    EXPECT_EQ(window->hvNotes->toPlainText(), shown);
}

TEST_F(UpdateWindowTest, NotesShownAsTextStaySoAtEveryStartAndBesideAPageOfAnotherVersion)
{
    const QJsonArray records{WithNotes(Server, QStringLiteral("2.0"), NestedTables(25)),
                             WithNotes(Server, QStringLiteral("1.9"),
                                       QStringLiteral("<p>Notes of <b>1.9</b></p><table><tr><td>a</td></tr></table>"))};
    // The offer comes again at the next start while the feed is unchanged.
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        QPointer<RuvoUpdateWindow> window = Offer(records, [](Ruvo::UpdateChecker &checker) {
            checker.QuitOnCancelIfRequired = false;
        });
        ASSERT_TRUE(window);
        EXPECT_EQ(Shown(window), "x");
        EXPECT_EQ(Tables(window->hvNotes), 0);
        window->pumUpdates->setCurrentIndex(1);
        EXPECT_EQ(Shown(window), "Notes of 1.9\na\n"); // the table ends in an empty line
        EXPECT_EQ(Tables(window->hvNotes), 1);
        window->pumUpdates->setCurrentIndex(0);
        EXPECT_EQ(Shown(window), "x");
        EXPECT_EQ(Tables(window->hvNotes), 0);

        window->btnCancel->click(); // Remind Me Later
        Flush();
        EXPECT_TRUE(window.isNull());
    }
    EXPECT_TRUE(QuitCodes.isEmpty());
}

} // namespace

namespace {

// Markup written with what moves elements about: tags left open or closed
// out of order, stray cells, rows and sections, spans, quotes holding '>'
// and end tags, comments, white space after '<', capitals, a '/' before '>'.
QString RandomMarkup(QRandomGenerator &random)
{
    static const QStringList pieces{
        "<table>", "</table>", "<tr>", "</tr>", "<td>", "</td>", "<th>", "</th>", "<thead>", "<tbody>", "</tbody>",
        "<tfoot>", "<caption>", "</caption>", "<td colspan=3>", "<td rowspan=2 colspan=2>", "<th colspan=\"4\">",
        "<td colspan='2'>", "<td colspan=0>", "<td colspan=-5>", "<td colspan=+40>", "<p>", "</p>", "<li>",
        "</li>", "<ul>", "</ul>", "<dl>", "<dt>", "<dd>", "</dl>", "<b>", "</b>", "<div>", "</div>", "<span>",
        "<head>", "</head>", "<body>", "<style>", "</style>", "<title>", "</title>", "<br>", "<img src=x>",
        "<hr>", "<meta>", "<link>", "<x>", "</x>", "<td/>", "<tr />", "<table/>", "< table>", "</ table>",
        "<TABLE>", "</TD>", "<div title=\"</table>\">", "<td title='>'>", "<!-- </table> -->", "<!x>", "<!-",
        "-->", "<table <tr>", "<td\tcolspan=2>", "</tr x>", "<tr><td>", "</td></tr>", "text", " ", "a b",
        "<p title=\"a\\\"b\">", "<td title='it\\'s'>", "<", ">", "/", "=", "\"", "'", "<>", "</>", "<=", "</br>"};
    QString html;
    const int count = random.bounded(1, 60);
    for (int i = 0; i < count; ++i)
        html += pieces[random.bounded(int(pieces.size()))];
    return html;
}

struct Built
{
    qint64 cells = 0; // of all tables' grids
    qint64 work = 0;  // each table's grid counted twice per table around it
    int nesting = 0;
};

// What the text engine builds of the markup, without laying it out.
Built BuiltBy(const QString &html)
{
    QTextDocument document;
    document.setHtml(html);
    Built built;
    QList<std::pair<QTextFrame *, int>> frames{{document.rootFrame(), 0}};
    while (!frames.isEmpty()) {
        const auto [frame, tables] = frames.takeLast();
        int nesting = tables;
        if (const auto *table = qobject_cast<QTextTable *>(frame)) {
            ++nesting;
            const qint64 cells = qint64(table->rows()) * table->columns();
            built.cells += cells;
            built.work += cells << (nesting - 1);
            built.nesting = std::max(built.nesting, nesting);
        }
        for (QTextFrame *child : frame->childFrames())
            frames.append({child, nesting});
    }
    return built;
}

TEST(NotesBounds, TheScanNeverCountsLessTableWorkThanTheEngineBuilds)
{
    QRandomGenerator random(59);
    for (int i = 0; i < 3000; ++i) {
        const QString html = RandomMarkup(random);
        const RuvoHTMLBounds::Shape shape = RuvoHTMLBounds::Measure(html);
        if (shape.unreadable)
            continue; // never laid out
        const Built built = BuiltBy(html);
        ASSERT_GE(shape.tableNesting, built.nesting) << html.toStdString();
        ASSERT_GE(shape.tableCells, built.cells) << html.toStdString();
        ASSERT_GE(shape.tableWork, built.work) << html.toStdString();
    }
}

} // namespace

namespace {

struct Page
{
    const char *name;
    QString html;
    bool laidOut; // as a page, not as its text
};

void PrintTo(const Page &page, std::ostream *out)
{
    *out << page.name;
}

class NotesViewTest : public ::testing::TestWithParam<Page>
{
};

TEST_P(NotesViewTest, LaysOutOnlyPagesWithinItsBounds)
{
    RuvoHTMLView view;
    view.resize(631, 445);
    view.LoadPage(GetParam().html);
    EXPECT_EQ(view.ShowsText(), !GetParam().laidOut);
    if (view.ShowsText()) {
        EXPECT_EQ(Tables(&view), 0);
    }
}

QString Repeated(const QString &piece, int times)
{
    return piece.repeated(times);
}

QString Table(int rows, int columns)
{
    QString html = QStringLiteral("<table border=1>");
    for (int row = 0; row < rows; ++row)
        html += QStringLiteral("<tr>") + Repeated(QStringLiteral("<td>cell</td>"), columns) + QStringLiteral("</tr>");
    return html + QStringLiteral("</table>");
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, NotesViewTest,
    ::testing::Values(
        // Elements HTML lets a writer leave open, which the next one ends.
        Page{"ListItemsLeftOpen", "<ul>" + Repeated("<li>Fixed a bug", 300) + "</ul>", true},
        Page{"ParagraphsLeftOpen", Repeated("<p>A paragraph", 300), true},
        Page{"CellsAndRowsLeftOpen", "<table>" + Repeated("<tr><td>a<td>b", 100) + "</table>", true},
        Page{"OrdinaryTable", Table(50, 4), true},
        Page{"TablesInTheCellsOfATable", "<table><tr>" + Repeated("<td>" + Table(2, 2) + "</td>", 20) + "</tr></table>",
             true},
        // Nested tables: the bound, one beyond it, and ways of writing them
        // that must not hide a level.
        Page{"FourNestedTables", NestedTables(4), true},
        Page{"FiveNestedTables", NestedTables(5), false},
        Page{"TablesLeftOpen", Repeated("<table><tr><td>x", 5), false},
        Page{"CapitalsAndWhiteSpaceInTags", Repeated("< TABLE ><TR\n><Td>", 5), false},
        Page{"EndTagsThatEndNothing", Repeated("<table><tr><td>x</ table></tables>", 5), false},
        Page{"EndTagsInQuotedAttributes", Repeated("<table title=\"</table>\"><tr><td title='</td>'>", 5), false},
        Page{"EndTagsInComments", Repeated("<table><tr><td><!-- </td></tr></table> -->", 5), false},
        // The engine puts a table that stands between the cells of another
        // into the table before it.
        Page{"TablesBetweenTheCellsOfATable", "<table><tr><td>a</td></tr>" + Repeated(Table(1, 1), 4) + "</table>",
             false},
        // Grids: the widest row times the rows.
        Page{"ACellOfTheMostColumns", "<table><tr><td colspan=20480>w</td></tr><tr><td>x</td></tr></table>", false},
        Page{"ARaggedTable", "<table><tr>" + Repeated("<td>c", 60) + "</tr>" + Repeated("<tr><td>r</tr>", 60) + "</table>",
             false},
        Page{"RowsCountedTwiceAfterNamelessTags", "<table>" + Repeated("<>", 40) + "<tr>" + Repeated("<td>c", 30) + "</table>",
             false},
        Page{"OnlyTheMarkedFragment", Repeated("<table><tr><td>", 10) + "<!--StartFragment--><p>x</p><!--EndFragment-->",
             true},
        // Elements, depth, style rules, words, size.
        Page{"ManyElements", Repeated("<p><b>bold</b> text</p>", 700), true},
        Page{"TooManyElements", Repeated("<p><b>bold</b> text</p>", 800), false},
        Page{"DeepElements", Repeated("<div>", 60) + "x", true},
        Page{"TooDeepElements", Repeated("<div>", 65) + "x", false},
        Page{"AStyleSheet", "<style>" + Repeated(".c{color:red}", 20) + "</style>" + Repeated("<p><b>x</b></p>", 500), true},
        Page{"AStyleSheetOfManyRules",
             "<style>" + Repeated(".c *{color:red}", 8000) + "</style>" + Repeated("<div><p>x</p></div>", 100), false},
        Page{"ALongWord", "<p>" + QString(RuvoHTMLBounds::MaxWordLength, 'x'), true},
        Page{"ATooLongWord", "<p>" + QString(RuvoHTMLBounds::MaxWordLength + 1, 'x'), false},
        Page{"ATooLongWordAcrossTextElements",
             "<p>" + QString(RuvoHTMLBounds::MaxWordLength, 'x') + "<b>x</b>", false},
        Page{"LinesInPre", "<pre>" + Repeated("A line\n", 5000), true},
        Page{"TooManyLinesInPre", "<pre>" + Repeated("A line\n", 5001), false},
        Page{"TooMuchMarkup", "<p>" + Repeated("word ", RuvoHTMLBounds::MaxCharacters / 5 + 1), false},
        // What the scan does not read as the engine does.
        Page{"AnEntityInATagName", "<t&#97;ble><tr><td>x", false},
        Page{"ASpanWrittenWithAnEntity", "<table><tr><td colspan=&#50;>x</table>", false},
        Page{"ATableMadeAFrameByStyle", "<table style=\"-qt-table-type: frame\"><tr><td>x</table>", false},
        Page{"AnEndTagOfAnEmptyElement", "<p>a<br>b</br></p>", false},
        Page{"ATableInTheHead", "<head><table><tr><td>x</table></head>", false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(NotesBounds, ThePlainTextOfAPageIsItsTextLineByLine)
{
    // A word 2.5 times as long as the longest shown whole.
    const QString longWord(RuvoHTMLBounds::MaxWordLength * 5 / 2, 'x');
    const QString wrapped = (QString(RuvoHTMLBounds::MaxWordLength, 'x') + QChar(0x200B)).repeated(2)
        + QString(RuvoHTMLBounds::MaxWordLength / 2, 'x');
    const QList<std::pair<QString, QString>> cases{
        {"<h1>Title</h1><p>First  line\n of   text</p><ul><li>one<li>two</ul>after",
         "Title\nFirst line of text\none\ntwo\nafter"},
        {"<head><title>T</title><style>p{}</style></head><body><p>Body &amp; soul &lt;3 &#169; &#x263A; &unknown;"
         "<script>x()</script> end",
         "Body & soul <3 \u00A9 \u263A &unknown; end"},
        {"<pre>a\n  b</pre>c", "a\n  b\nc"},
        {"<!-- <p>hidden</p> --><p>a<br>b", "a\nb"},
        {"<table><tr><td>a<td>b</table>c", "a\nb\nc"},
        {"<p>" + longWord, wrapped},
        {"<p>" + QString(300 * 1024, 'y').replace(QRegularExpression("(.{99})."), "\\1 "),
         (QString(99, 'y') + ' ').repeated(RuvoHTMLBounds::MaxCharacters / 100 + 1).left(RuvoHTMLBounds::MaxCharacters)
             + "\n\u2026"},
        {"<pre>" + QStringLiteral("line\n").repeated(6000),
         QStringLiteral("line\n").repeated(int(RuvoHTMLBounds::MaxLines) - 1) + "line\n\u2026"},
    };
    for (const auto &[html, text] : cases)
        EXPECT_EQ(RuvoHTMLBounds::PlainText(html), text) << html.left(80).toStdString();
}

} // namespace
